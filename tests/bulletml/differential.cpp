// differential.cpp: see differential.h. libbulletml reads only files, so a
// document given as text is written into a memory file (memfd) and read
// through /proc/self/fd/, never touching the disk.
#include "tests/bulletml/differential.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <sstream>

namespace {

// A memory file holding `text`, named by path() while it lives.
class MemoryFile {
public:
    explicit MemoryFile(const std::string& text) : fd_(memfd_create("bulletml", 0)) {
        if (fd_ < 0) return;
        size_t done = 0;
        // One write may take only part of the text, so this goes on from where the last one
        // stopped; an error or a zero count ends it and leaves ok() false.
        while (done < text.size()) {
            const ssize_t n = write(fd_, text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        ok_ = done == text.size();
    }
    ~MemoryFile() {
        if (fd_ >= 0) close(fd_);
    }
    // A copy would close the same descriptor twice.
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    bool ok() const { return ok_; }
    // Opening this path gives a fresh read position at 0, so the file needs no rewind after the
    // writes.
    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
    bool ok_ = false;
};

// True within 1e-9 of x = -10 or 810, y = -10 or 610, or the circle of radius 6 round (400, 400).
// There rounding alone can decide whether one side keeps a bullet, so CompareBullets forgives an
// unmatched point such as (810, 50).
bool NearBoundary(const BulletPoint& p) {
    constexpr double kTie = 1e-9;
    const double d = std::hypot(p.x - 400, p.y - 400);  // the player, in BulletML coordinates
    return std::fabs(p.x + 10) <= kTie || std::fabs(p.x - 810) <= kTie ||
           std::fabs(p.y + 10) <= kTie || std::fabs(p.y - 610) <= kTie || std::fabs(d - 6) <= kTie;
}

}  // namespace

std::vector<BulletPoint> OurBullets(const BulletWorld& w) {
    std::vector<BulletPoint> out;
    // x is mirrored to match the reference's coordinates: 100 becomes 700, while y stays as it is.
    w.ForEachActive([&](int32_t, const Bullet& b) { out.push_back({800 - b.x, b.y}); });
    return out;
}

std::vector<BulletPoint> TheirBullets(const ReferenceWorld& w) {
    std::vector<BulletPoint> out;
    for (const ReferenceBullet& b : w.bullets())
        if (b.alive) out.push_back({b.x, b.y});
    return out;
}

// Pairs the points whatever their order, each of theirs taking at most one of ours within 1e-6 on
// both axes. An empty result means no difference worth reporting, even if the counts differ by
// points near a boundary.
std::string CompareBullets(std::vector<BulletPoint> ours, std::vector<BulletPoint> theirs) {
    constexpr double kClose = 1e-6;
    auto byX = [](const BulletPoint& a, const BulletPoint& b) {
        return a.x < b.x || (a.x == b.x && a.y < b.y);
    };
    std::sort(ours.begin(), ours.end(), byX);
    std::vector<bool> used(ours.size(), false);
    std::vector<BulletPoint> onlyTheirs, onlyOurs;
    for (const BulletPoint& t : theirs) {
        auto it =
            std::lower_bound(ours.begin(), ours.end(), BulletPoint{t.x - kClose, -1e300}, byX);
        bool found = false;
        for (; it != ours.end() && it->x <= t.x + kClose; ++it) {
            const size_t i = static_cast<size_t>(it - ours.begin());
            // Bullets can share a position; without the used mark, one of ours would answer for
            // two of theirs.
            if (!used[i] && std::fabs(it->y - t.y) <= kClose) {
                used[i] = true;
                found = true;
                break;
            }
        }
        if (!found) onlyTheirs.push_back(t);
    }
    for (size_t i = 0; i < ours.size(); i++)
        if (!used[i]) onlyOurs.push_back(ours[i]);
    std::ostringstream why;
    auto say = [&](const char* who, const std::vector<BulletPoint>& v) {
        int shown = 0;
        for (const BulletPoint& p : v) {
            if (NearBoundary(p)) continue;
            // The count goes on past the four printed: seven points give four and "and 3 more".
            if (shown++ < 4) why << " " << who << " (" << p.x << ", " << p.y << ")";
        }
        if (shown > 4) why << " and " << shown - 4 << " more " << who;
    };
    // The default six digits could print two differing points alike.
    why.precision(12);
    say("only theirs", onlyTheirs);
    say("only ours", onlyOurs);
    if (!why.str().empty())
        return "ours " + std::to_string(ours.size()) + " live, theirs " +
               std::to_string(theirs.size()) + ":" + why.str();
    return {};
}

std::string FirstDifference(const std::string& xml, const BulletMLOptions& options, int frames) {
    // Both sides get the same fixed number, 0.5 unless the options set one, so that chance cannot
    // part them.
    const double rand = options.fixedRand ? *options.fixedRand : 0.5;
    BulletMLOptions o = options;
    o.fixedRand = rand;
    CompiledBulletML ours(BulletMLText{xml, "generated.xml"}, o);
    if (!ours.error().empty()) return "the translation refused it: " + ours.error();
    MemoryFile file(xml);
    if (!file.ok()) return "cannot write a memory file for libbulletml";
    try {
        ReferenceWorld theirs(file.path(), o.rank, rand, o.emitterX, o.emitterY);
        for (int frame = 0; frame < frames; frame++) {
            // Each side steps once before the comparison, so the frame named is the first to
            // differ.
            if (!ours.Frame()) return "in frame " + std::to_string(frame) + ": " + ours.error();
            theirs.Frame();
            const std::string d = CompareBullets(OurBullets(ours.world()), TheirBullets(theirs));
            if (!d.empty())
                return "after frame " + std::to_string(frame) + " (the first is 0): " + d;
        }
    } catch (const std::exception& e) {
        return std::string("libbulletml refused it: ") + e.what();
    }
    return {};
}

// Runs one frame as well as loading, so a document that throws only when run is refused too. `why`
// is set only on false.
bool ReferenceAccepts(const std::string& xml, std::string& why) {
    MemoryFile file(xml);
    if (!file.ok()) {
        why = "cannot write a memory file";
        return false;
    }
    try {
        ReferenceWorld theirs(file.path(), 0.5, 0.5);
        theirs.Frame();
    } catch (const std::exception& e) {
        why = e.what();
        return false;
    }
    return true;
}
