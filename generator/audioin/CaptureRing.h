#pragma once
// The ring between a capture stream's real-time callback and the thread
// that empties it: a cycle's bytes go in whole or not at all, and never
// over bytes not yet read.
#include <spa/utils/ringbuffer.h>

#include <cstdint>
#include <optional>

namespace orv {

// Where `size` bytes go into a ring of ringSize bytes (a power of two);
// nothing when they do not fit beside what has not been read.
inline std::optional<uint32_t> RingRoomFor(spa_ringbuffer& state, uint32_t ringSize, uint32_t size)
{
    uint32_t index = 0;
    const int32_t filled = spa_ringbuffer_get_write_index(&state, &index);
    if (filled < 0 || static_cast<uint32_t>(filled) + size > ringSize)
        return std::nullopt;
    return index;
}

}  // namespace orv
