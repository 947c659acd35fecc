// hge_png.h: PNG decoding for Texture_Load, without any GL or window, so the
// size check and the decoder can be tested and fuzzed on their own.
//
// An image is checked against a side limit from its header before anything
// is allocated for its texels: 74 bytes claiming 60000 x 60000 are refused
// at once instead of costing 14 GB. The texture loader passes the smaller of
// kMaxImageSide and the GL implementation's GL_MAX_TEXTURE_SIZE.
//
// Depends on libpng (its simplified reading API).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The documented cap on an image's width and height, whatever GL allows.
constexpr int kMaxImageSide = 16384;

struct PngPixels {
    int width = 0, height = 0;
    // width x height texels, bytes R, G, B, A, the bottom row first (GL's
    // order, the order Texture_Lock hands out).
    std::vector<uint32_t> texels;
};

// Decodes the PNG file `fileName`, or `size` bytes of PNG data, into `out`.
// Refuses, before allocating anything for the texels, an image with a side
// of 0 or above `maxSide`, and before libpng reads it, data with a chunk
// longer than the data (libpng would reserve the claimed length first) or a
// file above 256 MiB. False, with `reason` ("60000x60000 is beyond the
// largest image, 16384 texels a side", or libpng's word for damaged data),
// on any failure; `out` is then empty.
bool DecodePngFile(const char* fileName, int maxSide, PngPixels& out, std::string& reason);
bool DecodePngMemory(const void* data, size_t size, int maxSide, PngPixels& out,
                     std::string& reason);
