/*
 * Tests saving and reading files through ReplaceFileBytes, ReadFileBytes, ReplacingFile,
 * CheckReplaceable, SameFile and ReplaceFilePair. Each test works in a folder of its own, which
 * SetUp creates empty and TearDown removes. Listing shows that no temporary file is left behind.
 * Permission cases hand their paths to test::Unprivileged::Own, then act inside a
 * test::Unprivileged scope and check the results once that scope has ended. Tests that need root,
 * unnamed files or ordinary user ids skip when the machine cannot give them.
 */
#include "common/FileBytes.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/Unprivileged.h"
#include "tests/files/FullDisk.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

// Reads through the stream buffer in binary mode, so bytes such as \0, \r\n and 0xff come back
// exactly as they are on disk.
std::string Contents(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The stream is a temporary, so it is closed and flushed at the end of this statement, before any
// later line reads the file.
void Put(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

class FileBytesTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test's name both go into the folder name, so separate test
        // processes and separate tests never share a folder. The remove_all then clears anything
        // left by a run that was killed before TearDown.
        dir_ = fs::temp_directory_path() / ("orv-files-" + std::to_string(::getpid()) + "-" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // Tests that make the folder read-only set it back to 0755 before they end, so this removal
    // can go through.
    void TearDown() override { fs::remove_all(dir_); }

    // Everything in the folder, to show that no temporary file is left.
    std::vector<std::string> Listing() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_))
            names.push_back(entry.path().filename());
        // Sorted, so that comparisons do not depend on the order in which the directory lists its
        // entries.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

TEST_F(FileBytesTest, ReplacesContentsKeepsModeAndLeavesNothingBehind)
{
    const fs::path file = dir_ / "a.orv";
    Put(file, "old contents that are longer than the new");
    // The mode is set before the save and checked after it, to show that the replacement keeps
    // 0640.
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);

    // The length 8 is given explicitly because the literal holds a \0 that would otherwise end the
    // string. CR LF, 0xff and 0x1a show that no text translation happens.
    const std::string bytes = std::string("new\r\n\0\xff\x1a", 8);
    const FileResult r = ReplaceFileBytes(file, bytes);
    ASSERT_TRUE(r.Ok) << r.ErrorText;
    EXPECT_EQ(Contents(file), bytes);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Listing(), std::vector<std::string>{"a.orv"});

    std::string back;
    ASSERT_TRUE(ReadFileBytes(file, back).Ok);
    EXPECT_EQ(back, bytes);
}

TEST_F(FileBytesTest, CreatesANewFileAndWritesThroughALink)
{
    const fs::path file = dir_ / "new.orv";
    ASSERT_TRUE(ReplaceFileBytes(file, "x").Ok);
    EXPECT_EQ(Contents(file), "x");

    const fs::path link = dir_ / "link.orv";
    // After the save through the link, the link is still a link and its target holds the new
    // bytes. The save follows the link rather than putting a plain file in its place.
    fs::create_symlink(file, link);
    ASSERT_TRUE(ReplaceFileBytes(link, "through the link").Ok);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Contents(file), "through the link");
    EXPECT_EQ(Listing(), (std::vector<std::string>{"link.orv", "new.orv"}));
}

TEST_F(FileBytesTest, AFailedSaveLeavesTheOldFileAndNoTemporary)
{
    const fs::path notAFolder = dir_ / "plain";
    Put(notAFolder, "old bytes");
    const fs::path folderTarget = dir_ / "folder";
    fs::create_directory(folderTarget);
    Put(folderTarget / "inside", "kept");

    // A parent that is a file, a target that is a folder, a folder of the
    // kernel that takes no new files; root passes permission checks, these
    // it cannot.
    for (const fs::path& target : {notAFolder / "a.orv", folderTarget, fs::path("/proc/version")}) {
        // A target that is a folder or does not exist has no old contents to compare, so it gets
        // "".
        const std::string before = fs::is_regular_file(target) ? Contents(target) : "";
        const FileResult r = ReplaceFileBytes(target, "new bytes");
        EXPECT_FALSE(r.Ok) << target;
        EXPECT_FALSE(r.ErrorText.empty());
        if (fs::is_regular_file(target)) {
            EXPECT_EQ(Contents(target), before);
        }
    }
    EXPECT_EQ(Contents(notAFolder), "old bytes");
    EXPECT_EQ(Contents(folderTarget / "inside"), "kept");
    EXPECT_EQ(Listing(), (std::vector<std::string>{"folder", "plain"}));
}

