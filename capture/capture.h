// capture.h: writes frames read back from the window as an animated GIF
// (through giflib), a video (capture/video_encoder.h: ".mp4", ".webm") or as
// numbered PNG files in a folder (through stb_image_write, deflated by zlib).
//
// Every frame given is one pattern frame, 1/60 s of the pattern's time: the
// pattern steps once a frame, so a capture plays at the pattern's speed
// however slowly the machine drew it. Videos run at 60 frames a second. A
// GIF keeps every other frame (GIF delays count hundredths, and viewers
// stretch delays under 2/100 s), each kept frame showing for the time of
// two: 3, 3 and 4 hundredths in turn, so that every six frames last exactly
// 1/10 s and the delays always add up to the nearest hundredth of N/60 s. A
// GIF frame holds only what changed: the smallest rectangle around the
// pixels that differ from what the viewer already shows, those pixels
// quantised to their own palette (giflib's GifQuantizeBuffer) and the rest
// transparent; a frame that changes nothing lengthens the one before.
//
// Depends on giflib, stb_image_write, zlib, FFmpeg's libraries and io/ (every file
// is written whole: the GIF and the video when they are closed, each PNG at
// once); knows nothing of the engine: frames come in as 0xAARRGGBB pixels,
// top row first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture/video_encoder.h"

struct GifFileType;

class FrameCapture {
public:
    FrameCapture() = default;
    // Closes the file as Close does, when it is still open.
    ~FrameCapture();
    FrameCapture(const FrameCapture&) = delete;
    FrameCapture& operator=(const FrameCapture&) = delete;

    // `out` ending in ".gif" (in any case): an animated GIF; ".mp4" or
    // ".webm": a video; anything else: a folder (made when missing) that
    // receives frame0000.png, frame0001.png, ... False with the reason in
    // `error` when it cannot be made.
    bool Open(const std::string& out, int width, int height, std::string& error);
    // The next pattern frame.
    bool AddFrame(const uint32_t* pixels, std::string& error);
    // Finishes the file with the frames added so far; false when it could
    // not be written whole.
    bool Close(std::string& error);
    // Drops what was gathered without writing it: a capture that failed
    // leaves no partial GIF or video (PNGs already written stay).
    void Discard();

    // Pattern frames added.
    int frames() const { return frames_; }
    bool gif() const { return gif_ != nullptr; }

    // The GIF's delay, in 1/100 s, from the start to the end of pattern
    // frame `frames` (the nearest hundredth of frames / 60 s).
    static int GifCentis(int frames) { return (100 * frames + 30) / 60; }

private:
    bool AddGifFrame(const uint32_t* pixels, std::string& error);
    // Sets the delay of the last GIF frame written.
    void SetLastDelay(int centis);

    GifFileType* gif_ = nullptr;
    std::string path_;             // the GIF's file
    std::vector<uint8_t> bytes_;   // the GIF so far, written whole by Close
    std::vector<uint32_t> shown_;  // each pixel's colour when it was last sent
    size_t lastDelayAt_ = 0;       // where in bytes_ the last frame's delay is; 0: none
    int lastStart_ = 0;            // the pattern frame the last GIF frame starts at
    std::unique_ptr<VideoEncoder> video_;
    std::string folder_;
    int width_ = 0, height_ = 0, frames_ = 0;
};
