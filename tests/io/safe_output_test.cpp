// safe_output_test.cpp: WriteFileWhole leaves the old file or the whole new
// one and no temporary behind, on a full tmpfs and in a read-only folder;
// WriteStandardOutput fails on /dev/full; QuoteText shows every byte.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "io/safe_output.h"
#include "tests/support/scratch_mount.h"

namespace fs = std::filesystem;

namespace {

// The writers are judged by what they leave on a real file system: a test writes, reads the bytes
// back and lists the folder, so that a forgotten temporary shows up as an extra name. Ordinary
// cases run in a fresh folder under /tmp, while the full-disk and read-only cases need a scratch
// mount and are skipped where it cannot be set up. Standard output is redirected in a forked
// child, which leaves the test process's own output alone and reports through its exit status.
// Quoting needs no files and is checked by a table and a sweep over all byte values.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Entries(const fs::path& dir) {
    std::vector<std::string> names;
    // Directory iteration has no specified order, hence the sort before lists are compared.
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class TempFolder : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array, not a
        // pointer to a literal.
        char tmpl[] = "/tmp/io_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(TempFolder, WritesANewFileAndReplacesAnOldOneWithItsPermissions) {
    const fs::path file = dir_ / "out.bin";
    std::string why;
    // The explicit length 9 carries the zero byte and what follows it; built from the bare
    // literal, the view would end after "first".
    ASSERT_TRUE(WriteFileWhole(file, std::string_view("first\0one", 9), why)) << why;
    EXPECT_EQ(ReadAll(file), std::string("first\0one", 9));
    // umask can only be read by setting it, so it is set to 0 and put back at once. With a mask of
    // 022 the new file should be 0666 & ~022 = 0644.
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(fs::status(file).permissions(), static_cast<fs::perms>(0666 & ~mask));

    // Under the common mask 022 a newly created file would get 0644, so finding 0640 after the
    // replacement shows that the old file's mode was carried over.
    chmod(file.c_str(), 0640);
    ASSERT_TRUE(WriteFileWhole(file, std::vector<uint8_t>{1, 2, 3}, why)) << why;
    EXPECT_EQ(ReadAll(file), "\x01\x02\x03");
    EXPECT_EQ(fs::status(file).permissions(), static_cast<fs::perms>(0640));
    EXPECT_EQ(Entries(dir_), std::vector<std::string>{"out.bin"}) << "no temporary file is left";

    // Zero bytes is a valid write that empties the file, not an error.
    ASSERT_TRUE(WriteFileWhole(file, "", 0, why)) << why;
    EXPECT_EQ(fs::file_size(file), 0u);
}

