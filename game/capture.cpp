// capture.cpp: animated GIF and PNG frames (see capture.h).
#include "game/capture.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "io/safe_output.h"

namespace {

// giflib's output: the file's bytes gather in memory and are written whole
// when the animation is closed.
int GatherBytes(GifFileType* gif, const GifByteType* bytes, int length) {
    // UserData is the address Open hands to EGifOpen, that of bytes_, so giflib's output lands in
    // the object itself.
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + length);
    // giflib compares this count with what it asked to write and takes any other number as a
    // failed write.
    return length;
}

// The PNG counterpart of GatherBytes: context is the vector AddFrame passes to stb_image_write.
void GatherPng(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

// In any case: "UP.GIF" is a GIF too.
bool EndsWith(const std::string& s, const char* suffix) {
    // The length test comes first, because s.size() - n would wrap round for a name shorter than
    // the suffix.
    const size_t n = strlen(suffix);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

std::string GifError(int code) {
    // GifErrorString returns null for a code it does not know, hence the fallback to the number.
    const char* text = GifErrorString(code);
    return text ? text : "giflib error " + std::to_string(code);
}

// Viewers treat delays under 2/100 s as slow defaults; 2 is the shortest kept.
constexpr int kMinDelayCentis = 2;

}  // namespace

FrameCapture::~FrameCapture() {
    // A destructor cannot report failure, so a caller who needs the reason calls Close first, and
    // one who wants no file calls Discard.
    std::string ignored;
    Close(ignored);
}

bool FrameCapture::Open(const std::string& out, int width, int height, std::string& error) {
    width_ = width;
    height_ = height;
    frames_ = 0;
    shownSeconds_ = 0;
    delayedCentis_ = 0;
    if (!EndsWith(out, ".gif")) {
        struct stat info;
        if (stat(out.c_str(), &info) == 0 ? !S_ISDIR(info.st_mode)
                                          : mkdir(out.c_str(), 0777) != 0) {
            error = "cannot make the folder " + out + ": " +
                    (errno ? strerror(errno) : "a file of that name is there");
            return false;
        }
        // gif_ stays null in this mode, which is how AddFrame knows to write PNGs.
        folder_ = out;
        return true;
    }
    // Written whole at the end, as any other output file is.
    path_ = out;
    bytes_.clear();
    int code = 0;
    gif_ = EGifOpen(&bytes_, GatherBytes, &code);
    if (!gif_) {
        error = "cannot write " + out + ": " + GifError(code);
        return false;
    }
    // Extensions belong to GIF89a, and the version goes out with the header, so it is set before
    // the screen descriptor.
    EGifSetGifVersion(gif_, true);
    // No global colour map is given, since each frame brings its own.
    if (EGifPutScreenDesc(gif_, width, height, 8, 0, nullptr) == GIF_ERROR) {
        error = "cannot write " + out + ": " + GifError(gif_->Error);
        return false;
    }
    // Loop for ever (the application extension every viewer knows).
    const GifByteType loop[3] = {1, 0, 0};
    // The 3-byte block is the sub-block id 1 followed by a 16-bit repeat count, low byte first; 0
    // means without end.
    if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") == GIF_ERROR ||
        EGifPutExtensionBlock(gif_, 3, loop) == GIF_ERROR ||
        EGifPutExtensionTrailer(gif_) == GIF_ERROR) {
        error = "cannot write " + out + ": " + GifError(gif_->Error);
        return false;
    }
    return true;
}

