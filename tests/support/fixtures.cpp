/*
 * Makes the test media by running ffmpeg and blocking until it ends: the video, audio and picture
 * makers only assemble arguments and hand them to runFfmpeg(). Sparse files and simulated drops
 * are done with Qt alone.
 */
#include "fixtures.h"

#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QWidget>
#include <QProcess>

namespace KvpTest {

bool runFfmpeg(const QStringList &arguments, QString *error)
{
    QProcess process;
    // ffmpeg prints its errors on stderr; merging the channels lets readAll() return them for
    // *error.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("ffmpeg"), QStringList{"-y", "-v", "error", "-nostdin"} + arguments);
    if (!process.waitForStarted(10000)) {
        if (error)
            *error = QStringLiteral("ffmpeg could not be started");
        return false;
    }
    process.waitForFinished(120000);
    const bool ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!ok && error)
        *error = QString::fromLocal8Bit(process.readAll());
    return ok;
}

bool makeVideo(const QString &path, QSize size, double seconds, int fps, bool withAudio,
               const QStringList &extraArguments)
{
    // For 320x240 at 25 fps and 2 seconds this gives testsrc2=size=320x240:rate=25:duration=2. The
    // sine gets the same duration, so picture and sound end together.
    QStringList args{"-f", "lavfi", "-i",
                     QStringLiteral("testsrc2=size=%1x%2:rate=%3:duration=%4")
                         .arg(size.width())
                         .arg(size.height())
                         .arg(fps)
                         .arg(seconds)};
    if (withAudio)
        args << "-f" << "lavfi" << "-i" << QStringLiteral("sine=frequency=440:duration=%1").arg(seconds);
    if (path.endsWith(".mp4") || path.endsWith(".mkv") || path.endsWith(".mov"))
        args << "-pix_fmt" << "yuv420p";
    // ffmpeg applies output options to the file named after them, so the path comes last. Extra
    // arguments follow the defaults and can override them, -pix_fmt for instance.
    args << extraArguments << path;
    return runFfmpeg(args);
}

bool makeAudio(const QString &path, double seconds, int channels, const QStringList &extraArguments)
{
    QStringList args{"-f", "lavfi", "-i", QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), "-ac",
                     QString::number(channels)};
    args << extraArguments << path;
    return runFfmpeg(args);
}

bool makeImage(const QString &path, QSize size)
{
    // The source has no duration and would run on without end; -frames:v 1 stops it after one
    // picture.
    return runFfmpeg({"-f", "lavfi", "-i",
                      QStringLiteral("testsrc2=size=%1x%2:rate=1").arg(size.width()).arg(size.height()),
                      "-frames:v", "1", path});
}

bool makeSparseFile(const QString &path, qint64 bytes)
{
    QFile file(path);
    // resize() extends the empty file without writing data, which is what keeps it sparse.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.resize(bytes);
}

void dropFiles(QWidget *target, const QStringList &files)
{
    QMimeData mime;
    QList<QUrl> urls;
    for (const QString &file : files)
        urls << QUrl::fromLocalFile(file);
    mime.setUrls(urls);
    // The enter has to come first: QApplication delivers a drop to the widget that accepted the
    // drag. Both events are handled before sendEvent() returns, so mime can live on the stack.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

} // namespace KvpTest
