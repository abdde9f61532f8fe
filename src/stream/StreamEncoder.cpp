#include "StreamEncoder.h"

#include "SecretRedaction.h"
#include "StreamLog.h"

#include <QThread>

#include <algorithm>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace {

// x264 with `zerolatency` splits each frame into one slice per core, and a frame is done only
// when its slowest slice is: beside the program's decoders on a loaded machine a frame of noisy
// 1080p took 45 ms with 15 slice threads and 10 to 40 ms with 4, and the stream dropped frames.
// A few threads each encoding a whole frame keep up with the same work (60 s of it without a
// drop) for a delay of one frame per thread after the first.
int encoderThreads()
{
    // Half the cores, held between 2 and 4: 2 cores give 2 threads, 6 give 3, and 16 give 4.
    return std::clamp(QThread::idealThreadCount() / 2, 2, 4);
}

// FFmpeg calls this during blocking network work, and a result of 1 makes it give up. An empty
// function counts as "go on".
int interruptTrampoline(void *opaque)
{
    const auto *interrupt = static_cast<const StreamEncoder::Interrupt *>(opaque);
    return (interrupt && *interrupt && (*interrupt)()) ? 1 : 0;
}

} // namespace

StreamEncoder::~StreamEncoder()
{
    close(false);
}

QString StreamEncoder::ffmpegError(int code) const
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return redactSecrets(QString::fromUtf8(text));
}

QString StreamEncoder::videoEncoderName() const
{
    return m_video && m_video->codec ? QString::fromLatin1(m_video->codec->name) : QString();
}

qint64 StreamEncoder::bytesWritten() const
{
    // While the output is open, its write position is the count; afterwards the total saved by
    // close is returned.
    if (!m_format || !m_format->pb)
        return m_lastBytes;
    return avio_tell(m_format->pb);
}

bool StreamEncoder::open(const StreamAddress &address, const Config &config, Interrupt interrupt, QString *error)
{
    close(false);
    m_address = address;
    m_interrupt = std::move(interrupt);
    m_videoPts = m_audioPts = 0;
    m_videoOffset = m_audioOffset = 0;
    m_lastBytes = 0;
    const QByteArray url = address.ffmpegUrl();
    int rc = avformat_alloc_output_context2(&m_format, nullptr, address.muxerName(), url.constData());
    if (rc < 0 || !m_format) {
        *error = QStringLiteral("the %1 muxer is missing: %2").arg(QLatin1String(address.muxerName()), ffmpegError(rc));
        m_format = nullptr;
        return false;
    }
    m_format->interrupt_callback.callback = &interruptTrampoline;
    m_format->interrupt_callback.opaque = &m_interrupt;
    m_format->flags |= AVFMT_FLAG_FLUSH_PACKETS;
    // Interleaving holds each picture until the sound encoder, a frame or two behind, has
    // caught up with it. MPEG-TS carries the streams side by side by their timestamps and needs
    // no such order, so its pictures leave as they are encoded; FLV and Matroska keep it.
    m_interleave = QByteArray(address.muxerName()) != "mpegts";
    m_packet = av_packet_alloc();
    if (!openVideo(config, error) || !openAudio(config, error)) {
        close(false);
        return false;
    }

    AVDictionary *options = nullptr;
    av_dict_set(&options, "protocol_whitelist", address.protocolWhitelist(), 0);
    if (address.protocol() == StreamAddress::Protocol::Srt && !address.text().contains(QLatin1String("timeout=")))
        av_dict_set(&options, "connect_timeout", "3000", 0); // ms: a listener that is not there
    for (const auto &[name, value] : address.protocolOptions())
        av_dict_set(&options, name.constData(), value.constData(), 0);
    if (address.protocol() == StreamAddress::Protocol::Rtmp || address.protocol() == StreamAddress::Protocol::Rtmps)
        av_dict_set(&options, "rw_timeout", "5000000", 0); // us: a server that stops reading
    rc = avio_open2(&m_format->pb, url.constData(), AVIO_FLAG_WRITE, &m_format->interrupt_callback, &options);
    av_dict_free(&options);
    if (rc < 0) {
        *error = QStringLiteral("cannot open %1: %2").arg(address.redacted(), ffmpegError(rc));
        close(false);
        return false;
    }
    AVDictionary *muxerOptions = nullptr;
    if (QByteArray(address.muxerName()) == "mpegts") {
        av_dict_set(&muxerOptions, "mpegts_flags", "resend_headers", 0);
        // A picture's length in its header lets a receiver pass it on as soon as its last
        // packet is in, rather than when the next picture begins (one frame later).
        av_dict_set(&muxerOptions, "omit_video_pes_length", "0", 0);
    }
    rc = avformat_write_header(m_format, &muxerOptions);
    av_dict_free(&muxerOptions);
    if (rc < 0) {
        *error = QStringLiteral("cannot start the stream to %1: %2").arg(address.redacted(), ffmpegError(rc));
        close(false);
        return false;
    }
    m_headerWritten = true;
    // The AAC encoder's first packet carries its priming samples and starts that long before the
    // first picture, below zero. Which packet reaches the muxer first depends on how fast each
    // encoder is, so the muxer's own shift is not to be relied on: MPEG-TS would write such a
    // time wrapped (26 hours on) and a player would lose the start of the sound. Both streams
    // start that much later instead, in the time bases the muxer chose, so they stay in step.
    const AVRational delayBase = m_audio->time_base;
    m_videoOffset = av_rescale_q(m_audio->initial_padding, delayBase, m_videoStream->time_base);
    m_audioOffset = av_rescale_q(m_audio->initial_padding, delayBase, m_audioStream->time_base);
    return true;
}

