// script_tables.cpp: the argument queue and the tables' marking and reset
// (see script_tables.h).
#include "script/script_tables.h"

#include "script/script_error.h"

void ArgumentQueue::PushArgument(ScriptValue value) {
    if (tail >= kArgumentQueueSize - 1)
        RaiseScriptError("argument queue is full: 16 values pushed since the last clear");
    items[++tail] = value;
}

ScriptValue ArgumentQueue::PopArgument() {
    if (ArgumentsEmpty()) RaiseScriptError("argument queue is empty: too few values pushed");
    return items[head++];
}

void ScriptTables::MarkTableKinds() {
    for (ScriptValue& v : intRegisters) v.isReal = 0;
    for (ScriptValue& v : realRegisters) v.isReal = 1;
    for (ScriptValue& v : intMemory) v.isReal = 0;
    for (ScriptValue& v : realMemory) v.isReal = 1;
}

void ScriptTables::Reset() { *this = ScriptTables{}; }
