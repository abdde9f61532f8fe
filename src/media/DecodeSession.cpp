#include "DecodeSession.h"

#include "EngineCore.h"
#include "FfmpegSupport.h"
#include "FrameConverter.h"
#include "MediaClock.h"
#include "MediaLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <QThread>

#include <algorithm>

namespace {

// Ready pictures ahead of the clock: enough to ride out a busy moment on a loaded machine; a
// probe wants one picture and keeps fewer.
constexpr std::size_t kMaxQueuedFrames = 4;
constexpr std::size_t kMaxQueuedFramesLight = 2;
constexpr std::int64_t kAudioAheadUs = 400000;
constexpr std::int64_t kAudioLowUs = 150000;
constexpr std::size_t kMaxQueuedPackets = 2048;
// A picture this close before the target counts as the target (timestamps rounded to ms).
constexpr std::int64_t kSeekToleranceUs = 500;

AVCodecContext *openDecoder(const AVStream *stream, bool video, bool light, QSize maxSize, QString *error)
{
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        *error = QStringLiteral("no decoder for %1")
                     .arg(QString::fromUtf8(avcodec_get_name(stream->codecpar->codec_id)));
        return nullptr;
    }
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, stream->codecpar);
    ctx->pkt_timebase = stream->time_base;
    if (video) {
        // Slice threads cost no start latency; frame threads add a frame of delay each but pay
        // off on large pictures.
        const qint64 pixels = qint64(ctx->width) * ctx->height;
        ctx->thread_count = pixels >= 1280 * 720 ? std::clamp(QThread::idealThreadCount() / 2, 1, 4) : 2;
        // A probe wants one picture: extra threads would only add memory, times the many probes.
        if (light)
            ctx->thread_count = std::min(ctx->thread_count, 2);
        ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        // A picture whose own header claims more than the container said is refused by the
        // decoder before it allocates anything.
        ctx->max_pixels = std::max<qint64>(1, qint64(maxSize.width()) * maxSize.height());
    } else {
        ctx->thread_count = 1;
    }
    const int rc = avcodec_open2(ctx, codec, nullptr);
    if (rc < 0) {
        *error = QStringLiteral("cannot open the %1 decoder: %2")
                     .arg(QString::fromUtf8(codec->name), Ffmpeg::errorText(rc));
        avcodec_free_context(&ctx);
        return nullptr;
    }
    return ctx;
}

} // namespace

DecodeSession::DecodeSession(Config config) : m_config(std::move(config)) {}

DecodeSession::~DecodeSession() = default;

void DecodeSession::start(std::int64_t positionUs, std::uint64_t gen)
{
    {
        std::lock_guard lock(m_mutex);
        m_seekPending = true;
        m_seekUs = positionUs;
        m_seekGen = gen;
    }
    std::weak_ptr<DecodeSession> weak = weak_from_this();
    const bool light = m_config.light;
    m_slotTicket = EngineCore::requestSlot(light, [weak, light] {
        std::shared_ptr<DecodeSession> self = weak.lock();
        if (!self || !EngineCore::startThread([self] { self->run(); }))
            EngineCore::releaseSlot(light);
    });
}

void DecodeSession::seek(std::int64_t positionUs, std::uint64_t gen)
{
    {
        std::lock_guard lock(m_mutex);
        m_seekPending = true;
        m_seekUs = positionUs;
        m_seekGen = gen;
        // Stale pictures go at once, so the presenter never shows one after the seek.
        m_video.clear();
        m_audio.clear();
        m_audioQueuedUs = 0;
    }
    m_cv.notify_all();
}

void DecodeSession::abort()
{
    {
        std::lock_guard lock(m_mutex);
        m_abort = true;
        m_aborted.store(true);
        m_video.clear();
        m_audio.clear();
        m_audioQueuedUs = 0;
    }
    m_cv.notify_all();
    EngineCore::cancelSlot(m_slotTicket);
}

bool DecodeSession::peekVideo(VideoItem *out) const
{
    std::lock_guard lock(m_mutex);
    if (m_video.empty())
        return false;
    *out = m_video.front();
    return true;
}

void DecodeSession::popVideo()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_video.empty())
            m_video.pop_front();
    }
    m_cv.notify_all();
}

bool DecodeSession::peekAudio(AudioChunk *out) const
{
    std::lock_guard lock(m_mutex);
    if (m_audio.empty())
        return false;
    *out = m_audio.front();
    return true;
}