bool StreamEncoder::openVideo(const Config &config, QString *error)
{
    // libx264 is preferred because the preset, tune and key-frame options below are its own;
    // another H.264 encoder runs without them.
    const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
    if (!codec)
        codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec) {
        *error = QStringLiteral("FFmpeg has no H.264 encoder");
        return false;
    }
    m_video = avcodec_alloc_context3(codec);
    m_video->width = config.size.width();
    m_video->height = config.size.height();
    m_video->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one picture, so at 25 pictures a second a timestamp of 50 means 2 s.
    m_video->time_base = AVRational{1, config.frameRate};
    m_video->framerate = AVRational{config.frameRate, 1};
    // Equal upper and lower limits give a fixed key-frame distance: 50 frames at 25 a second is
    // one every 2 s. A setting of 0 or less becomes 1, making each picture a key frame.
    m_video->gop_size = std::max(1, config.keyframeIntervalFrames);
    m_video->keyint_min = m_video->gop_size;
    // Without B-frames no picture has to wait for a later one, and packets leave in picture order.
    m_video->max_b_frames = 0;
    m_video->bit_rate = qint64(config.videoBitrateKbps) * 1000;
    // A constant-rate stream for live links: the buffer holds about one second.
    m_video->rc_max_rate = m_video->bit_rate;
    m_video->rc_buffer_size = int(m_video->bit_rate);
    // These values only label the stream. Nothing is converted here, so the pictures passed in
    // must already be limited-range BT.709.
    m_video->color_range = AVCOL_RANGE_MPEG;
    m_video->colorspace = AVCOL_SPC_BT709;
    m_video->color_primaries = AVCOL_PRI_BT709;
    m_video->color_trc = AVCOL_TRC_BT709;
    // Containers with this flag, such as FLV and Matroska, keep the codec headers in the file
    // header. The encoder has to know before it is opened.
    if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
        m_video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    m_video->thread_count = encoderThreads();
    AVDictionary *options = nullptr;
    if (QByteArray(codec->name) == "libx264") {
        av_dict_set(&options, "preset", config.preset.constData(), 0);
        if (!config.tune.isEmpty())
            av_dict_set(&options, "tune", config.tune.constData(), 0);
        // Key frames exactly on the interval, so a receiver joining late waits at most that long.
        // Whole frames per thread rather than slices of one (see encoderThreads()).
        av_dict_set(&options, "x264-params", "scenecut=0:open-gop=0:sliced-threads=0:sync-lookahead=0", 0);
    }
    const int rc = avcodec_open2(m_video, codec, &options);
    av_dict_free(&options);
    if (rc < 0) {
        *error = QStringLiteral("the H.264 encoder %1 does not open: %2")
                     .arg(QLatin1String(codec->name), ffmpegError(rc));
        return false;
    }
    // The stream is described after the encoder has opened, because opening fills in the codec
    // headers that are copied here.
    m_videoStream = avformat_new_stream(m_format, nullptr);
    m_videoStream->time_base = m_video->time_base;
    m_videoStream->avg_frame_rate = m_video->framerate;
    avcodec_parameters_from_context(m_videoStream->codecpar, m_video);
    m_videoFrame = av_frame_alloc();
    m_videoFrame->format = AV_PIX_FMT_YUV420P;
    m_videoFrame->width = m_video->width;
    m_videoFrame->height = m_video->height;
    if (av_frame_get_buffer(m_videoFrame, 0) < 0) {
        *error = QStringLiteral("out of memory for the stream's picture");
        return false;
    }
    // Fills the frame with limited-range black: luma 16, chroma 128. It goes row by row because
    // linesize may be larger than the width.
    for (int y = 0; y < m_video->height; ++y)
        memset(m_videoFrame->data[0] + y * m_videoFrame->linesize[0], 16, size_t(m_video->width));
    // The chroma planes have half the size, rounded up: a height of 1080 gives 540 rows.
    for (int plane = 1; plane < 3; ++plane)
        for (int y = 0; y < (m_video->height + 1) / 2; ++y)
            memset(m_videoFrame->data[plane] + y * m_videoFrame->linesize[plane], 128, size_t((m_video->width + 1) / 2));
    return true;
}

