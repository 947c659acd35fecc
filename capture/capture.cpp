// capture.cpp: animated GIF and PNG frames (see capture.h); videos are the
// encoder's (video_encoder.cpp).
//
// Invariants:
// - shown_ holds each pixel's colour as it was last sent to the GIF; a
//   frame after the first sends only the pixels more than kSameColour away
//   from it in some channel, and records there what it sent.
// - Index 255 is left out of every frame's palette: it is the transparent
//   index, the pixels a frame leaves as they were.
// - lastDelayAt_ is where in pending_ the delay of the last GIF frame
//   written lies (-1 before the first); the frames that add no picture of
//   their own lengthen that frame there, so the delays add up as capture.h
//   says. Everything before that frame is in the GIF's temporary file
//   already: a new frame first sends the one before to it, so no more than
//   one frame's bytes are ever held back.
// - The GIF takes OUT's name in Close, and only with a frame in it; each PNG
//   is made in memory and written whole at once.
#include "capture/capture.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <zlib.h>

namespace {

// The PNGs' deflate is zlib's at its fastest level rather than stb's own,
// which took about 40 ms an 800 x 600 frame -- a fifth of the test bed's
// start to its first captured frame. The pixels are the same, and the test
// bed's frames came out a few per cent smaller, not larger.
unsigned char* ZlibCompress(unsigned char* data, int length, int* outLength, int /*quality*/) {
    uLongf size = compressBound(static_cast<uLong>(length));
    auto* out = static_cast<unsigned char*>(malloc(size));
    if (!out) return nullptr;
    if (compress2(out, &size, data, static_cast<uLong>(length), Z_BEST_SPEED) != Z_OK) {
        free(out);
        return nullptr;
    }
    *outLength = static_cast<int>(size);
    return out;
}

}  // namespace

#define STBIW_ZLIB_COMPRESS ZlibCompress
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "io/safe_output.h"

