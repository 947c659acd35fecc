// differential_test.cpp: generated programs -- integer and real
// expressions, loops, functions, tasks with waits, fires, sprites and moves,
// the extensions, clears, walks over the bullets and task handles with stop
// and running -- compiled and run on the machine, against the reference
// evaluator on the same pool; the bullets after F frames must agree bit for bit. Each
// program's assembly must also assemble back to its bytes.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "world/bullet_world.h"
#include "lang/analyzer.h"
#include "lang/parser.h"
#include "tests/lang/lang_fixture.h"
#include "tests/lang/reference_evaluator.h"
#include "tools/lsb/assembler.h"

namespace {

class ProgramGenerator {
public:
    // `extended`: the programs also use the machine's extensions (fields,
    // alive, vanish, the player, aim, the standard set, bound tasks).
    // `words`: with the extensions, also clear, count, `for b in bullets`,
    // task handles, stop and running, program n placing one ordered pair of
    // them (of every pair, over the programs) in update besides the random
    // ones.
    // `awaits`: also tasks that await others (AwaitOp), program n placing
    // one ordered pair of the await operations (of every pair, over the
    // programs) in a task that awaits and in the task it awaits; those
    // that need the extensions or task handles only with them.
    explicit ProgramGenerator(uint32_t seed, bool extended = false, bool words = false,
                              bool awaits = false)
        : rng_(seed), extended_(extended || words), words_(words), awaits_(awaits), pair_(seed) {}

    std::string Program() {
        std::string s;
        if (extended_) {
            // A bound task that steers its bullet, and one that reads it unguarded
            // (a stale read stops both implementations alike).
            s += "task tb(h, k: int) {\n repeat " + std::to_string(Pick(2, 6)) +
                 " {\n  h.angle += 3.0\n  h.speed *= 0.97\n  h.spin -= 0.5\n  wait(k % 3)\n }\n}\n";
            s += "task tr(h) {\n while true {\n  g1 += h.x * 0.001 + h.angle\n  yield\n }\n}\n";
            // Bound to its parameter, and one that changes its parameter
            // (which must then be kept across its waits).
            s += "task tw(h, d: real) {\n while true {\n  h.angle -= d\n  g1 += h.angle\n  yield\n "
                 "}\n}\n";
            s += "task tv(h, n: int) {\n while n > 0 {\n  n -= 1\n  h = hs[n % 16]\n  if alive(h) "
                 "== 1 { g1 += h.y * 0.01 }\n  yield\n "
                 "}\n}\n";
        }
        if (words_) {
            // Tasks with handles: one that runs until stopped (stopping one
            // of the handles now and then, itself among them) and one that
            // ends by itself, so handles go stale both ways.
            s += "task tk(p: real, n: int) {\n while true {\n  g1 += p\n  if (g0 + n) % 4 == 0 {\n"
                 "   stop(ts[(n % 8 + 8) % 8])\n  }\n  g0 += running(ts[(g0 % 8 + 8) % 8])\n"
                 "  wait(n % 3)\n }\n}\n";
            s += "task tf(n: int) {\n repeat (n % 4 + 4) % 4 + 1 {\n  g0 += count() % 5\n  yield\n "
                 "}\n}\n";
        }
        if (awaits_) {
            // The tasks the await operations run: one that ends at once, one
            // that waits, one that awaits it, one that awaits itself with a
            // depth counter, one bound to a bullet (and one that vanishes
            // that bullet meanwhile); amid the task the roots await, each
            // with program n's pair of operations.
            s += "let ad = 0\nlet an = 0\n";
            if (words_) s += "let as[8]\n";
            s += "task ae(k) { g0 += k }\n";
            s += "task aw(k) { g1 += real(k)\n wait(k % 3)\n g0 += 1 }\n";
            s += "task aa(k) { await aw(k)\n g0 += k }\n";
            s += "task ar(n) {\n ad += 1\n g0 += ad * 10\n if n % 2 == 1 { yield }\n if n > 0 { "
                 "await ar(n - 1) }\n g1 += real(n)\n ad -= 1\n}\n";
            if (extended_) {
                s += "task ab(h, k) {\n repeat 4 {\n  h.angle += 2.0\n  wait(k % 2)\n  g0 += "
                     "1\n }\n}\n";
                s += "task av(h, k) { wait(k % 3)\n vanish(h) }\n";
            }
        }
        // Half of them name MAX_TASKS: a fixed table, where a stopped task's
        // record must come back for the next spawn, and the limit itself.
        if (words_ && Chance(50)) s += "const MAX_TASKS = " + std::to_string(Pick(12, 40)) + "\n";
        s += "let g0 = " + std::to_string(Pick(-5, 20)) + "\nlet g1 = " + RealLiteral() + "\n";
        s += "let arr[8]\nlet rarr[8] = 0.5\nlet hs[16]\nlet hn = 0\n";
        if (extended_) s += "let ls[8]\nlet ln = 0\n";
        if (words_) s += "let ts[8]\nlet tn = 0\n";
        globals_ = {{"g0", 'i'}, {"g1", 'r'}};
        // fr calls nothing; fi may call fr; fu takes integers and reals.
        s += "fn fu(v) { return v * 2 + 1 }\n";
        calls_ = "none";
        s += "fn fr(x: real) {\n" + Body(1, Context{false, false, false}, {{"x", 'r'}}) + " return " +
             RealExpr(2) + "\n}\n";
        calls_ = "fr";
        s += "fn fi(a: int, b: real) {\n" + Body(1, Context{false, true, false}, {{"a", 'i'}, {"b", 'r'}}) +
             " return " + IntExpr(2) + "\n}\n";
        calls_ = "all";
        s += "task t0(p: real, q: int) {\n repeat " + std::to_string(Pick(1, 3)) + " {\n" +
             Body(2, Context{true, true, true}, {{"p", 'r'}, {"q", 'i'}}) + " wait(" + std::to_string(Pick(0, 3)) +
             ")\n }\n}\n";
        if (Pick(0, 3) > 0)
            s += "task main() {\n" + Body(2, Context{true, true, true}, {}) + " spawn t0(" + RealExpr(1) + ", " +
                 IntExpr(1) + ")\n" + Body(1, Context{true, true, true}, {}) + "}\n";
        std::string bound;
        if (extended_) {
            bound = " if frame % 4 == 1 {\n  let hq = hs[" + Index(0, 16) + "]\n  spawn tb(hq, " +
                    IntExpr(0) + ") on hq\n }\n";
            if (Chance(10)) bound += " if frame == 3 { spawn tb(hs[0], 1) }\n";
            bound += " if frame % 5 == 2 {\n  let hw = hs[" + Index(0, 16) + "]\n  spawn tw(hw, " +
                     RealExpr(0) + ") on hw\n }\n";
            bound += " if frame == 4 {\n  let hv = hs[" + Index(0, 16) + "]\n  spawn tv(hv, " +
                     std::to_string(Pick(1, 9)) + ") on hv\n }\n";
            if (Chance(5))
                bound += " if frame == 5 { spawn tr(hs[1]) }\n";
            else if (Chance(50))
                bound += " if frame == 5 { spawn tr(hs[1]) on hs[1] }\n";
        }
        if (extended_) {
            // Lasers: one made every 7 frames, and program n's ordered pair
            // of laser operations (every pair, over the programs) every
            // third frame; g1, which the reads feed, kept in a bullet.
            const int a = static_cast<int>(pair_ % kLaserOps),
                      b = static_cast<int>((pair_ / kLaserOps) % kLaserOps);
            bound += " if frame % 7 == 1 {\n" + LaserOp(Pick(0, 2)) + " }\n";
            bound += " if frame % 3 == 0 {\n" + LaserOp(a) + LaserOp(b) + " }\n";
            bound += " if frame % 8 == 5 { fire(g1 * 0.001, 9.0, 0.0, 0.0) }\n";
        }
        if (words_) {
            // The pair: program n's two operations, in this order, every
            // third frame; and g0 (which the operations feed) kept in a
            // bullet that stands still, so the comparison sees it.
            const int kinds = kWordKinds;
            const int a = pair_ % kinds, b = (pair_ / kinds) % kinds;
            bound += " if frame % 3 == 1 {\n" + Word(a, 1, Context{false, true, true}) +
                     Word(b, 1, Context{false, true, true}) + " }\n";
            bound +=
                " if frame % 4 == 3 { fire(real((g0 % 700 + 700) % 700) + 50.0, 5.0 + real(tn % "
                "8), "
                "0.0, 0.0) }\n";
        }
        if (awaits_) {
            const int a = static_cast<int>(pair_ % kAwaitOps),
                      b = static_cast<int>((pair_ / kAwaitOps) % kAwaitOps);
            const Context task{true, true, true};
            s += "task amid(n: int, p: real) {\n" + AwaitOp(a) +
                 Body(1, task, {{"n", 'i'}, {"p", 'r'}}) + AwaitOp(b) + "}\n";
            s += "task aroot(n: int, p: real) {\n" + AwaitOp(a) + " await amid(n, p)\n" +
                 Body(1, task, {{"n", 'i'}, {"p", 'r'}}) + AwaitOp(b) +
                 (Chance(50) ? " await amid(n + 1, p)\n" : "") + "}\n";
            // Roots spawned (into handles, bound at times), every few
            // frames; without the words g0 kept in a bullet here.
            const std::string spawn =
                "spawn aroot(" + IntExpr(1) + ", " + RealExpr(1) + ")" +
                (extended_ && Chance(20) ? " on hs[" + Index(0, 16) + "]" : "");
            bound += words_ ? " if frame % 4 == 1 {\n  let ar0 = " + spawn +
                                  "\n  as[an % 8] = ar0\n  an += 1\n }\n"
                            : " if frame % 4 == 1 {\n  " + spawn + "\n  an += 1\n }\n";
            if (!words_)
                bound +=
                    " if frame % 4 == 3 { fire(real((g0 % 700 + 700) % 700) + 50.0, 7.0, "
                    "0.0, 0.0) }\n";
        }
        s += "update {\n" + Body(2, Context{false, true, true}, {}) +
             " if frame % 6 == 2 { spawn t0(" + RealExpr(1) + ", " + IntExpr(1) + ") }\n" + bound +
             "}\n";
        return s;
    }

private:
    // What the statements at some place may do. It is handed down unchanged into nested blocks, so
    // an `if` inside a task may still wait.
    struct Context {
        // Set for t0 and main only; a wait in update or in a function is never written.
        bool task;      // waits allowed
        bool calls;     // user functions may be called (what calls_ allows)
        // Off in fr and fi, so a call inside an expression can change globals and arrays but fires
        // and moves nothing.
        bool bullets;   // fire, sprite, moveto
    };
    using Vars = std::vector<std::pair<std::string, char>>;

