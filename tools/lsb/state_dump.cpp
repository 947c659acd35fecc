// state_dump.cpp: lsbrun --dump's JSON (see state_dump.h).
#include "tools/lsb/state_dump.h"

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "script/interpreter.h"
#include "world/bullet_world.h"

// Turns a script machine and its bullet world into one line of JSON, appended piece by piece to a
// string while both are only read. DumpScriptState settles the form once, in a Writer, and sends
// script values and world reals through it, so the hex and the decimal dump share the same members
// in the same order. Slots, counts and flags bypass the Writer and are decimal in both forms.
// RealText supplies the decimal text of reals and can also be called on its own.
std::string RealText(double v) {
    if (std::isnan(v)) return "\"nan\"";
    if (std::isinf(v)) return v > 0 ? "\"inf\"" : "\"-inf\"";
    char text[40];
    // Without a format argument to_chars gives the shortest text that reads back to the same
    // double, at most 24 characters, so the buffer cannot run out. It writes no terminating zero,
    // hence the string built up to r.ptr.
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, v);
    std::string out(text, r.ptr);
    // Keeps a real apart from an integer: 3 comes out as "3" and becomes "3.0", -0 becomes "-0.0",
    // while "0.5" and "1e+30" stay as they are.
    if (out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
}

namespace {

std::string Hex(uint64_t bits) {
    char text[24];
    // Two quotes, 16 digits and the final zero take 19 of the 24 bytes. Quoted, since a JSON
    // reader that holds numbers as doubles would lose low bits; the real 1.0 gives
    // "3ff0000000000000".
    snprintf(text, sizeof text, "\"%016" PRIx64 "\"", bits);
    return text;
}

// The text of a value and of a bullet's real in the chosen form.
struct Writer {
    DumpForm form;

    std::string Value(const ScriptValue& v) const {
        // The payload alone does not say whether it is an integer or a real; the argument queue
        // writes isReal beside each item.
        if (form == DumpForm::Hex) return Hex(v.Bits());
        return v.isReal ? RealText(v.realValue) : std::to_string(v.intValue);
    }
    std::string Real(double v) const {
        if (form == DumpForm::Values) return RealText(v);
        uint64_t bits;
        memcpy(&bits, &v, 8);
        return Hex(bits);
    }

    // Zeros are written too, so a value's position in the list is its index.
    template <size_t N>
    std::string ValueList(const ScriptValue (&values)[N]) const {
        std::string out = "[";
        for (size_t i = 0; i < N; i++) out += (i ? ", " : "") + Value(values[i]);
        return out + "]";
    }

    // The cells of one memory that are not zero: the first kMemoryCells,
    // then those beyond that the program reserved (ReserveMemory,
    // GrowMemory), numbered on from there.
    template <size_t N>
    std::string NonZeroCells(const ScriptValue (&values)[N], const MemoryExtension& more) const {
        std::string out = "{";
        bool first = true;
        auto cell = [&](int64_t i, const ScriptValue& v) {
            // Tests the bits, not the value: a real -0.0 has its sign bit set and is written,
            // while a missing key stands for all bits zero.
            if (v.Bits() == 0) return;
            out += (first ? "\"" : ", \"") + std::to_string(i) + "\": " + Value(v);
            first = false;
        };
        for (size_t i = 0; i < N; i++) cell(static_cast<int64_t>(i), values[i]);
        // more.size counts from cell 0, not from the extension's start: with N = 256 and size 300,
        // cells 256 to 299 come from more.cells[0] to [43].
        if (more.cells)
            for (int32_t i = static_cast<int32_t>(N); i < more.size; i++)
                cell(i, more.cells[i - static_cast<int32_t>(N)]);
        return out + "}";
    }
};

}  // namespace