bool StreamEncoder::openAudio(const Config &config, QString *error)
{
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) {
        *error = QStringLiteral("FFmpeg has no AAC encoder");
        return false;
    }
    m_audio = avcodec_alloc_context3(codec);
    m_audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
    m_audio->sample_rate = config.sampleRate;
    av_channel_layout_default(&m_audio->ch_layout, 2);
    m_audio->bit_rate = qint64(config.audioBitrateKbps) * 1000;
    m_audio->time_base = AVRational{1, config.sampleRate};
    if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
        m_audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int rc = avcodec_open2(m_audio, codec, nullptr);
    if (rc < 0) {
        *error = QStringLiteral("the AAC encoder does not open: %1").arg(ffmpegError(rc));
        return false;
    }
    m_audioStream = avformat_new_stream(m_format, nullptr);
    m_audioStream->time_base = m_audio->time_base;
    avcodec_parameters_from_context(m_audioStream->codecpar, m_audio);
    m_audioFrame = av_frame_alloc();
    m_audioFrame->format = AV_SAMPLE_FMT_FLTP;
    m_audioFrame->sample_rate = config.sampleRate;
    av_channel_layout_copy(&m_audioFrame->ch_layout, &m_audio->ch_layout);
    // The AAC encoder takes blocks of a fixed size; 1024 stands in when it reports none.
    m_audioFrame->nb_samples = m_audio->frame_size > 0 ? m_audio->frame_size : 1024;
    if (av_frame_get_buffer(m_audioFrame, 0) < 0) {
        *error = QStringLiteral("out of memory for the stream's sound");
        return false;
    }
    // Room for one second to start with; the FIFO grows by itself when more is written.
    m_audioFifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 2, config.sampleRate);
    return m_audioFifo != nullptr;
}

bool StreamEncoder::encode(AVCodecContext *codec, AVStream *stream, AVFrame *frame, QString *error)
{
    int rc = avcodec_send_frame(codec, frame);
    if (rc < 0 && rc != AVERROR_EOF) {
        *error = QStringLiteral("encoding failed: %1").arg(ffmpegError(rc));
        return false;
    }
    for (;;) {
        rc = avcodec_receive_packet(codec, m_packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0) {
            *error = QStringLiteral("encoding failed: %1").arg(ffmpegError(rc));
            return false;
        }
        av_packet_rescale_ts(m_packet, codec->time_base, stream->time_base);
        const qint64 offset = stream == m_videoStream ? m_videoOffset : m_audioOffset;
        if (m_packet->pts != AV_NOPTS_VALUE)
            m_packet->pts += offset;
        if (m_packet->dts != AV_NOPTS_VALUE)
            m_packet->dts += offset;
        m_packet->stream_index = stream->index;
        if (m_interleave) {
            rc = av_interleaved_write_frame(m_format, m_packet);
        } else {
            rc = av_write_frame(m_format, m_packet);
            av_packet_unref(m_packet);
        }
        if (rc < 0) {
            *error = QStringLiteral("sending to %1 failed: %2").arg(m_address.redacted(), ffmpegError(rc));
            return false;
        }
    }
}