void DecodeSession::popAudio()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_audio.empty()) {
            m_audioQueuedUs -= m_audio.front().durationUs;
            m_audio.pop_front();
        }
    }
    m_cv.notify_all();
}

void DecodeSession::requestWake()
{
    if (!m_wakePending.exchange(true) && m_config.wake)
        m_config.wake();
}

void DecodeSession::run()
{
    std::unique_lock fileLock(m_config.file->mutex);
    m_config.file->setReadAbort(&m_aborted);
    AVFormatContext *fmt = m_config.file->context();
    const MediaInfo &info = m_config.info;
    const QString path = m_config.file->path();
    QString error;

    AVCodecContext *vdec = nullptr;
    AVCodecContext *adec = nullptr;
    const AVStream *vstream = info.videoStream >= 0 ? fmt->streams[info.videoStream] : nullptr;
    const AVStream *astream = info.audioStream >= 0 ? fmt->streams[info.audioStream] : nullptr;
    const QSize maxSize = m_config.maxVideoSize;
    QString videoError;
    QString audioError;
    if (m_config.decodeVideo && vstream &&
        !(vdec = openDecoder(vstream, true, m_config.light, maxSize, &videoError)))
        qCWarning(lcMedia) << "Video of" << path << "cannot be decoded:" << videoError;
    if (m_config.decodeAudio && astream &&
        !(adec = openDecoder(astream, false, m_config.light, maxSize, &audioError)))
        qCWarning(lcMedia) << "Audio of" << path << "cannot be decoded:" << audioError;
    // A stream whose decoder does not open is as good as absent; with none left the file
    // cannot play, and saying so beats a player that shows "playing" at 0 for ever.
    bool failReported = false;
    auto reportFailure = [&](const QString &text) {
        if (failReported)
            return;
        failReported = true;
        if (m_config.failed && !m_aborted.load())
            m_config.failed(text);
    };
    if (!vdec && !adec && (m_config.decodeVideo || m_config.decodeAudio)) {
        QStringList reasons;
        if (!videoError.isEmpty())
            reasons << QStringLiteral("video: %1").arg(videoError);
        if (!audioError.isEmpty())
            reasons << QStringLiteral("sound: %1").arg(audioError);
        reportFailure(QStringLiteral("Cannot decode %1 (%2)").arg(path, reasons.join(QLatin1String("; "))));
    }

    const std::size_t maxFrames = m_config.light ? kMaxQueuedFramesLight : kMaxQueuedFrames;
    const int outRate = info.audioRate;
    const int outChannels = info.audioChannels;
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, std::max(1, outChannels));
    SwrContext *swr = nullptr;
    AVChannelLayout swrInLayout{};
    int swrInRate = 0;
    int swrInFormat = -1;

    FrameConverter converter;
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    AVFrame *lastDiscarded = av_frame_alloc();
    bool haveDiscarded = false;
    std::deque<AVPacket *> vpackets;
    std::deque<AVPacket *> apackets;
    bool demuxEof = false;
    bool vEnded = !vdec;
    bool aEnded = !adec;
    bool vDraining = false;
    bool aDraining = false;
    std::uint64_t gen = 0;
    std::int64_t discardUntilUs = INT64_MIN;
    std::int64_t audioTargetUs = INT64_MIN;
    std::int64_t nextAudioUs = 0;
    int decodeErrors = 0;
    // After the end the session rewinds and decodes its first picture ahead, so a loop (or a
    // restart by setPosition(0) and play()) shows it at once instead of after a keyframe decode.
    // A demuxer without an index (MPEG-TS, for one) can land past the keyframe before the
    // target; the first picture then tells, and the seek is retried from further back.
    std::int64_t seekTargetUs = 0;
    bool checkOvershoot = false;
    int seekRetries = 0;
    std::int64_t reseekUs = INT64_MIN;
    bool parked = false;
    bool restartReady = false;
    VideoItem restartItem;
    const std::int64_t frameUs =
        info.frameRate > 0 ? std::clamp<std::int64_t>(std::int64_t(1e6 / info.frameRate), 1000, 2000000)
                           : 40000;
    // Whether anything at all came out of a decoder since the run from the start began.
    bool decodedAny = false;
    bool runFromStart = false;
    std::int64_t nextVideoUs = 0;
    auto clearPackets = [&] {
        for (AVPacket *p : vpackets)
            av_packet_free(&p);
        for (AVPacket *p : apackets)
            av_packet_free(&p);
        vpackets.clear();
        apackets.clear();
    };
    auto markEnded = [&](bool video) {
        if (video) {
            vEnded = true;
            m_videoEndedGen.store(gen);
        } else {
            aEnded = true;
            m_audioEndedGen.store(gen);
        }
        requestWake();
    };
    if (vEnded)
        m_videoEndedGen.store(gen);
    if (aEnded)
        m_audioEndedGen.store(gen);

    auto pushVideo = [&](const AVFrame *f, std::int64_t ptsUs) {
        QString convError;
        QVideoFrame out = converter.convert(f, &convError);
        if (!out.isValid()) {
            if (decodeErrors++ < 5)
                qCWarning(lcMedia) << "A picture of" << path << "was skipped:" << convError;
            return;
        }
        out.setStartTime(ptsUs);
        out.setEndTime(ptsUs + frameUs);
        {
            std::lock_guard lock(m_mutex);
            if (m_seekPending || m_abort)
                return;
            m_video.push_back({out, ptsUs, frameUs, gen});
        }
        requestWake();
    };

    auto handleVideoFrame = [&](AVFrame *f) {
        if (f->width > maxSize.width() || f->height > maxSize.height()) {
            if (decodeErrors++ < 5)
                qCWarning(lcMedia) << "A" << f->width << "x" << f->height << "picture of" << path
                                   << "is too large to show and was skipped";
            return;
        }
        std::int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        std::int64_t ptsUs = Ffmpeg::toUs(ts, vstream->time_base);
        // A picture without a time follows the one before it.
        ptsUs = ptsUs == INT64_MIN ? nextVideoUs : ptsUs - info.startUs;
        nextVideoUs = ptsUs + frameUs;
        if (checkOvershoot) {
            checkOvershoot = false;
            if (seekTargetUs > 0 && ptsUs > seekTargetUs + frameUs && seekRetries < 4) {
                reseekUs = std::max<std::int64_t>(0, seekTargetUs - (std::int64_t(500000) << seekRetries));
                ++seekRetries;
                return;
            }
        }
        if (discardUntilUs != INT64_MIN) {
            if (ptsUs < discardUntilUs - kSeekToleranceUs) {
                av_frame_unref(lastDiscarded);
                av_frame_move_ref(lastDiscarded, f);
                haveDiscarded = true;
                return;
            }
            discardUntilUs = INT64_MIN;
            av_frame_unref(lastDiscarded);
            haveDiscarded = false;
            pushVideo(f, ptsUs);
            return;
        }
        // Far behind the clock: skip the conversion, the presenter would drop it anyway.
        const MediaClock &clock = *m_config.clock;
        if (clock.generation() == gen && clock.isRunning() && ptsUs + 2 * frameUs < clock.nowUs()) {
            m_dropped.fetch_add(1);
            return;
        }
        pushVideo(f, ptsUs);
    };

    auto handleAudioFrame = [&](AVFrame *f) {
        if (!swr || av_channel_layout_compare(&swrInLayout, &f->ch_layout) != 0 ||
            swrInRate != f->sample_rate || swrInFormat != f->format) {
            swr_free(&swr);
            av_channel_layout_uninit(&swrInLayout);
            av_channel_layout_copy(&swrInLayout, &f->ch_layout);
            swrInRate = f->sample_rate;
            swrInFormat = f->format;
            if (swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_FLT, outRate, &f->ch_layout,
                                    AVSampleFormat(f->format), f->sample_rate, 0, nullptr) < 0 ||
                swr_init(swr) < 0) {
                swr_free(&swr);
                if (decodeErrors++ < 5)
                    qCWarning(lcMedia) << "Audio of" << path << "cannot be resampled";
                return;
            }
        }
        const std::int64_t ts =
            f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        std::int64_t ptsUs = Ffmpeg::toUs(ts, astream->time_base);
        ptsUs = ptsUs == INT64_MIN ? nextAudioUs : ptsUs - info.startUs;
        const int maxOut = swr_get_out_samples(swr, f->nb_samples);
        if (maxOut <= 0)
            return;
        QByteArray samples(qsizetype(maxOut) * outChannels * 4, Qt::Uninitialized);
        auto *outData = reinterpret_cast<uint8_t *>(samples.data());
        const int produced =
            swr_convert(swr, &outData, maxOut, const_cast<const uint8_t **>(f->extended_data), f->nb_samples);
        if (produced <= 0)
            return;
        int offset = 0;
        int count = produced;
        nextAudioUs = ptsUs + std::int64_t(produced) * 1000000 / outRate;
        if (audioTargetUs != INT64_MIN) {
            const std::int64_t endUs = nextAudioUs;
            if (endUs <= audioTargetUs)
                return;
            if (ptsUs < audioTargetUs) {
                offset = int((audioTargetUs - ptsUs) * outRate / 1000000);
                count -= offset;
                ptsUs += std::int64_t(offset) * 1000000 / outRate;
            }
            audioTargetUs = INT64_MIN;
        }
        // Chunks of at most 20 ms keep the meters and the clock fine-grained.
        const int chunk = std::max(1, outRate / 50);
        std::lock_guard lock(m_mutex);
        if (m_seekPending || m_abort)
            return;
        for (int at = 0; at < count; at += chunk) {
            const int n = std::min(chunk, count - at);
            AudioChunk c;
            c.samples = QByteArray(samples.constData() + qsizetype(offset + at) * outChannels * 4,
                                   qsizetype(n) * outChannels * 4);
            c.ptsUs = ptsUs + std::int64_t(at) * 1000000 / outRate;
            c.durationUs = std::int64_t(n) * 1000000 / outRate;
            c.gen = gen;
            m_audioQueuedUs += c.durationUs;
            m_audio.push_back(std::move(c));
        }
    };

    auto receiveAll = [&](AVCodecContext *dec, bool video) {
        for (;;) {
            const int rc = avcodec_receive_frame(dec, frame);
            if (rc == AVERROR(EAGAIN))
                return;
            if (rc == AVERROR_EOF) {
                if (video && haveDiscarded) {
                    // The target lies past the last picture: show the last one there is.
                    std::int64_t ts = lastDiscarded->best_effort_timestamp;
                    std::int64_t ptsUs = Ffmpeg::toUs(ts, vstream->time_base);
                    ptsUs = ptsUs == INT64_MIN ? 0 : ptsUs - info.startUs;
                    discardUntilUs = INT64_MIN;
                    pushVideo(lastDiscarded, ptsUs);
                    av_frame_unref(lastDiscarded);
                    haveDiscarded = false;
                }
                markEnded(video);
                return;
            }
            if (rc < 0) {
                if (decodeErrors++ < 5)
                    qCWarning(lcMedia) << "Decoding" << path << "failed:" << Ffmpeg::errorText(rc);
                if (video ? vDraining : aDraining)
                    markEnded(video);
                return;
            }
            decodedAny = true;
            if (video)
                handleVideoFrame(frame);
            else
                handleAudioFrame(frame);
            av_frame_unref(frame);
            if (reseekUs != INT64_MIN)
                return;
        }
    };

    auto doSeek = [&](std::int64_t targetUs, std::uint64_t newGen) {
        gen = newGen;
        if (parked && restartReady && targetUs == 0) {
            parked = false;
            restartReady = false;
            vEnded = !vdec;
            aEnded = !adec;
            vDraining = aDraining = false;
            discardUntilUs = INT64_MIN;
            audioTargetUs = INT64_MIN;
            m_videoEndedGen.store(vEnded ? gen : UINT64_MAX);
            m_audioEndedGen.store(aEnded ? gen : UINT64_MAX);
            restartItem.gen = gen;
            {
                std::lock_guard lock(m_mutex);
                if (!m_seekPending && !m_abort)
                    m_video.push_back(restartItem);
            }
            restartItem = VideoItem();
            requestWake();
            return;
        }
        parked = false;
        restartReady = false;
        restartItem = VideoItem();
        clearPackets();
        if (!(targetUs == 0 && m_config.file->atStart)) {
            const std::int64_t ts = targetUs + info.startUs;
            int rc = avformat_seek_file(fmt, -1, INT64_MIN, ts, ts, 0);
            if (rc < 0)
                rc = av_seek_frame(fmt, -1, ts, AVSEEK_FLAG_BACKWARD);
            if (rc < 0 && targetUs == 0)
                rc = avformat_seek_file(fmt, -1, INT64_MIN, 0, INT64_MAX, AVSEEK_FLAG_BYTE);
            if (rc < 0)
                qCWarning(lcMedia) << "Seeking" << path << "to" << targetUs / 1000
                                   << "ms failed:" << Ffmpeg::errorText(rc);
        }
        m_config.file->atStart = false;
        if (vdec)
            avcodec_flush_buffers(vdec);
        if (adec)
            avcodec_flush_buffers(adec);
        av_frame_unref(lastDiscarded);
        haveDiscarded = false;
        demuxEof = false;
        vEnded = !vdec;
        aEnded = !adec;
        vDraining = aDraining = false;
        seekTargetUs = targetUs;
        checkOvershoot = vdec != nullptr;
        seekRetries = 0;
        reseekUs = INT64_MIN;
        discardUntilUs = vdec && targetUs > 0 ? targetUs : INT64_MIN;
        audioTargetUs = adec && targetUs > 0 ? targetUs : INT64_MIN;
        nextAudioUs = targetUs;
        nextVideoUs = targetUs;
        runFromStart = targetUs == 0;
        if (vEnded)
            m_videoEndedGen.store(gen);
        if (aEnded)
            m_audioEndedGen.store(gen);
        if (vEnded && aEnded)
            requestWake();
    };

    auto readPacket = [&] {
        const int rc = av_read_frame(fmt, pkt);
        if (rc < 0) {
            if (rc != AVERROR_EOF && !EngineCore::isShuttingDown())
                qCWarning(lcMedia) << "Reading" << path << "stopped:" << Ffmpeg::errorText(rc);
            demuxEof = true;
            return;
        }
        if (pkt->stream_index >= 0 && unsigned(pkt->stream_index) < fmt->nb_streams)
            Ffmpeg::sanitizePacket(pkt, fmt->streams[pkt->stream_index]->time_base);
        std::deque<AVPacket *> *queue = nullptr;
        if (vdec && pkt->stream_index == info.videoStream)
            queue = &vpackets;
        else if (adec && pkt->stream_index == info.audioStream)
            queue = &apackets;
        if (!queue) {
            av_packet_unref(pkt);
            return;
        }
        if (queue->size() >= kMaxQueuedPackets) {
            // The other stream is starved in this file's interleaving; keep memory bounded.
            av_packet_free(&queue->front());
            queue->pop_front();
        }
        queue->push_back(av_packet_clone(pkt));
        av_packet_unref(pkt);
    };

    auto decodeStep = [&](bool video) {
        AVCodecContext *dec = video ? vdec : adec;
        std::deque<AVPacket *> &queue = video ? vpackets : apackets;
        if (queue.empty()) {
            if (!demuxEof) {
                readPacket();
                return;
            }
            bool &draining = video ? vDraining : aDraining;
            if (!draining) {
                draining = true;
                avcodec_send_packet(dec, nullptr);
            }
            receiveAll(dec, video);
            if (!(video ? vEnded : aEnded))
                markEnded(video); // a decoder that never reports its end
            if (vEnded && aEnded && runFromStart && !decodedAny)
                reportFailure(
                    QStringLiteral("Nothing in %1 could be decoded: it holds no picture and no sound")
                        .arg(path));
            return;
        }
        AVPacket *p = queue.front();
        queue.pop_front();
        if (video) {
            // On the way to a seek target, pictures nothing refers to need no decoding: with
            // B-frames that is about half the work of landing mid-GOP (a probe at 5 s).
            const std::int64_t ptsUs = Ffmpeg::toUs(p->pts, vstream->time_base);
            const bool skippable = discardUntilUs != INT64_MIN && ptsUs != INT64_MIN &&
                                   ptsUs - info.startUs < discardUntilUs - frameUs;
            dec->skip_frame = skippable ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
            // A probe's picture is a thumbnail: on its way there the deblocking of the
            // reference pictures is left out too (a third of the work, invisible at pad size).
            dec->skip_loop_filter = skippable && m_config.light ? AVDISCARD_ALL : AVDISCARD_DEFAULT;
        }
        int rc = avcodec_send_packet(dec, p);
        if (rc == AVERROR(EAGAIN)) {
            receiveAll(dec, video);
            rc = avcodec_send_packet(dec, p);
        }
        av_packet_free(&p);
        if (rc < 0 && rc != AVERROR(EAGAIN) && decodeErrors++ < 5)
            qCWarning(lcMedia) << "A damaged packet of" << path << "was skipped:" << Ffmpeg::errorText(rc);
        receiveAll(dec, video);
    };

    auto preroll = [&] {
        parked = true;
        restartReady = false;
        clearPackets();
        const std::int64_t ts = info.startUs;
        if (avformat_seek_file(fmt, -1, INT64_MIN, ts, ts, 0) < 0 &&
            avformat_seek_file(fmt, -1, INT64_MIN, 0, INT64_MAX, AVSEEK_FLAG_BYTE) < 0)
            return;
        avcodec_flush_buffers(vdec);
        if (adec)
            avcodec_flush_buffers(adec);
        demuxEof = false;
        nextAudioUs = 0;
        while (!restartReady) {
            {
                std::lock_guard lock(m_mutex);
                if (m_abort || m_seekPending || EngineCore::isShuttingDown())
                    break;
            }
            if (vpackets.empty()) {
                if (demuxEof)
                    break;
                readPacket();
                continue;
            }
            AVPacket *p = vpackets.front();
            vpackets.pop_front();
            avcodec_send_packet(vdec, p);
            av_packet_free(&p);
            if (avcodec_receive_frame(vdec, frame) == 0) {
                std::int64_t ptsUs = Ffmpeg::toUs(frame->best_effort_timestamp, vstream->time_base);
                ptsUs = ptsUs == INT64_MIN ? 0 : ptsUs - info.startUs;
                QString convError;
                QVideoFrame out = converter.convert(frame, &convError);
                av_frame_unref(frame);
                if (out.isValid()) {
                    out.setStartTime(ptsUs);
                    out.setEndTime(ptsUs + frameUs);
                    restartItem = {out, ptsUs, frameUs, 0};
                    restartReady = true;
                }
                break;
            }
        }
        if (!restartReady)
            clearPackets(); // a plain seek will follow whatever comes next
    };

    for (;;) {
        bool prerollNow = false;
        std::int64_t seekUs = 0;
        std::uint64_t seekGen = 0;
        bool seekNow = false;
        bool wantVideo = false;
        bool wantAudio = false;
        bool lowAudio = false;
        {
            std::unique_lock lock(m_mutex);
            for (;;) {
                if (m_abort || EngineCore::isShuttingDown())
                    break;
                if (m_seekPending) {
                    seekNow = true;
                    seekUs = m_seekUs;
                    seekGen = m_seekGen;
                    m_seekPending = false;
                    break;
                }
                if (!parked && vdec && vEnded && aEnded) {
                    prerollNow = true;
                    break;
                }
                wantVideo = !parked && !vEnded && m_video.size() < maxFrames;
                wantAudio = !parked && !aEnded && m_audioQueuedUs < kAudioAheadUs;
                lowAudio = m_audioQueuedUs < kAudioLowUs;
                if (wantVideo || wantAudio)
                    break;
                m_cv.wait_for(lock, std::chrono::milliseconds(200));
            }
            if (m_abort || EngineCore::isShuttingDown())
                break;
        }
        if (seekNow) {
            doSeek(seekUs, seekGen);
            continue;
        }
        if (prerollNow) {
            preroll();
            continue;
        }
        if (reseekUs != INT64_MIN) {
            const std::int64_t ts = reseekUs + info.startUs;
            reseekUs = INT64_MIN;
            clearPackets();
            if (avformat_seek_file(fmt, -1, INT64_MIN, ts, ts, 0) < 0)
                av_seek_frame(fmt, -1, ts, AVSEEK_FLAG_BACKWARD);
            if (vdec)
                avcodec_flush_buffers(vdec);
            if (adec)
                avcodec_flush_buffers(adec);
            demuxEof = false;
            vDraining = aDraining = false;
            checkOvershoot = true;
            continue;
        }
        decodeStep(wantAudio && (lowAudio || !wantVideo) ? false : true);
    }

    clearPackets();
    av_packet_free(&pkt);
    av_frame_free(&frame);
    av_frame_free(&lastDiscarded);
    swr_free(&swr);
    av_channel_layout_uninit(&swrInLayout);
    av_channel_layout_uninit(&outLayout);
    avcodec_free_context(&vdec);
    avcodec_free_context(&adec);
    m_config.file->setReadAbort(nullptr);
    fileLock.unlock();
    EngineCore::releaseSlot(m_config.light);
}
