// file_watch_test.cpp: the file watch follows what the watched name means --
// through its folder deleted and made again, moved away and back, and
// through a symbolic link to the target's own folder, a link re-pointed and
// a chain of links; and, whenever any link or folder of the chain from the
// name to the file changes, the chain followed anew.
//
// inotify queues an event when the call that causes it returns, so each case
// polls with a clock of its own: a poll at t reads what happened, a poll a
// debounce later reports it. Nothing here waits on the wall clock.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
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

// A link made anew at `link`, pointing at `target`, renamed over the old
// one as `ln -sfn` does it.
void Relink(const fs::path& target, const fs::path& link) {
    const fs::path fresh = link.string() + ".new";
    fs::create_symlink(target, fresh);
    fs::rename(fresh, link);
}

// Any link or folder of the chain from the watched name to the file
// changed: the chain is followed anew, the change itself is a save when the
// name now means another file, and from then on the saves of that file are
// seen and those of the file it meant before are not.
struct ChainCase {
    const char* what;
    const char* watched;                          // under the root
    std::function<void(const fs::path&)> make;    // the files and links before the start
    std::function<void(const fs::path&)> change;  // the change of the chain
    int changeReports;                            // 1: another file now; 0: the same one
    const char* saved;                            // the file saved after the change
    const char* before;                           // the file the name meant before (or "")
};

TEST_F(FollowTest, EveryLinkAndFolderOfTheChainIsFollowed) {
    const ChainCase cases[] = {
        {"mine -> mid -> f with mid retargeted", "a/mine.pat",
         [](const fs::path& r) {
             Write(r / "b" / "f.pat", "one");
             Write(r / "b" / "g.pat", "one");
             fs::create_symlink(r / "b" / "mid.pat", r / "a" / "mine.pat");
             fs::create_symlink("f.pat", r / "b" / "mid.pat");
         },
         [](const fs::path& r) { Relink("g.pat", r / "b" / "mid.pat"); }, 1, "b/g.pat", "b/f.pat"},
        {"mine -> mid -> f with mid deleted and made again", "a/mine.pat",
         [](const fs::path& r) {
             Write(r / "b" / "f.pat", "one");
             Write(r / "b" / "g.pat", "one");
             fs::create_symlink("../b/mid.pat", r / "a" / "mine.pat");
             fs::create_symlink(r / "b" / "f.pat", r / "b" / "mid.pat");
         },
         [](const fs::path& r) {
             fs::remove(r / "b" / "mid.pat");
             fs::create_symlink(r / "b" / "g.pat", r / "b" / "mid.pat");
         },
         1, "b/g.pat", "b/f.pat"},
        {"dl/mine.pat after ln -sfn d2 dl", "dl/mine.pat",
         [](const fs::path& r) {
             fs::create_directories(r / "d1");
             fs::create_directories(r / "d2");
             Write(r / "d1" / "mine.pat", "one");
             Write(r / "d2" / "mine.pat", "two");
             fs::create_symlink("d1", r / "dl");
         },
         [](const fs::path& r) {
             const std::string ln = "ln -sfn d2 '" + (r / "dl").string() + "'";
             ASSERT_EQ(std::system(ln.c_str()), 0) << ln;
         },
         1, "d2/mine.pat", "d1/mine.pat"},
        {"a link to a folder above the file retargeted", "a/up/q/mine.pat",
         [](const fs::path& r) {
             fs::create_directories(r / "x" / "q");
             fs::create_directories(r / "y" / "q");
             Write(r / "x" / "q" / "mine.pat", "one");
             Write(r / "y" / "q" / "mine.pat", "two");
             fs::create_symlink(r / "x", r / "a" / "up");
         },
         [](const fs::path& r) { Relink(r / "y", r / "a" / "up"); }, 1, "y/q/mine.pat",
         "x/q/mine.pat"},
        {"a parent folder swapped for another of its name", "p/q/mine.pat",
         [](const fs::path& r) {
             fs::create_directories(r / "p" / "q");
             fs::create_directories(r / "new" / "q");
             Write(r / "p" / "q" / "mine.pat", "one");
             Write(r / "new" / "q" / "mine.pat", "two");
         },
         [](const fs::path& r) {
             fs::rename(r / "p", r / "old");
             fs::rename(r / "new", r / "p");
         },
         1, "p/q/mine.pat", "old/q/mine.pat"},
        {"the target of a dangling link made", "a/mine.pat",
         [](const fs::path& r) { fs::create_symlink(r / "b" / "f.pat", r / "a" / "mine.pat"); },
         [](const fs::path& r) { Write(r / "b" / "f.pat", "one"); }, 1, "b/f.pat", ""},
        {"a dangling link's folder and target made", "a/mine.pat",
         [](const fs::path& r) { fs::create_symlink("../c/d/f.pat", r / "a" / "mine.pat"); },
         [](const fs::path& r) {
             fs::create_directories(r / "c" / "d");
             Write(r / "c" / "d" / "f.pat", "one");
         },
         1, "c/d/f.pat", ""},
        {"a chain changed to lead to the same file", "a/mine.pat",
         [](const fs::path& r) {
             Write(r / "b" / "f.pat", "one");
             fs::create_symlink(r / "b" / "mid.pat", r / "a" / "mine.pat");
             fs::create_symlink("f.pat", r / "b" / "mid.pat");
         },
         [](const fs::path& r) { Relink(r / "a" / ".." / "b" / "f.pat", r / "b" / "mid.pat"); }, 0,
         "b/f.pat", ""},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root_);
        fs::create_directories(root_ / "a");
        fs::create_directories(root_ / "b");
        c.make(root_);
        Start(root_ / c.watched);
        EXPECT_EQ(Reports([] {}), 0) << "nothing before the change";
        EXPECT_EQ(Reports([&] { c.change(root_); }), c.changeReports) << "the change itself";
        EXPECT_FALSE(watch_.FolderGone());
        EXPECT_EQ(Reports([&] { Write(root_ / c.saved, "saved"); }), 1)
            << "a save of " << c.saved << " after the change";
        EXPECT_EQ(Reports([&] {
                      Write(root_ / c.saved, "again");
                      Write(root_ / (std::string(c.saved) + ".tmp"), "by rename");
                      fs::rename(root_ / (std::string(c.saved) + ".tmp"), root_ / c.saved);
                  }),
                  1)
            << "the saves of one moment are one report";
        if (*c.before) {
            EXPECT_EQ(Reports([&] { Write(root_ / c.before, "old"); }), 0)
                << c.before << " is no longer what the name means";
        }
        EXPECT_EQ(Reports([&] { Write(root_ / "b" / "other.pat", "x"); }), 0);
    }
}

