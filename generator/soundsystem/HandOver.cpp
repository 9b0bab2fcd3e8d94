/*
 * Gives HandOverEvent objects a fixed pool of 256 slots claimed with atomic flags. Anything too
 * large for a slot, or anything that arrives while every slot is taken, goes to the global heap
 * and is counted. PostHandOver posts events while holding a mutex. ReceiveHandOver takes and
 * releases that same mutex, so it returns only once any post already holding it has finished.
 */
#include "generator/soundsystem/HandOver.h"

#include <QCoreApplication>

#include <array>
#include <atomic>
#include <mutex>
#include <new>

namespace orv {

namespace {

std::mutex& HandOverLock()
{
    static std::mutex mutex;
    return mutex;
}

// Enough for every buffer of a few devices in flight at once.
constexpr std::size_t kSlots = 256;
constexpr std::size_t kSlotBytes = HandOverEvent::kSlotBytes;

struct Slots {
    alignas(std::max_align_t) std::array<std::array<std::byte, kSlotBytes>, kSlots> Storage;
    std::array<std::atomic_flag, kSlots> Used{};
    std::atomic<std::size_t> Next{0};  // where the search for a free one starts
    std::atomic<std::size_t> Overflowed{0};
};

Slots& EventSlots()
{
    static Slots pool;
    return pool;
}

}  // namespace

// A request larger than a slot goes straight to the heap.
void* HandOverEvent::operator new(std::size_t bytes)
{
    Slots& s = EventSlots();
    if (bytes <= kSlotBytes) {
        // Each allocation starts its search one slot further on, which spreads allocations across
        // the pool.
        const std::size_t first = s.Next.fetch_add(1, std::memory_order_relaxed);
        for (std::size_t k = 0; k < kSlots; ++k) {
            const std::size_t i = (first + k) % kSlots;
            // test_and_set claims a slot atomically; a slot that was already set is skipped.
            if (!s.Used[i].test_and_set(std::memory_order_acquire))
                return s.Storage[i].data();
        }
    }
    // Reached only when no slot was free or the request was too large.
    s.Overflowed.fetch_add(1, std::memory_order_relaxed);
    return ::operator new(bytes);
}

void HandOverEvent::operator delete(void* event) noexcept
{
    Slots& s = EventSlots();
    const auto* at = static_cast<const std::byte*>(event);
    const std::byte* begin = s.Storage.front().data();
    // A pointer inside the pool maps back to its slot: an offset of 3 * kSlotBytes is slot 3.
    // Anything else came from the heap.
    if (at >= begin && at < begin + sizeof(s.Storage)) {
        s.Used[static_cast<std::size_t>(at - begin) / kSlotBytes].clear(std::memory_order_release);
        return;
    }
    ::operator delete(event);
}

std::size_t HandOverEvent::Overflowed()
{
    return EventSlots().Overflowed.load(std::memory_order_relaxed);
}

void PostHandOver(QObject* receiver, QEvent* event)
{
    const std::lock_guard<std::mutex> lock(HandOverLock());
    QCoreApplication::postEvent(receiver, event);
}

void ReceiveHandOver()
{
    // The lock is held only for as long as this scope lasts, so the function just waits out a post
    // in progress.
    const std::lock_guard<std::mutex> lock(HandOverLock());
}

}  // namespace orv
