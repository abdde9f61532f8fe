#include "MediaFile.h"

#include "EngineCore.h"
#include "FfmpegSupport.h"
#include "MediaLog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
}

#include <QFileInfo>

#include <cstring>

#include <sys/stat.h>

namespace {

bool headerIsComplete(const AVFormatContext *ctx)
{
    if (std::strcmp(ctx->iformat->name, "mov,mp4,m4a,3gp,3g2,mj2") != 0 || ctx->nb_streams == 0)
        return false;
    bool any = false;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVCodecParameters *p = ctx->streams[i]->codecpar;
        if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
            if (p->codec_id == AV_CODEC_ID_NONE || p->width <= 0 || p->height <= 0 ||
                ctx->streams[i]->avg_frame_rate.num <= 0)
                return false;
            any = true;
        } else if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
            if (p->codec_id == AV_CODEC_ID_NONE || p->sample_rate <= 0 || p->ch_layout.nb_channels <= 0)
                return false;
            any = true;
        }
    }
    return any;
}

} // namespace

int MediaFile::interruptCallback(void *opaque)
{
    auto *file = static_cast<MediaFile *>(opaque);
    if (file->abortRequested.load(std::memory_order_relaxed) || EngineCore::isShuttingDown())
        return 1;
    return file->m_openAbort && file->m_openAbort->load(std::memory_order_relaxed) ? 1 : 0;
}

MediaFile::~MediaFile()
{
    if (m_context)
        avformat_close_input(&m_context);
}

