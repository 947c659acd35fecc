// bench_lang.cpp: the pattern language's figures, printed (not timed tests):
//   1. instructions per frame of three phases of patterns/test.lsa, written
//      by hand in assembly and in the language (ring.pat, spiral.pat,
//      orbit.pat), side by side; the goal is at most 1.5 times;
//   2. the time to compile a generated 1000-line pattern (goal: < 50 ms);
//   3. what each byte-code mathematics routine costs in instructions;
//   4. bullets that act: 4096 bullets each with a bound task that turns it
//      every frame (instructions and ns per bound task and frame; goals 25
//      and 50), and the same turn as b.spin, world motion without a task
//      (ns per bullet and frame on top of plain bullets; goal 2), after
//      the bound task's parts: the bare round and wait, the binding check,
//      the turn;
//   5. what an `await` costs, and a frame of a task at the bottom of a
//      chain of awaits.
// Runs the byte code through the tests' pattern runner. --await prints only 5.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "lang/compiler.h"
#include "script/interpreter.h"
#include "tests/lang/pattern_runner.h"
#include "tools/lsb/assembler.h"

namespace {

// Binary mode keeps the bytes as they are on disk. There is no check that the file opened: a
// missing file gives an empty string, which goes on to the assembler or compiler as empty source.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Callers get byte code from a successful compile or nothing at all: on an error every message
// goes to stderr, formatted against the source, and the process ends with status 1. The figures of
// later sections are then not printed.
std::vector<uint8_t> Compile(const std::string& source, const std::string& name) {
    const CompileResult r = CompilePattern(source, name);
    if (!r.ok) {
        for (const CompileMessage& m : r.messages) fputs(FormatCompileMessage(m, source).c_str(), stderr);
        exit(1);
    }
    return r.bytes;
}

// Mean of v over the half-open range [from, to); `to` must be greater than `from`. The sum stops
// at the end of v but the divisor stays to - from, so frames a run did not reach count as zero.
double Mean(const std::vector<int64_t>& v, size_t from, size_t to) {
    int64_t sum = 0;
    for (size_t i = from; i < to && i < v.size(); i++) sum += v[i];
    return static_cast<double>(sum) / static_cast<double>(to - from);
}

void Phases() {
    const AsmResult hand = Assemble(ReadText(TEST_LSA));
    if (!hand.ok) exit(1);
    const RunOutcome handRun = RunPattern(hand.bytes, 3600, 1);
    struct Phase {
        const char* name;
        const char* file;
        size_t first;  // the phase's first frame in test.lsa
    };
    const Phase phases[] = {{"rings (phase 0)", "ring.pat", 0},
                            {"spirals (phase 1)", "spiral.pat", 600},
                            {"orbits (phase 4)", "orbit.pat", 2400}};
    printf("instructions per frame, mean over the phase's 600 frames\n");
    printf("%-20s %12s %12s %8s\n", "phase", "hand-written", "compiled", "ratio");
    for (const Phase& p : phases) {
        const std::string path = std::string(BENCH_DIR) + "/" + p.file;
        const RunOutcome run = RunPattern(Compile(ReadText(path), path), 600, 1);
        const double h = Mean(handRun.instructionsPerFrame, p.first, p.first + 600);
        const double c = Mean(run.instructionsPerFrame, 0, 600);
        printf("%-20s %12.1f %12.1f %7.2fx\n", p.name, h, c, c / h);
    }
}

// Builds the source from numbered pairs of a function and a task, so that every name is unique,
// and an update block that spawns every task. The loop tests the count before the update block is
// added, so the result is somewhat longer than 1000 lines.
std::string ThousandLines() {
    std::string s = "const N = 24\nlet counter = 0\nlet table[64]\n";
    int lines = 3;
    int f = 0;
    while (lines < 1000) {
        s += "fn f" + std::to_string(f) + "(a, b: real) {\n";
        s += "    let x = a * 3 + " + std::to_string(f) + "\n";
        s += "    let y = b * 0.5 + sin(b) * x\n";
        s += "    for k in 0..N {\n";
        s += "        if k % 3 == x % 3 { table[k] += x } else { counter += 1 }\n";
        s += "    }\n";
        s += "    return y + real(x) * 0.25\n";
        s += "}\n";
        s += "task t" + std::to_string(f) + "(p: real) {\n";
        s += "    repeat 3 {\n";
        s += "        fire(400.0, 300.0, 2.0, p + f" + std::to_string(f) + "(counter, p))\n";
        s += "        wait(5)\n";
        s += "    }\n";
        s += "}\n";
        // Eight lines of function and six of task; keep this in step with the text above. From 3
        // header lines, 71 pairs reach 997 and the 72nd reaches 1011. The update block then adds
        // 72 spawns and 4 lines of its own, 1087 in all.
        lines += 14;
        f++;
    }
    s += "update {\n    if frame % 60 == 0 {\n";
    for (int i = 0; i < f; i++) s += "        spawn t" + std::to_string(i) + "(real(frame))\n";
    s += "    }\n}\n";
    return s;
}

void CompileTime() {
    const std::string source = ThousandLines();
    // The printed line count is taken from the text itself, not from the generator's own counter,
    // which leaves out the update block.
    const int lines = static_cast<int>(std::count(source.begin(), source.end(), '\n'));
    double best = 1e9;
    size_t instructions = 0;
    for (int i = 0; i < 10; i++) {
        const auto start = std::chrono::steady_clock::now();
        const CompileResult r = CompilePattern(source, "thousand.pat");
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (!r.ok) exit(1);
        // The minimum is the run least disturbed by other load on the machine.
        best = std::min(best, ms);
        instructions = r.map.size();
    }
    printf("\ncompile time of a %d-line pattern (%zu instructions out): %.2f ms (best of 10)\n", lines,
           instructions, best);
}

void MathCosts() {
    printf("\ninstructions per call (mean over arguments spread over their range)\n");
    const std::string loop = "let x = 0.0\nlet s = 0.0\nupdate { for i in 0..1000 { x = -5000.0 + i * 10.7 CALL } }\n";
    auto cost = [&](const std::string& call) {
        std::string src = loop;
        src.replace(src.find("CALL"), 4, call);
        const RunOutcome run = RunPattern(Compile(src, "cost.pat"), 1, 1);
        return run.instructionsPerFrame.empty() ? 0.0 : static_cast<double>(run.instructionsPerFrame[0]);
    };
    const double base = cost("s = x");
    const char* calls[] = {"s = sin(x)", "s = cos(x)", "s = tan(x)", "s = atan2(x, 3.0 - x)", "s = sqrt(abs(x) * 1e3)",
                           "s = abs(x)", "s = floor(x)", "s = min(x, 1.0)", "s = clamp(x, 0.0, 1.0)",
                           "s = lerp(x, 1.0, 0.5)", "s = rand(0.0, x)"};
    for (const char* c : calls) printf("  %-24s %6.1f\n", c, (cost(c) - base) / 1000.0 + 1.0);
    printf("  (sqrt's figure includes abs and a multiplication: subtract the abs line and 1)\n");
}

// Runs `frames` frames, the first `warm` unmeasured; the rest timed apart:
// the script's update (tasks included) and the world's UpdateBullets.
struct Timed {
    double instructions = 0;           // per frame
    double scriptNs = 0, worldNs = 0;  // per frame
    // Bullets active after the last frame, so that the caller can tell whether any were lost
    // during the run.
    int32_t live = 0;
};
// Each call builds a new world and machine, so runs share no state. `frames` must be greater than
// `warm`, as the difference is the divisor of every mean.
Timed RunTimed(const std::vector<uint8_t>& bytes, int warm, int frames) {
    BulletWorld world;
    ScriptMachine machine(world);
    machine.loadTrace = false;
    world.playerPos = {400, -500};  // far from every bullet
    if (machine.LoadScript(bytes)) exit(1);
    world.ResetBulletPool();
    Timed t;
    using Clock = std::chrono::steady_clock;
    Clock::duration script{}, update{};
    int64_t instructions = 0;
    for (int f = 0; f < frames; f++) {
        const auto a = Clock::now();
        // The reading b both ends the script's time and starts the world's, so the two intervals
        // meet without a gap or an overlap.
        if (machine.RunScriptFunction("update")) exit(1);
        const auto b = Clock::now();
        world.UpdateBullets();
        const auto c = Clock::now();
        // Warm-up frames run in full and are just not added up. This keeps frame 0, in which the
        // benchmark scripts fire all their bullets and spawn their tasks, out of the per-frame
        // means.
        if (f < warm) continue;
        script += b - a;
        update += c - b;
        instructions += machine.instructionCount;
    }
    const double n = frames - warm;
    t.instructions = static_cast<double>(instructions) / n;
    t.scriptNs = std::chrono::duration<double, std::nano>(script).count() / n;
    t.worldNs = std::chrono::duration<double, std::nano>(update).count() / n;
    t.live = 0;
    world.ForEachActive([&](int32_t, const Bullet&) { t.live++; });
    return t;
}

void BulletsThatAct() {
    // The scripts below spell out 4096 themselves, and MAX_TASKS = 4200 leaves room for one task
    // per bullet. Change them all together, or the live count check in best() ends the program.
    const int kBullets = 4096;
    // Lays the bullets out as 64 columns by 64 rows: k = 130 is column 2, row 2, at x = 62, y =
    // 38. Their speed is 0, so turning them does not move them and the number alive can stay
    // constant.
    const std::string grid =
        "   let b = fire(40.0 + real(k % 64) * 11.0, 20.0 + real(k / 64) * 9.0, 0.0, real(k))\n";
    const std::string bound =
        "const MAX_TASKS = 4200\ntask turn(h) {\n while true {\n  h.angle += 1.0\n  yield\n }\n}\n"
        "update {\n if frame == 0 {\n  for k in 0..4096 {\n" +
        grid + "   spawn turn(b) on b\n  }\n }\n}\n";
    // The spin is set once, in frame 0; after that the script has nothing to do for the bullets
    // and the turning shows up in the world's time.
    const std::string spin = "update {\n if frame == 0 {\n  for k in 0..4096 {\n" + grid +
                             "   b.spin = 1.0\n  }\n }\n}\n";
    const std::string plain =
        "update {\n if frame == 0 {\n  for k in 0..4096 {\n" + grid + "  }\n }\n}\n";
    // Adding 0.0 to b.x moves nothing but makes the program use an extension, which separates the
    // cost of being an extended program from the cost of motion.
    const std::string idle =
        "update {\n if frame == 0 {\n  for k in 0..4096 {\n" + grid + "   b.x += 0.0\n  }\n }\n}\n";
    // The best of five runs of 300 measured frames each.
    auto best = [&](const std::string& src, const char* name) {
        const std::vector<uint8_t> bytes = Compile(src, name);
        Timed b = RunTimed(bytes, 5, 305);
        for (int i = 0; i < 4; i++) {
            const Timed t = RunTimed(bytes, 5, 305);
            // Script and world minima are taken separately and may come from different runs. The
            // instruction count and live count stay those of the first run.
            b.scriptNs = std::min(b.scriptNs, t.scriptNs);
            b.worldNs = std::min(b.worldNs, t.worldNs);
        }
        // Every figure is divided by kBullets, so a run that lost bullets would print costs that
        // are too low.
        if (b.live != kBullets) {
            fprintf(stderr, "%s: %d bullets live, not %d\n", name, b.live, kBullets);
            exit(1);
        }
        return b;
    };
    // Where a bound task's time goes: the same task without the binding
    // and without the turn (the bare round and wait), in a file that uses
    // the extensions (player_x) so that all four take the same scheduler.
    auto part = [&](const std::string& body, const std::string& on, const char* what) {
        const std::string src =
            "let px = 0.0\nconst MAX_TASKS = 4200\ntask turn(h) {\n while true {\n" + body +
            "  yield\n }\n}\nupdate {\n px = player_x\n if frame == 0 {\n  for k in 0..4096 {\n" +
            grid + "   spawn turn(b)" + on + "\n  }\n }\n}\n";
        const Timed v = best(src, "part.pat");
        printf("  %-44s %8.2f instructions %7.2f ns script\n", what, v.instructions / kBullets,
               v.scriptNs / kBullets);
    };
    printf("\na task per bullet, by part (per task and frame)\n");
    // Read these rows as differences: the second less the first is the binding check, the third
    // less the first is the turn.
    part("", "", "unbound, yield only (round, load, wait)");
    part("", " on b", "bound, yield only (+ BulletAlive)");
    part("  h.angle += 1.0\n", "", "unbound, turn (+ TurnBullet)");
    const Timed t = best(bound, "bound.pat"), s = best(spin, "spin.pat"),
                p = best(plain, "plain.pat"), q = best(idle, "idle.pat");
    printf("\nbullets that act: %d bullets, per bullet and frame (best of 5 x 300 frames)\n",
           kBullets);
    printf("  %-44s %8.2f instructions %7.2f ns script %6.2f ns world\n",
           "bound task turning it (h.angle += 1.0)", t.instructions / kBullets,
           t.scriptNs / kBullets, t.worldNs / kBullets);
    printf("  %-44s %8.2f instructions %7.2f ns script %6.2f ns world\n",
           "b.spin = 1.0 (world motion, no task)", s.instructions / kBullets, s.scriptNs / kBullets,
           s.worldNs / kBullets);
    printf("  %-44s %8.2f instructions %7.2f ns script %6.2f ns world\n",
           "plain bullets (no motion)", p.instructions / kBullets, p.scriptNs / kBullets,
           p.worldNs / kBullets);
    printf("  %-44s %8.2f instructions %7.2f ns script %6.2f ns world\n",
           "extended program, no motion (b.x += 0)", q.instructions / kBullets,
           q.scriptNs / kBullets, q.worldNs / kBullets);
    printf("  motion over time on top of plain bullets: %.2f ns per bullet and frame\n",
           (s.worldNs - p.worldNs) / kBullets);
}

void ExtensionCosts() {
    printf("\ninstructions per use of the extensions (a live bullet b; computed values)\n");
    const std::string loop =
        "let x = 0.0\nlet s = 0.0\nlet n = 0\nupdate { if frame == 0 {\n"
        " let b = fire(400.0, 300.0, 1.0, 0.0)\n for i in 0..1000 { x = 1.0 + i * 0.001\n n = i % "
        "7 + 5\n CALL } } }\n";
    auto cost = [&](const std::string& call) {
        std::string src = loop;
        src.replace(src.find("CALL"), 4, call);
        const RunOutcome run = RunPattern(Compile(src, "cost.pat"), 1, 1, {400, -500});
        if (run.exitStatus != 0) {
            fprintf(stderr, "%s: %s\n", call.c_str(), run.fatal.c_str());
            exit(1);
        }
        return static_cast<double>(run.instructionsPerFrame[0]);
    };
    const double base = cost("s = x");
    const char* calls[] = {"s = b.x",
                           "s = b.speed",
                           "s = b.angle",
                           "s = b.spin",
                           "n = b.look",
                           "b.x = x",
                           "b.angle = x",
                           "b.spin = x",
                           "b.accel = x",
                           "s = b.vx",
                           "b.vy = x",
                           "b.ay = x",
                           "b.max_speed = x",
                           "b.vy = -b.vy",
                           "b.angle += 1.5",
                           "b.speed *= x",
                           "n = alive(b)",
                           "s = player_x",
                           "s = aim(x, 3.0)",
                           "b = fire(x, 1.0, 0.0, x)\n vanish(b)",
                           "change_speed(b, x, n)",
                           "turn_to(b, x, n)",
                           "turn_by(b, x, n)",
                           "accelerate(b, x, x, n)",
                           "home(b, x)"};
    for (const char* c : calls) {
        std::string shown = c;
        if (shown.find('\n') != std::string::npos) shown.replace(shown.find('\n'), 2, "; ");
        printf("  %-28s %6.1f\n", shown.c_str(), (cost(c) - base) / 1000.0 + 1.0);
    }
}

// Clearing, counting, the walk and task handles: each the difference of a
// frame with the use made 1000 times and one without.
void WordCosts() {
    printf("\ninstructions per use of clear, count, the walk and task handles\n");
    auto frame = [](const std::string& src, int f) {
        const RunOutcome run = RunPattern(Compile(src, "words.pat"), f + 1, 1, {400, -500});
        if (run.exitStatus != 0) {
            fprintf(stderr, "%s: %s\n", src.c_str(), run.fatal.c_str());
            exit(1);
        }
        return static_cast<double>(run.instructionsPerFrame[f]);
    };
    // 1000 uses in frame 1 against 1000 rounds of nothing; with 1000
    // bullets standing and a task that waits (its handle in t).
    auto use = [&](const std::string& what, const std::string& call,
                   const std::string& against = "") {
        const std::string head =
            "let n = 0\nlet t = 0\nlet x = 0.5\ntask w() { wait(100) }\nupdate {\n"
            " if frame == 0 { t = spawn w() for i in 0..1000 { fire(400.0, 300.0, 0.0, 0.0) } }\n"
            " if frame == 1 { for i in 0..1000 { n += 1\n ";
        const double with = frame(head + call + " } } }\n", 1);
        const double without = frame(head + against + " } } }\n", 1);
        printf("  %-36s %6.1f\n", what.c_str(), (with - without) / 1000.0);
    };
    use("n = count()", "n = count()");
    use("n = clear(x, x, x) (none within)", "n = clear(x, x, x)");
    use("n = running(t) (live)", "n = running(t)");
    use("n = running(n) (stale)", "n = running(n)");
    use("stop(n) (stale)", "stop(n)");
    use("let h = spawn w(), over spawn w()", "let h = spawn w()", "spawn w()");
    // The walk: per bullet, over 1000 standing bullets.
    const std::string walk =
        "let n = 0\nupdate {\n if frame == 0 { for i in 0..1000 { fire(400.0, 300.0, 0.0, 0.0) } "
        "}\n"
        " if frame == 1 { WALK } }\n";
    auto walked = [&](const std::string& body) {
        std::string src = walk;
        src.replace(src.find("WALK"), 4, body);
        return frame(src, 1);
    };
    printf("  %-36s %6.1f (+ %.0f a walk)\n", "for b in bullets { }, per bullet",
           (walked("for b in bullets { }") - walked("")) / 1000.0,
           walked("for b in bullets { }") - walked("") - 6000.0);
    printf("  %-36s %6.1f\n", "clear() of 1000 bullets", walked("clear()") - walked(""));
}

// `await`: 1000 awaits in one task's step (a loop's, whose two hidden
// locals the caller keeps over each) against the same loop without them;
// and a chain of awaits whose innermost task waits, a frame of it against
// one task that waits as it does.
void AwaitCosts() {
    printf("\ninstructions per await (from a task's loop; its 2 locals kept)\n");
    auto frame = [](const std::string& src, int f) {
        const RunOutcome run = RunPattern(Compile(src, "await.pat"), f + 1, 1, {400, -500});
        if (run.exitStatus != 0) {
            fprintf(stderr, "%s: %s\n", src.c_str(), run.fatal.c_str());
            exit(1);
        }
        return static_cast<double>(run.instructionsPerFrame[f]);
    };
    // `extra` makes the program one that takes task handles, or one that
    // uses the extensions.
    auto use = [&](const std::string& what, const std::string& call, const std::string& extra) {
        const std::string head =
            "let n = 0\nlet t = 0\ntask e() { }\ntask e2(a, b: real) { n += a }\n"
            "task w() { wait(100) }\ntask main() {\n " +
            extra + "\n yield\n for i in 0..1000 { n += 1\n ";
        const double with = frame(head + call + " }\n}\n", 1);
        const double without = frame(head + " }\n}\n", 1);
        printf("  %-52s %6.1f\n", what.c_str(), (with - without) / 1000.0);
    };
    use("await e() (it ends at once)", "await e()", "");
    use("await e2(i, 0.5) (2 arguments, n += a)", "await e2(i, 0.5)", "");
    use("n += i (what e2's body costs alone)", "n += i", "");
    use("await e(), a program that takes task handles", "await e()", "t = spawn w()");
    use("await e(), with the extensions (a growing table)", "await e()", "n = count()");
    // A frame of 1000 tasks each at the bottom of a chain of `depth`
    // awaits whose innermost one yields, against 1000 tasks that yield (in
    // a program with the extensions, whose table grows to hold them).
    auto chain = [&](int depth) {
        const std::string src =
            "task y(n) { if n > 0 { await y(n - 1) } else { while true { yield } } }\n"
            "let c = 0\nupdate { c = count()\n if frame == 0 { for i in 0..1000 { "
            "spawn y(" +
            std::to_string(depth) + ") } } }\n";
        return frame(src, 3);
    };
    printf("  %-52s %6.1f\n", "a frame of a chain 4 deep, over one task (per task)",
           (chain(4) - chain(0)) / 1000.0);
}

}  // namespace

// --tasks: only the bullets that act (for a profiler).
int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--tasks") {
        BulletsThatAct();
        return 0;
    }
    if (argc > 1 && std::string(argv[1]) == "--await") {
        AwaitCosts();
        return 0;
    }
    ExtensionCosts();
    WordCosts();
    AwaitCosts();
    BulletsThatAct();
    Phases();
    CompileTime();
    MathCosts();
    return 0;
}
