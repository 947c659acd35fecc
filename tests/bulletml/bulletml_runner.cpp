// bulletml_runner.cpp: see bulletml_runner.h.
#include "tests/bulletml/bulletml_runner.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

CompiledBulletML::CompiledBulletML(const std::string& file, const BulletMLOptions& options,
                                   double playerX, double playerY) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // A file that cannot be opened leaves `in` failed. An empty file does not: the insertion then
    // fails on `text`, so the compiler gets an empty document and judges it.
    if (!in) {
        error_ = "cannot read " + file;
        return;
    }
    compiled_ = CompileBulletML(text.str(), file, options);
    Load(text.str(), playerX, playerY);
}

CompiledBulletML::CompiledBulletML(const BulletMLText& text, const BulletMLOptions& options,
                                   double playerX, double playerY) {
    compiled_ = CompileBulletML(text.xml, text.name, options);
    Load(text.xml, playerX, playerY);
}

// Both constructors end here, with `compiled_` already filled. `xml` must be the text that was
// compiled, since the messages are formatted against it.
void CompiledBulletML::Load(std::string_view xml, double playerX, double playerY) {
    if (!compiled_.ok) {
        for (const CompileMessage& m : compiled_.messages) error_ += FormatCompileMessage(m, xml);
        return;
    }
    world_.playerPos = {playerX, playerY};
    machine_.loadTrace = false;
    if (std::optional<ScriptFault> fault = machine_.LoadScript(compiled_.bytes)) {
        error_ = FormatScriptFault(*fault, &compiled_.map);
        return;
    }
    // The fixed seed gives each run of a document the same random sequence.
    machine_.random.Seed(1);
    world_.ResetBulletPool();
}

bool CompiledBulletML::Frame() {
    // An error is final: once `error_` is set, by loading or by an earlier frame, neither the
    // script nor the world advances again.
    if (!error_.empty()) return false;
    if (std::optional<ScriptFault> fault = machine_.RunScriptFunction("update")) {
        error_ = FormatScriptFault(*fault, &compiled_.map);
        return false;
    }
    world_.UpdateBullets();
    return true;
}

std::vector<std::string> BulletMLCorpus() {
    std::vector<std::string> files;
    namespace fs = std::filesystem;
    for (const char* dir : {"/usr/share/doc/libbulletml-dev/doc/sample",
                            "/usr/share/games/rrootage", "/usr/share/games/noiz2sa"}) {
        std::error_code ec;
        // A package that is not installed is skipped; the `error_code` overloads report failure
        // without throwing.
        if (!fs::is_directory(dir, ec)) continue;
        for (auto it = fs::recursive_directory_iterator(dir, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->is_regular_file() && IsBulletMLFile(it->path().string()))
                files.push_back(it->path().string());
    }
    // Directory iteration has no specified order. Sorting whole paths puts noiz2sa's files before
    // rrootage's, although its directory is searched last.
    std::sort(files.begin(), files.end());
    return files;
}
