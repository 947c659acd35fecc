// threaded_code.h: the fast step loop. The instruction table never changes
// after loading, so it is decoded once into threaded code -- a handler per
// slot, specialised by opcode and by the kinds of its operands, with the
// operands resolved to table addresses and the immediates and jump targets
// decoded, and a subtraction fused with the conditional jump on its result --
// and run with direct threading (computed goto).
//
// Depends on the loader, the tables, the host functions and the interpreter's
// one-instruction step, to which every case the handlers do not cover goes
// (indirect memory, computed jumps, bad operands, every error), so that the
// results are exactly those of running the step on every slot.
#pragma once

#include <cstdint>

// Runs from `slot` to the end marker it meets (or the end of the table) and
// returns the number of instructions executed, the end marker not counted.
// realRegisters[100] reads 0.01667 at every instruction. A run that would
// exceed kInstructionLimit instructions is a fatal script error.
int32_t RunThreadedCode(int32_t slot);
