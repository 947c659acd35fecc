// hge_png.cpp: PNG decoding with the size check first (see hge_png.h).
#include "engine/hge_png.h"

#include <png.h>

#include <cstring>

namespace {

// One read: the header is begun by `begin`, checked, then the texels are
// allocated and decoded.
template <class Begin>
bool Decode(Begin begin, int maxSide, PngPixels& out, std::string& reason) {
    out = PngPixels{};
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    bool ok = begin(&image) != 0;
    if (!ok) {
        reason = image.message;
    } else if (image.width == 0 || image.height == 0 ||
               image.width > static_cast<uint32_t>(maxSide) ||
               image.height > static_cast<uint32_t>(maxSide)) {
        ok = false;
        reason = std::to_string(image.width) + "x" + std::to_string(image.height) +
                 " is beyond the largest image, " + std::to_string(maxSide) + " texels a side";
    } else {
        image.format = PNG_FORMAT_RGBA;
        out.width = static_cast<int>(image.width);
        out.height = static_cast<int>(image.height);
        out.texels.resize(static_cast<size_t>(image.width) * image.height);
        // A negative row stride stores the bottom row first.
        ok = png_image_finish_read(&image, nullptr, out.texels.data(),
                                   -static_cast<png_int_32>(image.width * 4), nullptr) != 0;
        if (!ok) {
            reason = image.message;
            out = PngPixels{};
        }
    }
    png_image_free(&image);
    return ok;
}

}  // namespace

bool DecodePngFile(const char* fileName, int maxSide, PngPixels& out, std::string& reason) {
    if (!fileName) {
        out = PngPixels{};
        reason = "no file name";
        return false;
    }
    return Decode([&](png_image* image) { return png_image_begin_read_from_file(image, fileName); },
                  maxSide, out, reason);
}

bool DecodePngMemory(const void* data, size_t size, int maxSide, PngPixels& out,
                     std::string& reason) {
    if (!data || size == 0) {
        out = PngPixels{};
        reason = "no data";
        return false;
    }
    return Decode(
        [&](png_image* image) { return png_image_begin_read_from_memory(image, data, size); },
        maxSide, out, reason);
}
