/*
 * Turns a path into an opened FFmpeg demuxer context plus a filled MediaInfo, or into an error
 * code with a text for the user. open() drives the helpers in a fixed order: the path is checked,
 * the container opened, its streams picked, and only then are times and descriptions read, because
 * those work from the picked indices. The helpers report through a local MediaInfo that reaches
 * the caller only on success. FFmpeg polls interruptCallback while it blocks, both during the open
 * and in later reads, so the same object carries the limits of both phases.
 */
#include "MediaFile.h"

#include "EngineCore.h"
#include "FfmpegSupport.h"
#include "MediaLog.h"

#include "MediaClock.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/avstring.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
}

#include <QFile>

#include <cmath>
#include <cstring>

#include <sys/stat.h>

namespace {

// Decides whether open() may skip avformat_find_stream_info. It answers true only for the MP4
// family, and only when each video and audio stream already has its codec and its basic
// parameters; one gap in any of them, even in a stream that would not be picked, sends the file to
// the full probe.
bool headerIsComplete(const AVFormatContext *ctx)
{
    // The demuxer's name is compared as a whole, so this is exactly FFmpeg's mov/mp4 demuxer. A
    // context without streams also needs the probe.
    if (std::strcmp(ctx->iformat->name, "mov,mp4,m4a,3gp,3g2,mj2") != 0 || ctx->nb_streams == 0)
        return false;
    // Stays false when the file holds only other kinds of track, such as data or subtitles, so
    // such a file is probed as well.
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

// Demuxers of single, self-contained files: containers, raw streams and single pictures. Left
// out on purpose: playlists and manifests (hls, dash, concat, webm_dash_manifest, imf), image
// sequences that expand a pattern into other files (image2), devices, network protocols and
// text formats. Matched against each comma-separated part of a demuxer's name.
constexpr const char *kSingleFileFormats =
    // containers
    "mov,matroska,webm,avi,mpegts,mpeg,mxf,ogg,flv,asf,nut,gxf,dv,wtv,rm,lxf,mxg,ivf,yuv4mpegpipe,"
    // raw video streams
    "mpegvideo,m4v,h264,hevc,vc1,av1,obu,dnxhd,dirac,mjpeg,mjpeg_2000,mpjpeg,cavsvideo,"
    // sound
    "wav,w64,aiff,caf,mp3,aac,ac3,eac3,flac,dts,dtshd,truehd,mlp,loas,amr,amrnb,amrwb,au,wv,ape,tta,"
    "tak,mpc,mpc8,oma,dsf,voc,shn,spdif,xwma,s337m,"
    // single pictures and animations
    "png_pipe,jpeg_pipe,bmp_pipe,webp_pipe,tiff_pipe,gif,apng,jpegls_pipe,j2k_pipe,dpx_pipe,exr_pipe,"
    "psd_pipe,qoi_pipe,ppm_pipe,pgm_pipe,pbm_pipe,pam_pipe,sgi_pipe";

// In microseconds, like MediaClock: 15,000,000. It covers the container open and the stream probe
// together.
constexpr std::int64_t kOpenTimeLimitUs = 15 * std::int64_t(1000000);
// Beyond this a container's duration is taken as unknown (and learnt at the end instead).
constexpr std::int64_t kMaxDurationUs = std::int64_t(1000000) * 3600 * 24 * 366;

// The clockwise turn, in quarter turns as degrees, that the file's display matrix asks for.
int rotationOf(const AVStream *s)
{
    // Depending on the library version the matrix is stored with the codec parameters or with the
    // stream. Either way it stays null unless it holds the nine 32-bit numbers that
    // av_display_rotation_get reads.
    const uint8_t *matrix = nullptr;
#if LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(60, 29, 100)
    if (const AVPacketSideData *side = av_packet_side_data_get(
            s->codecpar->coded_side_data, s->codecpar->nb_coded_side_data, AV_PKT_DATA_DISPLAYMATRIX))
        matrix = side->size >= 9 * 4 ? side->data : nullptr;
#else
    size_t size = 0;
    matrix = av_stream_get_side_data(s, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (size < 9 * 4)
        matrix = nullptr;
#endif
    if (!matrix)
        return 0;
    const double counterClockwise = av_display_rotation_get(reinterpret_cast<const int32_t *>(matrix));
    // A matrix that cannot be inverted gives no angle; the picture is then shown unturned.
    if (std::isnan(counterClockwise))
        return 0;
    // FFmpeg's angle is counter-clockwise, hence the minus sign, and other angles go to the
    // nearest quarter turn. The remainder can be negative in C++, so 4 is added before the second
    // modulo: an angle of 90 gives -1, then 3, then 270; an angle of -90 gives 1, then 90.
    const int quarter = int(std::lround(-counterClockwise / 90.0));
    return ((quarter % 4) + 4) % 4 * 90;
}

// The name of the format FFmpeg finds in the file's first bytes, for an error text.
QString probedFormatName(const QByteArray &nativePath)
{
    QFile file(QFile::decodeName(nativePath));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray head = file.read(64 * 1024);
    // The size is taken before the padding is added: the probe needs zeroed bytes after the data
    // but must not count them as content.
    const int size = int(head.size());
    head.append(QByteArray(AVPROBE_PADDING_SIZE, 0));
    AVProbeData probe{};
    probe.filename = nativePath.constData();
    probe.buf = reinterpret_cast<unsigned char *>(head.data());
    probe.buf_size = size;
    const AVInputFormat *format = av_probe_input_format(&probe, 1);
    return format ? QString::fromUtf8(format->name) : QString();
}

// A FIFO or a device would block the demuxer forever, and a directory cannot be read.
bool isReadableFile(const QString &path, const QByteArray &native, MediaFile::OpenError *error,
                    QString *errorText)
{
    // Fills both outputs and returns false, so each check below can end in one statement.
    const auto fail = [error, errorText](MediaFile::OpenError code, const QString &text) {
        *error = code;
        *errorText = text;
        return false;
    };
    struct stat st
    {
    };
    // stat follows symbolic links, so a link to a regular file passes the checks below.
    if (::stat(native.constData(), &st) != 0)
        return fail(MediaFile::OpenError::NotFound, QStringLiteral("File not found: %1").arg(path));
    if (S_ISDIR(st.st_mode))
        return fail(MediaFile::OpenError::NotAFile,
                    QStringLiteral("Not a media file (a folder): %1").arg(path));
    if (!S_ISREG(st.st_mode))
        return fail(MediaFile::OpenError::NotAFile, QStringLiteral("Not a regular file: %1").arg(path));
    if (st.st_size == 0)
        return fail(MediaFile::OpenError::Empty, QStringLiteral("File is empty: %1").arg(path));
    return true;
}

// Leaves an index at -1 when that kind of stream is absent or cannot be used. If the best stream
// fails its checks, no second choice is tried.
void pickStreams(AVFormatContext *ctx, MediaInfo *result)
{
    const int video = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audio = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // No decoder was asked for in the search above, so its existence is checked here. A cover
    // picture attached to a sound file does not count as video.
    if (video >= 0 && avcodec_find_decoder(ctx->streams[video]->codecpar->codec_id) &&
        !(ctx->streams[video]->disposition & AV_DISPOSITION_ATTACHED_PIC))
        result->videoStream = video;
    if (audio >= 0 && avcodec_find_decoder(ctx->streams[audio]->codecpar->codec_id) &&
        ctx->streams[audio]->codecpar->ch_layout.nb_channels > 0 &&
        ctx->streams[audio]->codecpar->sample_rate >= 1000 &&
        ctx->streams[audio]->codecpar->sample_rate <= 768000)
        result->audioStream = audio;
}

// Needs the indices from pickStreams, since only the picked streams count for the fallbacks.
void readTimes(const AVFormatContext *ctx, bool probed, MediaInfo *result)
{
    result->startUs =
        ctx->start_time != AV_NOPTS_VALUE && Ffmpeg::timeInRange(ctx->start_time) ? ctx->start_time : 0;
    // Without the probe the container's start time has not been worked out from its streams, so
    // the earliest start among the picked ones replaces it: video at 0 and sound at -21,000 give
    // -21,000. INT64_MAX stands for none found, which becomes 0.
    if (!probed) {
        std::int64_t start = INT64_MAX;
        for (int index : {result->videoStream, result->audioStream}) {
            if (index < 0)
                continue;
            const std::int64_t streamStart =
                Ffmpeg::toUs(ctx->streams[index]->start_time, ctx->streams[index]->time_base);
            if (streamStart != INT64_MIN)
                start = std::min(start, streamStart);
        }
        result->startUs = start == INT64_MAX ? 0 : start;
    }
    if (ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0 && ctx->duration <= kMaxDurationUs) {
        result->durationUs = ctx->duration;
    } else {
        // The longest picked stream decides: 10.00 s of video with 10.02 s of sound gives 10.02 s.
        // With no usable value the duration stays 0, meaning unknown.
        for (int index : {result->videoStream, result->audioStream}) {
            if (index < 0)
                continue;
            const AVStream *s = ctx->streams[index];
            const std::int64_t us = Ffmpeg::toUs(s->duration, s->time_base);
            if (us > 0 && us <= kMaxDurationUs)
                result->durationUs = std::max(result->durationUs, us);
        }
    }
}

// Runs after readTimes, because the duration put into the metadata comes from there.
void describeStreams(AVFormatContext *ctx, MediaInfo *result)
{
    QMediaMetaData meta;
    if (result->videoStream >= 0) {
        const AVStream *s = ctx->streams[result->videoStream];
        result->rotationDegrees = rotationOf(s);
        result->resolution = QSize(s->codecpar->width, s->codecpar->height);
        // A quarter turn swaps the sides: a coded 1920 x 1080 is reported as 1080 x 1920. A half
        // turn keeps them.
        if (result->rotationDegrees == 90 || result->rotationDegrees == 270)
            result->resolution.transpose();
        const AVRational rate = av_guess_frame_rate(ctx, const_cast<AVStream *>(s), nullptr);
        // A rate far outside what any picture runs at is a damaged header: the pictures' own
        // timestamps then pace them.
        if (rate.num > 0 && rate.den > 0 && av_q2d(rate) >= 0.5 && av_q2d(rate) <= 1000.0)
            result->frameRate = av_q2d(rate);
        result->videoCodec = QString::fromUtf8(avcodec_get_name(s->codecpar->codec_id));
        if (result->resolution.isValid() && !result->resolution.isEmpty())
            meta.insert(QMediaMetaData::Resolution, result->resolution);
        if (result->frameRate > 0)
            meta.insert(QMediaMetaData::VideoFrameRate, result->frameRate);
        if (s->codecpar->bit_rate > 0)
            meta.insert(QMediaMetaData::VideoBitRate, int(s->codecpar->bit_rate));
    }
    if (result->audioStream >= 0) {
        const AVStream *s = ctx->streams[result->audioStream];
        result->audioRate = s->codecpar->sample_rate;
        result->audioChannels = std::clamp(s->codecpar->ch_layout.nb_channels, 1, 8);
        result->audioCodec = QString::fromUtf8(avcodec_get_name(s->codecpar->codec_id));
        if (s->codecpar->bit_rate > 0)
            meta.insert(QMediaMetaData::AudioBitRate, int(s->codecpar->bit_rate));
    }
    // Qt's duration is in milliseconds, so the division drops the rest: 1,500,999 us becomes 1500.
    meta.insert(QMediaMetaData::Duration, qint64(result->durationUs / 1000));
    if (const AVDictionaryEntry *title = av_dict_get(ctx->metadata, "title", nullptr, 0))
        meta.insert(QMediaMetaData::Title, QString::fromUtf8(title->value));
    if (const AVDictionaryEntry *comment = av_dict_get(ctx->metadata, "comment", nullptr, 0))
        meta.insert(QMediaMetaData::Comment, QString::fromUtf8(comment->value));
    result->metaData = meta;
}

} // namespace

// A non-zero return makes FFmpeg give up the blocking operation. Shutdown is tested in both
// phases; the read flag matters once a session has lent one, the deadline and the open flag only
// until open() clears them. The flags are only polled and guard no other data, so relaxed loads
// are enough. A lent flag must stay alive for as long as it is set, since it is dereferenced here.
int MediaFile::interruptCallback(void *opaque)
{
    auto *file = static_cast<MediaFile *>(opaque);
    if (EngineCore::isShuttingDown())
        return 1;
    if (const std::atomic<bool> *read = file->m_readAbort.load(std::memory_order_relaxed);
        read && read->load(std::memory_order_relaxed))
        return 1;
    if (file->m_openDeadlineUs != 0 && MediaClock::monotonicUs() > file->m_openDeadlineUs)
        return 1;
    return file->m_openAbort && file->m_openAbort->load(std::memory_order_relaxed) ? 1 : 0;
}

// One common name is enough: "mov,mp4,m4a,3gp,3g2,mj2" matches through "mov". A null name gives
// false.
bool MediaFile::isSingleFileFormat(const char *formatName)
{
    return formatName && av_match_list(formatName, kSingleFileFormats, ',') > 0;
}

// The context is null when the open failed before file took it over; FFmpeg has then already freed
// it.
MediaFile::~MediaFile()
{
    if (m_context)
        avformat_close_input(&m_context);
}

// error and errorText must not be null, as they are written without a check. On failure info is
// left as it was.
std::shared_ptr<MediaFile> MediaFile::open(const QString &path, const OpenOptions &options, MediaInfo *info,
                                           OpenError *error, QString *errorText)
{
    auto fail = [&](OpenError code, const QString &text) {
        *error = code;
        *errorText = text;
        return std::shared_ptr<MediaFile>();
    };

    const QByteArray native = options.nativePath.isEmpty() ? QFile::encodeName(path) : options.nativePath;
    if (!isReadableFile(path, native, error, errorText))
        return nullptr;

    // The constructor is private, which rules out std::make_shared.
    std::shared_ptr<MediaFile> file(new MediaFile);
    file->m_path = path;
    file->m_openAbort = options.abort;
    file->m_openDeadlineUs = MediaClock::monotonicUs() + kOpenTimeLimitUs;
    AVFormatContext *ctx = avformat_alloc_context();
    ctx->interrupt_callback.callback = &MediaFile::interruptCallback;
    // A raw pointer is enough, because file owns the context and closes it in its own destructor.
    ctx->interrupt_callback.opaque = file.get();
    AVDictionary *avOptions = nullptr;
    // Only local files, and only demuxers that read the one file: a playlist or reference
    // file must not make the demuxer open other files, reach the network or run other
    // protocols (an HLS playlist naming itself grows without end; one naming a FIFO blocks).
    av_dict_set(&avOptions, "protocol_whitelist", "file", 0);
    av_dict_set(&avOptions, "format_whitelist", kSingleFileFormats, 0);
    // With the explicit protocol, a name containing a colon, such as "a:b.mov", is not read as a
    // protocol called "a".
    const QByteArray url = QByteArray("file:") + native;
    // On failure this call frees the context and nulls ctx, so the error returns just below have
    // nothing to close.
    int rc = avformat_open_input(&ctx, url.constData(), nullptr, &avOptions);
    av_dict_free(&avOptions);
    // A format outside the whitelist is refused with EINVAL, which alone would tell the user
    // little. The file is probed again without the whitelist to name the format; if that finds
    // nothing, or a listed format, the general text below is used.
    if (rc == AVERROR(EINVAL)) {
        const QString format = probedFormatName(native);
        if (!format.isEmpty() && !isSingleFileFormat(format.toUtf8().constData()))
            return fail(OpenError::Format,
                        QStringLiteral("Cannot open media file %1: its format (%2) is not played; "
                                       "playlists and files that refer to other files are not followed")
                            .arg(path, format));
    }
    if (rc < 0)
        return fail(OpenError::Format,
                    QStringLiteral("Cannot open media file %1: %2").arg(path, Ffmpeg::errorText(rc)));
    // From here on the destructor closes the context, so every later failure can simply return.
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
    pickStreams(ctx, &result);
    if (result.videoStream < 0 && result.audioStream < 0)
        return fail(OpenError::NoStreams,
                    QStringLiteral("No playable video or audio stream in %1 (format %2)")
                        .arg(path, QString::fromUtf8(ctx->iformat->name)));
    // The demuxer drops packets of the streams not picked, so reading never hands them out.
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        if (int(i) != result.videoStream && int(i) != result.audioStream)
            ctx->streams[i]->discard = AVDISCARD_ALL;
    }

    readTimes(ctx, probed, &result);

    if (result.videoStream >= 0) {
        const AVStream *s = ctx->streams[result.videoStream];
        const QSize limit = options.maxVideoSize;
        // Compares the coded size, before any rotation, and each side on its own: with the default
        // limit 8192 x 8192 passes and 8193 x 100 does not.
        if (s->codecpar->width > limit.width() || s->codecpar->height > limit.height())
            return fail(OpenError::TooLarge,
                        QStringLiteral("Cannot play %1: its pictures (%2 x %3) are larger than the %4 x %5 "
                                       "that can be shown")
                            .arg(path)
                            .arg(s->codecpar->width)
                            .arg(s->codecpar->height)
                            .arg(limit.width())
                            .arg(limit.height()));
    }
    describeStreams(ctx, &result);

    // Both limits belong to the open alone. The abort flag is the caller's and may not outlive
    // this call, and a deadline left in place would interrupt every read once the fifteen seconds
    // had passed.
    file->m_openAbort = nullptr;
    file->m_openDeadlineUs = 0;
    *info = result;
    *error = OpenError::None;
    return file;
}
