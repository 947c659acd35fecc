// file_input_test.cpp: ReadInputFile reads regular files whole and refuses
// at once, with the reason, devices, pipes without a writer, folders,
// missing files and files over the caller's cap.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "io/file_input.h"

namespace fs = std::filesystem;

namespace {

// Builds one file system object of each kind in a new temporary folder, reads it through
// ReadInputFile and checks the success flag, the bytes and the exact reason. The reads go through
// ReadGuarded, which runs them on a second thread and hands the outcome back as a Read. The folder
// is made before each test and removed with its contents afterwards; removal deletes the symbolic
// link itself, not the device it points to.
class FileInput : public testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/file_input_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

struct Read {
    bool ok;
    std::vector<uint8_t> bytes;
    std::string reason;
};

// ReadInputFile on another thread; should it wait on a pipe, a writer that
// opens and closes the pipe lets the test fail instead of hanging.
Read ReadGuarded(const fs::path& path, size_t cap) {
    // The async policy is needed: a deferred task would make wait_for return at once with a status
    // other than ready, which counts as a failure below. Capturing by reference works because
    // get() waits for the thread before this function returns.
    auto read = std::async(std::launch::async, [&] {
        Read r;
        r.ok = ReadInputFile(path.c_str(), r.bytes, r.reason, cap);
        return r;
    });
    if (read.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << path << ": the reader waits";
        // Opening the write end releases a reader blocked in open, and closing it gives that
        // reader end of file. O_NONBLOCK keeps this call from blocking too if no reader is there.
        close(open(path.c_str(), O_WRONLY | O_NONBLOCK));
    }
    return read.get();
}

TEST_F(FileInput, ReadsRegularFilesUpToTheCapAndRefusesTheRest) {
    const fs::path small = dir_ / "small", fifo = dir_ / "fifo", zero = dir_ / "zero",
                   folder = dir_ / "folder", sparse = dir_ / "sparse";
    // The explicit length 4 keeps the zero byte and the c after it; without it the string would
    // end at "ab".
    std::ofstream(small, std::ios::binary) << std::string("ab\0c", 4);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", zero);
    fs::create_directory(folder);
    {
        // The temporary stream is closed at the end of this statement, so its byte is in the file
        // before resize_file extends it with zeros to 1048576 bytes.
        std::ofstream(sparse) << "x";
        fs::resize_file(sparse, 1 << 20);
    }
    const size_t all = static_cast<size_t>(-1);
    struct Case {
        fs::path path;
        size_t cap;
        bool ok;
        size_t size;
        std::string reason;
    };
    // The cap is inclusive: 4 bytes pass with cap 4 and fail with cap 3. A refusal must also leave
    // the byte vector empty.
    const Case cases[] = {
        {small, all, true, 4, ""},
        {small, 4, true, 4, ""},
        {small, 3, false, 0, "larger than 3 bytes"},
        {small, 0, false, 0, "larger than 0 bytes"},
        {sparse, 1 << 20, true, 1 << 20, ""},
        {sparse, (1 << 20) - 1, false, 0, "larger than 1048575 bytes"},
        {fifo, all, false, 0, "not a regular file"},
        {zero, all, false, 0, "not a regular file"},
        {"/dev/null", all, false, 0, "not a regular file"},
        {folder, all, false, 0, "Is a directory"},
        {dir_ / "missing", all, false, 0, "No such file or directory"},
    };
    for (const Case& c : cases) {
        const Read r = ReadGuarded(c.path, c.cap);
        EXPECT_EQ(r.ok, c.ok) << c.path << " cap " << c.cap;
        EXPECT_EQ(r.bytes.size(), c.size) << c.path << " cap " << c.cap;
        EXPECT_EQ(r.reason, c.reason) << c.path << " cap " << c.cap;
    }
    // The loop compares sizes only; this checks the content, including the zero byte.
    const Read r = ReadGuarded(small, all);
    EXPECT_EQ(r.bytes, (std::vector<uint8_t>{'a', 'b', 0, 'c'}));
}

// A pipe that a writer holds open is refused as well, without reading it.
TEST_F(FileInput, APipeWithAWriterIsRefusedUnread) {
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The read end has to be opened first, since a non-blocking open for writing fails on a pipe
    // without a reader.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "data", 4), 4);
    const Read r = ReadGuarded(fifo, static_cast<size_t>(-1));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.reason, "not a regular file");
    char back[4];
    // Had ReadInputFile drained the pipe, this non-blocking read would return -1, as the writer is
    // still open.
    EXPECT_EQ(read(reader, back, 4), 4) << "what the writer wrote is still in the pipe";
    close(writer);
    close(reader);
}

}  // namespace