    // Both ends are included, so a table of n strings needs Pick(0, n - 1). Adding an entry means
    // raising the bound with it.
    int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    // Pick gives 0 to 99, so Chance(25) is true for exactly 25 of the 100 values.
    bool Chance(int percent) { return Pick(0, 99) < percent; }

    // The tiny values test that comparisons with zero are exact, and 0.0 feeds divisions and the
    // sign of zero.
    std::string RealLiteral() {
        static const char* kReals[] = {"0.5", "-2.25", "100.0", "0.0000001", "3.0", "-0.75", "1e-9", "12.5", "0.0"};
        return kReals[Pick(0, 8)];
    }
    // Chosen to overflow: 2147483647 + 1 wraps, and -46341 squared is 2147488281, just past the
    // largest 32-bit integer.
    std::string IntLiteral() {
        static const char* kInts[] = {"0", "1", "2", "3", "-1", "7", "-13", "100", "1000", "2147483647", "-46341"};
        return kInts[Pick(0, 10)];
    }

    // Picks a name of the given kind, 'i' or 'r', from the globals and the current scope. Names
    // that start with 'i' belong to `for` variables and are left out when the caller wants to
    // assign, so a loop's progress is not disturbed by its body.
    std::string Var(char kind, bool assignable) {
        std::vector<std::string> names;
        for (const auto& [n, k] : globals_)
            if (k == kind) names.push_back(n);
        for (const auto& [n, k] : vars_)
            if (k == kind && (!assignable || n[0] != 'i')) names.push_back(n);
        // Callers take an empty string as "none in scope" and then use a literal or pick another
        // statement.
        if (names.empty()) return "";
        return names[Pick(0, static_cast<int>(names.size()) - 1)];
    }

    // Folds an integer of either sign into 0 .. size - 1. The remainder keeps the sign of the
    // dividend, hence the second step: for size 8, -7 gives -7 + 8 = 1, and 3 gives 11 % 8 = 3.
    // Without the folding, most random indexes would stop the program.
    std::string Index(int depth, int size) {
        const std::string n = std::to_string(size);
        return "((" + IntExpr(depth) + ") % " + n + " + " + n + ") % " + n;
    }

    // d limits the nesting: each operator passes on d - 1, and 0 forces a leaf. A quarter of the
    // calls above 0 also end at once, which varies the shapes. Comparisons count as integers,
    // because their value is 0 or 1.
    std::string IntExpr(int d) {
        if (d <= 0 || Chance(25)) {
            switch (Pick(0, 4)) {
            case 0: return IntLiteral();
            case 1: { std::string v = Var('i', false); return v.empty() ? IntLiteral() : v; }
            case 2: return "frame";
            // Index at depth 0 comes back here and may pick an array again, so nested indexes are
            // limited by chance and not by d.
            case 3: return "arr[" + Index(0, 8) + "]";
            // Looks from the innermost loop outwards and uses the variable as an index as it is,
            // without the folding of Index. This gives the compiler subscripts whose range follows
            // from the loop.
            default: {
                // An integer loop variable (0 .. 5) indexes directly.
                for (auto it = vars_.rbegin(); it != vars_.rend(); ++it)
                    if (it->first[0] == 'i' && it->second == 'i' && Chance(60))
                        return Chance(50) ? "arr[" + it->first + "]" : "(rarr[" + it->first + "] > 0.25)";
                std::string v = Var('i', false);
                return v.empty() ? "frame" : v;
            }
            }
        }
        switch (Pick(0, 18)) {
        case 0: return "(" + IntExpr(d - 1) + " + " + IntExpr(d - 1) + ")";
        case 1: return "(" + IntExpr(d - 1) + " - " + IntExpr(d - 1) + ")";
        case 2: return "(" + IntExpr(d - 1) + " * " + IntExpr(d - 1) + ")";
        // The divisor is a literal from 1 to 9 with either sign, so it is never zero.
        case 3: return "(" + IntExpr(d - 1) + " / " + std::to_string(Pick(1, 9) * (Chance(50) ? 1 : -1)) + ")";
        case 4: return "(" + IntExpr(d - 1) + " % " + std::to_string(Pick(2, 9)) + ")";
        // The same text stands twice, so b * b + 1 cannot be 0 even when it wraps: a square leaves
        // 0 or 1 when divided by 4, and this would need 3. Only a b that draws random numbers or
        // calls a function can differ between its two readings.
        case 5: { std::string b = IntExpr(d - 1); return "(" + IntExpr(d - 1) + " / (" + b + " * " + b + " + 1))"; }
        case 6: return "(" + IntExpr(d - 1) + " < " + RealExpr(d - 1) + ")";
        case 7: return "(" + IntExpr(d - 1) + " == " + IntExpr(d - 1) + " or " + IntExpr(d - 1) + " > 2)";
        // The left side can skip the right one. If that side holds a random draw or a call, a
        // wrong short circuit shows up in everything that follows.
        case 8: return "(not " + IntExpr(d - 1) + " and " + RealExpr(d - 1) + " >= " + RealExpr(d - 1) + ")";
        case 9: return "-" + IntExpr(d - 1);
        case 10: return "int(" + RealExpr(d - 1) + ")";
        case 11: return "abs(" + IntExpr(d - 1) + ")";
        case 12: return "min(" + IntExpr(d - 1) + ", " + IntExpr(d - 1) + ")";
        // The upper bound is random and may lie below -5, so both sides must also agree on which
        // bound wins.
        case 13: return "clamp(" + IntExpr(d - 1) + ", -5, " + IntExpr(d - 1) + ")";
        case 14: return "floor(" + RealExpr(d - 1) + ")";
        // Each draw moves the shared random state on, so an evaluation in the wrong order changes
        // later values too, not just this one. The bounds may come in either order.
        case 15: return "randi(" + IntExpr(0) + ", " + IntExpr(0) + ")";
        case 16: return calls_ == "all" ? "fi(" + IntExpr(d - 1) + ", " + RealExpr(d - 1) + ")" : IntExpr(d - 1);
        case 17: return "(" + RealExpr(d - 1) + " != " + RealExpr(d - 1) + ")";
        default: {
            // Reals pushed to the infinities (or NaN: inf - inf), compared.
            static const char* kOps[] = {" == ", " != ", " <= ", " >= ", " < ", " > "};
            return "(" + RealExpr(d - 1) + " * 1e300 * 1e300" + kOps[Pick(0, 5)] + "(" +
                   RealExpr(d - 1) + ") * 1e300 * 1e300)";
        }
        }
    }

