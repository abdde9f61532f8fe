#include "AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <unistd.h>

namespace AtomicFile {

namespace {

constexpr qint64 kChunkBytes = 1 << 20;

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// Streams `source` into `out`; false on the first short read or write.
bool pump(QFile &source, QIODevice &out, QString *error)
{
    QByteArray chunk;
    for (;;) {
        chunk = source.read(kChunkBytes);
        if (chunk.isEmpty()) {
            if (source.error() != QFile::NoError) {
                setError(error, source.errorString());
                return false;
            }
            return true;
        }
        if (out.write(chunk) != chunk.size()) {
            setError(error, out.errorString());
            return false;
        }
    }
}

bool openSource(const QString &path, QFile &file, QString *error)
{
    // Checked before opening: opening a FIFO for reading waits for a writer.
    if (!QFileInfo(path).isFile()) {
        setError(error, QStringLiteral("not a regular file"));
        return false;
    }
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, file.errorString());
        return false;
    }
    return true;
}

} // namespace

bool write(const QString &path, const QByteArray &data, QString *error)
{
    QSaveFile file(path);
    // Unbuffered: Qt's buffer would hold a small write until commit(), whose flush failure (a full
    // disk) commit() does not report, so an empty file would take the target's name.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        setError(error, file.errorString());
        return false;
    }
    if (file.write(data) != data.size()) {
        setError(error, file.errorString());
        file.cancelWriting();
        return false;
    }
    // commit() syncs to the disk and renames; it reports any earlier write error too.
    if (!file.commit()) {
        setError(error, file.errorString());
        return false;
    }
    return true;
}

bool copy(const QString &source, const QString &target, Existing existing, QString *error)
{
    QFile in;
    if (!openSource(source, in, error))
        return false;

    if (existing == Existing::Replace) {
        QSaveFile out(target);
        // Unbuffered for the reason write() gives: every short write is seen by pump().
        if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            setError(error, out.errorString());
            return false;
        }
        if (!pump(in, out, error)) {
            out.cancelWriting();
            return false;
        }
        if (!out.commit()) {
            setError(error, out.errorString());
            return false;
        }
        return true;
    }

    if (QFileInfo::exists(target)) {
        setError(error, QStringLiteral("the target exists"));
        return false;
    }
    // A hidden name, so a copy cut short by a crash never shows up as a project.
    QTemporaryFile out(QFileInfo(target).absoluteDir().filePath(QStringLiteral(".kvp-copy-XXXXXX")));
    if (!out.open()) {
        setError(error, out.errorString());
        return false;
    }
    if (!pump(in, out, error))
        return false;
    if (!out.flush() || ::fsync(out.handle()) != 0) {
        setError(error, out.errorString());
        return false;
    }
    // The rename never replaces a file that appeared meanwhile (Qt renames without overwriting).
    if (!out.rename(target)) {
        setError(error, out.errorString());
        return false;
    }
    out.setAutoRemove(false);
    return true;
}

} // namespace AtomicFile
