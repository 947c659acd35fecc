// pattern_file.h: a pattern as a program opens it -- a compiled script
// (".lsb", with its source map "FILE.lsb.map" when there is one) or a pattern
// source (".pat", compiled in the process) or a BulletML file (".xml",
// translated and compiled in the process, bulletml/bulletml.h) -- into the bytes the script
// machine loads, the map that names a slot's source, or the messages that
// say why it cannot be run.
//
// Depends on the script loader's file reading (script/interpreter.h) and, for
// ".pat" and ".xml", on the pattern compiler (lang/compiler.h,
// bulletml/bulletml.h). Used
// by the test bed and by lsbrun.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bulletml/bulletml.h"

class SourceMap;

struct PatternFile {
    // The compiled script; empty when the file cannot be read (a ".lsb" that
    // cannot be opened is an empty script, as the test bed's start-up has it).
    std::vector<uint8_t> bytes;
    // Slot -> source location; null when there is none.
    std::shared_ptr<const SourceMap> map;
    // False when the pattern cannot be run: `messages` then says why, one
    // diagnostic after another ("file:line:col: error: message", the source
    // line and a caret under the column).
    bool ok = true;
    std::vector<std::string> messages;
    // What the host should say even when the pattern runs, one diagnostic
    // each: a ".lsb" that cannot be read ("script: cannot open ...; no script
    // is loaded"), a source map beside it that is ignored ("script: ignoring
    // the source map ..."), the compiler's warnings of a ".pat" or ".xml"
    // that compiled ("file:line:col: warning: ...", with the source line and
    // the caret as `messages` have them). Said by the caller, which decides
    // where.
    std::vector<std::string> warnings;
    // Why the file itself could not be read (empty when it could): a host
    // that refuses to run an unreadable ".lsb" as an empty script (lsbrun)
    // tells it from an empty file by this.
    std::string readError;
};

// True for a name ending in ".pat", in any case (".PAT" too).
bool IsPatternSource(const std::string& path);

// Reads (".lsb") or compiles (".pat") the file, reading it once. A ".lsb"
// that cannot be read gives an empty, runnable script, with a warning and
// readError; a ".lsb.map" beside it that cannot be read, is malformed or
// belongs to another program gives a warning ("script: ignoring the source
// map ...": the script runs without one). A ".pat" or ".xml" that cannot be
// read or compiled gives ok false; `bulletml` are the options an ".xml" is
// translated with, and its rank is also the `rank` a ".pat" is compiled with
// (CompileOptions::rank), so that both see the same value. Nothing is
// printed: the caller says the warnings and messages.
PatternFile LoadPatternFile(const std::string& path, const BulletMLOptions& bulletml = {});

// The value of --rank (0..1: a pattern's `rank`, a BulletML file's $rank),
// --fixed-rand (a number), --emitter (X,Y) or --repeat-as-written (no
// value: `value` is not read) into `options`; `name` is the option without its dashes. The numbers
// are read as io/number_text.h reads them. False, with `error` saying why, for a value it cannot
// take.
bool ParseBulletMLOption(const std::string& name, const char* value, BulletMLOptions& options,
                         std::string& error);