    std::string RealExpr(int d) {
        if (d <= 0 || Chance(25)) {
            switch (Pick(0, 5)) {
            case 0: return RealLiteral();
            case 1: { std::string v = Var('r', false); return v.empty() ? RealLiteral() : v; }
            case 2: return "rarr[" + Index(0, 8) + "]";
            case 3: return Chance(50) ? "DT" : "PI";
            case 4: return "real(" + IntExpr(0) + ")";
            default: { std::string v = Var('r', false); return v.empty() ? "DT" : v; }
            }
        }
        if (extended_ && Chance(20)) {
            switch (Pick(0, 3)) {
            case 0: return "player_x";
            case 1: return "player_y";
            case 2: return "aim(" + RealExpr(d - 1) + " + 400.0, " + RealExpr(d - 1) + ")";
            default: return "real(alive(hs[" + Index(0, 16) + "]))";
            }
        }
        switch (Pick(0, 19)) {
        case 0: return "(" + RealExpr(d - 1) + " + " + RealExpr(d - 1) + ")";
        case 1: return "(" + RealExpr(d - 1) + " - " + IntExpr(d - 1) + ")";
        case 2: return "(" + IntExpr(d - 1) + " * " + RealExpr(d - 1) + ")";
        case 3: return "(" + RealExpr(d - 1) + " / " + RealExpr(d - 1) + ")";
        case 4: return "(" + IntExpr(d - 1) + " / 4.0)";
        case 5: return "sin(" + RealExpr(d - 1) + ")";
        case 6: return "cos(" + RealExpr(d - 1) + " * 1000.0)";
        case 7: return "tan(" + RealExpr(d - 1) + ")";
        case 8: return "atan2(" + RealExpr(d - 1) + ", " + RealExpr(d - 1) + ")";
        case 9: return "sqrt(" + RealExpr(d - 1) + ")";
        case 10: return "lerp(" + RealExpr(d - 1) + ", " + IntExpr(d - 1) + ", " + RealExpr(d - 1) + ")";
        case 11: return "max(" + RealExpr(d - 1) + ", " + IntExpr(d - 1) + ")";
        case 12: return "clamp(" + RealExpr(d - 1) + ", 0.0, 1.0)";
        case 13: return "abs(" + RealExpr(d - 1) + ")";
        case 14: return "rand(" + RealExpr(0) + ", " + RealExpr(0) + ")";
        case 15: return calls_ != "none" ? "fr(" + RealExpr(d - 1) + ")" : RealExpr(d - 1);
        // (fu gives an integer when no call passes it a real: + 0.0 keeps this a real.)
        case 16:
            return calls_ == "all"
                       ? "(fu(" + (Chance(50) ? IntExpr(d - 1) : RealExpr(d - 1)) + ") + 0.0)"
                       : RealExpr(d - 1);
        case 17: return "-" + RealExpr(d - 1);
        case 18: return "min(" + RealExpr(d - 1) + ", " + RealExpr(d - 1) + ")";
        default: return "real(" + IntExpr(d - 1) + ")";
        }
    }

    // Used by `if` and by the guards of break and continue. The form with `and` evaluates its
    // right side only when the left one holds, which matters when that side draws random numbers.
    std::string Cond(int d) {
        switch (Pick(0, 3)) {
        case 0: return IntExpr(d) + " < " + IntExpr(d);
        case 1: return RealExpr(d) + " > " + RealExpr(d);
        case 2: return IntExpr(d) + " % 2 == 0 and " + RealExpr(d) + " <= " + IntExpr(d);
        default: return IntExpr(d) + " != 0";
        }
    }

    // The statements of a function, task or update without their braces, which the caller writes.
    // Parameters join the scope for this time only, as the saved list is put back at the end.
    std::string Body(int depth, Context c, Vars params) {
        const Vars saved = vars_;
        vars_.insert(vars_.end(), params.begin(), params.end());
        std::string s;
        const int n = Pick(1, 4);
        // The last argument is false even for t0, whose body stands inside a `repeat`: at this
        // level no break or continue is written.
        for (int i = 0; i < n; i++) s += Statement(depth, c, false);
        vars_ = saved;
        return s;
    }

    // Like Body, but with braces and without parameters. Putting the list back drops the names
    // declared inside, so later statements cannot use a local after its block has closed.
    std::string Block(int depth, Context c, bool inLoop) {
        const Vars saved = vars_;
        std::string s = "{\n";
        const int n = Pick(1, 3);
        for (int i = 0; i < n; i++) s += Statement(depth, c, inLoop);
        vars_ = saved;
        return s + "}\n";
    }

    // The laser operations, one of each kind: 0 .. 2 a straight (with a
    // warning at times), loose or curvy laser into ls[], 3 length, 4 width,
    // 5 another field, each assigned or changed (guarded by alive), 6
    // vanish, 7 alive, 8 look, 9 a task bound to a laser that steers it,
    // 10 change_speed, turn_to or home on one, 11 a guarded read of its
    // fields, 12 an unguarded read (stale at times: both stop alike).
    static constexpr int kLaserOps = 13;
    std::string LaserOp(int kind) {
        const std::string l = "ls[" + Index(0, 8) + "]";
        const std::string x = RealExpr(1) + " * 50.0 + 400.0", y = RealExpr(1) + " + 300.0";
        const std::string angle = RealExpr(1) + " * 40.0", width = RealExpr(0) + " + 6.0";
        const std::string look = IntExpr(0) + " % 10";
        static const char* kOps[] = {" = ", " += ", " -= ", " *= "};
        auto changed = [&](const std::string& field, const std::string& value) {
            const std::string h = "lh" + std::to_string(fresh_++);
            const int op = Pick(0, 3);
            if (op == 0) return " " + l + "." + field + " = " + value + "\n";
            return " let " + h + " = " + l + "\n if alive(" + h + ") == 1 { " + h + "." + field +
                   kOps[op] + value + " }\n";
        };
        switch (kind) {
        case 0:
            return " ls[ln % 8] = laser(" + x + ", " + y + ", " + angle + ", " + RealExpr(0) +
                   " * 60.0 + 120.0, " + width + ", " + look +
                   (Chance(50) ? ", " + IntExpr(0) + " % 6" : "") + ")\n ln += 1\n";
        case 1:
            return " ls[ln % 8] = loose_laser(" + x + ", " + y + ", " + RealExpr(0) + " + 2.0, " +
                   angle + ", " + RealExpr(0) + " * 20.0 + 40.0, " + width + ", " + look +
                   ")\n ln += 1\n";
        case 2:
            return " ls[ln % 8] = curvy_laser(" + x + ", " + y + ", " + RealExpr(0) + " + 2.0, " +
                   angle + ", " + IntExpr(0) + " % 30, " + width + ", " + look + ")\n ln += 1\n";
        case 3:
            return changed("length", Chance(50) ? IntExpr(0) + " % 20" : RealExpr(0) + " * 9.0");
        case 4: return changed("width", RealExpr(0));
        case 5: {
            static const char* kFields[] = {"x", "y", "angle", "speed", "accel", "spin"};
            return changed(kFields[Pick(0, 5)], RealExpr(0));
        }
        case 6: return " vanish(" + l + ")\n";
        case 7: return " g0 += alive(" + l + ")\n";
        case 8: return " " + l + ".look = " + look + "\n";
        case 9: {
            const std::string h = "lq" + std::to_string(fresh_++);
            return " let " + h + " = " + l + "\n spawn tb(" + h + ", " + IntExpr(0) + ") on " + h +
                   "\n";
        }
        case 10:
            switch (Pick(0, 2)) {
            case 0:
                return " change_speed(" + l + ", " + RealExpr(0) + ", " + IntExpr(0) + " % 20)\n";
            case 1:
                return " turn_to(" + l + ", " + RealExpr(1) + " * 100.0, " + IntExpr(0) +
                       " % 20)\n";
            default: return " home(" + l + ", " + RealExpr(0) + " * 10.0)\n";
            }
        case 11: {
            const std::string h = "lr" + std::to_string(fresh_++);
            return " let " + h + " = " + l + "\n if alive(" + h + ") == 1 { g1 += " + h +
                   ".length * 0.01 + " + h + ".width + " + h + ".angle + " + h + ".x * 0.001 }\n";
        }
        default: return Chance(20) ? " g1 += " + l + ".length\n" : " g0 += alive(" + l + ")\n";
        }
    }

