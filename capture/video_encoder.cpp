// video_encoder.cpp: MP4 (H.264) and WebM (VP9) through FFmpeg (see
// video_encoder.h).
//
// Invariants:
// - Open either makes every FFmpeg object and writes the header (open() is
//   then true) or leaves nothing behind: each failure after the temporary
//   file is made discards it.
// - Frame n has the time stamp n in the stream's 1/60 s time base.
// - temp_ names the temporary file while it exists: from Open until Close
//   renames it onto OUT (after it is on the disk) or Discard removes it.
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
    // Beside OUT, so that the rename stays on one file system.
    const size_t slash = out.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : out.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? out : out.substr(slash + 1);
    std::vector<char> temp(folder.begin(), folder.end());
    const std::string pattern = "." + base + ".XXXXXX";
    temp.insert(temp.end(), pattern.begin(), pattern.end());
    temp.push_back('\0');
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = "cannot write " + out + ": " + strerror(errno);
        return false;
    }
    // The permissions a new file gets (mkstemp makes it private).
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    temp_ = temp.data();

    int code =
        avformat_alloc_output_context2(&format_, nullptr, mp4 ? "mp4" : "webm", temp_.c_str());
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
    if ((code = avio_open(&format_->pb, temp_.c_str(), AVIO_FLAG_WRITE)) < 0 ||
        (code = avformat_write_header(format_, nullptr)) < 0) {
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
    bool ok = Encode(nullptr, error);
    int code = 0;
    if (ok && (code = av_write_trailer(format_)) < 0) {
        error = "cannot write " + out_ + ": " + AvError(code);
        ok = false;
    }
    if (ok && (code = avio_closep(&format_->pb)) < 0) {
        error = "cannot write " + out_ + ": " + AvError(code);
        ok = false;
    }
    // On the disk before it takes OUT's name.
    if (ok) {
        const int fd = ::open(temp_.c_str(), O_RDONLY);
        if (fd < 0 || fsync(fd) != 0 || rename(temp_.c_str(), out_.c_str()) != 0) {
            error = "cannot write " + out_ + ": " + strerror(errno);
            ok = false;
        } else {
            temp_.clear();
        }
        if (fd >= 0) close(fd);
    }
    Discard();
    return ok;
}

void VideoEncoder::Discard() {
    Free();
    if (!temp_.empty()) unlink(temp_.c_str());
    temp_.clear();
}

void VideoEncoder::Free() {
    if (format_ && format_->pb) avio_closep(&format_->pb);
    avformat_free_context(format_);
    format_ = nullptr;
    stream_ = nullptr;
    avcodec_free_context(&codec_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    sws_freeContext(scale_);
    scale_ = nullptr;
}
