#include "generator/soundsystem/PipeWireGraph.h"

#include <pipewire/pipewire.h>

#include <unistd.h>

#include <chrono>
#include <cstring>

namespace orv {

namespace {

// A daemon that stops answering must not hold the caller.
constexpr auto kListTimeout = std::chrono::seconds(2);

std::string Property(const spa_dict* props, const char* key)
{
    const char* value = props ? spa_dict_lookup(props, key) : nullptr;
    return value ? value : "";
}

class NodeLister {
public:
    bool List(std::vector<PipeWireNode>& nodes)
    {
        InitPipeWire();
        pw_main_loop* loop = pw_main_loop_new(nullptr);
        if (!loop)
            return false;
        pw_context* context = pw_context_new(pw_main_loop_get_loop(loop), nullptr, 0);
        pw_core* core = context ? pw_context_connect(context, nullptr, 0) : nullptr;
        bool answered = false;
        if (core) {
            static const pw_registry_events registryEvents = [] {
                pw_registry_events e{};
                e.version = PW_VERSION_REGISTRY_EVENTS;
                e.global = &NodeLister::Global;
                return e;
            }();
            static const pw_core_events coreEvents = [] {
                pw_core_events e{};
                e.version = PW_VERSION_CORE_EVENTS;
                e.done = &NodeLister::Done;
                e.error = &NodeLister::Error;
                return e;
            }();
            pw_registry* registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
            spa_hook registryListener{};
            spa_hook coreListener{};
            if (registry) {
                pw_registry_add_listener(registry, &registryListener, &registryEvents, this);
                pw_core_add_listener(core, &coreListener, &coreEvents, this);
                seq_ = pw_core_sync(core, PW_ID_CORE, 0);
                pw_loop* l = pw_main_loop_get_loop(loop);
                const auto deadline = std::chrono::steady_clock::now() + kListTimeout;
                pw_loop_enter(l);
                while (!done_ && std::chrono::steady_clock::now() < deadline)
                    pw_loop_iterate(l, 10);
                pw_loop_leave(l);
                answered = done_ && !failed_;
                spa_hook_remove(&coreListener);
                spa_hook_remove(&registryListener);
                pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
            }
            pw_core_disconnect(core);
        }
        if (context)
            pw_context_destroy(context);
        pw_main_loop_destroy(loop);
        if (answered)
            nodes = std::move(nodes_);
        return answered;
    }

private:
    static void Global(void* data, uint32_t, uint32_t, const char* type, uint32_t, const spa_dict* props)
    {
        if (std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0)
            return;
        PipeWireNode node{Property(props, PW_KEY_NODE_NAME), Property(props, PW_KEY_MEDIA_CLASS),
                          Property(props, PW_KEY_NODE_DESCRIPTION)};
        if (node.Name.empty() || (node.MediaClass != kAudioSink && node.MediaClass != kAudioSource))
            return;
        if (node.Description.empty())
            node.Description = Property(props, PW_KEY_NODE_NICK);
        if (node.Description.empty())
            node.Description = node.Name;
        static_cast<NodeLister*>(data)->nodes_.push_back(std::move(node));
    }

    static void Done(void* data, uint32_t id, int seq)
    {
        auto* self = static_cast<NodeLister*>(data);
        if (id == PW_ID_CORE && seq == self->seq_)
            self->done_ = true;
    }

    static void Error(void* data, uint32_t id, int, int, const char*)
    {
        auto* self = static_cast<NodeLister*>(data);
        if (id == PW_ID_CORE)
            self->failed_ = self->done_ = true;
    }

    std::vector<PipeWireNode> nodes_;
    int seq_ = 0;
    bool done_ = false;
    bool failed_ = false;
};

}  // namespace

bool StreamTiming(pw_stream* stream, int64_t& nowNs, int64_t& delayNs)
{
    pw_time t{};
    if (pw_stream_get_time_n(stream, &t, sizeof t) < 0 || t.rate.denom == 0)
        return false;
    nowNs = t.now;
    delayNs = t.delay * 1000000000 * static_cast<int64_t>(t.rate.num) / t.rate.denom;
    return true;
}

void InitPipeWire()
{
    static const bool done = (pw_init(nullptr, nullptr), true);
    (void)done;
}

PipeWireStreamIdentity StreamIdentity()
{
    const std::string pid = std::to_string(::getpid());
    return {"Orvana", "org.kelvane.Orvana", "Orvana generator (process " + pid + ")",
            "orvana-generator-" + pid};
}

bool ListPipeWireNodes(std::vector<PipeWireNode>& nodes)
{
    return NodeLister().List(nodes);
}

}  // namespace orv
