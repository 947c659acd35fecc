// bot.cpp: the dodging player's search (bot.h): the sequences, their trial
// on copies of the run and the choice. Needs the run's snapshots and the
// worker pool; allocates only when the run grows.
#include "pattern/bot.h"

#include <algorithm>
#include <atomic>
#include <cmath>

DodgeBot::DodgeBot(const BotOptions& options) : options_(options) {
    // A depth of at least 1 means each restored plan is stepped at least once and KeysAt(0) lies
    // within the horizon.
    options_.depth = std::max(1, options_.depth);
    options_.threads = std::clamp(options_.threads, 1, WorkerPool::kMaxThreads);
    pool_ = std::make_unique<WorkerPool>(options_.threads);
}

DodgeBot::~DodgeBot() = default;

// Scores each plan from snapshot_, which Choose must have filled. With n copies, job t takes plans
// t, t + n, t + 2n and so on, so no two jobs share a copy or a score; fewest is the only value
// they all write.
void DodgeBot::TryAll(const std::vector<Plan>& plans, std::vector<Score>& scores) {
    scores.assign(plans.size(), Score{});
    // The least harm of a sequence tried to its end: a sequence past it
    // cannot be chosen (harm only grows along a sequence).
    std::atomic<int32_t> fewest{INT32_MAX};
    const int n = static_cast<int>(copies_.size());
    const int depth = options_.depth;
    pool_->Run(n, [&](int t) {
        PatternRun& copy = *copies_[static_cast<size_t>(t)];
        for (size_t p = static_cast<size_t>(t); p < plans.size(); p += static_cast<size_t>(n)) {
            Score& s = scores[p];
            if (!copy.Restore(snapshot_)) {
                // A copy that cannot be restored holds no usable state, so its plan ranks below
                // any plan that ran to the end.
                s.dropped = true;
                continue;
            }
            const BulletWorld& w = copy.world();
            // The world's counters run on from the snapshot, so a plan is charged only with what
            // they gain after this point.
            const int32_t hits0 = w.collisionCount, near0 = w.semiCollisionCount;
            s.firstHit = depth;
            FrameInput input;
            for (int f = 0; f < depth; f++) {
                input.keys = plans[p].KeysAt(f);
                copy.Step(input);
                const int32_t hits = w.collisionCount - hits0;
                if (hits > 0 && s.collisions == 0) s.firstHit = f;
                // s.collisions still holds the total up to the frame before, so this must come
                // before its update. With depth 16, one hit at frame 3 adds 13 and one at frame 15
                // adds 1.
                s.harm += (hits - s.collisions) * (depth - f);
                s.collisions = hits;
                // Strictly greater, so plans that tie on harm run on and are settled by the later
                // criteria. A stale, higher value only delays a drop.
                if (s.harm > fewest.load(std::memory_order_relaxed)) {
                    s.dropped = true;
                    break;
                }
            }
            if (s.dropped) continue;
            s.nearMisses = w.semiCollisionCount - near0;
            const Vector2 at = copy.player().pos;
            s.distance = std::hypot(at.x - 400.0, at.y - 300.0);
            int32_t seen = fewest.load(std::memory_order_relaxed);
            // Lowers the shared minimum. A failed exchange reloads seen, and the loop ends once
            // another job has stored a value as low.
            while (s.harm < seen &&
                   !fewest.compare_exchange_weak(seen, s.harm, std::memory_order_relaxed)) {
            }
        }
    });
}

BotChoice DodgeBot::Choose(const PatternRun& run) {
    BotChoice choice;
    if (run.stopped()) {
        hasPrevious_ = false;
        return choice;
    }
    // The copies run the same program with the same options, on one thread
    // each; they are made (or started over) when the program changes.
    if (copies_.empty() || program_ != run.file().bytes) {
        copies_.clear();
        RunOptions options = run.options();
        options.threads = 1;
        options.clock = nullptr;
        options.loadTrace = false;
        for (int t = 0; t < options_.threads; t++) {
            copies_.push_back(std::make_unique<PatternRun>(options));
            copies_.back()->Start(run.file(), run.seed());
        }
        // Kept to notice a change of program; the plan carried over belonged to the old one.
        program_ = run.file().bytes;
        hasPrevious_ = false;
    }
    // Repeated each frame because the run's budget can change while its program stays the same.
    for (auto& copy : copies_) copy->SetBudget(run.options().budget, run.options().budgetChosen);
    if (!run.Snapshot(snapshot_)) return choice;

    auto better = [](const Score& a, const Score& b) {
        if (a.dropped != b.dropped) return !a.dropped;
        if (a.harm != b.harm) return a.harm < b.harm;
        if (a.collisions != b.collisions) return a.collisions < b.collisions;
        if (a.nearMisses != b.nearMisses) return a.nearMisses < b.nearMisses;
        return a.distance < b.distance;
    };
    std::vector<Plan> plans;
    const int depth = options_.depth;
    for (uint32_t keys : kKeyChoices) plans.push_back({keys, depth, keys});
    // A plan with equal halves would repeat one of the nine held choices.
    if (hasPrevious_ && previous_.first != previous_.then) plans.push_back(previous_);
    std::vector<Score> scores;
    TryAll(plans, scores);
    choice.tried = static_cast<int>(plans.size());
    size_t best = 0;
    for (size_t p = 1; p < plans.size(); p++)
        if (better(scores[p], scores[best])) best = p;

    if (scores[best].collisions > 0 || scores[best].dropped) {
        std::vector<Plan> more;
        // Depth 16 gives switches at 2, 4, 8 and 12, with 72 ordered pairs each: 288 plans. Small
        // depths can repeat a switch frame or, at depth 1, leave none.
        for (int switchAt : {2, depth / 4, depth / 2, depth * 3 / 4})
            if (switchAt > 0 && switchAt < depth)
                for (uint32_t a : kKeyChoices)
                    for (uint32_t b : kKeyChoices)
                        if (a != b) more.push_back({a, switchAt, b});
        std::vector<Score> moreScores;
        TryAll(more, moreScores);
        choice.tried += static_cast<int>(more.size());
        for (size_t p = 0; p < more.size(); p++)
            if (better(moreScores[p], scores[best])) {
                // Plans and scores grow together, so best indexes both.
                plans.push_back(more[p]);
                scores.push_back(moreScores[p]);
                best = plans.size() - 1;
            }
    }

    const Plan& chosen = plans[best];
    choice.keys = chosen.KeysAt(0);
    choice.collisions = scores[best].collisions;
    choice.nearMisses = scores[best].nearMisses;
    choice.noWayOut = scores[best].collisions > 0;
    // Tomorrow's plan: this one a frame on (a held one is among the nine).
    previous_ = chosen;
    // A switch at frame 4 becomes one at 3. On reaching 0 both halves are made equal, and the next
    // call leaves the plan out.
    previous_.switchAt = std::max(0, chosen.switchAt - 1);
    if (previous_.switchAt == 0) previous_.first = previous_.then;
    hasPrevious_ = true;
    return choice;
}