// A folder the link leads to, gone, is waited for as the name's own is,
// said once, and its return is a save.
TEST_F(FollowTest, AFolderALinkLeadsToGoneAndBack) {
    fs::create_directories(root_ / "c");
    Write(root_ / "c" / "f.pat", "one");
    fs::create_symlink(root_ / "c" / "f.pat", root_ / "a" / "mine.pat");
    Start(root_ / "a" / "mine.pat");
    EXPECT_EQ(Reports([&] { fs::rename(root_ / "c", root_ / "c.away"); }), 1) << "the file went";
    EXPECT_TRUE(watch_.FolderGone());
    const std::string gone = watch_.TakeNotice();
    EXPECT_NE(gone.find((root_ / "c").string() + " is gone; waiting for it to come back"),
              std::string::npos)
        << gone;
    EXPECT_EQ(Reports([&] { Write(root_ / "c.away" / "f.pat", "elsewhere"); }), 0);
    EXPECT_EQ(watch_.TakeNotice(), "") << "said once";
    EXPECT_EQ(Reports([&] { fs::rename(root_ / "c.away", root_ / "c"); }), 1);
    EXPECT_FALSE(watch_.FolderGone());
    const std::string back = watch_.TakeNotice();
    EXPECT_NE(back.find("the folder " + (root_ / "c").string() + " is back"), std::string::npos)
        << back;
    EXPECT_EQ(Reports([&] { Write(root_ / "c" / "f.pat", "two"); }), 1);
}

// A relative name whose link leads back into the working folder by its
// absolute path: "." and that path are one folder with one watch, which
// must ask for what both need (the link's entry, the target's writes).
TEST_F(FollowTest, ARelativeNameLinkedBackByItsAbsolutePath) {
    Write(root_ / "a" / "f.pat", "one");
    Write(root_ / "a" / "g.pat", "one");
    fs::create_symlink(root_ / "a" / "f.pat", root_ / "a" / "mine.pat");
    const fs::path before = fs::current_path();
    fs::current_path(root_ / "a");
    std::string error;
    const bool started = watch_.Start("mine.pat", kDebounce, error);
    EXPECT_TRUE(started) << error;
    if (started) {
        EXPECT_EQ(Reports([&] { Write(root_ / "a" / "f.pat", "two"); }), 1);
        EXPECT_EQ(Reports([&] { Relink(root_ / "a" / "g.pat", root_ / "a" / "mine.pat"); }), 1);
        EXPECT_EQ(Reports([&] { Write(root_ / "a" / "g.pat", "two"); }), 1);
        EXPECT_EQ(Reports([&] { Write(root_ / "a" / "f.pat", "three"); }), 0);
    }
    fs::current_path(before);
}

}  // namespace