TEST_F(TempFolder, AFolderOrAMissingFolderIsRefusedWithItsReason) {
    struct Case {
        std::string path, reason;
    };
    const Case cases[] = {
        {(dir_ / "none" / "x").string(), "No such file or directory"},
        {dir_.string() + "/", "Is a directory"},
        {"", "No such file or directory"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(WriteFileWhole(c.path, "x", why)) << c.path;
        EXPECT_EQ(why, c.reason) << c.path;
    }
    fs::create_directory(dir_ / "sub");
    std::string why;
    EXPECT_FALSE(WriteFileWhole(dir_ / "sub", "x", why));
    EXPECT_EQ(why, "Is a directory");
    // Only the folder made above is listed, so the refused writes left no temporary beside it.
    EXPECT_EQ(Entries(dir_), std::vector<std::string>{"sub"});
}

// A name as long as the folder takes (255 bytes, and one of two-byte
// characters cut between them) is written whole, with no temporary left.
TEST_F(TempFolder, TheLongestNamesAreWritten) {
    std::string twoByte;
    for (int i = 0; i < 127; i++) twoByte += "\xc3\xa9";  // 254 bytes of é
    // The sizes are 255, 248 + 4 = 252 and 254 + 1 = 255 bytes. A temporary named by adding a
    // suffix to such a name could pass the 255-byte limit and fail.
    for (const std::string& name :
         {std::string(255, 'n'), std::string(248, 'n') + ".lsb", twoByte + "x"}) {
        std::string why;
        ASSERT_TRUE(WriteFileWhole(dir_ / name, "long", why)) << name.size() << ": " << why;
        EXPECT_EQ(ReadAll(dir_ / name), "long");
        EXPECT_EQ(Entries(dir_), std::vector<std::string>{name}) << "no temporary is left";
        // Removed so that the next round's listing holds one name again.
        fs::remove(dir_ / name);
    }
}

// 196 611 bytes into a 64 KiB tmpfs: the write fails part way.
TEST(FullDisk, AFailedWriteLeavesTheOldFileAndNoTemporary) {
    ScratchMount disk;
    if (!disk.MountFull(64)) GTEST_SKIP() << disk.why();
    const fs::path old = fs::path(disk.path()) / "kept.lsb";
    const std::string before = "the old contents\n";
    std::string why;
    ASSERT_TRUE(WriteFileWhole(old, before, why)) << why;

    const std::vector<uint8_t> big(196611, 0xAB);
    EXPECT_FALSE(WriteFileWhole(old, big, why));
    EXPECT_EQ(why, "No space left on device");
    EXPECT_EQ(ReadAll(old), before);
    // The same failure with no old file to keep: the listing below must not show a partial
    // new.lsb.
    EXPECT_FALSE(WriteFileWhole(fs::path(disk.path()) / "new.lsb", big, why));
    EXPECT_EQ(Entries(disk.path()), std::vector<std::string>{"kept.lsb"});

    // What fits is still written.
    ASSERT_TRUE(WriteFileWhole(old, std::vector<uint8_t>(1000, 7), why)) << why;
    // This write also needs the failed attempts to have given their space back.
    EXPECT_EQ(fs::file_size(old), 1000u);
}

TEST(ReadOnlyFolder, NothingIsWrittenAndTheReasonIsGiven) {
    ScratchMount folder;
    if (!folder.MakeReadOnly()) GTEST_SKIP() << folder.why();
    std::string why;
    EXPECT_FALSE(WriteFileWhole(fs::path(folder.path()) / "shot000.bmp", "BM", why));
    // Either reason is accepted, since a read-only mount and a folder without write permission
    // report different errors.
    EXPECT_TRUE(why == "Read-only file system" || why == "Permission denied") << why;
    EXPECT_TRUE(Entries(folder.path()).empty());
}

// Runs WriteStandardOutput in a child whose standard output is `device`;
// the child's exit status: 0 written, 1 refused with a reason.
int WriteToDevice(const char* device, std::string_view data) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(device, O_WRONLY);
        // Status 3 marks a failed setup, so it cannot pass for a result of the write.
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) _exit(3);
        std::string why;
        // _exit skips the exit handlers and the flushing of stdio buffers copied from the parent,
        // and keeps the child from running on into the remaining tests.
        if (WriteStandardOutput(data, why)) _exit(0);
        _exit(why == "No space left on device" ? 1 : 2);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives -1, which matches no expected status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(StandardOutput, AFailedWriteIsAnErrorWithItsReason) {
    EXPECT_EQ(WriteToDevice("/dev/full", "a line\n"), 1);
    EXPECT_EQ(WriteToDevice("/dev/full", std::string(100000, 'x')), 1);
    // The same 100000 bytes succeed here, which ties the failure above to the device and not to
    // the size.
    EXPECT_EQ(WriteToDevice("/dev/null", std::string(100000, 'x')), 0);
}

TEST(QuoteText, EveryByteIsVisible) {
    struct Case {
        std::string_view in;
        const char* out;
    };
    const Case cases[] = {
        {"plain text, 0..9", "plain text, 0..9"},
        {std::string_view("a\0b", 3), "a\\0b"},
        {"tab\there\nline\rcr", "tab\\there\\nline\\rcr"},
        {"back\\slash \"quoted\"", "back\\\\slash \"quoted\""},
        {"\x01\x1f\x7f\x80\xff", "\\x01\\x1f\\x7f\\x80\\xff"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(QuoteText(c.in), c.out) << c.out;
    // Every byte: the quoted text has no control byte and no byte above 0x7e.
    std::string all;
    // The counter is an int because a char cannot reach 256, and the loop would not end.
    for (int b = 0; b < 256; b++) all += static_cast<char>(b);
    // Where char is signed, bytes from 0x80 up are negative and fail the first comparison; where
    // it is unsigned they fail the second.
    for (char c : QuoteText(all))
        EXPECT_TRUE(c >= 0x20 && c < 0x7f) << static_cast<int>(static_cast<unsigned char>(c));
}

}  // namespace
