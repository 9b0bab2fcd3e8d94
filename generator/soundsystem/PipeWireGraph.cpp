/*
 * Asks the PipeWire daemon about its graph on a short-lived connection of its own. Roundtrip owns
 * a main loop, context, core and registry, and turns the loop by hand until a core sync is
 * answered or two seconds pass. GraphListing adds a registry listener and syncs once to collect
 * the audio sinks and sources and the default metadata's id. DefaultNodeName and OfferedFormat
 * each bind one object, listen to it and sync again on the same Roundtrip. Apart from that, it
 * builds a stream's raw audio format pod, converts a stream's time to nanoseconds and names this
 * process's streams.
 */
#include "generator/soundsystem/PipeWireGraph.h"

#include <pipewire/extensions/metadata.h>
#include <pipewire/pipewire.h>
#include <spa/debug/types.h>
#include <spa/param/audio/format-utils.h>
#include <spa/param/audio/type-info.h>
#include <spa/pod/iter.h>
#include <spa/utils/json.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace orv {

namespace {

// A daemon that stops answering must not hold the caller.
constexpr auto kListTimeout = std::chrono::seconds(2);

std::string Property(const spa_dict* props, const char* key)
{
    // A missing dictionary and a missing key both give an empty string, so callers only test for
    // empty.
    const char* value = props ? spa_dict_lookup(props, key) : nullptr;
    return value ? value : "";
}

// A connection of its own to the daemon, for one question at a time: the
// caller adds listeners, then Sync waits until the daemon has answered all
// that was asked before it.
class Roundtrip {
public:
    // Each step runs only when the one before it succeeded, so a failure leaves the later members
    // null and the destructor skips them; a null core means no daemon could be reached at all.
    Roundtrip()
    {
        InitPipeWire();
        loop_ = pw_main_loop_new(nullptr);
        context_ = loop_ ? pw_context_new(pw_main_loop_get_loop(loop_), nullptr, 0) : nullptr;
        core_ = context_ ? pw_context_connect(context_, nullptr, 0) : nullptr;
        registry_ = core_ ? pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0) : nullptr;
        if (registry_) {
            // The table is static because the hook keeps pointing at it while the listener is
            // added; Done and Error find this Roundtrip again through the data pointer.
            static const pw_core_events coreEvents = [] {
                pw_core_events e{};
                e.version = PW_VERSION_CORE_EVENTS;
                e.done = &Roundtrip::Done;
                e.error = &Roundtrip::Error;
                return e;
            }();
            pw_core_add_listener(core_, &coreListener_, &coreEvents, this);
        }
    }
    ~Roundtrip()
    {
        // Teardown runs in reverse of construction: listener and registry proxy before the core,
        // the core before its context, the context before the loop.
        if (registry_) {
            spa_hook_remove(&coreListener_);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
        }
        if (core_)
            pw_core_disconnect(core_);
        if (context_)
            pw_context_destroy(context_);
        if (loop_)
            pw_main_loop_destroy(loop_);
    }
    Roundtrip(const Roundtrip&) = delete;
    Roundtrip& operator=(const Roundtrip&) = delete;

    pw_registry* Registry() const { return registry_; }
    // Whether a daemon took the connection: without one there is no socket.
    bool Connected() const { return core_ != nullptr; }

    // False when the daemon did not answer in time or reported an error.
    bool Sync()
    {
        // Once an error has come, every later sync fails at once, so one failed question fails all
        // that follow on this connection.
        if (!registry_ || failed_)
            return false;
        done_ = false;
        // pw_core_sync returns the sequence number that its done event will carry; keeping it lets
        // Done ignore answers to older syncs.
        seq_ = pw_core_sync(core_, PW_ID_CORE, seq_);
        pw_loop* l = pw_main_loop_get_loop(loop_);
        const auto deadline = std::chrono::steady_clock::now() + kListTimeout;
        // The loop is iterated on this thread rather than run: each pass waits at most 10 ms, so
        // the deadline is checked at least that often and a silent daemon holds the caller for
        // about two seconds.
        pw_loop_enter(l);
        while (!done_ && std::chrono::steady_clock::now() < deadline)
            pw_loop_iterate(l, 10);
        pw_loop_leave(l);
        // An error also sets done_ to end the wait early, which is why failed_ is tested again
        // here.
        return done_ && !failed_;
    }

private:
    static void Done(void* data, uint32_t id, int seq)
    {
        auto* self = static_cast<Roundtrip*>(data);
        // Only the done of the latest sync counts; a late one from a sync that timed out before
        // would otherwise end this wait too soon.
        if (id == PW_ID_CORE && seq == self->seq_)
            self->done_ = true;
    }
    static void Error(void* data, uint32_t id, int, int, const char*)
    {
        auto* self = static_cast<Roundtrip*>(data);
        // Only errors on the core end the wait; an error on another proxy, such as a bound node,
        // does not.
        if (id == PW_ID_CORE)
            self->failed_ = self->done_ = true;
    }

