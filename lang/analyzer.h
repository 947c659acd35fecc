// analyzer.h: names and types of a parsed pattern -- resolves every name,
// infers the types (parameters from their calls, results from the returns),
// folds the constants, checks every rule the language has, builds the call
// graph and gives the warnings.
//
// Depends on ast.h, semantics.h, compiler.h (CompileMessage) and
// script/script_tables.h (the memory limits). After a run without errors the
// tree is annotated for the code generator and the reference evaluator: each
// Expr has its type and symbol, each Routine its locals, each Stmt its
// symbol.
#pragma once

#include <string>
#include <vector>

#include "lang/ast.h"
#include "lang/compiler.h"
#include "script/script_tables.h"

namespace lang {

// The sprite names (0 .. 9) and what each bullet graphic looks like.
struct SpriteName {
    const char* name;
    const char* looks;
};
extern const SpriteName kSpriteNames[10];

// With the extensions a program may ask for more memory (ReserveMemory):
// up to the machine's most cells of each kind, and this many live tasks.
constexpr int kExtendedMemoryCells = kMaxMemoryCells;
constexpr int kMaxTasksExtended = 1000000;

// `rank` is the value of the constant `rank` (CompileOptions::rank).
void AnalyzeProgram(Program& program, const std::string& fileName,
                    std::vector<CompileMessage>& messages, double rank = 0.5);

// The built-in functions the code generator and the evaluator know.
enum class Builtin {
    None,
    Sin,
    Cos,
    Tan,
    Atan2,
    Sqrt,
    Abs,
    Floor,
    Min,
    Max,
    Clamp,
    Lerp,
    Int,
    Real,
    Rand,
    Randi,
    Fire,
    Sprite,
    MoveTo,
    // The extensions (docs/language.md, "Bullets that act").
    PlayerX,
    PlayerY,
    Aim,
    Alive,
    Vanish,
    ChangeSpeed,
    TurnTo,
    Accelerate,
    Home,
    Print,
    // Clearing, counting and stopping (extensions too). Not reserved: a
    // program's own function, task or global may take one of these names,
    // and a call of its function runs that.
    Clear,
    Count,
    Stop,
    Running,
    // A turn by a given angle over frames, either way and any size (an
    // extension, not reserved: it came after the others).
    TurnBy,
    // Lasers (extensions; not reserved either).
    Laser,
    LooseLaser,
    CurvyLaser,
};
Builtin FindBuiltin(const std::string& name);
// Whether the built-in needs the machine's extension host functions.
bool IsExtension(Builtin b);

// The fields of a bullet read and written through a handle (`b.speed`).
// length and width are a laser's (a bullet's read of them is a fatal error).
enum class BulletField {
    None,
    X,
    Y,
    Speed,
    Angle,
    Accel,
    Spin,
    Look,
    Vx,
    Vy,
    Ax,
    Ay,
    MaxSpeed,
    Hit,
    Graze,
    Color,
    Turned,
    Length,
    Width,
};
// Whether a field holds an integer (look, color, turned); the others are reals.
bool IsIntField(BulletField f);
// The property (lang/semantics.h, prop) GetBulletf and SetBulletf take for
// the field: assigned, a motion field is its part for ever from now.
int FieldProperty(BulletField f);
BulletField FindField(const std::string& name);
// Every built-in's and every field's name, in their tables' order: the
// language's words for those who list them (the fuzzers' dictionaries).
std::vector<std::string> BuiltinNames();
std::vector<std::string> FieldNames();

// A constant expression's value (the analyser marked it isConst).
struct ConstValue {
    Type type = Type::Int;
    int32_t i = 0;
    double r = 0;
};
ConstValue FoldedValue(const Expr& e);

}  // namespace lang
