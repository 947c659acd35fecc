// codegen_context.cpp: the frame table, the cold code and the error report
// that the parts of the code generator share (see codegen_context.h).
#include "lang/codegen_context.h"

#include "lang/parser.h"

namespace lang::gen {

void FrameTable::Add(Routine* r) {
    FrameInfo f;
    f.routine = r;
    f.locals[0] = r->intLocals;
    f.locals[1] = r->realLocals;
    f.isTask = r->kind == Routine::Kind::Task;
    if (r->kind == Routine::Kind::Function) {
        // The return slot is an integer (a label); the result is beside it
        // when it is an integer, alone among the reals when it is a real.
        f.own[0] = 1 + (r->returns == Type::Int ? 1 : 0);
        f.own[1] = r->returns == Type::Real ? 1 : 0;
    }
    index_[r] = static_cast<int>(frames_.size());
    frames_.push_back(f);
}

Operand FrameTable::Home(const Symbol* s) const {
    if (s->kind == Symbol::Kind::Global) {
        // The analyser gives the built-in frame counter slot -1.
        if (s->slot < 0) return IReg(reg::kFrame);
        return Operand::Frame(-1, 0, s->slot, s->type == Type::Real);
    }
    return Operand::Frame(Of(s->owner), 0, s->slot, s->type == Type::Real);
}

int ColdCode::Trap(Pos pos, std::string what) {
    const int label = em_.NewLabel();
    Add(label, pos, [this, what = std::move(what)] {
        E(OpMove, IReg(reg::kAddress), Imm(-1));
        E(OpMove, IReg(reg::kAddress), Operand::IInd(reg::kAddress));
        em_.ExplainLast(CheckMeaning{0, 0, what});
    });
    return label;
}

int ColdCode::IndexTrap(Pos pos, const Operand& index, const std::string& array, int size) {
    const int label = em_.NewLabel();
    const std::string what =
        "index {} is outside `" + array + "[0.." + std::to_string(size - 1) + "]`";
    Add(label, pos, [this, index, what, size] {
        const int negative = em_.NewLabel();
        E(OpMove, IReg(reg::kCheck), index);
        E(OpLessZero, IReg(reg::kCheck));
        E(OpJumpNotZero, IReg(reg::kCheck), Operand::Lbl(negative));
        E(OpMove, IReg(reg::kAddress), Imm(size - 1));
        E(OpSub, IReg(reg::kAddress), index);
        E(OpMove, IReg(reg::kAddress), Operand::IInd(reg::kAddress));
        em_.ExplainLast(CheckMeaning{size - 1, -1, what});
        em_.Bind(negative);
        E(OpMove, IReg(reg::kAddress), index);
        E(OpMove, IReg(reg::kAddress), Operand::IInd(reg::kAddress));
        em_.ExplainLast(CheckMeaning{0, 1, what});
    });
    return label;
}

void ColdCode::EmitAll() {
    // By index and by copy: a block's code may add blocks (a fresh task
    // record's path adds its trap), which can move the vector.
    for (size_t i = 0; i < blocks_.size(); i++) {
        Block c = blocks_[i];
        em_.SetPos(c.pos);
        em_.Bind(c.label);
        c.emit();
    }
}

void GenContext::Error(Pos p, std::string text, std::string hint) {
    messages.push_back(MakeMessage(file, p, true, std::move(text), std::move(hint)));
    failed = true;
}

}  // namespace lang::gen
