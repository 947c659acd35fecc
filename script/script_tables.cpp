// script_tables.cpp: the registers, memory and argument queue (see
// script_tables.h).
#include "script/script_tables.h"

#include "script/loader.h"
#include "script/script_error.h"

ScriptValue intRegisters[kIntRegisterCount];
ScriptValue realRegisters[kRealRegisterCount];
ScriptValue intMemory[kMemoryCells];
ScriptValue realMemory[kMemoryCells];
ArgumentQueue argumentQueue;

void PushArgument(ScriptValue value) {
    if (argumentQueue.tail >= kArgumentQueueSize - 1)
        ScriptFatal("argument queue is full: 16 values pushed since the last clear");
    argumentQueue.items[++argumentQueue.tail] = value;
}

ScriptValue PopArgument() {
    if (ArgumentsEmpty()) ScriptFatal("argument queue is empty: too few values pushed");
    return argumentQueue.items[argumentQueue.head++];
}

void ClearArguments() {
    argumentQueue.head = 0;
    argumentQueue.tail = -1;
}

void MarkTableKinds() {
    for (ScriptValue& v : intRegisters) v.isReal = 0;
    for (ScriptValue& v : realRegisters) v.isReal = 1;
    for (ScriptValue& v : intMemory) v.isReal = 0;
    for (ScriptValue& v : realMemory) v.isReal = 1;
    scriptProgramGeneration++;  // the decoded program specialises on the kinds
}

void ResetTables() {
    for (ScriptValue& v : intRegisters) v = ScriptValue{};
    for (ScriptValue& v : realRegisters) v = ScriptValue{};
    for (ScriptValue& v : intMemory) v = ScriptValue{};
    for (ScriptValue& v : realMemory) v = ScriptValue{};
    argumentQueue = ArgumentQueue{};
    scriptProgramGeneration++;
}