    // The words' operations, one of each kind:
    //   0 a spawn into a handle (bound at times), 1 stop of a handle (live,
    //   stale, itself), 2 stop of handles that name nothing, 3 running,
    //   4 a clear within a radius, 5 count, 6 a walk over the bullets whose
    //   body fires, vanishes, clears, stops, breaks and continues, 7 clear().
    static constexpr int kWordKinds = 8;
    std::string Word(int kind, int depth, Context c) {
        const std::string t = "ts[" + Index(0, 8) + "]";
        switch (kind) {
        case 0: {
            const std::string v = "tq" + std::to_string(fresh_++);
            const bool ends = Chance(40);
            std::string spawn = ends ? "spawn tf(" + IntExpr(1) + ")"
                                     : "spawn tk(" + RealExpr(1) + ", " + IntExpr(1) + ")";
            if (Chance(30)) spawn += " on hs[" + Index(0, 16) + "]";
            return " let " + v + " = " + spawn + "\n ts[tn % 8] = " + v + "\n tn += 1\n";
        }
        case 1: return " stop(" + t + ")\n";
        case 2: return Chance(50) ? " stop(0)\n" : " stop(-1)\n g0 += running(0) + running(-1)\n";
        case 3: return " g0 += running(" + t + ")\n";
        case 4:
            return " g0 += clear(" + RealExpr(1) + " * 50.0 + 400.0, " + RealExpr(1) +
                   " + 300.0, abs(" + RealExpr(1) + ") * 30.0)\n";
        case 5: return " g0 += count()\n";
        case 6: {
            const std::string b = "wb" + std::to_string(fresh_++);
            std::string body = "  g1 += " + b + ".x * 0.001 + " + b + ".y\n";
            const int n = Pick(1, 4);
            for (int i = 0; i < n; i++) {
                switch (Pick(0, 6)) {
                case 0:
                    body += "  if count() < 150 { fire(" + b + ".x, " + b + ".y, 1.0, " +
                            RealExpr(1) + ") }\n";
                    break;
                case 1:
                    body += "  if (g0 + " + b + ") % 3 == 0 { vanish(" + b + ") continue }\n";
                    break;
                case 2:
                    body += "  g0 += clear(" + b + ".x, " + b + ".y, " + RealExpr(0) +
                            " * 4.0)\n  continue\n";
                    break;
                case 3: body += "  stop(" + t + ")\n"; break;
                case 4: body += "  if g0 % 5 == 0 { break }\n"; break;
                case 5:
                    body +=
                        c.task ? "  if g0 % 2 == 0 { yield }\n" : "  g0 += running(" + t + ")\n";
                    break;
                default: body += "  " + Word(Pick(0, 1) == 0 ? 3 : 5, depth, c); break;
                }
            }
            return " for " + b + " in bullets {\n" + body + " }\n";
        }
        default: return Chance(50) ? " clear()\n" : " g0 += clear()\n";
        }
    }

    // The await operations, for a task's body: 0 a wait, 1 an await of a
    // task that ends at once, 2 of one that waits, 3 of one that awaits
    // another (nested), 4 of one that awaits itself (recursion, a depth
    // counter), 5 an await bound to a bullet that another task vanishes
    // meanwhile (or bound to one of hs[], gone at times), 6 a stop of an
    // awaiting task (the roots), 7 a spawn (from inside an awaited task
    // when in amid), 8 running of one of the roots, 9 a stop of one of the
    // roots, itself at times, then a wait. Without the extensions 5 is 3;
    // without task handles 6, 8 and 9 are an await then a wait, the depth
    // read, and a deeper recursion then a wait.
    static constexpr int kAwaitOps = 10;
    std::string AwaitOp(int kind) {
        if (kind == 5 && !extended_) kind = 3;
        if (!words_ && (kind == 6 || kind == 8 || kind == 9))
            return kind == 6   ? " await ae(" + IntExpr(1) + ")\n yield\n"
                   : kind == 8 ? " g0 += ad\n"
                               : " await ar(3)\n yield\n";
        const std::string k = IntExpr(1);
        const std::string root = "as[" + Index(0, 8) + "]";
        switch (kind) {
        case 0: return Chance(50) ? " yield\n" : " wait(" + std::to_string(Pick(0, 3)) + ")\n";
        case 1: return " await ae(" + k + ")\n";
        case 2: return " await aw(" + k + ")\n";
        case 3: return " await aa(" + k + ")\n";
        case 4: return " await ar(((" + k + ") % 4 + 4) % 4)\n";
        case 5: {
            const std::string h = "ah" + std::to_string(fresh_++);
            if (Chance(30))
                return " let " + h + " = hs[" + Index(0, 16) + "]\n await ab(" + h + ", " + k +
                       ") on " + h + "\n";
            return " let " + h + " = fire(" + RealExpr(1) + " + 400.0, " + RealExpr(1) +
                   " + 300.0, 0.5, " + RealExpr(1) + ")\n spawn av(" + h + ", " + k +
                   ")\n await ab(" + h + ", " + IntExpr(1) + ") on " + h + "\n";
        }
        case 6: return " stop(" + root + ")\n";
        case 7: return Chance(50) ? " spawn aw(" + k + ")\n" : " spawn ae(" + k + ")\n";
        case 8: return " g0 += running(" + root + ") * 100\n";
        default: return " stop(as[(an + 7) % 8])\n yield\n";
        }
    }

