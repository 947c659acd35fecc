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
// The GIF and the video go to disk as they are made, into a temporary file
// beside OUT (capture/capture_file.h) that takes OUT's name when the clip is
// closed with at least one frame in it: memory stays at a frame's worth
// however long the clip, OUT is a local path (never a URL), and a capture
// stopped before its first frame leaves OUT as it was. Each PNG is written
// whole at once (io/).
//
// Depends on giflib, stb_image_write, zlib, FFmpeg's libraries and io/; knows
// nothing of the engine: frames come in as 0xAARRGGBB pixels, top row first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capture/capture_file.h"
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
    // ".webm": a video; a folder that is there, a name ending in "/" or one
    // whose last part has no extension: a folder (made when missing) that
    // receives frame0000.png, frame0001.png, ... Any other extension
    // ("notes.txt") is refused. False with the reason in `error` when it
    // cannot be made.
    bool Open(const std::string& out, int width, int height, std::string& error);
    // Why `out` names nothing a capture writes (empty when it names one):
    // the extension is none of the three, and it is no folder.
    static std::string KindError(const std::string& out);
    // The next pattern frame.
    bool AddFrame(const uint32_t* pixels, std::string& error);
    // Finishes the file with the frames added so far and gives it OUT's
    // name; false when it could not be written whole. A GIF or video with
    // no frame is discarded instead, OUT left as it was (true).
    bool Close(std::string& error);
    // Drops what was gathered without writing it: a capture that failed
    // leaves no partial GIF or video (PNGs already written stay).
    void Discard();

    // Pattern frames added.
    int frames() const { return frames_; }
    // Frames in the file: a GIF's images (every other pattern frame, less
    // those that changed nothing), else frames().
    int written() const { return gifKind_ ? gifImages_ : frames_; }
    // OUT is a folder of PNGs.
    bool folder() const { return !folder_.empty(); }
    // OUT is a GIF (also once it is closed).
    bool gif() const { return gifKind_; }
    // The stale temporaries of earlier captures to OUT that Open removed.
    const std::vector<std::string>& removed() const;

    // The GIF's delay, in 1/100 s, from the start to the end of pattern
    // frame `frames` (the nearest hundredth of frames / 60 s).
    static int GifCentis(int frames) { return (100 * frames + 30) / 60; }

private:
    bool AddGifFrame(const uint32_t* pixels, std::string& error);
    // Sets the delay of the last GIF frame written.
    void SetLastDelay(int centis);
    // Writes the GIF's bytes held back so far to its file.
    bool FlushGif(std::string& error);
    // giflib's output: into pending_.
    static int GatherGifBytes(GifFileType* gif, const unsigned char* bytes, int length);

    GifFileType* gif_ = nullptr;
    std::string path_;  // the GIF's OUT
    CaptureFile gifFile_;
    // The GIF's bytes not yet in its file: from the last frame's control
    // block on (its delay grows while the frames after it change nothing).
    std::vector<uint8_t> pending_;
    std::vector<uint32_t> shown_;  // each pixel's colour when it was last sent
    long lastDelayAt_ = -1;        // where in pending_ the last frame's delay is; -1: none
    int lastStart_ = 0;            // the pattern frame the last GIF frame starts at
    int gifImages_ = 0;            // images in the GIF
    bool gifKind_ = false;         // OUT is a GIF
    std::unique_ptr<VideoEncoder> video_;
    std::string folder_;
    int width_ = 0, height_ = 0, frames_ = 0;
};
