// bulletml.h: BulletML files as patterns -- a BulletML document (XML, read
// with expat) checked and translated into the pattern language's source,
// which the language's own compiler (compiler.h) then compiles, its source
// map and its messages pointing back at the XML elements.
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
#include <vector>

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

struct BulletMLTranslation {
    bool ok = false;
    std::string source;                    // the pattern (empty on error)
    std::vector<CompileMessage> messages;  // errors, located in the XML file
    // For each line of `source` (index 0 = line 1): the XML element it came
    // from (line 0 when it came from none).
    std::vector<SourceLocation> origins;
};

// True for a name ending in ".xml", in any case.
bool IsBulletMLFile(const std::string& path);

// Checks `xml` and translates it. `fileName` names it in messages.
BulletMLTranslation TranslateBulletML(std::string_view xml, const std::string& fileName,
                                      const BulletMLOptions& options = {});

// TranslateBulletML, then CompilePattern on the source: the bytes are those
// of the source (which `patternSource` receives when not null), the map and
// the messages name the XML file's lines and columns. Warnings of the
// generated source are dropped (they are about the translation, not the file).
CompileResult CompileBulletML(std::string_view xml, const std::string& fileName,
                              const BulletMLOptions& options = {},
                              std::string* patternSource = nullptr);
