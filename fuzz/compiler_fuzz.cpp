// compiler_fuzz.cpp: any text as a pattern. The compiler must answer with
// messages or with bytes; bytes must be what its own assembly assembles to,
// its map may name only slots it wrote, and they must load and run a few
// frames in a machine (under a small instruction limit; a fatal script error
// is an answer too, a crash is not).
//
// Depends on the pattern compiler, the assembler and the script machine.
// Covers: lang/*.cpp script/source_map.cpp
#include "fuzz/fuzz_target.h"
#include "lang/compiler.h"
#include "script/interpreter.h"
#include "tools/lsb/assembler.h"
#include "world/bullet_world.h"

FUZZ_TARGET(compiler) {
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    const CompileResult result = CompilePattern(source, "fuzz.pat");
    if (!result.ok) {
        if (!result.bytes.empty()) return "a failed compile produced bytes";
        bool anError = false;
        for (const CompileMessage& m : result.messages) {
            anError |= m.error;
            FormatCompileMessage(m, source);
        }
        return anError ? "" : "a failed compile without an error message";
    }
    const AsmResult assembled = Assemble(result.assembly);
    if (!assembled.ok) return "the emitted assembly does not assemble";
    if (assembled.bytes != result.bytes) return "the emitted assembly assembles to other bytes";
    for (const auto& [slot, location] : result.map.entries())
        if (slot < 1 || slot > kMaxInstructions) return "the map names slot " + std::to_string(slot);

    static BulletWorld world;
    static ScriptMachine machine(world);
    machine.Reset();
    world.Reset();
    machine.loadTrace = false;
    machine.instructionLimit = 20000;
    std::optional<ScriptFault> fault = machine.LoadScript(result.bytes);
    for (int frame = 0; frame < 3 && !fault; frame++) {
        fault = machine.RunScriptFunction("update");
        world.UpdateBullets();
    }
    if (fault) FormatScriptFault(*fault, &result.map);
    return "";
}
