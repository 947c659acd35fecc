// video_encoder.cpp: MP4 (H.264) and WebM (VP9) through FFmpeg (see
// video_encoder.h).
//
// Invariants:
// - Open either makes every FFmpeg object and writes the header (open() is
//   then true) or leaves nothing behind: each failure after the temporary
//   file is made discards it.
// - Frame n has the time stamp n in the stream's 1/60 s time base.
// - file_ is open from Open until Close commits it onto OUT (a video of at
//   least one frame, on the disk first) or Discard removes it; every byte of
//   the container goes through io_ into file_, never through a URL.
#include "capture/video_encoder.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int kFramesPerSecond = 60;
// The muxer's write buffer.
constexpr int kIoBufferSize = 1 << 16;

bool EndsWith(const std::string& s, const char* suffix) {
    const size_t n = strlen(suffix);
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The first encoder of `names` this libavcodec has.
const AVCodec* FindEncoder(std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (const AVCodec* codec = avcodec_find_encoder_by_name(name)) return codec;
    return nullptr;
}

// The muxer's output into the capture's file (FFmpeg 7 made the bytes
// const).
#if LIBAVFORMAT_VERSION_MAJOR >= 61
using IoBytes = const uint8_t*;
#else
using IoBytes = uint8_t*;
#endif

int WriteBytes(void* opaque, IoBytes bytes, int size) {
    std::string ignored;
    if (static_cast<CaptureFile*>(opaque)->Write(bytes, static_cast<size_t>(size), ignored))
        return size;
    return AVERROR(errno ? errno : EIO);
}

int64_t SeekBytes(void* opaque, int64_t offset, int whence) {
    auto* file = static_cast<CaptureFile*>(opaque);
    if (whence & AVSEEK_SIZE) return file->Size();
    const int64_t at = file->Seek(offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
}

}  // namespace

VideoEncoder::~VideoEncoder() { Discard(); }

bool VideoEncoder::Writes(const std::string& out) {
    return EndsWith(out, ".mp4") || EndsWith(out, ".webm");
}

bool VideoEncoder::Open(const std::string& out, int width, int height, std::string& error) {
    Discard();
    out_ = out;
    width_ = width;
    height_ = height;
    frames_ = 0;
    const bool mp4 = EndsWith(out, ".mp4");
    // The encoders' own reports (x264's statistics at the end) are not the
    // test bed's to print; errors come back through `error`.
    av_log_set_level(AV_LOG_ERROR);
    const AVCodec* codec =
        mp4 ? FindEncoder({"libx264", "h264"}) : FindEncoder({"libvpx-vp9", "libvpx"});
    if (!codec) {
        error = std::string("cannot write ") + out + ": this FFmpeg has no " +
                (mp4 ? "H.264" : "VP9 or VP8") + " encoder";
        return false;
    }
    // Beside OUT, so that the rename stays on one file system; opened here,
    // never by FFmpeg, which would read OUT as a URL ("pipe:x.mp4").
    if (!file_.Open(out, error)) {
        error = "cannot write " + out + ": " + error;
        return false;
    }

    int code = avformat_alloc_output_context2(&format_, nullptr, mp4 ? "mp4" : "webm", nullptr);
    if (code < 0 || !format_) {
        error = "cannot write " + out + ": " + AvError(code);
        Discard();
        return false;
    }
    stream_ = avformat_new_stream(format_, nullptr);
    codec_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!stream_ || !codec_ || !frame_ || !packet_) {
        error = "cannot write " + out + ": out of memory";
        Discard();
        return false;
    }
    codec_->width = width;
    codec_->height = height;
    codec_->pix_fmt = AV_PIX_FMT_YUV420P;
    codec_->time_base = AVRational{1, kFramesPerSecond};
    codec_->framerate = AVRational{kFramesPerSecond, 1};
    codec_->gop_size = 2 * kFramesPerSecond;
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Quality-driven rate control at settings that keep up with the window:
    // the encoder runs inside the frame.
    AVDictionary* settings = nullptr;
    if (mp4) {
        av_dict_set(&settings, "preset", "veryfast", 0);
        av_dict_set(&settings, "crf", "23", 0);
    } else {
        codec_->bit_rate = 0;
        av_dict_set(&settings, "crf", "32", 0);
        av_dict_set(&settings, "deadline", "realtime", 0);
        av_dict_set(&settings, "cpu-used", "8", 0);
        av_dict_set(&settings, "row-mt", "1", 0);
    }
    code = avcodec_open2(codec_, codec, &settings);
    av_dict_free(&settings);
    if (code < 0) {
        error = "cannot write " + out + ": " + codec->name + ": " + AvError(code);
        Discard();
        return false;
    }
    stream_->time_base = codec_->time_base;
    stream_->avg_frame_rate = codec_->framerate;
    avcodec_parameters_from_context(stream_->codecpar, codec_);

    frame_->format = AV_PIX_FMT_YUV420P;
    frame_->width = width;
    frame_->height = height;
    if ((code = av_frame_get_buffer(frame_, 0)) < 0) {
        error = "cannot write " + out + ": " + AvError(code);
        Discard();
        return false;
    }
    // RGB32: 0xAARRGGBB words in the machine's byte order.
    scale_ = sws_getContext(width, height, AV_PIX_FMT_RGB32, width, height, AV_PIX_FMT_YUV420P,
                            SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scale_) {
        error = "cannot write " + out + ": no colour conversion to YUV 4:2:0";
        Discard();
        return false;
    }
    // The muxer writes through the temporary's own descriptor, and seeks in
    // it (MP4 goes back to its header at the end).
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    io_ = buffer
              ? avio_alloc_context(buffer, kIoBufferSize, 1, &file_, nullptr, WriteBytes, SeekBytes)
              : nullptr;
    if (!io_) {
        av_free(buffer);
        error = "cannot write " + out + ": out of memory";
        Discard();
        return false;
    }
    format_->pb = io_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    if ((code = avformat_write_header(format_, nullptr)) < 0) {
        error = "cannot write " + out + ": " + AvError(code);
        Discard();
        return false;
    }
    return true;
}

