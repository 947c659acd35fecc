// generated_programs.cpp: the programs of generated_programs.h.
#include "tests/lang/generated_programs.h"

namespace lang_test {

// Builds the same program twice, as pattern source and as Lua, appending to both texts in step so
// that any change to one body needs its twin in the other. The requested line count is a target to
// fill with whole functions, but at least four are written, so a tiny or negative request still
// gives a full run of calls.
TwinPrograms GenerateTwinPrograms(int lines) {
    TwinPrograms out;
    std::string& p = out.pattern;
    std::string& l = out.lua;
    p = "// generated: functions, loops, arithmetic, locals, calls\nlet total = 0.0\nlet count = "
        "0\n";
    l = "-- generated: functions, loops, arithmetic, locals, calls\ntotal = 0.0\ncount = 0\n";
    int written = 3;
    int f = 0;
    // A function is 14 lines; the per-frame part at the end 7.
    while (written + 14 + 7 <= lines || f < 4) {
        const std::string n = std::to_string(f);
        // For f = 0 this is "-1", which goes unused because calls is false there.
        const std::string prev = std::to_string(f - 1);
        // In runs of four: f4k calls nothing, the next three each the one before.
        const bool calls = f % 4 != 0;
        p += "fn f" + n + "(a, b: real) {\n";
        p += "    let x = a * 3 + " + n + "\n";
        // The pattern text converts x with real() before mixing it with reals; the Lua twin
        // multiplies it directly.
        p += "    let y = b * 0.5 + real(x) * 0.25\n";
        p += "    let s = 0.0\n";
        p += "    for k in 0..8 {\n";
        p += "        if k % 3 == x % 3 {\n";
        p += "            s += y * real(k)\n";
        p += "        } else {\n";
        p += "            s -= 1.0\n";
        p += "        }\n";
        p += "    }\n";
        p += "    count += 1\n";
        p += "    return s + " + (calls ? "f" + prev + "(x, y)" : std::string("real(x)")) + "\n";
        p += "}\n";
        l += "function f" + n + "(a, b)\n";
        l += "    local x = a * 3 + " + n + "\n";
        l += "    local y = b * 0.5 + x * 0.25\n";
        l += "    local s = 0.0\n";
        // Lua's upper bound is included, so 0, 7 makes the same eight passes as 0..8 above.
        l += "    for k = 0, 7 do\n";
        l += "        if k % 3 == x % 3 then\n";
        l += "            s = s + y * k\n";
        l += "        else\n";
        l += "            s = s - 1.0\n";
        l += "        end\n";
        l += "    end\n";
        l += "    count = count + 1\n";
        l += "    return s + " + (calls ? "f" + prev + "(x, y)" : std::string("x")) + "\n";
        l += "end\n";
        // Both bodies are 14 lines long, so one counter serves both texts.
        written += 14;
        f++;
    }
    // The last function, which calls the rest of its run.
    const std::string last = std::to_string(f - 1);
    p += "update {\n    for i in 0..4 {\n        total += f" + last +
         "(frame + i, real(i))\n    }\n    fire(400.0, 300.0, 1.0, total)\n}\n";
    l += "function update(frame)\n    for i = 0, 3 do\n        total = total + f" + last +
         "(frame + i, i)\n    end\n    print(total)\nend\n";
    return out;
}

// Puts every let in one update block under its own name: a count of 2 gives a0 = 0 and a1 = 1, and
// zero or less leaves the block empty.
std::string ManyLets(int count) {
    std::string s = "update {\n";
    for (int i = 0; i < count; i++)
        s += "    let a" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    return s + "}\n";
}

}  // namespace lang_test
