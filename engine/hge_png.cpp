// hge_png.cpp: PNG decoding with the size check first (see hge_png.h).
#include "engine/hge_png.h"

#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Files above this are refused unread: the largest image, 16384 x 16384
// texels, stored without any compression, is 1 GiB and no texture of the
// test bed comes near a tenth of that.
constexpr uint64_t kMaxFileBytes = uint64_t(256) << 20;

// Libpng reserves a chunk's declared length before reading the chunk, so a
// 46-byte file whose chunk claims 1.9 GB costs 1.9 GB. Every chunk up to
// IEND must therefore lie within the data: "" when it does (or the data is no
// PNG at all, which libpng then says), else the reason.
std::string CheckChunks(const uint8_t* data, size_t size) {
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (size < 8 || memcmp(data, kSignature, 8) != 0) return "";
    size_t at = 8;
    while (at < size) {
        if (size - at < 12) return "the data ends inside a chunk header";
        const uint32_t length = static_cast<uint32_t>(data[at]) << 24 | data[at + 1] << 16 |
                                data[at + 2] << 8 | data[at + 3];
        std::string type;
        for (int i = 4; i < 8; i++) {
            const uint8_t c = data[at + i];
            type += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
        }
        if (length > size - at - 12)
            return "chunk " + type + " claims " + std::to_string(length) + " bytes, the data holds " +
                   std::to_string(size - at - 12);
        at += 12 + static_cast<size_t>(length);
        if (type == "IEND") break;
    }
    return "";
}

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
    out = PngPixels{};
    if (!fileName) {
        reason = "no file name";
        return false;
    }
    FILE* f = fopen(fileName, "rb");
    if (!f) {
        reason = strerror(errno);
        return false;
    }
    std::vector<uint8_t> bytes;
    struct stat info;
    bool ok = fstat(fileno(f), &info) == 0;
    if (!ok) {
        reason = strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        ok = false;
        reason = S_ISDIR(info.st_mode) ? strerror(EISDIR) : "not a regular file";
    } else if (static_cast<uint64_t>(info.st_size) > kMaxFileBytes) {
        ok = false;
        reason = "a file of " + std::to_string(info.st_size) + " bytes is beyond the largest image file, " +
                 std::to_string(kMaxFileBytes) + " bytes";
    } else {
        bytes.resize(static_cast<size_t>(info.st_size));
        ok = fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
        if (!ok) reason = ferror(f) ? strerror(errno) : "the file is shorter than it was";
    }
    fclose(f);
    return ok && DecodePngMemory(bytes.data(), bytes.size(), maxSide, out, reason);
}

bool DecodePngMemory(const void* data, size_t size, int maxSide, PngPixels& out,
                     std::string& reason) {
    out = PngPixels{};
    if (!data || size == 0) {
        reason = "no data";
        return false;
    }
    const std::string chunks = CheckChunks(static_cast<const uint8_t*>(data), size);
    if (!chunks.empty()) {
        reason = chunks;
        return false;
    }
    return Decode(
        [&](png_image* image) { return png_image_begin_read_from_memory(image, data, size); },
        maxSide, out, reason);
}
