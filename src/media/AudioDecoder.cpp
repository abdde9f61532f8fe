/*
 * Turns compressed audio packets into interleaved float chunks at the configured rate and channel
 * count, stamped in microseconds from the media's start. After a successful open(), startRun()
 * begins a run at a target time, and decode() pushes a packet and pulls out the frames that are
 * ready. These pass from receive() to handle(), which resamples, trims to the target and delivers.
 * A null packet ends the run until startRun() begins another.
 */
#include "AudioDecoder.h"

#include "DecoderContext.h"
#include "FfmpegSupport.h"
#include "MediaLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswresample/swresample.h>
}

#include <algorithm>

namespace {
// One budget shared by send, receive and resampler failures; startRun does not refill it.
constexpr int kLoggedErrors = 5;
} // namespace

AudioDecoder::AudioDecoder(Config config) : m_config(std::move(config))
{
    av_channel_layout_default(&m_outLayout, std::max(1, m_config.info.audioChannels));
}

AudioDecoder::~AudioDecoder()
{
    swr_free(&m_swr);
    av_channel_layout_uninit(&m_inLayout);
    av_channel_layout_uninit(&m_outLayout);
    av_frame_free(&m_frame);
    avcodec_free_context(&m_ctx);
}

bool AudioDecoder::open(QString *error)
{
    m_ctx = Ffmpeg::openDecoder(
        m_config.stream, [](AVCodecContext *ctx) { ctx->thread_count = 1; }, error);
    if (!m_ctx)
        return false;
    m_frame = av_frame_alloc();
    return true;
}

void AudioDecoder::startRun(std::int64_t targetUs)
{
    // Flushing discards what the codec still holds from the previous run and lifts the drain state
    // left by a null packet, in which it would refuse new packets.
    avcodec_flush_buffers(m_ctx);
    m_draining = false;
    m_ended = false;
    // INT64_MIN means no trimming and stands for a target of zero or less.
    m_targetUs = targetUs > 0 ? targetUs : INT64_MIN;
    m_nextUs = std::max<std::int64_t>(0, targetUs);
}

void AudioDecoder::decode(const AVPacket *packet, const Deliver &deliver)
{
    if (!packet) {
        if (!m_draining) {
            m_draining = true;
            avcodec_send_packet(m_ctx, nullptr);
        }
        receive(deliver);
        m_ended = true; // also for a decoder that never reports its end
        return;
    }
    int rc = avcodec_send_packet(m_ctx, packet);
    // EAGAIN means the codec's output must be read first. The packet was not taken, so the same
    // one is sent again after receive().
    if (rc == AVERROR(EAGAIN)) {
        receive(deliver);
        rc = avcodec_send_packet(m_ctx, packet);
    }
    if (rc < 0 && rc != AVERROR(EAGAIN) && m_errors++ < kLoggedErrors)
        qCWarning(lcMedia) << "A damaged packet of" << m_config.path
                           << "was skipped:" << Ffmpeg::errorText(rc);
    receive(deliver);
}

void AudioDecoder::receive(const Deliver &deliver)
{
    for (;;) {
        const int rc = avcodec_receive_frame(m_ctx, m_frame);
        if (rc == AVERROR(EAGAIN))
            return;
        if (rc == AVERROR_EOF) {
            m_ended = true;
            return;
        }
        if (rc < 0) {
            if (m_errors++ < kLoggedErrors)
                qCWarning(lcMedia) << "Decoding" << m_config.path << "failed:" << Ffmpeg::errorText(rc);
            // While draining no further packet can follow, so an error counts as the end;
            // otherwise decoding goes on with the next packet.
            if (m_draining)
                m_ended = true;
            return;
        }
        m_decodedAny = true;
        handle(m_frame, deliver);
        av_frame_unref(m_frame);
    }
}

bool AudioDecoder::ensureResampler(const AVFrame *f)
{
    // The resampler is kept while layout, rate and sample format stay the same, and rebuilt when a
    // stream changes them midway. After a failure m_swr is null, so the next frame tries again.
    if (m_swr && av_channel_layout_compare(&m_inLayout, &f->ch_layout) == 0 && m_inRate == f->sample_rate &&
        m_inFormat == f->format)
        return true;
    swr_free(&m_swr);
    av_channel_layout_uninit(&m_inLayout);
    av_channel_layout_copy(&m_inLayout, &f->ch_layout);
    m_inRate = f->sample_rate;
    m_inFormat = f->format;
    if (swr_alloc_set_opts2(&m_swr, &m_outLayout, AV_SAMPLE_FMT_FLT, m_config.info.audioRate, &m_inLayout,
                            AVSampleFormat(f->format), f->sample_rate, 0, nullptr) < 0 ||
        swr_init(m_swr) < 0) {
        swr_free(&m_swr);
        if (m_errors++ < kLoggedErrors)
            qCWarning(lcMedia) << "Audio of" << m_config.path << "cannot be resampled";
        return false;
    }
    return true;
}

void AudioDecoder::handle(const AVFrame *f, const Deliver &deliver)
{
    if (!ensureResampler(f))
        return;
    const int outRate = m_config.info.audioRate;
    const int outChannels = m_config.info.audioChannels;
    const std::int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    std::int64_t ptsUs = Ffmpeg::toUs(ts, m_config.stream->time_base);
    // Without a timestamp the frame follows on from the end of the previous one, or from the run's
    // start.
    ptsUs = ptsUs == INT64_MIN ? m_nextUs : ptsUs - m_config.info.startUs;
    const int maxOut = swr_get_out_samples(m_swr, f->nb_samples);
    if (maxOut <= 0)
        return;
    QByteArray samples(qsizetype(maxOut) * outChannels * 4, Qt::Uninitialized);
    auto *outData = reinterpret_cast<uint8_t *>(samples.data());
    const int produced =
        swr_convert(m_swr, &outData, maxOut, const_cast<const uint8_t **>(f->extended_data), f->nb_samples);
    if (produced <= 0)
        return;
    int offset = 0;
    int count = produced;
    m_nextUs = ptsUs + std::int64_t(produced) * 1000000 / outRate;
    // Frames ending at or before the target are dropped, and the one that crosses it is cut. At
    // 48000 Hz with target 1000000, a frame of 1024 samples at 990000 ends at 1011333, so offset
    // is 480, count 544 and ptsUs becomes 1000000. Clearing the target lets later frames through
    // uncut.
    if (m_targetUs != INT64_MIN) {
        if (m_nextUs <= m_targetUs)
            return;
        if (ptsUs < m_targetUs) {
            offset = int((m_targetUs - ptsUs) * outRate / 1000000);
            count -= offset;
            ptsUs += std::int64_t(offset) * 1000000 / outRate;
        }
        m_targetUs = INT64_MIN;
    }
    // Chunks of at most 20 ms keep the meters and the clock fine-grained.
    const int chunk = std::max(1, outRate / 50);
    std::vector<DecodedSound> chunks;
    chunks.reserve(std::size_t(count / chunk + 1));
    for (int at = 0; at < count; at += chunk) {
        const int n = std::min(chunk, count - at);
        DecodedSound c;
        c.samples = QByteArray(samples.constData() + qsizetype(offset + at) * outChannels * 4,
                               qsizetype(n) * outChannels * 4);
        c.ptsUs = ptsUs + std::int64_t(at) * 1000000 / outRate;
        c.durationUs = std::int64_t(n) * 1000000 / outRate;
        chunks.push_back(std::move(c));
    }
    deliver(std::move(chunks));
}