    pw_main_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_registry* registry_ = nullptr;
    spa_hook coreListener_{};
    int seq_ = 0;
    bool done_ = false;
    bool failed_ = false;
};

// The graph's audio nodes with their ids, and the default metadata's id.
class GraphListing {
public:
    // Registry globals arrive as events once the listener is added; the sync makes sure every
    // global the daemon had announced by then has been reported, and removing the listener
    // afterwards keeps later globals from reaching this object.
    explicit GraphListing(Roundtrip& r)
    {
        static const pw_registry_events events = [] {
            pw_registry_events e{};
            e.version = PW_VERSION_REGISTRY_EVENTS;
            e.global = &GraphListing::Global;
            return e;
        }();
        if (r.Registry())
            pw_registry_add_listener(r.Registry(), &listener_, &events, this);
        answered_ = r.Sync();
        if (r.Registry())
            spa_hook_remove(&listener_);
    }
    GraphListing(const GraphListing&) = delete;
    GraphListing& operator=(const GraphListing&) = delete;

    bool Answered() const { return answered_; }
    std::vector<PipeWireNode> Nodes;
    // Ids[i] is the registry id of Nodes[i]; Global appends to both together, so they keep the
    // same length.
    std::vector<uint32_t> Ids;  // beside Nodes
    std::optional<uint32_t> DefaultMetadata;

private:
    static void Global(void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props)
    {
        auto* self = static_cast<GraphListing*>(data);
        // Of the metadata objects, only the one named "default" is kept; its id is what
        // DefaultNodeName binds to read the default sink or source.
        if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0) {
            if (Property(props, PW_KEY_METADATA_NAME) == "default")
                self->DefaultMetadata = id;
            return;
        }
        if (std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0)
            return;
        PipeWireNode node{Property(props, PW_KEY_NODE_NAME), Property(props, PW_KEY_MEDIA_CLASS),
                          Property(props, PW_KEY_NODE_DESCRIPTION)};
        // A node without a name cannot be targeted, and any media class other than a plain audio
        // sink or source is dropped.
        if (node.Name.empty() || (node.MediaClass != kAudioSink && node.MediaClass != kAudioSource))
            return;
        // The description falls back to the node's nick, then to its name, so a device list never
        // shows an empty entry.
        if (node.Description.empty())
            node.Description = Property(props, PW_KEY_NODE_NICK);
        if (node.Description.empty())
            node.Description = node.Name;
        self->Nodes.push_back(std::move(node));
        self->Ids.push_back(id);
    }

    spa_hook listener_{};
    bool answered_ = false;
};

// The name in a default-node value such as {"name":"orvsink"}.
std::string NameInJson(const char* value)
{
    // Walks the top-level object's keys in order and skips the value of every key other than
    // "name". A value that is not an object, or that has no "name" key, gives an empty string;
    // {"name":"orvsink"} gives "orvsink".
    spa_json outer;
    spa_json object;
    spa_json_init(&outer, value, std::strlen(value));
    if (spa_json_enter_object(&outer, &object) <= 0)
        return {};
    char key[64];
    while (spa_json_get_string(&object, key, sizeof key) > 0) {
        char name[512];
        if (std::strcmp(key, "name") == 0)
            return spa_json_get_string(&object, name, sizeof name) > 0 ? name : "";
        const char* skipped = nullptr;
        if (spa_json_next(&object, &skipped) <= 0)
            break;
    }
    return {};
}

// The node the daemon's session manager plays into or records from by
// default, as "default.audio.sink" or "default.audio.source" names it.
std::string DefaultNodeName(Roundtrip& r, uint32_t metadataId, bool sink)
{
    // Seen lives on this stack frame and reaches the lambda as its data; the listener is removed
    // before returning, so the pointer never outlives it.
    struct Seen {
        const char* key;
        std::string name;
    } seen{sink ? "default.audio.sink" : "default.audio.source", {}};
    static const pw_metadata_events events = [] {
        pw_metadata_events e{};
        e.version = PW_VERSION_METADATA_EVENTS;
        // A lambda without captures converts to the plain function pointer the table needs;
        // subject PW_ID_CORE marks the session-wide defaults rather than a setting on one node.
        e.property = [](void* data, uint32_t subject, const char* key, const char*, const char* value) {
            auto* s = static_cast<Seen*>(data);
            if (subject == PW_ID_CORE && key && value && std::strcmp(key, s->key) == 0)
                s->name = NameInJson(value);
            return 0;
        };
        return e;
    }();
    auto* metadata = static_cast<pw_metadata*>(
        pw_registry_bind(r.Registry(), metadataId, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, 0));
    if (!metadata)
        return {};
    spa_hook listener{};
    pw_metadata_add_listener(metadata, &listener, &events, &seen);
    // The sync waits for the properties the daemon sends for this binding; when it fails or the
    // key never comes, the name stays empty.
    r.Sync();
    spa_hook_remove(&listener);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(metadata));
    return seen.name;
}