std::string DumpScriptState(const ScriptMachine& machine, DumpForm form) {
    const Writer w{form};
    const ScriptProgram& program = machine.program;
    const ScriptTables& tables = machine.tables;
    const ArgumentQueue& argumentQueue = tables.argumentQueue;
    const BulletWorld& world = machine.world;
    const int32_t instructionTop = program.instructionTop;
    const int32_t functionCount = program.functionCount;
    const FunctionEntry* functionIndex = program.functionIndex;
    std::string out = "{\"instructionTop\": " + std::to_string(instructionTop) +
                      ", \"functionCount\": " + std::to_string(functionCount) + ", \"functions\": [";
    for (int32_t i = 0; i < functionCount; i++)
        out += (i ? ", [" : "[") + std::to_string(functionIndex[i].hash) + ", " +
               std::to_string(functionIndex[i].slot) + "]";
    out += "], \"instructionCount\": " + std::to_string(machine.instructionCount);
    out += ", \"intRegisters\": " + w.ValueList(tables.intRegisters);
    out += ", \"realRegisters\": " + w.ValueList(tables.realRegisters);
    out += ", \"intMemory\": " + w.NonZeroCells(tables.intMemory, tables.intExtension);
    out += ", \"realMemory\": " + w.NonZeroCells(tables.realMemory, tables.realExtension);
    out += ", \"argumentQueue\": {\"head\": " + std::to_string(argumentQueue.head) +
           ", \"tail\": " + std::to_string(argumentQueue.tail) + ", \"items\": [";
    // Goes through the whole array whatever head and tail are, so items outside the queued range
    // appear as well.
    for (int i = 0; i < kArgumentQueueSize; i++)
        out += (i ? ", [" : "[") + std::to_string(argumentQueue.items[i].isReal) + ", " +
               w.Value(argumentQueue.items[i]) + "]";
    out += "]}, \"random\": " + std::to_string(machine.random.state);
    out += ", \"bulletPoolTop\": " + std::to_string(world.bulletPoolTop) + ", \"bullets\": [";
    // Slot 0 is never handed out. Retired slots up to the top are listed too, with active 0 and
    // the fields they last had.
    for (int32_t i = 1; i <= world.bulletPoolTop; i++) {
        const Bullet& b = world.bullet(i);
        out += (i > 1 ? ", [" : "[") + std::to_string(i) + ", " + std::to_string(b.active) + ", " +
               std::to_string(b.semiCollidable) + ", " + std::to_string(b.spriteIndex) + ", " +
               std::to_string(b.color) + ", " + w.Real(b.x) + ", " + w.Real(b.y) + ", " +
               w.Real(b.dirX) + ", " + w.Real(b.dirY) + ", " + w.Real(b.speed) + "]";
    }
    out += "]";
    // Lasers only when there are some, so a file without them dumps as it
    // always did: [slot, generation, kind, look, warn, semiCollidable,
    // touching, x, y, dirX, dirY, speed, length, width, then the points
    // the latest frame cut it into as [x, y] pairs].
    const LaserWorld& lasers = world.lasers();
    if (lasers.LiveCount() > 0) {
        out += ", \"lasers\": [";
        // Live slots can have gaps, so the comma depends on a flag rather than on the slot number.
        bool first = true;
        lasers.ForEachLive([&](int32_t slot, const Laser& l) {
            out += (first ? "[" : ", [") + std::to_string(slot) + ", " +
                   std::to_string(lasers.Generation(slot)) + ", " + std::to_string(l.kind) + ", " +
                   std::to_string(l.look) + ", " + std::to_string(l.warn) + ", " +
                   std::to_string(l.semiCollidable) + ", " + std::to_string(l.touching) + ", " +
                   w.Real(l.x) + ", " + w.Real(l.y) + ", " + w.Real(l.dirX) + ", " +
                   w.Real(l.dirY) + ", " + w.Real(l.speed) + ", " + w.Real(l.length) + ", " +
                   w.Real(l.width) + ", [";
            // l.first and l.count pick this laser's run out of the point array the lasers share; a
            // count of 0 leaves an empty list.
            for (int32_t k = 0; k < l.count; k++) {
                const Vector2 p = lasers.points()[static_cast<size_t>(l.first + k)];
                out += (k ? ", [" : "[") + w.Real(p.x) + ", " + w.Real(p.y) + "]";
            }
            out += "]]";
            first = false;
        });
        out += "]";
    }
    out += ", \"collisionCount\": " + std::to_string(world.collisionCount) +
           ", \"semiCollisionCount\": " + std::to_string(world.semiCollisionCount);
    // Only a run that gave a bullet a shape has the member, so every other
    // dump stays as it was.
    if (world.shapeCount() != 0) {
        out += ", \"shapes\": [";
        bool first = true;
        world.ForEachActive([&](int32_t slot, const Bullet&) {
            // A bullet whose shape equals the default has no entry (see SetShape) and is left out;
            // the slot number ties the others to their records in "bullets".
            if (!world.HasShape(slot)) return;
            const BulletShape shape = world.ShapeOf(slot);
            out += (first ? "[" : ", [") + std::to_string(slot) + ", " + w.Real(shape.hit) + ", " +
                   w.Real(shape.graze) + ", " + std::to_string(shape.turned) + "]";
            first = false;
        });
        out += "]";
    }
    return out + "}";
}