// As an ordinary user: a read-only file in a folder the user may write, and
// a file in a read-only folder, are refused with the system's reason and
// kept as they were.
TEST_F(FileBytesTest, WhatTheUserMayNotWriteIsRefusedAndKept)
{
    struct Case {
        const char* name;
        mode_t file;
        mode_t folder;
    };
    const fs::path file = dir_ / "a.orv";
    // Both the file and the folder are handed to the user before their modes are narrowed, so the
    // refusal comes from the mode alone.
    for (const Case& c : {Case{"read-only file", 0444, 0755}, Case{"read-only folder", 0644, 0555}}) {
        SCOPED_TRACE(c.name);
        Put(file, "old bytes");
        ASSERT_TRUE(test::Unprivileged::Own(dir_) && test::Unprivileged::Own(file));
        ASSERT_EQ(::chmod(file.c_str(), c.file), 0);
        ASSERT_EQ(::chmod(dir_.c_str(), c.folder), 0);
        // The result is declared outside the block, so the user's ids are given back before the
        // chmod and the checks below.
        FileResult r;
        {
            test::Unprivileged user;
            if (!user.Ok())
                GTEST_SKIP() << "root cannot take an ordinary user's ids here";
            r = ReplaceFileBytes(file, "new bytes");
        }
        // The folder is made writable again first, so the next case and TearDown can write and
        // remove in it.
        ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
        EXPECT_FALSE(r.Ok);
        EXPECT_EQ(r.ErrorText, "Permission denied");
        EXPECT_EQ(Contents(file), "old bytes");
        EXPECT_EQ(Listing(), std::vector<std::string>{"a.orv"});
        // Removed, so the next case's Put creates the file afresh.
        fs::remove(file);
    }
}

// Root saving a user's file leaves it the user's: owner, group and mode stay,
// so its owner can still read it. The name gets a new file, so another hard
// link keeps the old contents.
TEST_F(FileBytesTest, RootSavingKeepsTheOwnerGroupAndModeAndHardLinksKeepTheOld)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may give a file to another user";
    const fs::path file = dir_ / "a.ovs";
    const fs::path link = dir_ / "link.ovs";
    Put(file, "old bytes");
    // The hard link shares the file's inode before the save. Afterwards it still holds the old
    // bytes, which shows that the name was given a new file.
    fs::create_hard_link(file, link);
    ASSERT_EQ(::chown(file.c_str(), test::Unprivileged::kNobody, test::Unprivileged::kNobody), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);

    const FileResult r = ReplaceFileBytes(file, "new bytes");
    ASSERT_TRUE(r.Ok) << r.ErrorText;
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, test::Unprivileged::kNobody);
    EXPECT_EQ(st.st_gid, test::Unprivileged::kNobody);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(Contents(file), "new bytes");
    EXPECT_EQ(Contents(link), "old bytes");
    std::string read;
    FileResult asOwner;
    {
        // Reading as the owner shows that the new file kept owner nobody and mode 0600.
        test::Unprivileged owner;
        if (!owner.Ok())
            GTEST_SKIP() << "root cannot take an ordinary user's ids here";
        asOwner = ReadFileBytes(file, read);
    }
    EXPECT_TRUE(asOwner.Ok) << asOwner.ErrorText;
    EXPECT_EQ(read, "new bytes");
}