// The first value of a format property: a choice's default, or the value.
const spa_pod* FirstValue(const spa_pod* value)
{
    // For a choice this gives its first value, the default; for a plain value, the value itself. A
    // choice with no values gives null, and the caller skips that property.
    uint32_t count = 0;
    uint32_t choice = 0;
    const spa_pod* first = spa_pod_get_values(value, &count, &choice);
    return count > 0 ? first : nullptr;
}

std::optional<PipeWireNodeFormat> FormatOf(const spa_pod* param)
{
    if (!param || !spa_pod_is_object_type(param, SPA_TYPE_OBJECT_Format))
        return std::nullopt;
    PipeWireNodeFormat f;
    uint32_t mediaType = 0;
    uint32_t mediaSubtype = 0;
    uint32_t sample = SPA_AUDIO_FORMAT_UNKNOWN;
    const auto* object = reinterpret_cast<const spa_pod_object*>(param);
    const spa_pod_prop* prop;
    // Only each property's first value is read, so a node that offers a range of rates reports the
    // range's default.
    SPA_POD_OBJECT_FOREACH(object, prop)
    {
        const spa_pod* v = FirstValue(&prop->value);
        if (!v)
            continue;
        switch (prop->key) {
            case SPA_FORMAT_mediaType:
                spa_pod_get_id(v, &mediaType);
                break;
            case SPA_FORMAT_mediaSubtype:
                spa_pod_get_id(v, &mediaSubtype);
                break;
            case SPA_FORMAT_AUDIO_format:
                spa_pod_get_id(v, &sample);
                break;
            case SPA_FORMAT_AUDIO_rate:
                spa_pod_get_int(v, &f.Rate);
                break;
            case SPA_FORMAT_AUDIO_channels:
                spa_pod_get_int(v, &f.Channels);
                break;
            default:
                break;
        }
    }
    // Only raw audio with a positive rate and a positive channel count is kept; an encoded or
    // incomplete format counts as none.
    if (mediaType != SPA_MEDIA_TYPE_audio || mediaSubtype != SPA_MEDIA_SUBTYPE_raw || f.Rate <= 0 ||
        f.Channels <= 0)
        return std::nullopt;
    // The short name comes from SPA's type table, such as "S16LE" for signed 16-bit little-endian
    // samples.
    const char* name = spa_debug_type_find_short_name(spa_type_audio_format, sample);
    if (!name || sample == SPA_AUDIO_FORMAT_UNKNOWN)
        return std::nullopt;
    f.Sample = name;
    // "S24_32LE" holds 24 bits; "F32P" is planar float.
    f.Float = f.Sample[0] == 'F';
    // atoi reads the digits after the first letter: "S16LE" gives 16, "F32P" gives 32. A name with
    // no digit there gives 0 and is rejected.
    f.Bits = std::atoi(f.Sample.c_str() + 1);
    if (f.Bits <= 0)
        return std::nullopt;
    return f;
}

