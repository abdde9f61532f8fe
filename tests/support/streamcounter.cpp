/*
 * Draws a number into the top strip of a picture as pairs of black and white blocks, reads it back
 * from luma, makes clips carrying the same pattern through an ffmpeg process, and decodes a file
 * or stream while reading the number off each frame. Drawing and reading share one strip height
 * and the same integer column bounds, and the filter expression for clips repeats that layout, so
 * all three must change together. Decoding hands each frame's first plane to the reader and
 * appends the results to the caller's struct.
 */
#include "streamcounter.h"

#include <QElapsedTimer>
#include <QProcess>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace StreamCounter {

namespace {

// An eighth of the height, but at least 8 rows: 360 rows give 45, while 36 would give 4 and get 8.
int stripHeight(QSize size)
{
    return std::max(8, size.height() / 8);
}

// The inner part of a half block, away from edges that encoding smears.
double average(const uchar *luma, int stride, int x0, int x1, int y0, int y1)
{
    // A fifth is cut from each side: columns 0 to 40 are averaged over 8 to 32. Integer division
    // means a block under 5 pixels loses nothing.
    const int ix0 = x0 + (x1 - x0) / 5, ix1 = x1 - (x1 - x0) / 5;
    const int iy0 = y0 + (y1 - y0) / 5, iy1 = y1 - (y1 - y0) / 5;
    qint64 sum = 0;
    int count = 0;
    for (int y = iy0; y < iy1; ++y)
        for (int x = ix0; x < ix1; ++x) {
            // The row is widened before multiplying, so the offset is not computed in int.
            sum += luma[qsizetype(y) * stride + x];
            ++count;
        }
    // An empty block averages 0. Two empty halves then differ by nothing, and the reader reports
    // -1.
    return count ? double(sum) / count : 0;
}

} // namespace

void draw(QImage *picture, int value)
{
    const QSize size = picture->size();
    const int h = stripHeight(size);
    for (int k = 0; k < kBits; ++k) {
        // Bit 0 is leftmost. Clip 1, frame 5 is 1029, which sets bits 0, 2 and 10.
        const int bit = (value >> k) & 1;
        // Bounds are scaled from the full width instead of adding up a rounded block width, so the
        // last block ends exactly at the edge. At width 100, block 0 is 0 to 6 split at 3, and
        // block 15 is 93 to 100 split at 96.
        const int x0 = k * size.width() / kBits;
        const int xm = (2 * k + 1) * size.width() / (2 * kBits);
        const int x1 = (k + 1) * size.width() / kBits;
        for (int y = 0; y < h; ++y) {
            // Writes whole 32-bit pixels, so the picture must have four bytes per pixel.
            auto *row = reinterpret_cast<quint32 *>(picture->scanLine(y));
            for (int x = x0; x < x1; ++x) {
                const bool white = (x < xm) ? bit : !bit;
                row[x] = white ? 0xffffffffu : 0xff000000u;
            }
        }
    }
}

int read(const uchar *luma, int stride, QSize size)
{
    const int h = stripHeight(size);
    int value = 0;
    for (int k = 0; k < kBits; ++k) {
        const int x0 = k * size.width() / kBits;
        const int xm = (2 * k + 1) * size.width() / (2 * kBits);
        const int x1 = (k + 1) * size.width() / kBits;
        const double left = average(luma, stride, x0, xm, 0, h);
        const double right = average(luma, stride, xm, x1, 0, h);
        // One undecided pair voids the whole value, so a partly read number never gets out.
        // Opposite bits blended 70 to 30 give about 178 against 76 and still read; at 50 to 50
        // both halves are equal and the result is -1.
        if (std::abs(left - right) < 12)
            return -1;
        if (left > right)
            value |= 1 << k;
    }
    return value;
}

int read(const QImage &picture)
{
    // One byte per pixel lets the luma reader serve here too. Rows may be padded, hence
    // bytesPerLine as the stride.
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    return read(grey.constBits(), int(grey.bytesPerLine()), grey.size());
}

// Blocks until ffmpeg ends and overwrites an existing file. Numbers start at clip * 1024, so a
// clip must stay within 1024 frames (40.96 s at 25 fps) or it runs into the next clip's numbers.
bool makeClip(const QString &path, QSize size, double seconds, int fps, int clip, int toneHz)
{
    const int w = size.width(), h = size.height(), strip = stripHeight(size);
    // The same pattern as draw(): the first mod is the bit of this block, the second is 1 in its
    // right half. Bit 1 gives |1-0| = white on the left and |1-1| = black on the right; bit 0 the
    // reverse.
    const QString counter = QStringLiteral("255*abs(mod(floor((%1+N)/pow(2,floor(X*16/W))),2)-mod(floor(X*32/W),2))")
                                .arg(clip * kFramesPerClip);
    // The bar is laid over the picture after the noise is added, so the counter itself carries
    // none.
    const QString graph =
        QStringLiteral("color=c=0x808080:s=%1x%2:r=%3:d=%4,format=yuv420p,noise=alls=90:allf=t[bg];"
                       "nullsrc=s=%1x%5:r=%3:d=%4,format=gray,geq=lum='%6'[bar];"
                       "[bg][bar]overlay=0:0:shortest=1,format=yuv420p[v]")
            .arg(w)
            .arg(h)
            .arg(fps)
            .arg(seconds)
            .arg(strip)
            .arg(counter);
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-y", "-v", "error", "-nostdin", "-filter_complex", graph, "-f", "lavfi", "-i",
                  QStringLiteral("sine=frequency=%1:duration=%2:sample_rate=48000").arg(toneHz).arg(seconds), "-map",
                  "[v]", "-map", "0:a", "-c:v", "libx264", "-preset", "ultrafast", "-crf", "16", "-g",
                  QString::number(fps), "-c:a", "aac", "-shortest", path});
    // The tone is input 0: the sources of the filter graph count as no input.
    if (!ffmpeg.waitForFinished(300000) || ffmpeg.exitCode() != 0) {
        // Passed through "%s" so that percent signs in ffmpeg's output are not taken as format
        // directives.
        qWarning("%s", ffmpeg.readAll().constData());
        return false;
    }
    return true;
}

