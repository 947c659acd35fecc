// bulletml_runner.h: a BulletML file compiled by lsbc's translation
// (bulletml/bulletml.h) and run by the script machine on a bullet world, frame
// by frame as lsbrun runs a pattern (update, then UpdateBullets); and the
// corpus of BulletML files Debian packages.
//
// Depends on bulletml/bulletml.h, script/ and world/. Used by the comparison
// test and the benchmark.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bulletml/bulletml.h"
#include "script/interpreter.h"
#include "world/bullet_world.h"

// A document given as text, named `name` in messages.
struct BulletMLText {
    std::string_view xml;
    std::string name;
};

class CompiledBulletML {
public:
    // Compiles and loads the file; error() says why when it could not.
    CompiledBulletML(const std::string& file, const BulletMLOptions& options, double playerX = 400,
                     double playerY = 400);
    CompiledBulletML(const BulletMLText& text, const BulletMLOptions& options, double playerX = 400,
                     double playerY = 400);
    const std::string& error() const { return error_; }
    // One frame; false (error() set) after a fatal script error.
    bool Frame();
    const BulletWorld& world() const { return world_; }

private:
    void Load(std::string_view xml, double playerX, double playerY);

    BulletWorld world_;
    ScriptMachine machine_{world_};
    CompileResult compiled_;
    std::string error_;
};

// The BulletML files of libbulletml-dev's samples, rrootage-data and
// noiz2sa-data, sorted; empty when none is installed.
std::vector<std::string> BulletMLCorpus();