bool StreamEncoder::drainAudio(bool flush, QString *error)
{
    const int frameSize = m_audioFrame->nb_samples;
    // Takes out whole blocks and leaves the rest for the next call. With 1920 samples a picture
    // and blocks of 1024, the first call sends one block and keeps 896, the second sends two and
    // keeps 768. A flush also sends the incomplete last block.
    while (av_audio_fifo_size(m_audioFifo) >= frameSize || (flush && av_audio_fifo_size(m_audioFifo) > 0)) {
        // The encoder may still refer to the previous block's memory; this gives the frame a
        // buffer of its own before it is overwritten.
        if (av_frame_make_writable(m_audioFrame) < 0)
            return false;
        const int got = av_audio_fifo_read(m_audioFifo, reinterpret_cast<void **>(m_audioFrame->data), frameSize);
        for (int c = 0; c < 2; ++c) {
            // Fills the end of a short last block with silence; 4 is the size of a float in bytes.
            if (got < frameSize)
                memset(reinterpret_cast<float *>(m_audioFrame->data[c]) + got, 0, size_t(frameSize - got) * 4);
        }
        m_audioFrame->pts = m_audioPts;
        m_audioPts += frameSize;
        if (!encode(m_audio, m_audioStream, m_audioFrame, error))
            return false;
    }
    return true;
}

bool StreamEncoder::writeFrame(const AVFrame *picture, const float *audio, int frames, QString *error)
{
    if (!m_format)
        return false;
    if (frames > 0) {
        // The sound arrives as left, right, left, right, but the FIFO and the encoder want one
        // plane per channel.
        std::vector<float> left(static_cast<size_t>(frames));
        std::vector<float> right(static_cast<size_t>(frames));
        for (int i = 0; i < frames; ++i) {
            left[size_t(i)] = audio[2 * i];
            right[size_t(i)] = audio[2 * i + 1];
        }
        void *planes[2] = {left.data(), right.data()};
        av_audio_fifo_write(m_audioFifo, planes, frames);
    }
    // The encoder's own frame keeps the black picture; a given picture is referenced, not copied.
    AVFrame *frame = m_videoFrame;
    AVFrame *shared = nullptr;
    // A null picture, or one of another size or format, is replaced by black, so the stream keeps
    // its pace and the encoder sees one fixed format.
    if (picture && picture->width == m_video->width && picture->height == m_video->height
        && picture->format == AV_PIX_FMT_YUV420P) {
        // The clone shares the pixels but has its own timestamp, so setting it below leaves the
        // caller's frame untouched.
        shared = av_frame_clone(picture);
        if (shared)
            frame = shared;
    }
    frame->pts = m_videoPts++;
    const bool ok = encode(m_video, m_videoStream, frame, error);
    // Drops our reference only; the encoder holds its own for as long as it needs the pixels. Null
    // is accepted.
    av_frame_free(&shared);
    if (!ok)
        return false;
    return drainAudio(false, error);
}

void StreamEncoder::close(bool finish)
{
    // The order matters: first the remaining sound, then both encoders emptied, then the trailer,
    // which must follow the last packet. Errors are dropped, since the session ends either way.
    if (m_format && m_headerWritten && finish) {
        QString ignored;
        if (drainAudio(true, &ignored)) {
            encode(m_video, m_videoStream, nullptr, &ignored);
            encode(m_audio, m_audioStream, nullptr, &ignored);
        }
        av_write_trailer(m_format);
    }
    if (m_format) {
        // Read after the trailer, so its bytes count, and before the output is closed, as the
        // position is gone then.
        m_lastBytes = bytesWritten();
        if (m_format->pb)
            avio_closep(&m_format->pb);
        // Frees the streams along with the context, which is why their pointers are cleared below.
        avformat_free_context(m_format);
        m_format = nullptr;
    }
    m_headerWritten = false;
    // These calls accept null and reset the pointer, so close may run on a half-built session or
    // twice in a row.
    avcodec_free_context(&m_video);
    avcodec_free_context(&m_audio);
    m_videoStream = m_audioStream = nullptr;
    av_frame_free(&m_videoFrame);
    av_frame_free(&m_audioFrame);
    av_packet_free(&m_packet);
    if (m_audioFifo) {
        av_audio_fifo_free(m_audioFifo);
        m_audioFifo = nullptr;
    }
}
