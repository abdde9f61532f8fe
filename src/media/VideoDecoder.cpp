#include "VideoDecoder.h"

#include "DecoderContext.h"
#include "FfmpegSupport.h"
#include "MediaLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QThread>

#include <algorithm>

#include <sched.h>

namespace {
int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return std::max(1, QThread::idealThreadCount());
}

// A picture this close before the target counts as the target (timestamps rounded to ms).
constexpr std::int64_t kSeekToleranceUs = 500;
constexpr int kLoggedErrors = 5;
} // namespace

VideoDecoder::VideoDecoder(Config config) : m_config(std::move(config)) {}

VideoDecoder::~VideoDecoder()
{
    av_frame_free(&m_frame);
    av_frame_free(&m_lastDiscarded);
    avcodec_free_context(&m_ctx);
}

AVCodecContext *VideoDecoder::openContext(int threads, QString *error)
{
    const QSize maxSize = m_config.maxSize;
    return Ffmpeg::openDecoder(
        m_config.stream,
        [threads, maxSize](AVCodecContext *ctx) {
            ctx->thread_count = threads;
            ctx->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
            // A picture whose own header claims more than the container said is refused by
            // the decoder before it allocates anything.
            ctx->max_pixels = std::max<qint64>(1, qint64(maxSize.width()) * maxSize.height());
        },
        error);
}

bool VideoDecoder::open(QString *error)
{
    const AVCodecParameters *par = m_config.stream->codecpar;
    m_ctx = openContext(threadsFor(QSize(par->width, par->height), m_config.light), error);
    if (!m_ctx)
        return false;
    m_frame = av_frame_alloc();
    m_lastDiscarded = av_frame_alloc();
    return true;
}

int VideoDecoder::threadsFor(QSize size, bool light)
{
    // Slice threads cost no start latency; frame threads add a frame of delay each but pay
    // off on large pictures. Counted on the cores this process may run on (a desk pinned to
    // two cores must not start one decoder thread because half of two is one): a 4K HEVC
    // picture takes a core 40-50 ms, so at 25 or 50 frames a second it needs every core
    // there is, up to a point where more threads only add delay and memory.
    const qint64 pixels = qint64(size.width()) * size.height();
    const int cores = usableCores();
    int threads = 2;
    if (pixels >= 3200 * 1800)
        threads = std::clamp(cores, 2, 6);
    else if (pixels >= 1280 * 720)
        threads = std::clamp(cores / 2, 2, 4);
    // A probe wants one picture: extra threads would only add memory, times the many probes.
    if (light)
        threads = std::min(threads, 2);
    return threads;
}

void VideoDecoder::startRun(std::int64_t targetUs)
{
    avcodec_flush_buffers(m_ctx);
    av_frame_unref(m_lastDiscarded);
    m_haveDiscarded = false;
    m_draining = false;
    m_ended = false;
    m_discardUntilUs = targetUs > 0 ? targetUs : INT64_MIN;
    m_nextUs = std::max<std::int64_t>(0, targetUs);
    m_quickArmed = targetUs <= 0;
    m_quickShownUs = INT64_MIN;
    // Only a run from the start waits for its first picture as the audience does; a probe's
    // picture lies further in, and a board of them must not fill the shared pool.
    if (!m_warmed && m_quickArmed && m_config.info.rotationDegrees == 0) {
        m_warmed = true;
        // The queue's worth for a player, the one picture for a light one.
        const AVCodecParameters *par = m_config.stream->codecpar;
        if (AVFrame *description = av_frame_alloc()) {
            description->format = par->format;
            description->width = par->width;
            description->height = par->height;
            description->colorspace = par->color_space;
            description->color_range = par->color_range;
            m_converter.warm(description, m_config.light ? 1 : 3);
            av_frame_free(&description);
        }
    }
}

std::int64_t VideoDecoder::ptsOf(const AVFrame *f)
{
    const std::int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    const std::int64_t us = Ffmpeg::toUs(ts, m_config.stream->time_base);
    // A picture without a time follows the one before it.
    const std::int64_t ptsUs = us == INT64_MIN ? m_nextUs : us - m_config.info.startUs;
    m_nextUs = ptsUs + m_config.frameUs;
    return ptsUs;
}

void VideoDecoder::decode(const AVPacket *packet, const Deliver &deliver, const IsLate &isLate)
{
    if (!packet) {
        if (!m_draining) {
            m_draining = true;
            avcodec_send_packet(m_ctx, nullptr);
        }
        receive(deliver, isLate);
        m_ended = true; // also for a decoder that never reports its end
        return;
    }
    // On the way to a seek target, pictures nothing refers to need no decoding: with B-frames
    // that is about half the work of landing mid-GOP (a probe at 5 s).
    const std::int64_t ptsUs = Ffmpeg::toUs(packet->pts, m_config.stream->time_base);
    const bool skippable = m_discardUntilUs != INT64_MIN && ptsUs != INT64_MIN &&
                           ptsUs - m_config.info.startUs < m_discardUntilUs - m_config.frameUs;
    m_ctx->skip_frame = skippable ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
    // A probe's picture is a thumbnail: on its way there the deblocking of the reference
    // pictures is left out too (a third of the work, invisible at pad size).
    m_ctx->skip_loop_filter = skippable && m_config.light ? AVDISCARD_ALL : AVDISCARD_DEFAULT;
    int rc = avcodec_send_packet(m_ctx, packet);
    if (m_quickArmed) {
        m_quickArmed = false;
        // After the main decoder has the packet, so both work on it at once.
        if (packet->flags & AV_PKT_FLAG_KEY)
            decodeQuickFirst(packet, deliver);
    }
    if (rc == AVERROR(EAGAIN)) {
        receive(deliver, isLate);
        rc = avcodec_send_packet(m_ctx, packet);
    }
    if (rc < 0 && rc != AVERROR(EAGAIN) && m_errors++ < kLoggedErrors)
        qCWarning(lcMedia) << "A damaged packet of" << m_config.path
                           << "was skipped:" << Ffmpeg::errorText(rc);
    receive(deliver, isLate);
}

