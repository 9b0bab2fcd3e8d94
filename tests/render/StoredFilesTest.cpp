// Every stored preset and script file renders the bytes it rendered before
// the sample formats and pink noise came: hashes of renders by the earlier
// build, and one whole 16-bit file held beside this test. The white noise
// lines of every-line.ovs were rendered anew when white noise became
// uniform between minus and plus the amplitude; every other byte of those
// renders, and every other render, stayed as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "generator/files/PresetFile.h"

namespace orv {
namespace {

struct Stored {
    const char* File;  // from the source folder
    int Memory;        // 0: a script
    int32_t Rate;
    uint64_t Hash;  // FNV-1a of the whole file, seed 7
};

const Stored kStored[] = {
    {"resources/Examples.orv", 1, 22050, 0xdeabd4c46a5f1b67ull},
    {"resources/Examples.orv", 3, 22050, 0xb90aa962d77acbc8ull},
    {"resources/Examples.orv", 4, 22050, 0xfa8371bb2da4da51ull},
    {"resources/Examples.orv", 1, 44100, 0xd6320383f3d22959ull},
    {"resources/Examples.orv", 2, 44100, 0x6f5f98f9a7dc4816ull},
    {"resources/Examples.orv", 3, 44100, 0x0e58470df4531196ull},
    {"resources/Examples.orv", 4, 44100, 0x3012e8c880518889ull},
    {"resources/Examples.orv", 1, 96000, 0xfb0daf70c7737ff7ull},
    {"resources/Examples.orv", 2, 96000, 0x5ef5c3cf5bec6b66ull},
    {"resources/Examples.orv", 3, 96000, 0xf2aac6b932ac9b7eull},
    {"resources/Examples.orv", 4, 96000, 0xd442acb1430befe3ull},
    {"resources/Compatibility Test.orv", 1, 22050, 0xb50351ed9eb45195ull},
    {"resources/Compatibility Test.orv", 2, 22050, 0x650dde5bdece089eull},
    {"resources/Compatibility Test.orv", 3, 22050, 0x045f9edb81ad252aull},
    {"resources/Compatibility Test.orv", 4, 22050, 0xb50351ed9eb45195ull},
    {"resources/Compatibility Test.orv", 1, 96000, 0x6a7dc59f12c7199dull},
    {"resources/Compatibility Test.orv", 2, 96000, 0xd14b856467c8317cull},
    {"resources/Compatibility Test.orv", 3, 96000, 0x86fa53dc3202d63eull},
    {"resources/Compatibility Test.orv", 4, 96000, 0x6a7dc59f12c7199dull},
    {"tests/files/corpus/eof-char-early", 1, 22050, 0xdeabd4c46a5f1b67ull},
    {"tests/files/corpus/good", 1, 22050, 0xdeabd4c46a5f1b67ull},
    {"tests/files/corpus/good", 3, 22050, 0xb90aa962d77acbc8ull},
    {"tests/files/corpus/good", 4, 22050, 0xfa8371bb2da4da51ull},
    {"tests/files/corpus/truncated-after-block1", 1, 22050, 0xdeabd4c46a5f1b67ull},
    {"tests/files/corpus/truncated-after-block2", 1, 22050, 0xdeabd4c46a5f1b67ull},
    {"tests/files/corpus/truncated-after-block3", 1, 22050, 0xdeabd4c46a5f1b67ull},
    {"tests/files/corpus/truncated-after-block3", 3, 22050, 0xb90aa962d77acbc8ull},
    {"tests/files/corpus/truncated-mid-line", 1, 22050, 0xdeabd4c46a5f1b67ull},
    {"tests/render/held/every-line.ovs", 0, 22050, 0x05d4d2f05ea5a477ull},
    {"tests/render/held/every-line.ovs", 0, 44100, 0xbdecb05d16bcb801ull},
    {"tests/render/held/every-line.ovs", 0, 48000, 0xb40195c9698deae7ull},
    {"tests/render/held/every-line.ovs", 0, 96000, 0xd381e81ab4763d7cull},
};

uint64_t Fnv1a(const std::vector<uint8_t>& bytes)
{
    uint64_t h = 0xcbf29ce484222325ull;
    for (const uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    return h;
}

std::string ReadSource(const std::string& name)
{
    std::ifstream in(std::string(ORV_SOURCE_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

Rendered RenderStored(const Stored& c)
{
    const std::string text = ReadSource(c.File);
    if (c.Memory == 0)
        return RenderToBytes(ScriptWalker(text, c.Rate), c.Rate);
    MemorySlots slots{};
    EXPECT_TRUE(ReadPresetBytes(text, slots).Ok());
    return RenderToBytes(MemoryWalker(slots[static_cast<size_t>(c.Memory - 1)], c.Rate), c.Rate);
}

TEST(StoredFiles, RenderTheSameBytesAsBefore)
{
    for (const Stored& c : kStored) {
        SCOPED_TRACE(std::string(c.File) + " memory " + std::to_string(c.Memory) + " at " +
                     std::to_string(c.Rate));
        const Rendered r = RenderStored(c);
        ASSERT_TRUE(r.Plan.ok()) << r.Plan.Error;
        ASSERT_EQ(r.Status, RenderStatus::Complete);
        EXPECT_EQ(Fnv1a(r.Bytes), c.Hash);
    }
}

TEST(StoredFiles, HeldSixteenBitFileByteForByte)
{
    const std::string held = ReadSource("tests/render/held/every-line-22050.wav");
    const Rendered r = RenderStored({"tests/render/held/every-line.ovs", 0, 22050, 0});
    ASSERT_EQ(r.Status, RenderStatus::Complete);
    EXPECT_EQ(std::string(r.Bytes.begin(), r.Bytes.end()), held);
}

}  // namespace
}  // namespace orv
