// file_watch_test.cpp: the file watch follows what the watched name means --
// through its folder deleted and made again, moved away and back, and
// through a symbolic link to the target's own folder, a link re-pointed and
// a chain of links.
//
// inotify queues an event when the call that causes it returns, so each case
// polls with a clock of its own: a poll at t reads what happened, a poll a
// debounce later reports it. Nothing here waits on the wall clock.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "game/file_watch.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class FollowTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("watch-follow-" + std::to_string(getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "a");
        fs::create_directories(root_ / "b");
    }
    void TearDown() override { fs::remove_all(root_); }

    void Start(const fs::path& path) {
        std::string error;
        ASSERT_TRUE(watch_.Start(path.string(), kDebounce, error)) << error;
    }
    // Reports after `change`: polls once to read its events, then once a
    // debounce (and a retry interval) later.
    int Reports(const std::function<void()>& change) {
        change();
        int n = watch_.Poll(now_);
        now_ += kDebounce + FileWatch::kRetryInterval;
        n += watch_.Poll(now_);
        now_ += kDebounce + FileWatch::kRetryInterval;
        n += watch_.Poll(now_);
        return n;
    }
    static void Write(const fs::path& path, const std::string& text) {
        std::ofstream(path) << text;
    }

    static constexpr std::chrono::milliseconds kDebounce{100};
    fs::path root_;
    FileWatch watch_;
    FileWatch::Clock::time_point now_ = FileWatch::Clock::now();
};

TEST_F(FollowTest, AFolderDeletedAndMadeAgainIsWatchedAgain) {
    const fs::path file = root_ / "a" / "p.pat";
    Write(file, "one");
    Start(file);
    EXPECT_EQ(Reports([] {}), 0);
    EXPECT_EQ(Reports([&] { fs::remove_all(root_ / "a"); }), 1) << "the file went with it";
    EXPECT_TRUE(watch_.FolderGone());
    const std::string gone = watch_.TakeNotice();
    EXPECT_NE(gone.find("is gone; waiting for it to come back"), std::string::npos) << gone;
    EXPECT_EQ(watch_.TakeNotice(), "") << "said once";
    EXPECT_EQ(Reports([] {}), 0) << "nothing while the folder is away";
    EXPECT_EQ(watch_.TakeNotice(), "") << "still said once";

    // Made again with the file in it: one save, and the watch is back.
    EXPECT_EQ(Reports([&] {
                  fs::create_directories(root_ / "a");
                  Write(file, "two");
              }),
              1);
    EXPECT_FALSE(watch_.FolderGone());
    EXPECT_NE(watch_.TakeNotice().find("is back"), std::string::npos);
    // And saves after that are seen as before.
    EXPECT_EQ(Reports([&] { Write(file, "three"); }), 1);
    EXPECT_EQ(Reports([&] { Write(root_ / "a" / "other", "x"); }), 0);
}

TEST_F(FollowTest, AFolderMadeAgainEmptyWaitsForTheFile) {
    const fs::path file = root_ / "a" / "p.pat";
    Write(file, "one");
    Start(file);
    Reports([&] { fs::remove_all(root_ / "a"); });
    EXPECT_EQ(Reports([&] { fs::create_directories(root_ / "a"); }), 0) << "no file yet";
    EXPECT_FALSE(watch_.FolderGone());
    EXPECT_EQ(Reports([&] { Write(file, "two"); }), 1);
}

TEST_F(FollowTest, AFolderMovedAwayIsNotFollowedToItsNewName) {
    const fs::path file = root_ / "a" / "p.pat";
    Write(file, "one");
    Start(file);
    Reports([&] { fs::rename(root_ / "a", root_ / "moved"); });
    EXPECT_TRUE(watch_.FolderGone());
    EXPECT_EQ(Reports([&] { Write(root_ / "moved" / "p.pat", "elsewhere"); }), 0)
        << "the old folder's file is not the watched name";
    EXPECT_EQ(Reports([&] { fs::rename(root_ / "moved", root_ / "a"); }), 1)
        << "back under its name, with the file in it";
}

TEST_F(FollowTest, ALinkTargetInAnotherFolderIsWatched) {
    const fs::path target = root_ / "b" / "real.pat";
    const fs::path link = root_ / "a" / "p.pat";
    Write(target, "one");
    fs::create_symlink(target, link);
    Start(link);
    EXPECT_EQ(Reports([&] { Write(target, "two"); }), 1) << "an edit of the target";
    EXPECT_EQ(Reports([&] {
                  Write(root_ / "b" / "real.pat.tmp", "three");
                  fs::rename(root_ / "b" / "real.pat.tmp", target);
              }),
              1)
        << "the target replaced by a rename";
    EXPECT_EQ(Reports([&] { Write(root_ / "b" / "other.pat", "x"); }), 0);

    // The link pointed elsewhere: the new target is followed, the old one
    // no longer is.
    const fs::path second = root_ / "b" / "second.pat";
    Write(second, "one");
    EXPECT_EQ(Reports([&] {
                  fs::remove(link);
                  fs::create_symlink(second, link);
              }),
              1);
    EXPECT_EQ(Reports([&] { Write(second, "two"); }), 1);
    EXPECT_EQ(Reports([&] { Write(target, "old target"); }), 0);
}

TEST_F(FollowTest, AChainOfLinksIsFollowedToTheEnd) {
    const fs::path target = root_ / "b" / "real.pat";
    Write(target, "one");
    fs::create_symlink(target, root_ / "b" / "middle.pat");
    fs::create_symlink(root_ / "b" / "middle.pat", root_ / "a" / "p.pat");
    Start(root_ / "a" / "p.pat");
    EXPECT_EQ(Reports([&] { Write(target, "two"); }), 1);
}

TEST_F(FollowTest, ALinkBesideItsTargetIsOneReportASave) {
    const fs::path target = root_ / "a" / "real.pat";
    Write(target, "one");
    fs::create_symlink("real.pat", root_ / "a" / "p.pat");
    Start(root_ / "a" / "p.pat");
    EXPECT_EQ(Reports([&] { Write(target, "two"); }), 1);
    EXPECT_EQ(Reports([&] { Write(root_ / "a" / "other", "x"); }), 0);
}

}  // namespace