namespace {
// FFmpeg calls this while it blocks on input; 1 aborts the wait. It lets keepGoing end a receiver
// even when no data arrives. An empty function means carry on.
int interruptCallback(void *opaque)
{
    const auto *keepGoing = static_cast<const std::function<bool()> *>(opaque);
    return (keepGoing && *keepGoing && !(*keepGoing)()) ? 1 : 0;
}
} // namespace

// Appends to `out` without clearing it, so pass a fresh one. False means the input did not open or
// has no video; a read error later ends the loop like the end of the stream and still returns
// true.
bool decode(const QString &url, Decoded *out, const QVector<int> &grabAt, const std::function<void(int)> &onFrame,
            const std::function<bool()> &keepGoing, int openTimeoutMs)
{
    // Allocated by hand so the interrupt callback is in place before the open, which can already
    // block.
    AVFormatContext *format = avformat_alloc_context();
    format->interrupt_callback.callback = &interruptCallback;
    format->interrupt_callback.opaque = const_cast<std::function<bool()> *>(&keepGoing);
    AVDictionary *options = nullptr;
    if (url.startsWith(QLatin1String("udp://"))) {
        // FFmpeg takes microseconds: 10000 ms becomes 10000000. Widening first keeps long timeouts
        // from overflowing int.
        av_dict_set(&options, "timeout", QByteArray::number(qint64(openTimeoutMs) * 1000).constData(), 0);
        av_dict_set(&options, "fifo_size", "1000000", 0);
        av_dict_set(&options, "overrun_nonfatal", "1", 0);
    }
    // A live receiver starts decoding from what it has, as a player tuned for low delay does:
    // a long probe would hold the first seconds back and measure the receiver, not the sender.
    const bool live = url.startsWith(QLatin1String("udp://"));
    if (live) {
        av_dict_set(&options, "probesize", "500000", 0);
        av_dict_set(&options, "analyzeduration", "500000", 0);
        av_dict_set(&options, "fflags", "nobuffer", 0);
    } else {
        av_dict_set(&options, "probesize", "5000000", 0);
    }
    // A failed open frees the context itself, so only the options are left to free here.
    if (avformat_open_input(&format, url.toUtf8().constData(), nullptr, &options) < 0) {
        av_dict_free(&options);
        out->error = QStringLiteral("cannot open %1").arg(url);
        return false;
    }
    av_dict_free(&options);
    avformat_find_stream_info(format, nullptr);
    const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audio = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (video < 0) {
        avformat_close_input(&format);
        out->error = QStringLiteral("no video in %1").arg(url);
        return false;
    }
    const AVStream *vs = format->streams[video];
    out->videoTimeBase = av_q2d(vs->time_base);
    if (audio >= 0) {
        out->audioTimeBase = av_q2d(format->streams[audio]->time_base);
        out->audioSampleRate = format->streams[audio]->codecpar->sample_rate;
    }
    const AVCodec *codec = avcodec_find_decoder(vs->codecpar->codec_id);
    AVCodecContext *decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, vs->codecpar);
    decoder->thread_count = 2;
    if (live) {
        // Frame threads hold a picture back per thread; slices (as the sender makes) do not.
        decoder->thread_type = FF_THREAD_SLICE;
        decoder->flags |= AV_CODEC_FLAG_LOW_DELAY;
    }
    avcodec_open2(decoder, codec, nullptr);
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    SwsContext *rgb = nullptr;
    // One packet may yield no frame or several, so the decoder is emptied after each send.
    auto takeFrames = [&] {
        while (avcodec_receive_frame(decoder, frame) == 0) {
            const int counter = read(frame->data[0], frame->linesize[0], QSize(frame->width, frame->height));
            out->counters << counter;
            out->videoPts << frame->best_effort_timestamp;
            // The counter is already appended, so size - 1 is this frame's index. Grabs therefore
            // come in stream order, whatever the order in `grabAt`.
            if (grabAt.contains(int(out->counters.size()) - 1)) {
                QImage picture(frame->width, frame->height, QImage::Format_RGB888);
                rgb = sws_getCachedContext(rgb, frame->width, frame->height, AVPixelFormat(frame->format),
                                           frame->width, frame->height, AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr,
                                           nullptr, nullptr);
                uint8_t *planes[1] = {picture.bits()};
                const int strides[1] = {int(picture.bytesPerLine())};
                sws_scale(rgb, frame->data, frame->linesize, 0, frame->height, planes, strides);
                out->grabs << picture;
            }
            if (onFrame)
                onFrame(counter);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == video) {
            avcodec_send_packet(decoder, packet);
            takeFrames();
        } else if (packet->stream_index == audio) {
            // Sound is not decoded; the packet times are enough for the continuity checks.
            out->audioPts << packet->pts;
            out->audioSamples << int(packet->duration);
        }
        av_packet_unref(packet);
        if (keepGoing && !keepGoing())
            break;
    }
    // A null packet makes the decoder give up the pictures it still holds. This also happens after
    // an early stop, so onFrame may run after keepGoing returned false.
    avcodec_send_packet(decoder, nullptr);
    takeFrames();
    sws_freeContext(rgb);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return true;
}

} // namespace StreamCounter
