// ast.h: the syntax tree of the pattern language, as the parser builds it
// and the analyser annotates it (types, resolved names, routines).
//
// Depends on nothing but the C++ library. Shared by the parser, the
// analyser, the code generator and the reference evaluator of the tests.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace lang {

struct Pos {
    int line = 0;
    int column = 0;
};

enum class Type : uint8_t { Void, Int, Real };

inline const char* TypeName(Type t) {
    return t == Type::Int ? "an integer" : t == Type::Real ? "a real" : "nothing";
}

struct Routine;

// A name the program gives: a variable, an array or a constant.
struct Symbol {
    enum class Kind { Global, Local, Array, Const } kind = Kind::Local;
    std::string name;
    Pos pos;
    Type type = Type::Int;
    bool readOnly = false;     // a loop variable
    bool used = false;         // read somewhere
    Routine* owner = nullptr;  // the routine of a local; null for globals
    int slot =
        -1;  // locals and globals: index among the owner's (or the globals') values of its kind
    int size = 0;          // an array's element count
    int base = 0;          // an array's first memory cell
    int64_t intValue = 0;  // a constant's value
    double realValue = 0;
    // An array's initial value (every element), when it is not zero.
    bool hasInit = false;
};

enum class ExprKind : uint8_t { IntLit, RealLit, Name, Index, Unary, Binary, Call, Field };

// Operators, also the assignment operators' arithmetic.
enum class Op : uint8_t {
    None,
    Add,
    Sub,
    Mul,
    Div,
    Mod,
    Lt,
    Le,
    Gt,
    Ge,
    Eq,
    Ne,
    And,
    Or,
    Not,
    Neg
};

struct Expr {
    // (The members ordered, the small ones narrow, so that a node takes 104
    // bytes, 16 less: a program has a node for every two or three tokens.)
    Pos pos;
    int64_t intValue = 0;                     // IntLit
    double realValue = 0;                     // RealLit
    std::string name;                         // Name, Index (the array), Call (the callee),
                                              // Field (the field: b.speed is Field "speed" of [b])
    std::vector<std::unique_ptr<Expr>> args;  // operands, index, call arguments
    Symbol* symbol = nullptr;                 // Name, Index: what the name resolved to
    Routine* callee = nullptr;                // Call of a user function
    ExprKind kind = ExprKind::IntLit;
    Type type = Type::Int;  // set by the analyser
    Op op = Op::None;       // Unary, Binary
    bool isConst = false;   // a compile-time constant (folded)
    bool failed = false;  // already reported (a literal out of range, an unknown name, or built
                          // from one): the checks that would only repeat the error skip it
    int16_t height = 1;   // nodes on the longest path down from here (the parser bounds it)
};
using ExprPtr = std::unique_ptr<Expr>;
static_assert(sizeof(Expr) <= 104, "a node of 104 bytes is an allocation of 112");

enum class StmtKind : uint8_t {
    Let,
    Assign,
    If,
    While,
    For,
    Repeat,
    Break,
    Continue,
    Return,
    Wait,
    Spawn,
    Await,
    ExprStmt,
    Block
};

struct Stmt {
    // (Ordered as Expr is: the pointers and containers first.)
    std::string name;            // Let: the variable; Spawn, Await: the task
    std::vector<ExprPtr> exprs;  // Let: [init]; Assign: [value]; If: conditions;
                                 // While: [cond]; For: [from, to, step?]; Repeat: [count];
                                 // Return: [value?]; Wait: [frames?]; Spawn, Await: args;
                                 // ExprStmt: [e]
    std::vector<std::vector<std::unique_ptr<Stmt>>> blocks;  // If: one per condition (+ else);
                                                             // loops, Block: blocks[0]
    ExprPtr target;                                          // Assign: a Name or an Index
    Symbol* symbol = nullptr;                                // Let, For: the variable
    Routine* task = nullptr;                                 // Spawn, Await
    ExprPtr on;  // Spawn / Await ... on b: the bullet the task is bound to
    // Let, Assign: `let t = spawn NAME(...)` / `t = spawn ...`, the spawn whose
    // task handle is the value (exprs[0] is then an integer literal 0 that
    // stands for it in the checks).
    std::unique_ptr<Stmt> spawn;
    // A comment the printer (printer.h) writes above it (or, for a short
    // one, after it); a tree built by a front end may carry them, the parser
    // leaves them empty.
    std::string note;
    Pos pos;
    StmtKind kind = StmtKind::Block;
    Type declared = Type::Void;  // Let with ": int" / ": real"
    Op op = Op::None;            // Assign: None for "=", else the arithmetic of "op="
    bool hasElse = false;
    bool bullets = false;  // For: `for b in bullets { ... }` (no exprs)
};
using StmtPtr = std::unique_ptr<Stmt>;
using Block = std::vector<StmtPtr>;

struct Param {
    std::string name;
    Pos pos;
    Type declared = Type::Void;  // Void: inferred from the calls
    Symbol* symbol = nullptr;
};

// A function, a task, or one of the blocks init and update.
struct Routine {
    enum class Kind { Function, Task, Init, Update } kind = Kind::Function;
    std::string name;
    Pos pos;
    std::vector<Param> params;
    Block body;
    Type returns = Type::Void;                    // functions: set by the analyser
    std::vector<std::unique_ptr<Symbol>> locals;  // params first, then the lets in order
    int intLocals = 0, realLocals = 0;            // counts by kind (slots 0 ..)
    std::vector<Routine*> calls;                  // the functions it calls
    bool spawned = false;
    bool waits = false;
    bool bound = false;    // a task some `spawn ... on b` (or `await ... on b`) binds to a bullet
    bool awaited = false;  // a task some `await` runs in its caller's place
    std::string note;    // as Stmt::note
};

// A use of one of the machine's extensions (docs/language.md, "Bullets that
// act"): what it is, as messages name it, and where it first appears.
struct ExtensionUse {
    Pos pos;
    std::string what;
};

struct Global {
    Pos pos;
    std::string note;  // as Stmt::note
    StmtPtr decl;  // a Let at the top level (scalar or array) or a const (kind Let, name, exprs[0])
    bool isConst = false;
};

struct Program {
    std::vector<std::unique_ptr<Routine>> routines;
    std::vector<Global> globals;  // in source order
    std::vector<std::unique_ptr<Symbol>> globalSymbols;
    int intGlobals = 0, realGlobals = 0;
    Routine* init = nullptr;
    Routine* update = nullptr;
    Routine* mainTask = nullptr;
    int maxTasks = 0;          // from "const MAX_TASKS", 0: the default
    bool usesHandles = false;  // sprite() or moveto() appear (and no extension: see below)
    // The extensions used, each at its first use, in source order. A program
    // that uses any is compiled for the extension host functions throughout:
    // its handles are the world's (FireBullet), and it asks for the memory
    // it needs (ReserveMemory).
    std::vector<ExtensionUse> extensions;
    bool extended() const { return !extensions.empty(); }
    // A task's handle is taken (`let t = spawn ...`), or stop() or running()
    // appear: task records keep generations (task_scheduler.h).
    bool taskHandles = false;
    // Some task awaits another: task records keep their caller
    // (task_scheduler.h).
    bool awaits = false;
    // Names whose declaration had a syntax error: their uses are not
    // reported again as unknown.
    std::set<std::string> unparsed;
};

}  // namespace lang
