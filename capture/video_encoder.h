// video_encoder.h: writes frames as a video file through FFmpeg's libraries:
// "NAME.mp4" as H.264 (libx264) in MP4, "NAME.webm" as VP9 (libvpx, VP8 when
// this libavcodec has no VP9 encoder) in WebM. Every frame lasts 1/60 s: the
// frames are the pattern's, and the pattern runs one step a frame at 60 a
// second whatever the machine's speed.
//
// The file is written as it is encoded into a temporary beside OUT
// (capture/capture_file.h), through an I/O context of ours, so OUT is a local
// path and never a URL; Close renames it onto OUT when it holds a frame, so
// OUT holds a whole video or what it held before; Discard removes it.
//
// Depends on libavformat, libavcodec, libswscale and libavutil, and on
// capture_file.h; frames come in as 0xAARRGGBB pixels, top row first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture/capture_file.h"

struct AVFormatContext;
struct AVIOContext;
struct AVCodecContext;
struct AVStream;
struct AVFrame;
struct AVPacket;
struct SwsContext;

class VideoEncoder {
public:
    VideoEncoder() = default;
    // Discards the file when it was not closed.
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // Whether `out` names a video this encoder writes (".mp4" or ".webm", in
    // any case).
    static bool Writes(const std::string& out);

    // Sets up the encoder and the file; false with the reason in `error`.
    // `width` and `height` must be even (4:2:0 chroma).
    bool Open(const std::string& out, int width, int height, std::string& error);
    bool AddFrame(const uint32_t* pixels, std::string& error);
    // Flushes the encoder, finishes the container and moves it onto OUT; a
    // video without a frame is discarded instead (true: nothing failed).
    bool Close(std::string& error);
    void Discard();

    bool open() const { return format_ != nullptr; }
    int64_t frames() const { return frames_; }
    // The stale temporaries of earlier captures that Open removed.
    const std::vector<std::string>& removed() const { return file_.removed(); }

private:
    // Sends `frame` (null: the end) and writes the packets that come out.
    bool Encode(const AVFrame* frame, std::string& error);
    void Free();

    std::string out_;
    CaptureFile file_;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVStream* stream_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* scale_ = nullptr;
    int width_ = 0, height_ = 0;
    int64_t frames_ = 0;
};