std::shared_ptr<MediaFile> MediaFile::open(const QString &path, const std::atomic<bool> *abort,
                                           MediaInfo *info, OpenError *error, QString *errorText)
{
    auto fail = [&](OpenError code, const QString &text) {
        *error = code;
        *errorText = text;
        return std::shared_ptr<MediaFile>();
    };

    // A FIFO or a device would block the demuxer forever, and a directory cannot be read.
    struct stat st
    {
    };
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &st) != 0)
        return fail(OpenError::NotFound, QStringLiteral("File not found: %1").arg(path));
    if (S_ISDIR(st.st_mode))
        return fail(OpenError::NotAFile, QStringLiteral("Not a media file (a folder): %1").arg(path));
    if (!S_ISREG(st.st_mode))
        return fail(OpenError::NotAFile, QStringLiteral("Not a regular file: %1").arg(path));
    if (st.st_size == 0)
        return fail(OpenError::Empty, QStringLiteral("File is empty: %1").arg(path));

    std::shared_ptr<MediaFile> file(new MediaFile);
    file->m_path = path;
    file->m_openAbort = abort;
    AVFormatContext *ctx = avformat_alloc_context();
    ctx->interrupt_callback.callback = &MediaFile::interruptCallback;
    ctx->interrupt_callback.opaque = file.get();
    AVDictionary *options = nullptr;
    // Only local files: a playlist or reference file inside a media file must not make the
    // demuxer reach the network or run other protocols.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    const QByteArray url = QByteArray("file:") + native;
    int rc = avformat_open_input(&ctx, url.constData(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0)
        return fail(OpenError::Format,
                    QStringLiteral("Cannot open media file %1: %2").arg(path, Ffmpeg::errorText(rc)));
    file->m_context = ctx;

    // QuickTime/MP4 headers already say everything the player needs; reading the stream
    // information there would decode a picture for nothing (about 10 ms at 1080p, times a
    // board of probes). Other containers, or a header that leaves a gap, get the full probe.
    const bool probed = !headerIsComplete(ctx);
    if (probed) {
        rc = avformat_find_stream_info(ctx, nullptr);
        if (rc < 0)
            return fail(OpenError::Format,
                        QStringLiteral("Cannot read the streams of %1: %2").arg(path, Ffmpeg::errorText(rc)));
    }

    MediaInfo result;
    const int video = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audio = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (video >= 0 && avcodec_find_decoder(ctx->streams[video]->codecpar->codec_id) &&
        !(ctx->streams[video]->disposition & AV_DISPOSITION_ATTACHED_PIC))
        result.videoStream = video;
    if (audio >= 0 && avcodec_find_decoder(ctx->streams[audio]->codecpar->codec_id) &&
        ctx->streams[audio]->codecpar->ch_layout.nb_channels > 0 &&
        ctx->streams[audio]->codecpar->sample_rate > 0)
        result.audioStream = audio;
    if (result.videoStream < 0 && result.audioStream < 0)
        return fail(OpenError::NoStreams,
                    QStringLiteral("No playable video or audio stream in %1 (format %2)")
                        .arg(path, QString::fromUtf8(ctx->iformat->name)));
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        if (int(i) != result.videoStream && int(i) != result.audioStream)
            ctx->streams[i]->discard = AVDISCARD_ALL;
    }

    result.startUs = ctx->start_time != AV_NOPTS_VALUE ? ctx->start_time : 0;
    if (!probed) {
        std::int64_t start = INT64_MAX;
        for (int index : {result.videoStream, result.audioStream}) {
            if (index >= 0 && ctx->streams[index]->start_time != AV_NOPTS_VALUE)
                start = std::min(
                    start, Ffmpeg::toUs(ctx->streams[index]->start_time, ctx->streams[index]->time_base));
        }
        result.startUs = start == INT64_MAX ? 0 : start;
    }
    if (ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0) {
        result.durationUs = ctx->duration;
    } else {
        for (int index : {result.videoStream, result.audioStream}) {
            if (index < 0)
                continue;
            const AVStream *s = ctx->streams[index];
            if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
                result.durationUs = std::max(result.durationUs, Ffmpeg::toUs(s->duration, s->time_base));
        }
    }

    QMediaMetaData meta;
    if (result.videoStream >= 0) {
        const AVStream *s = ctx->streams[result.videoStream];
        result.resolution = QSize(s->codecpar->width, s->codecpar->height);
        const AVRational rate = av_guess_frame_rate(ctx, const_cast<AVStream *>(s), nullptr);
        if (rate.num > 0 && rate.den > 0)
            result.frameRate = av_q2d(rate);
        result.videoCodec = QString::fromUtf8(avcodec_get_name(s->codecpar->codec_id));
        if (result.resolution.isValid() && !result.resolution.isEmpty())
            meta.insert(QMediaMetaData::Resolution, result.resolution);
        if (result.frameRate > 0)
            meta.insert(QMediaMetaData::VideoFrameRate, result.frameRate);
        if (s->codecpar->bit_rate > 0)
            meta.insert(QMediaMetaData::VideoBitRate, int(s->codecpar->bit_rate));
    }
    if (result.audioStream >= 0) {
        const AVStream *s = ctx->streams[result.audioStream];
        result.audioRate = s->codecpar->sample_rate;
        result.audioChannels = std::clamp(s->codecpar->ch_layout.nb_channels, 1, 8);
        result.audioCodec = QString::fromUtf8(avcodec_get_name(s->codecpar->codec_id));
        if (s->codecpar->bit_rate > 0)
            meta.insert(QMediaMetaData::AudioBitRate, int(s->codecpar->bit_rate));
    }
    meta.insert(QMediaMetaData::Duration, qint64(result.durationUs / 1000));
    if (const AVDictionaryEntry *title = av_dict_get(ctx->metadata, "title", nullptr, 0))
        meta.insert(QMediaMetaData::Title, QString::fromUtf8(title->value));
    if (const AVDictionaryEntry *comment = av_dict_get(ctx->metadata, "comment", nullptr, 0))
        meta.insert(QMediaMetaData::Comment, QString::fromUtf8(comment->value));
    result.metaData = meta;

    file->m_openAbort = nullptr;
    *info = result;
    *error = OpenError::None;
    return file;
}