namespace {

void GatherPng(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

// In any case: "UP.GIF" is a GIF too.
bool EndsWith(const std::string& s, const char* suffix) {
    const size_t n = strlen(suffix);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

std::string GifError(int code) {
    const char* text = GifErrorString(code);
    return text ? text : "giflib error " + std::to_string(code);
}

// The GIF's transparent index: the pixels a frame leaves as they were.
constexpr int kTransparent = 255;
// A pixel within this much (in every channel) of the colour it had when it
// was last sent is left transparent: the scene fades what it drew by 1/16 a
// frame, and resending each such step would send the whole picture.
constexpr int kSameColour = 8;

bool SameColour(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = int(a >> shift & 255) - int(b >> shift & 255);
        if (d > kSameColour || d < -kSameColour) return false;
    }
    return true;
}

// The extension of the last part of `out` ("" when it has none; a leading
// dot, as in ".frames", starts no extension).
std::string Extension(const std::string& out) {
    const size_t slash = out.rfind('/');
    const std::string base = slash == std::string::npos ? out : out.substr(slash + 1);
    const size_t dot = base.rfind('.');
    return dot == std::string::npos || dot == 0 ? "" : base.substr(dot);
}

}  // namespace

int FrameCapture::GatherGifBytes(GifFileType* gif, const GifByteType* bytes, int length) {
    auto* self = static_cast<FrameCapture*>(gif->UserData);
    self->pending_.insert(self->pending_.end(), bytes, bytes + length);
    return length;
}

bool FrameCapture::FlushGif(std::string& error) {
    if (pending_.empty()) return true;
    std::string why;
    if (!gifFile_.Write(pending_.data(), pending_.size(), why)) {
        error = "cannot write " + path_ + ": " + why;
        return false;
    }
    pending_.clear();
    lastDelayAt_ = -1;
    return true;
}

std::string FrameCapture::KindError(const std::string& out) {
    if (VideoEncoder::Writes(out) || EndsWith(out, ".gif")) return "";
    if (out.empty()) return "OUT is empty";
    struct stat info;
    if (out.back() == '/' || (stat(out.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) return "";
    const std::string extension = Extension(out);
    if (extension.empty()) return "";
    return "cannot tell what to write to " + out + ": its extension " + extension +
           " is none of .gif, .mp4 and .webm (a folder of PNGs is a name without an "
           "extension, one ending in /, or a folder that is there)";
}

const std::vector<std::string>& FrameCapture::removed() const {
    return video_ ? video_->removed() : gifFile_.removed();
}

FrameCapture::~FrameCapture() {
    std::string ignored;
    Close(ignored);
}

bool FrameCapture::Open(const std::string& out, int width, int height, std::string& error) {
    folder_.clear();
    width_ = width;
    height_ = height;
    frames_ = 0;
    shown_.clear();
    lastDelayAt_ = -1;
    lastStart_ = 0;
    gifImages_ = 0;
    gifKind_ = false;
    if (const std::string why = KindError(out); !why.empty()) {
        error = why;
        return false;
    }
    if (VideoEncoder::Writes(out)) {
        video_ = std::make_unique<VideoEncoder>();
        if (video_->Open(out, width, height, error)) return true;
        video_.reset();
        return false;
    }
    if (!EndsWith(out, ".gif")) {
        struct stat info;
        if (stat(out.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) {
                error = "cannot make the folder " + out + ": a file of that name is there";
                return false;
            }
        } else if (mkdir(out.c_str(), 0777) != 0) {
            error = "cannot make the folder " + out + ": " + strerror(errno);
            return false;
        }
        folder_ = out;
        return true;
    }
    // Streamed into a temporary that takes OUT's name when it is whole.
    gifKind_ = true;
    path_ = out;
    pending_.clear();
    std::string why;
    if (!gifFile_.Open(out, why)) {
        error = "cannot write " + out + ": " + why;
        return false;
    }
    int code = 0;
    gif_ = EGifOpen(this, GatherGifBytes, &code);
    if (!gif_) {
        error = "cannot write " + out + ": " + GifError(code);
        return false;
    }
    EGifSetGifVersion(gif_, true);
    if (EGifPutScreenDesc(gif_, width, height, 8, 0, nullptr) == GIF_ERROR) {
        error = "cannot write " + out + ": " + GifError(gif_->Error);
        return false;
    }
    // Loop for ever (the application extension every viewer knows).
    const GifByteType loop[3] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") == GIF_ERROR ||
        EGifPutExtensionBlock(gif_, 3, loop) == GIF_ERROR ||
        EGifPutExtensionTrailer(gif_) == GIF_ERROR) {
        error = "cannot write " + out + ": " + GifError(gif_->Error);
        return false;
    }
    return FlushGif(error);
}

bool FrameCapture::AddFrame(const uint32_t* pixels, std::string& error) {
    const size_t count = static_cast<size_t>(width_) * height_;
    if (video_) {
        if (!video_->AddFrame(pixels, error)) return false;
        frames_++;
        return true;
    }
    if (gif_) {
        // Every other frame is drawn; the one between lengthens it.
        if (frames_ % 2 == 0 && !AddGifFrame(pixels, error)) return false;
        frames_++;
        SetLastDelay(GifCentis(frames_) - GifCentis(lastStart_));
        return true;
    }
    std::vector<uint8_t> rgb(count * 3);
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
    if (!stbi_write_png_to_func(GatherPng, &png, width_, height_, 3, rgb.data(), width_ * 3) ||
        !WriteFileWhole(path, png, why)) {
        error = "cannot write " + path + (why.empty() ? "" : ": " + why);
        return false;
    }
    frames_++;
    return true;
}

bool FrameCapture::AddGifFrame(const uint32_t* pixels, std::string& error) {
    const size_t count = static_cast<size_t>(width_) * height_;
    // The pixels that differ from what they were when last sent, and the
    // rectangle around them; the first frame changes every pixel. (Compared
    // with the colour sent, not the quantised one the viewer shows: a pixel
    // the palette cannot come close to would otherwise go out every frame.)
    const bool first = shown_.empty();
    if (first) shown_.assign(count, 0);
    std::vector<uint8_t> changed(count, 1);
    int x0 = width_, y0 = height_, x1 = -1, y1 = -1;
    size_t changes = 0;
    for (int y = 0; y < height_; y++)
        for (int x = 0; x < width_; x++) {
            const size_t i = static_cast<size_t>(y) * width_ + x;
            if (!first && SameColour(pixels[i], shown_[i])) {
                changed[i] = 0;
                continue;
            }
            changes++;
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
    // Nothing changed: the frame before goes on showing.
    if (changes == 0) return true;

    // Only the changed pixels are quantised: one row of them, so that the
    // palette goes to the colours that are sent.
    std::vector<GifByteType> red(changes), green(changes), blue(changes), indices(changes);
    for (size_t i = 0, k = 0; i < count; i++)
        if (changed[i]) {
            red[k] = static_cast<GifByteType>(pixels[i] >> 16);
            green[k] = static_cast<GifByteType>(pixels[i] >> 8);
            blue[k++] = static_cast<GifByteType>(pixels[i]);
        }
    int colours = kTransparent;  // 255: the last index stays free
    GifColorType map[256] = {};
    if (GifQuantizeBuffer(static_cast<unsigned>(changes), 1, &colours, red.data(), green.data(),
                          blue.data(), indices.data(), map) == GIF_ERROR) {
        error = "cannot quantise frame " + std::to_string(frames_);
        return false;
    }
    const int w = x1 - x0 + 1, h = y1 - y0 + 1;
    std::vector<GifByteType> raster(static_cast<size_t>(w) * h);
    // Every changed pixel lies in the rectangle, so its rows visit them in
    // the order they were quantised.
    size_t k = 0;
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) {
            const size_t i = static_cast<size_t>(y) * width_ + x;
            GifByteType& out = raster[static_cast<size_t>(y - y0) * w + (x - x0)];
            if (!changed[i]) {
                out = kTransparent;
                continue;
            }
            out = indices[k++];
            shown_[i] = pixels[i];
        }

    ColorMapObject* colourMap = GifMakeMapObject(256, map);
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.DelayTime = 0;  // set by SetLastDelay as frames come
    control.TransparentColor = kTransparent;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    // The frame before has its delay now: it goes to the file.
    if (!FlushGif(error)) {
        GifFreeMapObject(colourMap);
        return false;
    }
    // The extension goes out at once as 0x21 0xF9 0x04, flags, the delay.
    const size_t delayAt = 4;
    bool ok = colourMap &&
              EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, 4, extension) != GIF_ERROR &&
              pending_.size() > delayAt + 1 && pending_[0] == 0x21 && pending_[1] == 0xF9 &&
              EGifPutImageDesc(gif_, x0, y0, w, h, false, colourMap) != GIF_ERROR;
    for (int y = 0; ok && y < h; y++)
        ok = EGifPutLine(gif_, &raster[static_cast<size_t>(y) * w], w) != GIF_ERROR;
    GifFreeMapObject(colourMap);
    if (!ok) {
        error = "cannot write frame " + std::to_string(frames_) + ": " + GifError(gif_->Error);
        return false;
    }
    lastDelayAt_ = static_cast<long>(delayAt);
    lastStart_ = frames_;
    gifImages_++;
    return true;
}

void FrameCapture::SetLastDelay(int centis) {
    if (lastDelayAt_ < 0) return;
    // Viewers stretch shorter delays to a tenth of a second.
    centis = std::clamp(centis, 2, 65535);
    pending_[lastDelayAt_] = static_cast<uint8_t>(centis & 255);
    pending_[lastDelayAt_ + 1] = static_cast<uint8_t>(centis >> 8);
}

void FrameCapture::Discard() {
    if (video_) video_->Discard();
    video_.reset();
    if (gif_) {
        int code = 0;
        EGifCloseFile(gif_, &code);
        gif_ = nullptr;
    }
    pending_.clear();
    lastDelayAt_ = -1;
    gifFile_.Discard();
}

bool FrameCapture::Close(std::string& error) {
    if (video_) {
        const bool ok = video_->Close(error);
        video_.reset();
        return ok;
    }
    if (!gif_) return true;
    // A GIF without a frame is no clip: OUT keeps what it held.
    if (frames_ == 0) {
        Discard();
        return true;
    }
    int code = 0;
    const bool ok = EGifCloseFile(gif_, &code) != GIF_ERROR;
    gif_ = nullptr;
    if (!ok) {
        error = "cannot finish the GIF: " + GifError(code);
        Discard();
        return false;
    }
    std::string why;
    if (!FlushGif(error)) {
        Discard();
        return false;
    }
    if (!gifFile_.Commit(why)) {
        error = "cannot write " + path_ + ": " + why;
        return false;
    }
    return true;
}