bool VideoEncoder::Encode(const AVFrame* frame, std::string& error) {
    int code = avcodec_send_frame(codec_, frame);
    while (code >= 0) {
        code = avcodec_receive_packet(codec_, packet_);
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
        if (code < 0) break;
        av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
        packet_->stream_index = stream_->index;
        code = av_interleaved_write_frame(format_, packet_);
    }
    error = "cannot write " + out_ + ": " + AvError(code);
    return false;
}

bool VideoEncoder::AddFrame(const uint32_t* pixels, std::string& error) {
    if (!format_) {
        error = "cannot write " + out_ + ": the video is not open";
        return false;
    }
    int code = av_frame_make_writable(frame_);
    if (code < 0) {
        error = "cannot write " + out_ + ": " + AvError(code);
        return false;
    }
    const uint8_t* source[1] = {reinterpret_cast<const uint8_t*>(pixels)};
    const int stride[1] = {width_ * 4};
    sws_scale(scale_, source, stride, 0, height_, frame_->data, frame_->linesize);
    frame_->pts = frames_++;
    return Encode(frame_, error);
}

bool VideoEncoder::Close(std::string& error) {
    if (!format_) return true;
    // A video without a frame is no clip: OUT keeps what it held.
    if (frames_ == 0) {
        Discard();
        return true;
    }
    bool ok = Encode(nullptr, error);
    int code = 0;
    if (ok && (code = av_write_trailer(format_)) < 0) {
        error = "cannot write " + out_ + ": " + AvError(code);
        ok = false;
    }
    if (ok) {
        avio_flush(io_);
        if (io_->error < 0) {
            error = "cannot write " + out_ + ": " + AvError(io_->error);
            ok = false;
        }
    }
    std::string why;
    if (ok && !file_.Commit(why)) {
        error = "cannot write " + out_ + ": " + why;
        ok = false;
    }
    Discard();
    return ok;
}

void VideoEncoder::Discard() {
    Free();
    file_.Discard();
}

void VideoEncoder::Free() {
    // The I/O context is ours (AVFMT_FLAG_CUSTOM_IO): the format leaves it.
    if (io_) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    if (format_) format_->pb = nullptr;
    avformat_free_context(format_);
    format_ = nullptr;
    stream_ = nullptr;
    avcodec_free_context(&codec_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    sws_freeContext(scale_);
    scale_ = nullptr;
}