    std::string Statement(int depth, Context c, bool inLoop) {
        const int e = 2;
        if (words_ && c.bullets && Chance(20)) return Word(Pick(0, kWordKinds - 2), depth, c);
        if (awaits_ && c.task && Chance(10)) return AwaitOp(Pick(0, kAwaitOps - 1));
        for (;;) {
            switch (Pick(0, extended_ ? 20 : 16)) {
            case 0: {
                const std::string name = "v" + std::to_string(fresh_++);
                const std::string init = IntExpr(e);
                vars_.push_back({name, 'i'});
                return " let " + name + " = " + init + "\n";
            }
            case 1: {
                const std::string name = "w" + std::to_string(fresh_++);
                const std::string init = RealExpr(e);
                vars_.push_back({name, 'r'});
                return " let " + name + " = " + init + "\n";
            }
            case 2: {
                const std::string v = Var('i', true);
                if (v.empty()) continue;
                static const char* kOps[] = {" = ", " += ", " -= ", " *= "};
                return " " + v + kOps[Pick(0, 3)] + IntExpr(e) + "\n";
            }
            case 3: {
                const std::string v = Var('r', true);
                if (v.empty()) continue;
                static const char* kOps[] = {" = ", " += ", " -= ", " *= ", " /= "};
                return " " + v + kOps[Pick(0, 4)] + (Chance(30) ? IntExpr(e) : RealExpr(e)) + "\n";
            }
            case 4: return " arr[" + Index(1, 8) + "] " + (Chance(50) ? "=" : "+=") + " " + IntExpr(e) + "\n";
            case 5: return " rarr[" + Index(1, 8) + "] " + (Chance(50) ? "=" : "*=") + " " + RealExpr(e) + "\n";
            case 6:
                if (depth <= 0) continue;
                return " if " + Cond(1) + " " + Block(depth - 1, c, inLoop) +
                       (Chance(50) ? " else " + Block(depth - 1, c, inLoop) : "");
            case 7: {
                if (depth <= 0) continue;
                const std::string i = "i" + std::to_string(fresh_++);
                std::string head;
                switch (Pick(0, 4)) {
                case 3: {
                    // Near the ends of the integers, where a step could wrap.
                    const int step = Pick(1, 9);
                    head = Chance(50) ? i + " in " + std::to_string(2147483647 - Pick(0, 20)) +
                                            "..2147483647 step " + std::to_string(step)
                                      : i + " in " + std::to_string(-2147483647 + Pick(0, 20)) +
                                            "..-2147483647 - 1 step -" + std::to_string(step);
                    break;
                }
                case 4: {
                    // The same with a bound in a variable (not known when compiling).
                    std::string v = Var('i', false);
                    if (v.empty()) v = "g0";
                    head = i + " in 2147483647 - (" + v + " % 16 + 16) % 16..2147483647 step " +
                           std::to_string(Pick(2, 7));
                    break;
                }
                case 0: head = i + " in 0.." + std::to_string(Pick(0, 4)); break;
                case 1: head = i + " in " + std::to_string(Pick(2, 5)) + "..0 step -" + std::to_string(Pick(1, 2)); break;
                default: head = i + " in 0.0..1.0 step 0." + std::to_string(Pick(3, 6)); break;
                }
                vars_.push_back({i, head.find("0.0") != std::string::npos ? 'r' : 'i'});
                std::string s = " for " + head + " " + Block(depth - 1, c, true);
                vars_.pop_back();
                return s;
            }
            case 8:
                if (depth <= 0) continue;
                return " repeat " + std::to_string(Pick(0, 3)) + " " + Block(depth - 1, c, true);
            case 9:
                if (!inLoop) continue;
                return std::string(" if ") + Cond(0) + (Chance(50) ? " { break }\n" : " { continue }\n");
            case 10:
                if (!c.bullets) continue;
                return " fire(" + RealExpr(1) + " * 50.0 + 400.0, " + RealExpr(1) + " + 300.0, " + RealExpr(0) +
                       ", " + RealExpr(1) + (Chance(40) ? ", " + IntExpr(0) + " % 10" : "") + ")\n";
            case 11:
                if (!c.bullets) continue;
                // With the extensions, at times a laser: the bullets'
                // operations on hs[] then reach lasers too.
                if (extended_ && Chance(15))
                    return " hs[hn % 16] = " +
                           std::string(Chance(50) ? "loose_laser(" + RealExpr(1) + " + 400.0, " +
                                                        RealExpr(1) + " + 300.0, 1.5, " +
                                                        RealExpr(1) + ", 30.0, 5.0, 2)"
                                                  : "curvy_laser(" + RealExpr(1) + " + 400.0, " +
                                                        RealExpr(1) + " + 300.0, 1.5, " +
                                                        RealExpr(1) + ", 12, 5.0, 3)") +
                           "\n hn += 1\n";
                return " hs[hn % 16] = fire(" + RealExpr(1) + " + 400.0, " + RealExpr(1) + " + 300.0, " +
                       RealExpr(0) + ", " + RealExpr(1) + ")\n hn += 1\n";
            case 12:
                if (!c.bullets) continue;
                return Chance(50) ? " sprite(hs[" + Index(0, 16) + "], " + IntExpr(1) + ")\n"
                                  : " moveto(hs[" + Index(0, 16) + "], " + RealExpr(1) + " + 400.0, " + IntExpr(1) + ")\n";
            case 13:
                if (!c.task) continue;
                return Chance(50) ? " wait(" + std::to_string(Pick(0, 3)) + ")\n"
                                  : (Chance(50) ? " yield\n" : " wait(" + IntExpr(1) + " % 4)\n");
            case 14: return std::string(" g0 ") + (Chance(50) ? "+=" : "=") + " " + IntExpr(e) + "\n";
            case 15: return " g1 += " + RealExpr(e) + "\n";
            case 16:
                if (calls_ != "all") continue;
                return " fi(" + IntExpr(1) + ", " + RealExpr(1) + ")\n";
            default: {
                if (!extended_ || !c.bullets) continue;
                static const char* kFields[] = {"x",         "y",   "speed", "angle", "accel",
                                                "spin",      "vx",  "vy",    "ax",    "ay",
                                                "max_speed", "hit", "graze"};
                // The integer fields, read and written as look is.
                static const char* kIntFields[] = {"look", "color", "turned"};
                constexpr int kLastField = static_cast<int>(std::size(kFields)) - 1;
                static const char* kOps[] = {" = ", " += ", " -= ", " *= ", " /= "};
                const std::string h = "hs[" + Index(0, 16) + "]";
                const std::string field = kFields[Pick(0, kLastField)];
                const std::string intField = kIntFields[Pick(0, 2)];
                switch (Pick(0, 11)) {
                case 0: return " " + h + "." + field + " = " + RealExpr(1) + "\n";
                case 1: return " " + h + ".look = " + IntExpr(0) + " % 10\n";
                case 2: {
                    const std::string v = "hb" + std::to_string(fresh_++);
                    return " let " + v + " = " + h + "\n if alive(" + v + ") {\n  " + v + "." +
                           field + kOps[Pick(0, 4)] + (Chance(30) ? IntExpr(1) : RealExpr(1)) +
                           "\n  g1 += " + v + "." + kFields[Pick(0, kLastField)] +
                           "\n  g0 += " + v + "." + intField + "\n }\n";
                }
                case 9:
                    // Radii that reach the player (at 400, 300) now and then,
                    // a graze inside the hit at times, and their defaults.
                    return " " + h + (Chance(50) ? ".hit = " : ".graze = ") +
                           (Chance(20) ? std::string(Chance(50) ? "6.0" : "16.0")
                                       : "abs(" + RealExpr(1) + ") * 20.0") +
                           "\n";
                case 10:
                    return " " + h + "." + intField + (Chance(30) ? " += " : " = ") +
                           (intField == "look" ? IntExpr(0) + " % 10" : IntExpr(1)) + "\n";
                case 3:
                    return " change_speed(" + h + ", " + RealExpr(0) + ", " + IntExpr(0) +
                           " % 40)\n";
                case 4:
                    // turn_to and turn_by by turns, drawing nothing: the
                    // programs of every seed stay what they were.
                    return std::string(turns_++ % 2 ? " turn_by(" : " turn_to(") + h + ", " +
                           RealExpr(1) + " * 100.0, " + IntExpr(0) + " % 30)\n";
                case 5:
                    return " accelerate(" + h + ", " + RealExpr(0) + ", " + RealExpr(0) + ", " +
                           IntExpr(0) + " % 20)\n";
                case 6: return " home(" + h + ", " + RealExpr(0) + " * 10.0)\n";
                case 7:
                    return Chance(30) ? " vanish(" + h + ")\n"
                                      : " moveto(" + h + ", player_x, 100.0)\n";
                case 8: return " sprite(" + h + ", " + IntExpr(0) + " % 10)\n";
                default:
                    // Unguarded: stale at times, which stops both alike.
                    return Chance(5) ? " g1 += " + h + "." + field + "\n"
                                     : " g0 += alive(" + h + ")\n";
                }
            }
            }
        }
    }