// Until Commit the new file has no name where the file system allows it, so
// a killed writer leaves nothing.
TEST_F(FileBytesTest, TheNewFileHasNoNameUntilCommitted)
{
    // Probes whether this file system accepts O_TMPFILE. Without it the unnamed file this test
    // looks for cannot exist.
    const int probe = ::open(dir_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (probe < 0)
        GTEST_SKIP() << "the file system has no unnamed files";
    ::close(probe);
    const fs::path file = dir_ / "a.wav";
    Put(file, "old");
    ReplacingFile out;
    ASSERT_TRUE(out.Open(file).Ok);
    ASSERT_TRUE(WriteAll(out.Descriptor(), "new bytes"));
    // The new bytes are already written, yet the folder still shows only the old name and the old
    // contents.
    EXPECT_EQ(Listing(), std::vector<std::string>{"a.wav"});
    EXPECT_EQ(Contents(file), "old");
    ASSERT_TRUE(out.Commit().Ok);
    EXPECT_EQ(Contents(file), "new bytes");
    EXPECT_EQ(Listing(), std::vector<std::string>{"a.wav"});

    // The same ReplacingFile is opened again after Commit. Discard must leave no b.wav at all.
    ASSERT_TRUE(out.Open(dir_ / "b.wav").Ok);
    ASSERT_TRUE(WriteAll(out.Descriptor(), "given up"));
    out.Discard();
    EXPECT_EQ(Listing(), std::vector<std::string>{"a.wav"});
}

TEST_F(FileBytesTest, AFullDiskLeavesTheOldFileAndNoTemporary)
{
    const fs::path file = dir_ / "a.orv";
    // The 3000 old bytes fit under the 4096 given to FullDisk, while the 10000 new bytes do not.
    // The failed save must keep the old file whole.
    const std::string old(3000, 'o');
    Put(file, old);
    {
        test::FullDisk full(4096);
        ASSERT_TRUE(full.Ok());
        const FileResult r = ReplaceFileBytes(file, std::string(10000, 'n'));
        EXPECT_FALSE(r.Ok);
        EXPECT_EQ(r.ErrorText, "File too large");
    }
    EXPECT_EQ(Contents(file), old);
    EXPECT_EQ(Listing(), std::vector<std::string>{"a.orv"});
}

TEST_F(FileBytesTest, ReadRefusesWhatIsNoRegularFile)
{
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path big = dir_ / "big";
    Put(big, "");
    // One byte over kMaxFileBytes, so the size limit alone makes the read refuse it.
    fs::resize_file(big, kMaxFileBytes + 1);

    for (const fs::path& path : {dir_ / "missing.orv", dir_, fifo, fs::path("/dev/zero"), big}) {
        // On every failure the output string must stay untouched, not be emptied or partly filled.
        std::string bytes = "unchanged";
        const FileResult r = ReadFileBytes(path, bytes);
        EXPECT_FALSE(r.Ok) << path;
        EXPECT_FALSE(r.ErrorText.empty());
        EXPECT_EQ(bytes, "unchanged");
    }
}

// What a ReplacingFile would meet, told before anything is written: as
// root and, for permissions, as an ordinary user.
TEST_F(FileBytesTest, CheckReplaceableTellsWhatASaveWouldMeet)
{
    Put(dir_ / "old.orv", "old");
    Put(dir_ / "plain", "a file, no folder");
    fs::create_directory(dir_ / "folder");
    fs::create_symlink(dir_ / "folder", dir_ / "link");
    struct Case {
        fs::path path;
        std::string error;  // empty when a save would pass
    };
    // /dev/null passes. A link to a folder reports "Is a directory", so the check follows links.
    for (const Case& c : {Case{dir_ / "new.orv", ""}, Case{dir_ / "old.orv", ""}, Case{"/dev/null", ""},
                          Case{dir_ / "missing" / "a.orv", "No such file or directory"},
                          Case{dir_ / "plain" / "a.orv", "Not a directory"},
                          Case{dir_ / "folder", "Is a directory"}, Case{dir_ / "link", "Is a directory"}}) {
        const FileResult r = CheckReplaceable(c.path);
        EXPECT_EQ(r.Ok, c.error.empty()) << c.path;
        EXPECT_EQ(r.ErrorText, c.error) << c.path;
    }

    const fs::path locked = dir_ / "locked";
    fs::create_directory(locked);
    Put(locked / "a.orv", "kept");
    const fs::path readOnly = dir_ / "read-only.orv";
    Put(readOnly, "kept");
    // Three cases are checked as the user: an existing file in the 0555 folder, a new name in that
    // folder, and a 0444 file. Each must give "Permission denied".
    ASSERT_TRUE(test::Unprivileged::Own(dir_) && test::Unprivileged::Own(locked) &&
                test::Unprivileged::Own(locked / "a.orv") && test::Unprivileged::Own(readOnly));
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
    std::vector<FileResult> asUser;
    {
        test::Unprivileged user;
        if (!user.Ok())
            GTEST_SKIP() << "root cannot take an ordinary user's ids here";
        for (const fs::path& path : {locked / "a.orv", locked / "new.orv", readOnly})
            asUser.push_back(CheckReplaceable(path));
    }
    // The locked folder is made writable again so that TearDown can remove it.
    ASSERT_EQ(::chmod(locked.c_str(), 0755), 0);
    for (const FileResult& r : asUser)
        EXPECT_EQ(r.ErrorText, "Permission denied");
}

TEST_F(FileBytesTest, SameFileKnowsAFileByItsIdentityAndANewOneByItsPlace)
{
    Put(dir_ / "a.wav", "a");
    Put(dir_ / "b.wav", "b");
    fs::create_symlink("a.wav", dir_ / "link.wav");
    fs::create_hard_link(dir_ / "a.wav", dir_ / "hard.wav");
    const std::string a = (dir_ / "a.wav").string();
    // A file that exists is matched by identity, so a dot path, a symlink and a hard link all
    // match it. new.wav does not exist and matches nothing.
    EXPECT_TRUE(SameFile(a, (dir_ / "." / "a.wav").string()));
    EXPECT_TRUE(SameFile(a, (dir_ / "link.wav").string()));
    EXPECT_TRUE(SameFile(a, (dir_ / "hard.wav").string()));
    EXPECT_FALSE(SameFile(a, (dir_ / "b.wav").string()));
    EXPECT_FALSE(SameFile(a, (dir_ / "new.wav").string()));
    // Folder k does not exist, so these paths are compared by place: k/../k/signal.wav is the same
    // place as k/signal.wav.
    EXPECT_TRUE(
        SameFile((dir_ / "k" / "signal.wav").string(), (dir_ / "k" / ".." / "k" / "signal.wav").string()));
    EXPECT_FALSE(SameFile((dir_ / "k" / "signal.wav").string(), (dir_ / "k" / "recording.wav").string()));
}

// Two files that belong together: when either cannot be written, neither
// changes, and what was there before stays beside its partner.
TEST_F(FileBytesTest, APairIsReplacedWholeOrNotAtAll)
{
    const fs::path first = dir_ / "r.json";
    const fs::path second = dir_ / "r.html";
    struct Case {
        const char* name;
        bool firstIsFolder;
        bool secondIsFolder;
        bool oldFiles;
    };
    for (const Case& c : {Case{"the second is a folder", false, true, true},
                          Case{"the second is a folder, nothing before", false, true, false},
                          Case{"the first is a folder", true, false, true},
                          Case{"both new", false, false, false}, Case{"both replaced", false, false, true}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(first);
        fs::remove_all(second);
        // Each path becomes a folder when its flag says so, an old file when oldFiles is set, or
        // stays absent.
        for (const auto& [path, folder] :
             {std::pair{first, c.firstIsFolder}, std::pair{second, c.secondIsFolder}}) {
            if (folder)
                fs::create_directory(path);
            else if (c.oldFiles)
                Put(path, "old " + path.filename().string());
        }
        // When the pair fails, the listing must equal this one: nothing new is created and no
        // temporary is left.
        const std::vector<std::string> before = Listing();
        const PairResult r = ReplaceFilePair(first, "new figures", second, "new page");
        if (c.firstIsFolder || c.secondIsFolder) {
            EXPECT_FALSE(r.Ok);
            // FailedPath names whichever of the two is a folder. That is the first when both flags
            // would apply.
            EXPECT_EQ(r.FailedPath, (c.firstIsFolder ? first : second).string());
            EXPECT_EQ(r.ErrorText, "Is a directory");
            EXPECT_EQ(Listing(), before);
            for (const fs::path& path : {first, second})
                if (fs::is_regular_file(path))
                    EXPECT_EQ(Contents(path), "old " + path.filename().string());
        } else {
            EXPECT_TRUE(r.Ok) << r.ErrorText;
            EXPECT_EQ(Contents(first), "new figures");
            EXPECT_EQ(Contents(second), "new page");
            EXPECT_EQ(Listing(), (std::vector<std::string>{"r.html", "r.json"}));
        }
    }
}

// The second is written in full but cannot take its place: in a folder with
// the sticky bit, an ordinary user may not rename over root's file even
// where it may write it. The first, already in place, goes back to what it
// was, or goes when there was nothing.
TEST_F(FileBytesTest, APairWhoseSecondCannotTakeItsPlaceGetsTheFirstBack)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can make a file that an ordinary user may write but not replace";
    const fs::path shared = dir_ / "shared";
    fs::create_directory(shared);
    // Mode 01777 makes the folder writable by everyone but sticky. There only a file's owner, the
    // folder's owner or root may rename over a file.
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const fs::path first = shared / "r.json";
    const fs::path second = shared / "r.html";
    Put(second, "old page");
    // The second stays root's file but can be written by anyone. The user can write to it yet
    // cannot rename over it, and that refusal gives "Operation not permitted".
    ASSERT_EQ(::chmod(second.c_str(), 0666), 0);
    for (const bool oldFirst : {true, false}) {
        SCOPED_TRACE(oldFirst ? "the first replaced" : "the first new");
        fs::remove(first);
        if (oldFirst) {
            Put(first, "old figures");
            // The first is handed to the user, so the user may replace it even in the sticky
            // folder.
            ASSERT_TRUE(test::Unprivileged::Own(first));
        }
        PairResult r;
        {
            test::Unprivileged user;
            if (!user.Ok())
                GTEST_SKIP() << "root cannot take an ordinary user's ids here";
            r = ReplaceFilePair(first, "new figures", second, "new page");
        }
        EXPECT_FALSE(r.Ok);
        EXPECT_EQ(r.FailedPath, second.string());
        EXPECT_EQ(r.ErrorText, "Operation not permitted");
        EXPECT_EQ(Contents(second), "old page");
        if (oldFirst)
            EXPECT_EQ(Contents(first), "old figures");
        else
            EXPECT_FALSE(fs::exists(first));
        // The listing of the shared folder shows that no temporaries are left, and that the first
        // is gone again when it was new.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(shared))
            names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, oldFirst ? (std::vector<std::string>{"r.html", "r.json"})
                                  : std::vector<std::string>{"r.html"});
    }
}

}  // namespace
}  // namespace orv
