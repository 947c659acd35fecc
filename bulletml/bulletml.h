// bulletml.h: BulletML files as patterns -- a BulletML document (XML, read
// with expat) checked and translated into the pattern language's syntax
// tree, which the language's own compiler (compiler.h) then compiles, its
// source map and its messages pointing at the XML elements.
//
// The translation keeps the format's conventions (docs/bulletml.md): x_bml =
// 800 - x, directions in degrees with 0 up and clockwise, the emitter fixed
// with direction 180 and speed 0, each `top*` action a task from frame 0, each
// bullet's action a task bound to it that steps first in the frame after it
// was fired, changes applied at the start of each step.
//
// Depends on expat and lang/compiler.h. Writes no file (lsbc does).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lang/compiler.h"

struct BulletMLOptions {
    double rank = 0.5;                // $rank: the pattern's `rank` (CompileOptions::rank)
    std::optional<double> fixedRand;  // every $rand this constant; none: the machine's generator
    double emitterX = 400, emitterY = 100;  // where the emitter stands (field units)
    // A <repeat> whose times come out below 1 runs once by default, as
    // libbulletml (the runner every file was written against) runs it; with
    // this set it runs as the reference document says: not at all
    // (--repeat-as-written).
    bool repeatAsWritten = false;
};

// True for a name ending in ".xml", in any case.
bool IsBulletMLFile(const std::string& path);

// Checks `xml`, builds the pattern language's syntax tree of it (every node
// at its XML element's line and column: nothing of the file is text to
// parse again) and compiles that tree: the map and the messages name the
// XML file's lines and columns. `fileName` names it in messages. With
// `patternSource`, it receives the pattern printed from the tree (labels and
// the file's name in comments, escaped), which CompilePattern compiles to
// the same bytes. The compiler's warnings are dropped (they are about the
// translation, not the file).
CompileResult CompileBulletML(std::string_view xml, const std::string& fileName,
                              const BulletMLOptions& options = {},
                              std::string* patternSource = nullptr);
