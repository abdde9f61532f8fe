#pragma once
// Media fixtures made at test time with the ffmpeg command (lavfi testsrc2 and sine), and
// files whose size is the point.

#include <QSize>
#include <QString>
#include <QStringList>

class QWidget;

namespace KvpTest {

// Runs ffmpeg with the given arguments (after "-y -v error -nostdin"). Returns false and fills
// *error with what ffmpeg printed when it fails or is missing.
bool runFfmpeg(const QStringList &arguments, QString *error = nullptr);

// A video file with testsrc2 picture and, when withAudio, a 440 Hz sine; codec chosen by the
// file's extension unless extra arguments say otherwise.
bool makeVideo(const QString &path, QSize size, double seconds, int fps = 25, bool withAudio = true,
               const QStringList &extraArguments = {});

// An audio-only file (sine) with the given channel count.
bool makeAudio(const QString &path, double seconds, int channels = 2, const QStringList &extraArguments = {});

// A still picture (one testsrc2 frame).
bool makeImage(const QString &path, QSize size);

// A file of `bytes` zero bytes that takes no disk space (sparse), for sizes that are the point.
bool makeSparseFile(const QString &path, qint64 bytes);

// Drops `files` on `target` as a file manager drags them there (enter, then drop, at 5,5).
void dropFiles(QWidget *target, const QStringList &files);

} // namespace KvpTest
