#include "ThumbnailGenerator.h"

#include "FrameImage.h"
#include "MediaPlayer.h"
#include "PadMediaType.h"

#include <QFileInfo>
#include <QLoggingCategory>
#include <QMediaMetaData>
#include <QMimeDatabase>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

Q_LOGGING_CATEGORY(lcProbe, "kvp.playback.probe")

ThumbnailGenerator::ThumbnailGenerator(QObject *parent)
    : QObject(parent), m_player(new MediaPlayer(this)), m_videoSink(new QVideoSink(this))
{
    m_player->setVideoSink(m_videoSink);
    connect(m_videoSink, &QVideoSink::videoFrameChanged, this, &ThumbnailGenerator::onVideoFrameChanged);
    connect(m_player, &MediaPlayer::durationChanged, this, &ThumbnailGenerator::onDurationChanged);
    connect(m_player, &MediaPlayer::mediaStatusChanged, this,
            [this](MediaPlayer::MediaStatus status) { onMediaStatusChanged(int(status)); });
}

ThumbnailGenerator::~ThumbnailGenerator() = default;

void ThumbnailGenerator::generate(const QString &filePath)
{
    if (filePath.isEmpty())
        return;
    m_capturing = false;
    m_filePath = filePath;
    m_capturePosition = 0;
    m_player->stop();
    m_videoSink->setVideoFrame(QVideoFrame());

    const QFileInfo info(filePath);
    if (!info.exists() || !info.isFile()) {
        fail(QStringLiteral("File does not exist"));
        return;
    }
    const QMimeType type = QMimeDatabase().mimeTypeForFile(filePath, QMimeDatabase::MatchContent);
    const QString mime = type.name();
    const PadMediaType kind = padMediaTypeOf(type);
    if (kind == Image) {
        const QImage image(filePath);
        if (image.isNull()) {
            fail(QStringLiteral("Unable to load image"));
            return;
        }
        emit thumbnailReady(filePath, image);
        return;
    }
    if (kind != Video) {
        fail(QStringLiteral("Unsupported media type: %1").arg(mime));
        return;
    }
    m_capturing = true;
    const QUrl url = QUrl::fromLocalFile(filePath);
    if (m_player->source() == url && m_player->mediaStatus() == MediaPlayer::LoadedMedia) {
        // The player keeps a source it already holds and sends no new events for it, so the
        // probe continues from what it knows.
        onDurationChanged(m_player->duration());
        onLoaded();
        return;
    }
    m_player->setSource(url);
}

void ThumbnailGenerator::onDurationChanged(qint64 duration)
{
    if (!m_capturing || duration <= 0)
        return;
    emit thumbnailDurationReady(m_filePath, duration);
    m_capturePosition = duration < 10000 ? duration / 2 : 5000;
}

void ThumbnailGenerator::onMediaStatusChanged(int status)
{
    if (!m_capturing)
        return;
    if (status == MediaPlayer::InvalidMedia)
        fail(QStringLiteral("Unable to decode video"));
    else if (status == MediaPlayer::LoadedMedia)
        onLoaded();
    else if (status == MediaPlayer::EndOfMedia)
        onEnded();
}

void ThumbnailGenerator::onEnded()
{
    // The picture ended before the capture point (a video shorter than its sound): the last
    // picture it showed stands in, rather than waiting for one that never comes.
    const QVideoFrame last = m_videoSink->videoFrame();
    if (!last.isValid() || !capture(last))
        fail(QStringLiteral("Unable to decode video"));
}

void ThumbnailGenerator::onLoaded()
{
    const QMediaMetaData meta = m_player->metaData();
    const QVariant resolution = meta.value(QMediaMetaData::Resolution);
    qCDebug(lcProbe) << "MEDIA RESOLUTION:" << resolution;
    QStringList entries;
    for (QMediaMetaData::Key key : meta.keys())
        entries << QStringLiteral("%1=%2").arg(QMediaMetaData::metaDataKeyToString(key),
                                               meta.stringValue(key));
    qCDebug(lcProbe) << "MEDIA METADATA:" << entries.join(QLatin1String(", "));
    if (resolution.isValid() && resolution.toSize().isValid()) {
        m_videoSize = resolution.toSize();
        emit videoFormatReady(m_filePath, m_videoSize);
        if (!m_capturing)
            return;
    }
    m_player->setPosition(m_capturePosition);
    m_player->play();
}

void ThumbnailGenerator::onVideoFrameChanged(const QVideoFrame &frame)
{
    if (!m_capturing || !frame.isValid())
        return;
    if (m_capturePosition > 0 && m_player->position() < m_capturePosition)
        return;
    capture(frame);
}

bool ThumbnailGenerator::capture(const QVideoFrame &frame)
{
    QVideoFrame copy(frame);
    if (!copy.map(QVideoFrame::ReadOnly))
        return false;
    // The engine's converter is an order of magnitude faster than Qt's on the GUI thread and
    // returns an image that owns its pixels; Qt's stays for layouts it does not know.
    QImage deep = MediaFrames::toImage(copy);
    if (deep.isNull()) {
        const QImage image = copy.toImage();
        deep = image.isNull() ? QImage() : image.copy();
    }
    copy.unmap();
    if (deep.isNull()) {
        fail(QStringLiteral("Unable to convert video frame"));
        return true;
    }
    m_capturing = false;
    m_player->stop();
    // The sink would otherwise keep a full-size decoded picture for as long as the pad lives.
    m_videoSink->setVideoFrame(QVideoFrame());
    emit thumbnailReady(m_filePath, deep);
    return true;
}

void ThumbnailGenerator::fail(const QString &text)
{
    m_capturing = false;
    m_player->stop();
    emit thumbnailError(m_filePath, text);
}
