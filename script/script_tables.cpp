// script_tables.cpp: the argument queue and the tables' marking and reset
// (see script_tables.h).
#include "script/script_tables.h"

#include <new>
#include <utility>

#include "script/script_error.h"

void ArgumentQueue::PushArgument(ScriptValue value) {
    // Popping frees no room, because tail only moves forward until a clear: 16 pushes take it from
    // -1 to 15, and the next is refused even if every value was popped.
    if (tail >= kArgumentQueueSize - 1)
        RaiseScriptError("argument queue is full: 16 values pushed since the last clear");
    items[++tail] = value;
}

ScriptValue ArgumentQueue::PopArgument() {
    if (ArgumentsEmpty()) RaiseScriptError("argument queue is empty: too few values pushed");
    // Taking the last value leaves head at tail + 1, the state ArgumentsEmpty tests for.
    return items[head++];
}

void ScriptTables::MarkTableKinds() {
    for (ScriptValue& v : intRegisters) v.isReal = 0;
    for (ScriptValue& v : realRegisters) v.isReal = 1;
    for (ScriptValue& v : intMemory) v.isReal = 0;
    for (ScriptValue& v : realMemory) v.isReal = 1;
    for (int32_t c = 0; c < intExtension.size - kMemoryCells; c++) intExtension.cells[c].isReal = 0;
    for (int32_t c = 0; c < realExtension.size - kMemoryCells; c++)
        realExtension.cells[c].isReal = 1;
}

namespace {

// Builds the larger array in grown and leaves e untouched. True with grown still null means the
// present size already suffices; false means the allocation failed.
bool Grow(MemoryExtension& e, int32_t size, bool real, std::unique_ptr<ScriptValue[]>& grown) {
    if (size <= e.size) return true;
    // size counts from cell 0, so 10500 cells allocate only 500 here.
    grown.reset(new (std::nothrow) ScriptValue[static_cast<size_t>(size - kMemoryCells)]);
    if (!grown) return false;
    for (int32_t c = 0; c < e.size - kMemoryCells; c++) grown[c] = e.cells[c];
    for (int32_t c = e.size - kMemoryCells; c < size - kMemoryCells; c++)
        grown[c] = real ? ScriptValue::Real(0) : ScriptValue::Int(0);
    return true;
}

}  // namespace

bool ScriptTables::GrowMemory(int32_t intCells, int32_t realCells) {
    std::unique_ptr<ScriptValue[]> ints, reals;
    // Both arrays are obtained before either is installed, so a failure on the second leaves both
    // memories as they were.
    if (!Grow(intExtension, intCells, false, ints) || !Grow(realExtension, realCells, true, reals))
        return false;
    // Installing frees the old array, so pointers MemoryCell gave into it go stale.
    if (ints) intExtension = MemoryExtension{std::move(ints), intCells};
    if (reals) realExtension = MemoryExtension{std::move(reals), realCells};
    return true;
}

// This clears every isReal too, so MarkTableKinds has to run again before the real tables hold
// reals.
void ScriptTables::Reset() { *this = ScriptTables{}; }
