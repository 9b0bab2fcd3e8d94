/*
 * Test helpers for render tests. RenderToBytes plans a render and, only if the plan is ok, writes
 * it into a growing byte vector using a noise source seeded from noiseSeed. The walker factories
 * capture their inputs by value, so the returned Walker outlives its arguments. U32, U16 and
 * Samples read little-endian fields back out of those bytes.
 */
#include "RenderTestSupport.h"

namespace orv {

Rendered RenderToBytes(const Walker& walk, int32_t rate, uint64_t noiseSeed)
{
    Rendered r;
    r.Plan = PlanRender(walk, rate);
    // A failed plan returns with no bytes, and WriteRender is never called.
    if (!r.Plan.ok())
        return r;
    NoiseSource noise(noiseSeed);
    const ByteSink sink = [&r](const uint8_t* data, size_t size) {
        r.Bytes.insert(r.Bytes.end(), data, data + size);
        return true;
    };
    // The sink appends every chunk and always accepts it, and the final predicate always returns
    // true, so only the walk and the plan decide how the write ends.
    r.Status = WriteRender(walk, r.Plan, sink, noise, [] { return true; });
    return r;
}

Walker MemoryWalker(const MemoryRecord& m, int32_t rate, char sep)
{
    return [m, rate, sep](const SegmentVisitor& visit) { return WalkMemory(m, rate, sep, visit); };
}

Walker ScriptWalker(const std::string& text, int32_t rate, char sep)
{
    return [text, rate, sep](const SegmentVisitor& visit) { return WalkScript(text, rate, sep, visit); };
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

uint16_t U16(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

std::vector<int16_t> Samples(const std::vector<uint8_t>& b)
{
    std::vector<int16_t> out;
    // Samples are read from byte 44 onward in two-byte steps; a trailing odd byte is dropped, and
    // fewer than 46 bytes give an empty vector.
    for (size_t i = 44; i + 1 < b.size(); i += 2)
        out.push_back(static_cast<int16_t>(U16(b, i)));
    return out;
}

}  // namespace orv