    std::mt19937 rng_;
    Vars globals_, vars_;
    std::string calls_ = "all";
    int fresh_ = 0;
    int turns_ = 0;
    bool extended_ = false;
    bool words_ = false;
    bool awaits_ = false;
    uint32_t pair_ = 0;
};

// Stricter than == in one way and looser in another: 0.0 and -0.0 differ, while a NaN equals a NaN
// with the same bits.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The lasers SameAsReference has compared, over the whole test program.
int lasersCompared = 0;
// What the awaits did in the programs SameAsReference ran (ReferenceResult).
struct AwaitCounts {
    int awaits = 0, waited = 0, endedByBullet = 0, stopped = 0, deepest = 0;
} awaitCounts;

void CompareWithReference(bool extended, int seedBase, bool words = false, bool awaits = false);

TEST(Differential, CompiledProgramsAgreeWithTheReferenceEvaluator) {
    // The base keeps the two tests on separate seeds, 1000 to 1199 and 5000 to 5199 for 200
    // programs each.
    CompareWithReference(false, 1000);
}

// The same with the extensions: fields read and written, bound tasks, the
// standard set, the player; the reference's model world against the world.
TEST(Differential, ProgramsWithExtensionsAgreeWithTheReferenceEvaluator) {
    CompareWithReference(true, 5000);
}

// Runs `source` compiled and on the reference for `frames` frames and
// expects the same end, the bullets bit for bit; false (with the failure
// recorded) when they differ. `compared` counts the bullets compared,
// `fatal` the runs a fatal error stopped (alike in both).
bool SameAsReference(const std::string& source, int frames, uint32_t seed, Vector2 player,
                     const std::string& label, bool extended, int& compared, int& fatal,
                     int* withTasks = nullptr) {
    const CompileResult compiled = CompilePattern(source, "gen.pat");
    EXPECT_TRUE(compiled.ok) << Messages(compiled, source) << source;
    if (!compiled.ok) return false;
    const AsmResult reassembled = Assemble(compiled.assembly);
    EXPECT_TRUE(reassembled.ok) << label;
    EXPECT_EQ(reassembled.bytes, compiled.bytes) << label;
    if (!reassembled.ok || reassembled.bytes != compiled.bytes) return false;
    const RunOutcome run = RunPattern(compiled.bytes, frames, seed, player);

    lang::Program program;
    std::vector<CompileMessage> messages;
    lang::ParseProgram(source, "gen.pat", program, messages);
    lang::AnalyzeProgram(program, "gen.pat", messages);
    const ReferenceResult reference = RunReference(program, frames, seed, player);
    if (withTasks) *withTasks += program.mainTask != nullptr;
    awaitCounts.awaits += reference.awaits;
    awaitCounts.waited += reference.awaitsThatWaited;
    awaitCounts.endedByBullet += reference.awaitsEndedByBullet;
    awaitCounts.stopped += reference.awaitingStopped;
    awaitCounts.deepest = std::max(awaitCounts.deepest, reference.deepestAwait);

    EXPECT_EQ(run.exitStatus != 0, reference.fatal)
        << label << ": " << run.fatal << " / " << reference.error << "\n"
        << source;
    if ((run.exitStatus != 0) != reference.fatal) return false;
    fatal += reference.fatal;
    if (reference.fatal) return true;
    // (Programs without the extensions run on the fixed task table and the
    // round by index: they must stay without them.)
    EXPECT_EQ(program.extended(), extended) << source;
    EXPECT_EQ(run.poolTop, reference.bulletPoolTop) << label << "\n" << source;
    EXPECT_EQ(run.collisions, reference.collisionCount) << label << "\n" << source;
    if (run.poolTop != reference.bulletPoolTop || run.collisions != reference.collisionCount)
        return false;
    for (int32_t i = 1; i <= reference.bulletPoolTop; i++) {
        const BulletState& a = run.bullets[i - 1];
        const Bullet& b = reference.bullets[i - 1];
        const BulletShape& as = a.shape;
        const BulletShape& bs = reference.shapes[i - 1];
        // A live bullet's colour and shape too (a free slot's stale record
        // may differ in neither, but nothing reads them).
        const bool sameLook = !a.active || (a.color == b.color && SameBits(as.hit, bs.hit) &&
                                            SameBits(as.graze, bs.graze) && as.turned == bs.turned);
        const bool same = a.active == b.active && a.spriteIndex == b.spriteIndex &&
                          a.semiCollidable == b.semiCollidable && SameBits(a.x, b.x) &&
                          SameBits(a.y, b.y) && SameBits(a.dirX, b.dirX) &&
                          SameBits(a.dirY, b.dirY) && SameBits(a.speed, b.speed) && sameLook;
        EXPECT_TRUE(same) << label << ", slot " << i << ": compiled (" << a.active << ", "
                          << a.spriteIndex << ", " << a.x << ", " << a.y << ", " << a.speed
                          << ", semi " << a.semiCollidable << ", colour " << a.color << ", hit "
                          << as.hit << ", graze " << as.graze << ", turned " << as.turned
                          << ") reference (" << b.active << ", " << b.spriteIndex << ", " << b.x
                          << ", " << b.y << ", " << b.speed << ", semi " << b.semiCollidable
                          << ", colour " << b.color << ", hit " << bs.hit << ", graze " << bs.graze
                          << ", turned " << bs.turned << ")\n"
                          << source;
        if (!same) return false;
        compared++;
    }
    // The live lasers, every field and node bit for bit.
    auto list = [](const std::vector<LaserState>& v) {
        std::ostringstream o;
        o.precision(17);
        for (const LaserState& l : v) {
            o << "  slot " << l.slot << " kind " << l.kind << " (" << l.x << ", " << l.y
              << ") dir (" << l.dirX << ", " << l.dirY << ") length " << l.length << " nodes "
              << l.nodes;
            for (const Vector2& p : l.body) o << " [" << p.x << ", " << p.y << "]";
            o << "\n";
        }
        return o.str();
    };
    EXPECT_EQ(run.lasers.size(), reference.lasers.size()) << label << "\ncompiled:\n"
                                                          << list(run.lasers) << "reference:\n"
                                                          << list(reference.lasers) << source;
    if (run.lasers.size() != reference.lasers.size()) return false;
    for (size_t i = 0; i < run.lasers.size(); i++) {
        const LaserState& a = run.lasers[i];
        const LaserState& b = reference.lasers[i];
        bool same = a.slot == b.slot && a.kind == b.kind && a.look == b.look && a.warn == b.warn &&
                    a.touching == b.touching && a.semiCollidable == b.semiCollidable &&
                    a.nodes == b.nodes && SameBits(a.x, b.x) && SameBits(a.y, b.y) &&
                    SameBits(a.dirX, b.dirX) && SameBits(a.dirY, b.dirY) &&
                    SameBits(a.speed, b.speed) && SameBits(a.length, b.length) &&
                    SameBits(a.width, b.width) && a.body.size() == b.body.size();
        for (size_t k = 0; same && k < a.body.size(); k++)
            same = SameBits(a.body[k].x, b.body[k].x) && SameBits(a.body[k].y, b.body[k].y);
        EXPECT_TRUE(same) << label << ", laser slot " << a.slot << " / " << b.slot << ": compiled ("
                          << a.kind << ", " << a.x << ", " << a.y << ", " << a.length << ", "
                          << a.touching << ") reference (" << b.kind << ", " << b.x << ", " << b.y
                          << ", " << b.length << ", " << b.touching << ")\n"
                          << source;
        if (!same) return false;
        compared++;
        lasersCompared++;
    }
    return true;
}

// Clearing, counting, walking the bullets and stopping tasks, in every
// order (each ordered pair of them in some program), among the rest.
TEST(Differential, ProgramsThatClearAndStopAgreeWithTheReferenceEvaluator) {
    CompareWithReference(true, 9000, true);
}

// Tasks that await others, in every order of the await operations (each
// ordered pair in some program, in a task that awaits and in the task it
// awaits), among the words and the rest; then without task handles (the
// caller kept elsewhere in the record), and without the extensions (a
// fixed table, the round by index).
TEST(Differential, ProgramsThatAwaitAgreeWithTheReferenceEvaluator) {
    CompareWithReference(true, 13000, true, true);
}

TEST(Differential, ProgramsThatAwaitWithoutTaskHandlesAgreeWithTheReferenceEvaluator) {
    CompareWithReference(true, 17000, false, true);
}

TEST(Differential, ProgramsThatAwaitWithoutExtensionsAgreeWithTheReferenceEvaluator) {
    CompareWithReference(false, 21000, false, true);
}

void CompareWithReference(bool extended, int seedBase, bool words, bool awaits) {
    const AwaitCounts before = awaitCounts;
    // LANG_DIFF_PROGRAMS=N runs more (or fewer) programs by hand.
    const char* count = std::getenv("LANG_DIFF_PROGRAMS");
    const int kPrograms = count ? std::atoi(count) : 200;
    int withTasks = 0, bulletsCompared = 0, fatal = 0;
    // LANG_DIFF_FILE=F checks the one program in F instead (to narrow a failure down by hand).
    const char* file = std::getenv("LANG_DIFF_FILE");
    // LANG_DIFF_FIRST=N starts at program N (to reach one by hand; with
    // LANG_DIFF_FILE, the file runs as program N would: its seed).
    const char* first = std::getenv("LANG_DIFF_FIRST");
    const int from = first ? std::atoi(first) : 0;
    for (int n = from; n < (file ? from + 1 : kPrograms); n++) {
        ProgramGenerator generator(seedBase + n, extended, words, awaits);
        std::string source = generator.Program();
        if (file) {
            std::ifstream in(file);
            std::ostringstream text;
            text << in.rdbuf();
            source = text.str();
        }
        const int frames = extended ? 40 : 25;
        const uint32_t seed = 77 + n;
        const Vector2 player{400, 300};
        ASSERT_TRUE(SameAsReference(source, frames, seed, player, "program " + std::to_string(n),
                                    extended, bulletsCompared, fatal, &withTasks));
    }
    std::printf(
        "differential%s: %d programs (%d with a main task, %d stopped by a fatal error), %d "
        "bullets compared\n",
        awaits     ? " with awaits"
        : words    ? " with clearing and stopping"
        : extended ? " with extensions"
                   : "",
        kPrograms, withTasks, fatal, bulletsCompared);
    if (extended) std::printf("  %d lasers compared so far\n", lasersCompared);
    const AwaitCounts ran{awaitCounts.awaits - before.awaits, awaitCounts.waited - before.waited,
                          awaitCounts.endedByBullet - before.endedByBullet,
                          awaitCounts.stopped - before.stopped, awaitCounts.deepest};
    if (awaits)
        std::printf(
            "  %d awaits run (%d whose task waited, %d ended by their bullet), %d stops of a task "
            "that awaited, chains up to %d deep\n",
            ran.awaits, ran.waited, ran.endedByBullet, ran.stopped, ran.deepest);
    if (!file) {
        if (extended) {
            EXPECT_GT(lasersCompared, kPrograms);
        }
        EXPECT_GT(bulletsCompared, kPrograms * 5);
        EXPECT_LT(fatal, kPrograms / 2);
        if (awaits) {
            // Every kind of await's end is reached, often, and chains nest.
            EXPECT_GT(ran.awaits, kPrograms * 10);
            EXPECT_GT(ran.waited, kPrograms);
            if (extended) {
                EXPECT_GT(ran.endedByBullet, kPrograms / 10);
            }
            if (words) {
                EXPECT_GT(ran.stopped, kPrograms / 10);
            }
            EXPECT_GE(ran.deepest, 5);
        }
    }
}

// Every sequence of two of the motion's operations on one bullet: each
// operation, then each (itself too), the second coming while the first, if
// timed, still runs (after 6 of its 20 frames) or once it is spent (after
// 30). A bound task does the two; every 5 frames update records what the
// bullet reads back -- every motion field, its speed, position and angle --
// as bullets standing still, so a field that reads wrong shows as well as
// motion that moves wrong.
struct MotionOperation {
    const char* name;
    const char* first;   // b is the bullet
    const char* second;  // the same with other values
};
const MotionOperation kMotionOperations[] = {
    {"change_speed", "change_speed(b, 0.5, 20)", "change_speed(b, 3.5, 15)"},
    {"turn_to", "turn_to(b, -60.0, 20)", "turn_to(b, 150.0, 15)"},
    {"turn_by", "turn_by(b, 250.0, 20)", "turn_by(b, -400.0, 15)"},
    {"accelerate", "accelerate(b, 1.0, -2.0, 20)", "accelerate(b, -1.5, 0.5, 15)"},
    {"b.accel =", "b.accel = 0.03", "b.accel = -0.02"},
    {"b.spin =", "b.spin = 2.0", "b.spin = -3.0"},
    {"b.vx =", "b.vx = 0.7", "b.vx = -0.9"},
    {"b.vy =", "b.vy = -0.4", "b.vy = 0.6"},
    {"b.ax =", "b.ax = 0.02", "b.ax = -0.03"},
    {"b.ay =", "b.ay = 0.05", "b.ay = -0.04"},
    {"b.max_speed =", "b.max_speed = 2.2", "b.max_speed = 1.1"},
    {"home", "home(b, 5.0)", "home(b, 12.0)"},
};

std::string MotionPairProgram(const MotionOperation& x, const MotionOperation& y, int gap) {
    return std::string("let h = 0\ntask t(b) {\n ") + x.first + "\n wait(" + std::to_string(gap) +
           ")\n " + y.second +
           "\n}\n"
           "update {\n if frame == 0 {\n  h = fire(400.0, 300.0, 2.0, 30.0)\n  spawn t(h) on h\n "
           "}\n"
           " if frame % 5 == 4 and alive(h) == 1 {\n"
           "  fire(h.accel, h.spin, 0.0, 0.0)\n  fire(h.vx, h.vy, 0.0, 0.0)\n"
           "  fire(h.ax * 100.0, h.ay * 100.0, 0.0, 0.0)\n"
           "  fire(h.max_speed, h.speed, 0.0, 0.0)\n  fire(h.x, h.y, 0.0, h.angle)\n }\n}\n";
}

TEST(Differential, EverySequenceOfTwoMotionOperationsAgreesWithTheReference) {
    int programs = 0, compared = 0, fatal = 0;
    for (const MotionOperation& x : kMotionOperations)
        for (const MotionOperation& y : kMotionOperations)
            for (const int gap : {6, 30}) {
                const std::string label = std::string(x.name) + " then " + y.name +
                                          (gap < 20 ? " (running)" : " (spent)");
                const std::string source = MotionPairProgram(x, y, gap);
                EXPECT_TRUE(SameAsReference(source, gap + 40, 3, Vector2{-500, -500}, label, true,
                                            compared, fatal))
                    << label;
                programs++;
            }
    EXPECT_EQ(programs, 12 * 12 * 2);
    EXPECT_EQ(fatal, 0) << "the bullet lives through every pair";
    // The bullet and at least 8 rounds of 5 readings each.
    EXPECT_GE(compared, programs * 41);
}

// Every sequence of two of the shape's and the colour's operations on one
// bullet, the second 6 frames after the first, while the bullet flies past
// the player: each radius set (to reach the player, to its default, and
// compounded), the colour and the turn set and compounded. Every 3 frames
// update records what the bullet reads back as a bullet standing still; the
// comparison also sees the hit, the near miss and the bullet's own fields.
const MotionOperation kShapeOperations[] = {
    {"b.hit =", "b.hit = 30.0", "b.hit = 25.0"},
    {"b.hit = 6", "b.hit = 6.0", "b.hit = 6"},
    {"b.hit *=", "b.hit *= 4.0", "b.hit *= 0.5"},
    {"b.graze =", "b.graze = 60.0", "b.graze = 4.0"},
    {"b.graze = 16", "b.graze = 16.0", "b.graze = 16"},
    {"b.color =", "b.color = 0xFF20C040", "b.color = 0x40FFFFFF"},
    {"b.color +=", "b.color += 1", "b.color -= 0x01000000"},
    {"b.turned =", "b.turned = 1", "b.turned = 7"},
    {"b.turned = 0", "b.turned = 0", "b.turned = 0"},
};

std::string ShapePairProgram(const MotionOperation& x, const MotionOperation& y) {
    return std::string("let h = 0\ntask t(b) {\n ") + x.first + "\n wait(6)\n " + y.second +
           "\n}\n"
           "update {\n if frame == 0 {\n  h = fire(300.0, 280.0, 2.0, 0.0)\n  spawn t(h) on h\n "
           "}\n"
           " if frame % 3 == 2 and alive(h) == 1 {\n"
           "  fire(h.hit, h.graze, 0.0, 0.0)\n  let c = fire(200.0, 200.0, 0.0, 0.0)\n"
           "  c.color = h.color\n  c.look = h.turned\n"
           " }\n}\n";
}

TEST(Differential, EverySequenceOfTwoShapeOperationsAgreesWithTheReference) {
    int programs = 0, compared = 0, fatal = 0;
    // Two players: one the bullet passes 20 units from (a near miss within
    // some grazes, a hit within some radii), one far from everything.
    for (const Vector2 player : {Vector2{400, 300}, Vector2{-500, -500}})
        for (const MotionOperation& x : kShapeOperations)
            for (const MotionOperation& y : kShapeOperations) {
                const std::string label = std::string(x.name) + " then " + y.name;
                EXPECT_TRUE(SameAsReference(ShapePairProgram(x, y), 80, 3, player, label, true,
                                            compared, fatal))
                    << label;
                programs++;
            }
    EXPECT_EQ(programs, 9 * 9 * 2);
    EXPECT_EQ(fatal, 0);
    EXPECT_GE(compared, programs * 10);
}

// A task bound to a handle that names no live bullet ends at its first
// step, whatever the handle's value: no value a script can pass means
// "unbound". Each handle is bound three ways -- to an expression (kept in a
// hidden local), to a local also passed as the parameter the task checks,
// and beside a spawn of the same task without `on`, which must run on.
// A live handle is the control: its task runs every frame.
TEST(Differential, TasksBoundToHandlesThatAreNotAliveEndAtOnce) {
    struct HandleCase {
        const char* what;
        const char* handle;  // an integer expression, evaluated at frame 0
        bool alive;
    };
    const HandleCase cases[] = {
        {"-1", "-1", false},
        {"0", "0", false},
        {"1 (slot 1 with no generation)", "1", false},
        {"generation 1, slot 1, before any bullet", "1048577", false},
        {"the largest integer", "2147483647", false},
        {"the smallest integer", "-2147483647 - 1", false},
        {"a vanished bullet's", "stale()", false},
        {"a live bullet's", "fire(400.0, 100.0, 0.0, 0.0)", true},
    };
    const char* const forms[] = {"an expression", "a local passed as the parameter",
                                 "beside an unbound spawn"};
    int compared = 0, fatal = 0;
    for (const HandleCase& c : cases)
        for (int form = 0; form < 3; form++) {
            const std::string label = std::string(c.what) + ", bound through " + forms[form];
            SCOPED_TRACE(label);
            std::string spawn;
            if (form == 1)
                spawn = "  let v = " + std::string(c.handle) + "\n  spawn ride(v, 0) on v\n";
            else
                spawn = "  spawn ride(0, 0) on " + std::string(c.handle) + "\n";
            if (form == 2) spawn += "  spawn ride(0, 1)\n";
            const std::string source =
                std::string(kOutPrelude) +
                "let steps = 0\nlet free = 0\nlet seen = 0\n"
                "fn stale() { let b = fire(400.0, 100.0, 0.0, 0.0)\n vanish(b)\n return b }\n"
                "task ride(h, n: int) {\n while true {\n  if n == 0 { steps += 1 } else { free += "
                "1 "
                "}\n  yield\n }\n}\n"
                "update {\n if frame == 0 {\n" +
                spawn +
                "  seen = alive(-1)\n }\n"
                " if frame == 10 {\n  out(real(steps))\n  out(real(free))\n  out(real(seen))\n "
                "}\n}\n";
            EXPECT_TRUE(
                SameAsReference(source, 11, 1, Vector2{-500, -500}, label, true, compared, fatal));
            const CompileResult compiled = CompileOk(source);
            const RunOutcome run = RunPattern(compiled.bytes, 11, 1, Vector2{-500, -500});
            ASSERT_EQ(run.exitStatus, 0) << run.fatal;
            const std::vector<double> xs = run.Xs();
            ASSERT_GE(xs.size(), 3u);
            const double steps = xs[xs.size() - 3], free = xs[xs.size() - 2];
            EXPECT_EQ(steps, c.alive ? 10 : 0) << "the bound task's steps";
            EXPECT_EQ(free, form == 2 ? 10 : 0) << "the unbound spawn's steps";
            EXPECT_EQ(xs.back(), 0) << "alive(-1)";
        }
    EXPECT_EQ(fatal, 0);
}

// A bullet whose speed, heading, spin or motion is NaN or infinite is
// nowhere (a NaN x or y) after its next move: the frame retires it as one
// that left the field, in the machine and in the reference alike, and the
// task bound to it ends. The values come from a global at run time.
TEST(Differential, NonFiniteBulletsAreRetiredAsHavingLeftTheField) {
    struct NonFinite {
        const char* what;
        const char* make;  // statements on the live bullet b (speed 1, angle 0)
    };
    const NonFinite cases[] = {
        {"a NaN speed", "b.speed = zero / zero"},
        {"an infinite speed", "b.speed = 1.0 / zero"},
        {"a NaN angle", "b.angle = zero / zero"},
        {"an infinite angle", "b.angle = 1.0 / zero"},
        {"a NaN spin", "b.spin = zero / zero"},
        {"an infinite spin", "b.spin = -1.0 / zero"},
        {"a NaN accel", "b.accel = zero / zero"},
        {"an infinite vx", "b.vx = 1.0 / zero\n  b.vy = -1.0 / zero"},
        {"a NaN ay", "b.ay = zero / zero"},
        {"change_speed to infinity", "change_speed(b, 1.0 / zero, 5)"},
        {"turn_to a NaN angle", "turn_to(b, zero / zero, 5)"},
        {"turn_by an infinite angle", "turn_by(b, 1.0 / zero, 5)"},
        {"accelerate by NaN", "accelerate(b, zero / zero, 0.0, 5)"},
        {"moveto a NaN x", "moveto(b, zero / zero, 100.0)"},
        {"fired at a NaN speed", "vanish(b)\n  b = fire(400.0, 100.0, zero / zero, 0.0)"},
    };
    int compared = 0, fatal = 0;
    for (const NonFinite& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string source =
            std::string(kOutPrelude) +
            "let zero = 0.0\nlet b = 0\nlet steps = 0\n"
            "task ride(h) {\n while true {\n  steps += 1\n  yield\n }\n}\n"
            "update {\n if frame == 0 {\n  b = fire(400.0, 100.0, 1.0, 0.0)\n  " +
            c.make +
            "\n  spawn ride(b) on b\n }\n"
            " if frame == 5 {\n  let a = alive(b)\n  let n = count()\n  out(real(a))\n"
            "  out(real(n))\n  out(real(steps))\n }\n}\n";
        EXPECT_TRUE(
            SameAsReference(source, 6, 1, Vector2{-500, -500}, c.what, true, compared, fatal));
        const CompileResult compiled = CompileOk(source);
        const RunOutcome run = RunPattern(compiled.bytes, 6, 1, Vector2{-500, -500});
        ASSERT_EQ(run.exitStatus, 0) << run.fatal;
        const std::vector<double> xs = run.Xs();
        ASSERT_GE(xs.size(), 3u);
        EXPECT_EQ(xs[xs.size() - 3], 0) << "alive(b) after the frames";
        EXPECT_EQ(xs[xs.size() - 2], 0) << "count(): the bullet is no longer in the pool";
        EXPECT_EQ(xs.back(), 1) << "the bound task ran once, then ended with its bullet";
        EXPECT_EQ(run.collisions + run.semiCollisions, 0);
    }
    EXPECT_EQ(fatal, 0);
}

TEST(Differential, ReferenceMathematicsMatchesTheByteCodeBitForBit) {
    // The evaluator's copy of the routines against the compiled ones, on a
    // spread of arguments, so that a mismatch is named here rather than as
    // a bullet somewhere.
    std::string body;
    const double xs[] = {0.0, 1.0, -1.0, 45.0, 90.0, 135.0, 179.999, 1e5, -98765.4321, 1e-300, 3.5e-7, 359.99999999};
    for (double x : xs) {
        char buf[200];
        snprintf(buf, sizeof buf, "out(sin(%.17g)) out(cos(%.17g)) out(tan(%.17g)) out(sqrt(%.17g)) out(atan2(%.17g, %.17g)) ",
                 x, x, x, std::fabs(x), x, 1.0 - x);
        body += buf;
    }
    const RunOutcome run = RunSource("update { if frame == 0 { " + body + "} }", 1);
    const std::vector<double> got = run.Xs();
    ASSERT_EQ(got.size(), std::size(xs) * 5);
    for (size_t i = 0; i < std::size(xs); i++) {
        const double x = xs[i];
        const double expected[5] = {reference::Sin(x), reference::Cos(x), reference::Tan(x),
                                    reference::Sqrt(std::fabs(x)), reference::Atan2(x, 1.0 - x)};
        // out() keeps the value but not the sign of a zero (the bullet moves by 0 * dirX).
        for (int k = 0; k < 5; k++)
            EXPECT_TRUE(SameBits(got[i * 5 + k], expected[k]) || (got[i * 5 + k] == 0 && expected[k] == 0)) << "x = " << x << ", routine " << k << ": "
                                                              << got[i * 5 + k] << " vs " << expected[k];
    }
}

}  // namespace
