// A measurement's claim on its devices, seen by other processes through
// lock files in the user's runtime folder, and kept out of folders and
// files someone else could have put there.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "generator/loopback/DeviceClaim.h"

namespace orv::measure {
namespace {

namespace fs = std::filesystem;

class DeviceClaimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char folder[] = "/tmp/orv-claim-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        runtime_ = folder;
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        saved_ = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    }
    void TearDown() override
    {
        if (saved_)
            ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(runtime_);
    }

    fs::path runtime_;
    std::optional<std::string> saved_;
};

TEST_F(DeviceClaimTest, AClaimIsSeenUntilItIsLetGo)
{
    DeviceClaim first;
    ASSERT_EQ(first.Claim({{"output", ""}, {"input", "Monitor of Sink"}}, "the measurement of A"),
              std::nullopt);
    EXPECT_EQ(DeviceClaim::Holder("output", ""), "the measurement of A");
    DeviceClaim second;
    EXPECT_EQ(second.Claim({{"output", "Other"}, {"input", "Monitor of Sink"}}, "the measurement of B"),
              "the input \"Monitor of Sink\" is in use by the measurement of A; measure once it has ended");
    // All or none: the second's output is not held.
    EXPECT_EQ(DeviceClaim::Holder("output", "Other"), std::nullopt);
    first.Release();
    EXPECT_EQ(DeviceClaim::Holder("output", ""), std::nullopt);
    EXPECT_EQ(second.Claim({{"output", "Other"}, {"input", "Monitor of Sink"}}, "the measurement of B"),
              std::nullopt);
}

// A claims folder others may write into, or a lock file that is a link,
// could make the claim write into someone else's file: refused instead.
TEST_F(DeviceClaimTest, AFolderOthersMayWriteOrALinkedLockIsRefused)
{
    DeviceClaim claim;
    ASSERT_EQ(claim.Claim({{"output", ""}}, "the measurement of A"), std::nullopt);
    claim.Release();
    const fs::path folder = runtime_ / "orvana-measure";
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    EXPECT_EQ(claim.Claim({{"output", ""}}, "the measurement of A"),
              "cannot claim the default output for the measurement: the folder of the claims is not this "
              "user's own");
    EXPECT_EQ(DeviceClaim::Holder("output", ""), std::nullopt);
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);

    const fs::path victim = runtime_ / "victim.txt";
    std::ofstream(victim) << "kept";
    fs::remove(folder / "output-Linked.lock");
    fs::create_symlink(victim, folder / "output-Linked.lock");
    const auto refused = claim.Claim({{"output", "Linked"}}, "the measurement of A");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->rfind("cannot claim the output \"Linked\" for the measurement (", 0), 0u) << *refused;
    std::ifstream kept(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "kept");
}

}  // namespace
}  // namespace orv::measure
