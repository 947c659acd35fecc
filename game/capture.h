// capture.h: writes frames read back from the window as an animated GIF
// (through giflib, each frame quantised to its own 256-colour map with
// giflib's GifQuantizeBuffer, looping, each frame delayed by the time it was
// shown) or as numbered PNG files in a folder (through stb_image_write).
//
// Depends on giflib, stb_image_write and io/ (every file is written whole:
// the GIF when it is closed, each PNG at once); knows nothing of the engine:
// frames come in as 0xAARRGGBB pixels, top row first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct GifFileType;

class FrameCapture {
public:
    FrameCapture() = default;
    // Closes the file as Close does, when it is still open.
    ~FrameCapture();
    FrameCapture(const FrameCapture&) = delete;
    FrameCapture& operator=(const FrameCapture&) = delete;

    // `out` ending in ".gif": an animated GIF; anything else: a folder (made
    // when missing) that receives frame0000.png, frame0001.png, ... False
    // with the reason in `error` when it cannot be made.
    bool Open(const std::string& out, int width, int height, std::string& error);
    // One frame, shown for `seconds`.
    bool AddFrame(const uint32_t* pixels, double seconds, std::string& error);
    // Finishes the file; false when it could not be written whole.
    bool Close(std::string& error);
    // Drops what was gathered without writing it: a capture that failed
    // leaves no partial GIF (PNGs already written stay).
    void Discard();

    int frames() const { return frames_; }
    bool gif() const { return gif_ != nullptr; }

private:
    GifFileType* gif_ = nullptr;
    std::string path_;            // the GIF's file
    std::vector<uint8_t> bytes_;  // the GIF so far, written whole by Close
    std::string folder_;
    int width_ = 0, height_ = 0, frames_ = 0;
    double shownSeconds_ = 0;  // the time of every frame added so far
    int delayedCentis_ = 0;    // the delays written so far, in 1/100 s
};