bool FrameCapture::AddFrame(const uint32_t* pixels, double seconds, std::string& error) {
    const size_t count = static_cast<size_t>(width_) * height_;
    if (!gif_) {
        std::vector<uint8_t> rgb(count * 3);
        // Alpha is dropped: 0xFF3366CC becomes the bytes 33, 66, CC.
        for (size_t i = 0; i < count; i++) {
            rgb[i * 3] = static_cast<uint8_t>(pixels[i] >> 16);
            rgb[i * 3 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
            rgb[i * 3 + 2] = static_cast<uint8_t>(pixels[i]);
        }
        char name[32];
        snprintf(name, sizeof name, "/frame%04d.png", frames_);
        const std::string path = folder_ + name;
        std::vector<uint8_t> png;
        std::string why;
        // The image is encoded in memory before the file is touched; `why` stays empty when the
        // encoding is what failed.
        if (!stbi_write_png_to_func(GatherPng, &png, width_, height_, 3, rgb.data(), width_ * 3) ||
            !WriteFileWhole(path, png, why)) {
            error = "cannot write " + path + (why.empty() ? "" : ": " + why);
            return false;
        }
        frames_++;
        return true;
    }
    // GifQuantizeBuffer wants one plane per channel, not interleaved pixels.
    std::vector<GifByteType> red(count), green(count), blue(count), indices(count);
    for (size_t i = 0; i < count; i++) {
        red[i] = static_cast<GifByteType>(pixels[i] >> 16);
        green[i] = static_cast<GifByteType>(pixels[i] >> 8);
        blue[i] = static_cast<GifByteType>(pixels[i]);
    }
    int colours = 256;
    GifColorType map[256] = {};
    if (GifQuantizeBuffer(width_, height_, &colours, red.data(), green.data(), blue.data(),
                          indices.data(), map) == GIF_ERROR) {
        error = "cannot quantise frame " + std::to_string(frames_);
        return false;
    }
    // GifMakeMapObject accepts only powers of two, so all 256 entries go in even if the quantiser
    // used fewer; the rest are the zeros of the initialiser.
    ColorMapObject* colourMap = GifMakeMapObject(256, map);
    // Each frame's delay rounds the time shown so far, so the delays add up
    // to the run's own time however the single frames round.
    shownSeconds_ += seconds;
    // With frames of 1/30 s the rounded totals are 3, 7, 10, giving delays of 3, 4, 3.
    const int until = static_cast<int>(std::lround(shownSeconds_ * 100));
    const int delay = std::max(kMinDelayCentis, until - delayedCentis_);
    // Adds the delay after the minimum was applied. At 1/60 s a frame the totals are 2, 3, 5 but
    // the delays 2, 2, 2, so the file runs ahead; longer frames later are shortened until it is
    // level.
    delayedCentis_ += delay;
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.DelayTime = delay;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    // The control extension applies to the image that follows it, so it precedes the descriptor.
    bool ok = colourMap &&
              EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, 4, extension) != GIF_ERROR &&
              EGifPutImageDesc(gif_, 0, 0, width_, height_, false, colourMap) != GIF_ERROR;
    for (int y = 0; ok && y < height_; y++)
        ok = EGifPutLine(gif_, &indices[static_cast<size_t>(y) * width_], width_) != GIF_ERROR;
    // EGifPutImageDesc keeps its own copy of the map, so this one is freed on success and failure
    // alike.
    GifFreeMapObject(colourMap);
    if (!ok) {
        error = "cannot write frame " + std::to_string(frames_) + ": " + GifError(gif_->Error);
        return false;
    }
    frames_++;
    return true;
}

void FrameCapture::Discard() {
    if (gif_) {
        int code = 0;
        // Closing is needed to free giflib's state, but it also appends the trailer through
        // GatherBytes, so bytes_ is cleared afterwards.
        EGifCloseFile(gif_, &code);
        gif_ = nullptr;
    }
    bytes_.clear();
}

bool FrameCapture::Close(std::string& error) {
    // Nothing to finish for PNG frames, or after an earlier Close or Discard, so repeated calls
    // are harmless.
    if (!gif_) return true;
    int code = 0;
    // Must come before the write below, as it puts the GIF's last byte into bytes_.
    const bool ok = EGifCloseFile(gif_, &code) != GIF_ERROR;
    gif_ = nullptr;
    if (!ok) {
        error = "cannot finish the GIF: " + GifError(code);
        return false;
    }
    std::string why;
    if (!WriteFileWhole(path_, bytes_, why)) {
        error = "cannot write " + path_ + ": " + why;
        return false;
    }
    return true;
}
