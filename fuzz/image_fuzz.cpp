// image_fuzz.cpp: any bytes through the PNG decoder of Texture_Load, with a
// side limit of 1024 so an accepted image costs at most 4 MiB: it decodes
// within the limit to exactly width x height texels, or fails with a reason
// and nothing kept.
//
// Depends on the engine's PNG decoder (hge_image).
// Covers: engine/hge_png.cpp
#include "engine/hge_png.h"
#include "fuzz/fuzz_target.h"

FUZZ_TARGET(image) {
    constexpr int kSide = 1024;
    PngPixels out;
    std::string why;
    if (!DecodePngMemory(data, size, kSide, out, why)) {
        if (why.empty()) return "a failed decode without a reason";
        if (!out.texels.empty() || out.width || out.height) return "a failed decode kept texels";
        return "";
    }
    if (out.width < 1 || out.height < 1 || out.width > kSide || out.height > kSide)
        return "decoded a " + std::to_string(out.width) + "x" + std::to_string(out.height) +
               " image past the limit";
    if (out.texels.size() != static_cast<size_t>(out.width) * out.height)
        return "the texel count is not width x height";
    return "";
}