void VideoDecoder::decodeQuickFirst(const AVPacket *packet, const Deliver &deliver)
{
    // A decoder with frame threads gives its first picture only once every thread has a
    // packet, and one that reorders holds it until later pictures are decoded: at 4K that is
    // twice the time the key picture itself takes. A one-thread decoder drained right after
    // the key packet gives it as soon as it is decoded.
    QString error;
    AVCodecContext *quick = openContext(1, &error);
    if (!quick)
        return;
    AVFrame *frame = av_frame_alloc();
    if (frame && avcodec_send_packet(quick, packet) >= 0 && avcodec_send_packet(quick, nullptr) >= 0 &&
        avcodec_receive_frame(quick, frame) == 0) {
        const QSize max = m_config.maxSize;
        if (frame->width <= max.width() && frame->height <= max.height()) {
            m_decodedAny = true;
            const std::int64_t ptsUs = ptsOf(frame);
            if (deliverConverted(frame, ptsUs, deliver))
                m_quickShownUs = ptsUs;
        }
    }
    av_frame_free(&frame);
    avcodec_free_context(&quick);
}

void VideoDecoder::receive(const Deliver &deliver, const IsLate &isLate)
{
    for (;;) {
        const int rc = avcodec_receive_frame(m_ctx, m_frame);
        if (rc == AVERROR(EAGAIN))
            return;
        if (rc == AVERROR_EOF) {
            if (m_haveDiscarded) {
                // The target lies past the last picture: show the last one there is.
                m_discardUntilUs = INT64_MIN;
                m_haveDiscarded = false;
                m_nextUs = std::max<std::int64_t>(0, m_nextUs - m_config.frameUs);
                deliverConverted(m_lastDiscarded, ptsOf(m_lastDiscarded), deliver);
                av_frame_unref(m_lastDiscarded);
            }
            m_ended = true;
            return;
        }
        if (rc < 0) {
            if (m_errors++ < kLoggedErrors)
                qCWarning(lcMedia) << "Decoding" << m_config.path << "failed:" << Ffmpeg::errorText(rc);
            if (m_draining)
                m_ended = true;
            return;
        }
        m_decodedAny = true;
        handle(m_frame, deliver, isLate);
        av_frame_unref(m_frame);
    }
}

void VideoDecoder::handle(AVFrame *f, const Deliver &deliver, const IsLate &isLate)
{
    const QSize max = m_config.maxSize;
    if (f->width > max.width() || f->height > max.height()) {
        if (m_errors++ < kLoggedErrors)
            qCWarning(lcMedia) << "A" << f->width << "x" << f->height << "picture of" << m_config.path
                               << "is too large to show and was skipped";
        return;
    }
    const std::int64_t ptsUs = ptsOf(f);
    if (m_quickShownUs != INT64_MIN) {
        if (ptsUs <= m_quickShownUs)
            return; // already shown
        m_quickShownUs = INT64_MIN;
    }
    if (m_discardUntilUs != INT64_MIN) {
        if (ptsUs < m_discardUntilUs - kSeekToleranceUs) {
            av_frame_unref(m_lastDiscarded);
            av_frame_move_ref(m_lastDiscarded, f);
            m_haveDiscarded = true;
            return;
        }
        m_discardUntilUs = INT64_MIN;
        av_frame_unref(m_lastDiscarded);
        m_haveDiscarded = false;
        deliverConverted(f, ptsUs, deliver);
        return;
    }
    // Far behind the clock: skip the conversion, the presenter would drop it anyway.
    if (isLate && isLate(ptsUs))
        return;
    deliverConverted(f, ptsUs, deliver);
}

bool VideoDecoder::deliverConverted(const AVFrame *f, std::int64_t ptsUs, const Deliver &deliver)
{
    QString error;
    QVideoFrame out = m_converter.convert(f, m_config.info.rotationDegrees, &error);
    if (!out.isValid()) {
        if (m_errors++ < kLoggedErrors)
            qCWarning(lcMedia) << "A picture of" << m_config.path << "was skipped:" << error;
        return false;
    }
    out.setStartTime(ptsUs);
    out.setEndTime(ptsUs + m_config.frameUs);
    deliver({out, ptsUs, m_config.frameUs});
    return true;
}

bool VideoDecoder::decodeFirst(const AVPacket *packet, DecodedPicture *out)
{
    // Made ahead of a restart: nobody waits for it, and the run then goes on from here.
    m_quickArmed = false;
    avcodec_send_packet(m_ctx, packet);
    if (avcodec_receive_frame(m_ctx, m_frame) != 0)
        return false;
    m_decodedAny = true;
    bool got = false;
    const std::int64_t ptsUs = ptsOf(m_frame);
    deliverConverted(m_frame, ptsUs, [&](DecodedPicture &&picture) {
        *out = std::move(picture);
        got = true;
    });
    av_frame_unref(m_frame);
    return got;
}
