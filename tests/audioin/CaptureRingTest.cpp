// The PipeWire capture's ring, written as its real-time callback writes it:
// a cycle goes in whole beside what is still unread, or is refused whole and
// counted lost; what was unread reads back untouched either way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "generator/audioin/CaptureRing.h"

namespace orv {
namespace {

constexpr uint32_t kRingSize = 64;

class Ring {
public:
    explicit Ring(uint32_t startIndex)
    {
        spa_ringbuffer_init(&state_);
        state_.readindex = startIndex;
        state_.writeindex = startIndex;
    }

    // The callback's copy of one cycle; false when it is refused.
    bool Write(const std::vector<uint8_t>& cycle)
    {
        const auto size = static_cast<uint32_t>(cycle.size());
        const std::optional<uint32_t> index = RingRoomFor(state_, kRingSize, size);
        if (!index)
            return false;
        spa_ringbuffer_write_data(&state_, bytes_.data(), kRingSize, *index & (kRingSize - 1), cycle.data(),
                                  size);
        spa_ringbuffer_write_update(&state_, static_cast<int32_t>(*index + size));
        return true;
    }

    // Everything unread, or the first `most` bytes of it.
    std::vector<uint8_t> Read(uint32_t most = kRingSize)
    {
        uint32_t index = 0;
        const int32_t filled = spa_ringbuffer_get_read_index(&state_, &index);
        std::vector<uint8_t> out(std::min(static_cast<uint32_t>(std::max(filled, 0)), most));
        if (out.empty())
            return out;
        spa_ringbuffer_read_data(&state_, bytes_.data(), kRingSize, index & (kRingSize - 1), out.data(),
                                 static_cast<uint32_t>(out.size()));
        spa_ringbuffer_read_update(&state_, static_cast<int32_t>(index + out.size()));
        return out;
    }

private:
    spa_ringbuffer state_{};
    std::vector<uint8_t> bytes_ = std::vector<uint8_t>(kRingSize);
};

// Bytes counting up from `first`.
std::vector<uint8_t> Bytes(uint32_t count, uint8_t first)
{
    std::vector<uint8_t> b(count);
    for (uint32_t i = 0; i < count; ++i)
        b[i] = static_cast<uint8_t>(first + i);
    return b;
}

TEST(CaptureRing, ACycleGoesInWholeBesideTheUnreadBytesOrNotAtAll)
{
    struct Case {
        const char* Name;
        uint32_t StartIndex;
        uint32_t Written;  // before the cycle
        uint32_t Read;     // of those
        uint32_t Cycle;
        bool Fits;
    };
    const Case cases[] = {
        {"an empty ring takes a ring's worth", 0, 0, 0, kRingSize, true},
        {"an empty ring refuses more", 0, 0, 0, kRingSize + 8, false},
        {"exactly the room left", 0, 40, 0, 24, true},
        {"more than the room left", 0, 40, 0, 32, false},
        {"a full ring refuses a frame", 0, kRingSize, 0, 8, false},
        {"room made by reading, across the ring's end", 0, 48, 40, 56, true},
        {"unread bytes across the index's wrap", 0xFFFFFFF0u, 48, 0, 24, false},
        {"room across the index's wrap", 0xFFFFFFF0u, 48, 32, 48, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Ring ring(c.StartIndex);
        const std::vector<uint8_t> before = Bytes(c.Written, 1);
        if (!before.empty())
            ASSERT_TRUE(ring.Write(before));
        ASSERT_EQ(ring.Read(c.Read).size(), c.Read);
        const std::vector<uint8_t> cycle = Bytes(c.Cycle, 101);
        EXPECT_EQ(ring.Write(cycle), c.Fits);
        std::vector<uint8_t> expected(before.begin() + c.Read, before.end());
        if (c.Fits)
            expected.insert(expected.end(), cycle.begin(), cycle.end());
        EXPECT_EQ(ring.Read(), expected);
    }
}

}  // namespace
}  // namespace orv