// What the node with the given id offers first among its formats.
std::optional<PipeWireNodeFormat> OfferedFormat(Roundtrip& r, uint32_t nodeId)
{
    struct Seen {
        std::optional<PipeWireNodeFormat> format;
    } seen;
    static const pw_node_events events = [] {
        pw_node_events e{};
        e.version = PW_VERSION_NODE_EVENTS;
        // Only the first EnumFormat param is kept, so a later one never replaces it.
        e.param = [](void* data, int, uint32_t id, uint32_t, uint32_t, const spa_pod* param) {
            auto* s = static_cast<Seen*>(data);
            if (id == SPA_PARAM_EnumFormat && !s->format)
                s->format = FormatOf(param);
        };
        return e;
    }();
    auto* node = static_cast<pw_node*>(
        pw_registry_bind(r.Registry(), nodeId, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
    if (!node)
        return std::nullopt;
    spa_hook listener{};
    pw_node_add_listener(node, &listener, &events, &seen);
    // Asks for at most one EnumFormat param, starting at index 0 with no filter; the answer
    // arrives as param events, which the sync below waits for.
    pw_node_enum_params(node, 0, SPA_PARAM_EnumFormat, 0, 1, nullptr);
    r.Sync();
    spa_hook_remove(&listener);
    pw_proxy_destroy(reinterpret_cast<pw_proxy*>(node));
    return seen.format;
}

}  // namespace

bool StreamTiming(pw_stream* stream, int64_t& nowNs, int64_t& delayNs)
{
    pw_time t{};
    // A negative return, when the stream has no time yet, gives false and leaves the outputs
    // untouched.
    return pw_stream_get_time_n(stream, &t, sizeof t) >= 0 && TimingOf(t, nowNs, delayNs);
}

bool TimingOf(const pw_time& time, int64_t& nowNs, int64_t& delayNs)
{
    if (time.rate.denom == 0)
        return false;
    nowNs = time.now;
    // delay counts frames, and each frame lasts num/denom seconds; multiplying by 1e9 before
    // dividing keeps precision. A delay of 1024 at a rate of 1/48000 gives 1024 × 1e9 / 48000 =
    // 21333333 ns.
    delayNs = time.delay * 1000000000 * static_cast<int64_t>(time.rate.num) / time.rate.denom;
    return true;
}

const spa_pod* StreamFormatParam(uint32_t sampleFormat, uint32_t rate, uint32_t channels,
                                 uint8_t (&buffer)[1024])
{
    spa_audio_info_raw info{};
    info.format = static_cast<spa_audio_format>(sampleFormat);
    info.rate = rate;
    // More channels than SPA_AUDIO_MAX_CHANNELS are cut, so the positions stay inside their array.
    info.channels = std::min<uint32_t>(channels, SPA_AUDIO_MAX_CHANNELS);
    if (info.channels == 1) {
        info.position[0] = SPA_AUDIO_CHANNEL_MONO;
    } else {
        for (uint32_t c = 0; c < info.channels; ++c)
            info.position[c] = c == 0   ? uint32_t{SPA_AUDIO_CHANNEL_FL}
                               : c == 1 ? uint32_t{SPA_AUDIO_CHANNEL_FR}
                                        : uint32_t{SPA_AUDIO_CHANNEL_AUX0} + c;
    }
    // The returned pod points into the caller's buffer, not into anything this function owns.
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
    return spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info);
}

void InitPipeWire()
{
    // A function-local static is initialised once even when threads call at the same time, so
    // pw_init runs once per process.
    static const bool done = (pw_init(nullptr, nullptr), true);
    (void)done;
}

PipeWireStreamIdentity StreamIdentity()
{
    // The process id keeps each running generator's node name and description apart from the
    // others'.
    const std::string pid = std::to_string(::getpid());
    return {"Orvana", "org.kelvane.Orvana", "Orvana generator (process " + pid + ")",
            "orvana-generator-" + pid};
}

PipeWireDaemon AskPipeWireNodes(std::vector<PipeWireNode>& nodes)
{
    Roundtrip r;
    GraphListing listing(r);
    // A daemon that took the connection but did not answer is Silent; no core at all, so no
    // socket, is Absent.
    if (!listing.Answered())
        return r.Connected() ? PipeWireDaemon::Silent : PipeWireDaemon::Absent;
    // nodes is replaced only after an answer.
    nodes = std::move(listing.Nodes);
    return PipeWireDaemon::Answers;
}

bool ListPipeWireNodes(std::vector<PipeWireNode>& nodes)
{
    return AskPipeWireNodes(nodes) == PipeWireDaemon::Answers;
}

std::optional<PipeWireNodeFormat> QueryNodeFormat(const std::string& nodeName, bool sink)
{
    Roundtrip r;
    GraphListing listing(r);
    if (!listing.Answered())
        return std::nullopt;
    // An empty name stands for the default node, read from the default metadata; without that
    // metadata or its entry, the name stays empty and nothing matches.
    std::string name = nodeName;
    if (name.empty() && listing.DefaultMetadata)
        name = DefaultNodeName(r, *listing.DefaultMetadata, sink);
    const char* mediaClass = sink ? kAudioSink : kAudioSource;
    // The match needs both the name and the media class, so a sink and a source with the same name
    // are told apart; the format is then asked on the same connection by the node's registry id.
    for (size_t i = 0; i < listing.Nodes.size(); ++i)
        if (!name.empty() && listing.Nodes[i].Name == name && listing.Nodes[i].MediaClass == mediaClass)
            return OfferedFormat(r, listing.Ids[i]);
    return std::nullopt;
}

}  // namespace orv
