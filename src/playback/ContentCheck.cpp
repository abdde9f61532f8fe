#include "ContentCheck.h"

#include "Crossfader.h"
#include "DecoderContext.h"
#include "FfmpegSupport.h"
#include "MediaFile.h"
#include "StillPictureCache.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QElapsedTimer>
#include <QFileInfo>
#include <QImageReader>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

bool aborted(const std::atomic<bool> *abort)
{
    return abort && abort->load(std::memory_order_relaxed);
}

ContentCheckResult failure(const QString &error, bool missing = false)
{
    ContentCheckResult result;
    result.missing = missing;
    result.error = error;
    return result;
}

// Decodes the first frame of one stream from the start of the file: what the deck shows (or
// plays) first. A truncated file that ends before any frame, a stream without a decoder and a
// decoder that only reports errors all fail here, before the program is touched.
ContentCheckResult decodeFirstFrame(AVFormatContext *ctx, int streamIndex, const std::atomic<bool> *abort)
{
    AVStream *stream = ctx->streams[streamIndex];
    QString openError;
    Ffmpeg::CodecContextPtr dec(Ffmpeg::openDecoder(
        stream, [](AVCodecContext *c) { c->thread_count = 1; }, &openError));
    if (!dec)
        return failure(openError);
    Ffmpeg::PacketPtr packet(av_packet_alloc());
    Ffmpeg::FramePtr frame(av_frame_alloc());
    bool draining = false;
    QString lastError;
    // Bounded: a stream of packets that never gives a frame is as good as none.
    for (int packets = 0; packets < 2000; ++packets) {
        if (aborted(abort))
            return failure(QStringLiteral("the check was abandoned"));
        const int rc = avcodec_receive_frame(dec.get(), frame.get());
        if (rc == 0) {
            const bool picture = stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
            if (!picture || (frame->width > 0 && frame->height > 0)) {
                ContentCheckResult result;
                result.ok = true;
                return result;
            }
            av_frame_unref(frame.get());
            continue;
        }
        if (rc == AVERROR_EOF)
            break;
        if (rc != AVERROR(EAGAIN))
            lastError = Ffmpeg::errorText(rc);
        if (draining)
            break;
        const int read = av_read_frame(ctx, packet.get());
        if (read < 0) {
            avcodec_send_packet(dec.get(), nullptr);
            draining = true;
            continue;
        }
        if (packet->stream_index == streamIndex) {
            if (int sent = avcodec_send_packet(dec.get(), packet.get()); sent < 0 && sent != AVERROR(EAGAIN))
                lastError = Ffmpeg::errorText(sent);
        }
        av_packet_unref(packet.get());
    }
    const bool picture = stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    QString error =
        picture ? QStringLiteral("no picture could be decoded") : QStringLiteral("no sound could be decoded");
    if (!lastError.isEmpty())
        error += QStringLiteral(" (%1)").arg(lastError);
    return failure(error);
}

ContentCheckResult checkPicture(const QString &path)
{
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull())
        return failure(QStringLiteral("the picture cannot be decoded: %1").arg(reader.errorString()));
    ContentCheckResult result;
    result.ok = true;
    return result;
}

} // namespace

ContentCheckResult checkContentPlayable(const QString &path, const std::atomic<bool> *abort)
{
    if (path.isEmpty())
        return failure(QStringLiteral("no file"), true);
    const QFileInfo info(path);
    if (!info.exists())
        return failure(QStringLiteral("the file is missing"), true);
    if (!info.isFile())
        return failure(QStringLiteral("not a file"), true);
    if (!info.isReadable())
        return failure(QStringLiteral("the file cannot be read"));
    // The decks decide by the name which files are pictures; the check follows them.
    if (Crossfader::isPictureFile(path))
        return checkPicture(path);

    MediaInfo media;
    MediaFile::OpenError error = MediaFile::OpenError::None;
    QString errorText;
    MediaFile::OpenOptions options;
    options.abort = abort;
    const std::shared_ptr<MediaFile> file = MediaFile::open(path, options, &media, &error, &errorText);
    if (!file)
        return failure(errorText.isEmpty() ? QStringLiteral("the file cannot be opened") : errorText);
    const int stream = media.videoStream >= 0 ? media.videoStream : media.audioStream;
    if (stream < 0)
        return failure(QStringLiteral("no picture and no sound in it"));
    std::lock_guard<std::mutex> lock(file->mutex);
    file->atStart = false;
    return decodeFirstFrame(file->context(), stream, abort);
}

QList<ContentCheckResult> checkContents(const QList<QString> &paths, int timeoutMs)
{
    // Shared with the workers, which may outlive a wait that ran out.
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable done;
        QList<ContentCheckResult> results;
        QList<bool> finished;
        qsizetype remaining = 0;
        std::atomic<bool> abort{false};
        std::atomic<qsizetype> next{0};
        QList<QString> paths;
    };
    auto shared = std::make_shared<Shared>();
    shared->paths = paths;
    shared->results.resize(paths.size());
    shared->finished.fill(false, paths.size());
    shared->remaining = paths.size();
    // Threads of their own, not the global pool: a board examining a hundred pads keeps that
    // busy, and the operator's click must not wait behind it.
    const qsizetype workers = std::min<qsizetype>(paths.size(), 4);
    for (qsizetype w = 0; w < workers; ++w) {
        std::thread([shared] {
            for (;;) {
                const qsizetype i = shared->next.fetch_add(1);
                if (i >= shared->paths.size() || shared->abort.load())
                    return;
                ContentCheckResult result = checkContentPlayable(shared->paths.at(i), &shared->abort);
                std::lock_guard<std::mutex> lock(shared->mutex);
                shared->results[i] = result;
                shared->finished[i] = true;
                --shared->remaining;
                shared->done.notify_all();
            }
        }).detach();
    }
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->done.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                          [&shared] { return shared->remaining == 0; });
    QList<ContentCheckResult> results = shared->results;
    for (qsizetype i = 0; i < results.size(); ++i) {
        if (!shared->finished.at(i))
            results[i] = failure(QStringLiteral("the file did not answer within %1 ms").arg(timeoutMs));
    }
    shared->abort = true;
    return results;
}

ContentCheckResult checkContent(const QString &path, int timeoutMs)
{
    return checkContents({path}, timeoutMs).value(0);
}

ContentCheck fileContentCheck()
{
    return [](const QList<QString> &paths) {
        // One still (a pad, the colour bars) is decoded where the deck decodes it, on this
        // thread and through the cache the deck reads: the check costs no second decode.
        if (paths.size() == 1 && Crossfader::isPictureFile(paths.first())) {
            const QFileInfo info(paths.first());
            if (!info.exists() || !info.isFile())
                return QList<ContentCheckResult>{failure(QStringLiteral("the file is missing"), true)};
            if (StillPictureCache::load(paths.first()).isNull())
                return QList<ContentCheckResult>{failure(QStringLiteral("the picture cannot be decoded"))};
            ContentCheckResult ok;
            ok.ok = true;
            return QList<ContentCheckResult>{ok};
        }
        return checkContents(paths, kContentCheckTimeoutMs);
    };
}
