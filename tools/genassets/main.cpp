// main.cpp: genassets, the build-time tool that draws the test bed's nine
// images into a run directory:
//   genassets <output dir> <font dir>
// writes SpriteSheet.png, fucker.png, fence.png and sky/Universe_{u,d,l,r,f,b}.png.
// The output depends on nothing but the program and the fonts: the same
// bytes on every run. The images are drawn and written on several threads;
// none depends on another. Exit status 0 on success, 1 when
// something cannot be drawn or written, 2 on a wrong command line.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tools/genassets/canvas.h"
#include "tools/genassets/fence.h"
#include "tools/genassets/logo.h"
#include "tools/genassets/sky.h"
#include "tools/genassets/sprite_sheet.h"

namespace {

bool Save(const std::filesystem::path& dir, const std::string& name, const genassets::Canvas& c) {
  std::string path = (dir / name).string();
  std::string why;
  if (genassets::WritePng(path, genassets::Encode(c), why)) return true;
  std::fprintf(stderr, "genassets: cannot write %s: %s\n", path.c_str(), why.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: genassets <output dir> <font dir>\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(out / "sky", ec);
  if (ec) {
    std::fprintf(stderr, "genassets: cannot create %s: %s\n", (out / "sky").string().c_str(),
                 ec.message().c_str());
    return 1;
  }
  const std::string fontDir = argv[2];
  std::atomic<bool> ok = true;
  std::vector<std::thread> threads;
  auto spawn = [&](std::function<bool()> job) {
    threads.emplace_back([job = std::move(job), &ok] {
      if (!job()) ok = false;
    });
  };
  spawn([&] { return Save(out, "SpriteSheet.png", genassets::DrawSpriteSheet()); });
  spawn([&] {
    std::optional<genassets::Canvas> logo = genassets::DrawLogo(fontDir);
    return logo && Save(out, "fucker.png", *logo);
  });
  spawn([&] { return Save(out, "fence.png", genassets::DrawFence()); });
  // Each sky face is drawn on all cores in turn; its file is written while
  // the next one is drawn.
  for (int f = 0; f < 6; ++f) {
    auto face = std::make_shared<genassets::Canvas>(genassets::DrawSkyFace(f));
    spawn([&, f, face] { return Save(out, genassets::kSkyFaces[f].file, *face); });
  }
  for (std::thread& t : threads) t.join();
  return ok ? 0 : 1;
}
