// capture_readback.h: captures read back for the tests that check them: a
// GIF played as a viewer plays it (each frame's rectangle laid over what the
// frames before left, its transparent pixels keeping them) with every delay,
// and a video decoded through FFmpeg's libraries (frame count, size, the
// container's duration and the decoded frames' span).
//
// Depends on giflib, libavformat, libavcodec and libavutil.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gif_lib.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// Turns a finished capture back into plain facts that a test can compare. PlayGif composes the
// frames on one canvas, so every stored frame is the full picture at that moment; ProbeVideo
// decodes a video stream and gathers its count, size and times. When a file can't be opened or
// decoded, ok stays false and error says why, so check ok before using the rest.
struct GifPlayback {
    bool ok = false;
    std::string error;
    int width = 0, height = 0;
    std::vector<std::vector<uint8_t>> frames;  // RGB, top row first, as shown
    std::vector<int> delays;                   // 1/100 s, one per frame
    int TotalDelay() const {
        int sum = 0;
        for (int d : delays) sum += d;
        return sum;
    }
};

inline GifPlayback PlayGif(const std::string& path) {
    GifPlayback play;
    int code = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
    if (!gif) {
        play.error = GifErrorString(code);
        return play;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        // The error code lives in the handle, so it's read before the close frees it.
        play.error = GifErrorString(gif->Error);
        DGifCloseFile(gif, &code);
        return play;
    }
    play.width = gif->SWidth;
    play.height = gif->SHeight;
    // Starts black, three bytes a pixel, and isn't cleared between frames: what one frame leaves
    // alone shows through in the next.
    std::vector<uint8_t> canvas(size_t(play.width) * play.height * 3, 0);
    play.ok = true;
    for (int i = 0; i < gif->ImageCount; i++) {
        const SavedImage& image = gif->SavedImages[i];
        const GifImageDesc& d = image.ImageDesc;
        GraphicsControlBlock control{};
        // A frame without a control block leaves this struct untouched. Zero would then make
        // palette index 0 transparent, so the "none" value is set first; the delay stays 0.
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, i, &control);
        // A frame's own palette takes precedence over the file's shared one.
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        // Checked before any pixel is written, since the offsets below rely on the rectangle
        // fitting the canvas. Frames already composed stay in the result.
        if (!map || d.Left + d.Width > play.width || d.Top + d.Height > play.height) {
            play.ok = false;
            play.error = "frame " + std::to_string(i) + " has no palette or leaves the screen";
            break;
        }
        for (int y = 0; y < d.Height; y++)
            for (int x = 0; x < d.Width; x++) {
                const int index = image.RasterBits[size_t(y) * d.Width + x];
                if (index == control.TransparentColor) continue;
                const GifColorType c = map->Colors[index];
                // On a screen 10 wide, a frame at Left 2, Top 1 puts its pixel x 3, y 0 at (10 + 2
                // + 3) * 3 = 45.
                uint8_t* p = &canvas[(size_t(d.Top + y) * play.width + d.Left + x) * 3];
                p[0] = c.Red;
                p[1] = c.Green;
                p[2] = c.Blue;
            }
        play.frames.push_back(canvas);
        play.delays.push_back(control.DelayTime);
    }
    DGifCloseFile(gif, &code);
    return play;
}

struct VideoFacts {
    bool ok = false;
    std::string error;
    std::string codec;  // the decoder's name: "h264", "vp9", ...
    int frames = 0;     // decoded
    int width = 0, height = 0;
    double seconds = 0;  // the container's duration
    double span = 0;     // first frame's time to the last one's end
};

inline VideoFacts ProbeVideo(const std::string& path) {
    VideoFacts facts;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        facts.error = "cannot open " + path;
        return facts;
    }
    AVCodecContext* decoder = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    const AVCodec* codec = nullptr;
    int stream = -1;
    // Each step needs the one before it, and the first failure skips the rest. Both outcomes go on
    // to the shared cleanup at the end, where a decoder that is still null is accepted.
    if (avformat_find_stream_info(format, nullptr) < 0 ||
        (stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0)) < 0 ||
        !(decoder = avcodec_alloc_context3(codec)) ||
        avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar) < 0 ||
        avcodec_open2(decoder, codec, nullptr) < 0) {
        facts.error = "no video stream that decodes in " + path;
    } else {
        facts.codec = codec->name;
        // The container counts in units of 1/AV_TIME_BASE second; -1 marks a duration it doesn't
        // know.
        facts.seconds =
            format->duration == AV_NOPTS_VALUE ? -1 : double(format->duration) / AV_TIME_BASE;
        const AVRational base = format->streams[stream]->time_base;
        // Opposite extremes, so the first decoded frame sets both ends.
        int64_t first = INT64_MAX, last = INT64_MIN, lastLength = 0;
        // One packet may yield no frame or several, so this takes whatever is ready after every
        // send.
        auto drain = [&] {
            while (avcodec_receive_frame(decoder, frame) == 0) {
                facts.frames++;
                facts.width = frame->width;
                facts.height = frame->height;
                const int64_t t = frame->best_effort_timestamp;
                if (t < first) first = t;
                if (t > last) {
                    last = t;
                    lastLength = frame->pkt_duration;
                }
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream) avcodec_send_packet(decoder, packet);
            av_packet_unref(packet);
            drain();
        }
        // A null packet tells the decoder that the input has ended, which releases the frames it
        // still holds back; without it the count and the span could come out short.
        avcodec_send_packet(decoder, nullptr);
        drain();
        // Adding the last frame's length counts its time on screen: frames at 0, 1 and 2, each 1
        // long, in a base of 1/25 give 3/25 = 0.12 s. With no frames the extremes above mustn't be
        // subtracted.
        if (facts.frames > 0) facts.span = double(last - first + lastLength) * av_q2d(base);
        // Set even when no frame came out, so a test has to look at the frame count as well.
        facts.ok = true;
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return facts;
}
