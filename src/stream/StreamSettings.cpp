/*
 * Keeps the stream's settings in one JSON file and brings loaded values into the ranges the stream
 * works with. Loading starts from the struct's defaults, lays the file's values over them and
 * passes the result through the range check, so a damaged entry costs only that entry. Saving
 * writes the values as given, without that check, into a temporary file that replaces the old one
 * only when everything has been written.
 */
#include "StreamSettings.h"

#include "DataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStringList>

StreamSettings StreamSettings::normalised() const
{
    StreamSettings s = *this;
    // Rounding down to even comes before the clamp, and both limits are even, so the result stays
    // even: 1921x1081 becomes 1920x1080, and a width of 51 becomes 50, then 64. Width and height
    // are clamped separately, so an extreme size can change its aspect ratio.
    if (s.size.isValid()) {
        // 4:2:0 needs even sizes; below 64 or above 4096 nothing useful is encoded.
        s.size = QSize(qBound(64, s.size.width() & ~1, 4096), qBound(64, s.size.height() & ~1, 4096));
    } else {
        s.size = QSize();
    }
    s.frameRate = qBound(1, s.frameRate, 120);
    s.videoBitrateKbps = qBound(100, s.videoBitrateKbps, 100000);
    s.keyframeIntervalMs = qBound(100, s.keyframeIntervalMs, 20000);
    s.audioBitrateKbps = qBound(32, s.audioBitrateKbps, 512);
    if (!presets().contains(s.preset))
        s.preset = StreamSettings().preset;
    // An empty tune is a valid choice and is kept; other unknown text falls back to the default.
    if (s.tune != QLatin1String("zerolatency") && !s.tune.isEmpty())
        s.tune = StreamSettings().tune;
    return s;
}

QStringList StreamSettings::presets()
{
    return {QStringLiteral("ultrafast"), QStringLiteral("superfast"), QStringLiteral("veryfast"),
            QStringLiteral("faster"),    QStringLiteral("fast"),      QStringLiteral("medium")};
}

QString streamSettingsFilePath()
{
    return QDir(dataFolderPath()).filePath(QStringLiteral("StreamSettings.json"));
}

StreamSettings loadStreamSettings(const QString &path, QString *error)
{
    StreamSettings s;
    QFile file(path);
    // A missing file is no failure: the defaults go back and *error stays untouched.
    if (!file.exists())
        return s;
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return s;
    }
    QJsonParseError parseError;
    // At most 64 KiB is read. A longer file is cut there, no longer parses as an object and gives
    // the defaults.
    const QJsonDocument document = QJsonDocument::fromJson(file.read(64 * 1024), &parseError);
    if (!document.isObject()) {
        if (error)
            *error = parseError.errorString();
        return s;
    }
    const QJsonObject o = document.object();
    s.address = o.value(QLatin1String("address")).toString();
    s.recording = o.value(QLatin1String("recording")).toBool();
    const int width = o.value(QLatin1String("width")).toInt(0);
    const int height = o.value(QLatin1String("height")).toInt(0);
    // Zero stands for "no size of its own", which saving writes for an invalid size. QSize(0, 0)
    // would count as valid and be clamped to 64x64, so both numbers must be positive.
    s.size = width > 0 && height > 0 ? QSize(width, height) : QSize();
    // The current default is the fallback, so a missing key or a value of the wrong type leaves
    // the field as it was.
    s.frameRate = o.value(QLatin1String("frameRate")).toInt(s.frameRate);
    s.videoBitrateKbps = o.value(QLatin1String("videoBitrateKbps")).toInt(s.videoBitrateKbps);
    s.keyframeIntervalMs = o.value(QLatin1String("keyframeIntervalMs")).toInt(s.keyframeIntervalMs);
    s.preset = o.value(QLatin1String("preset")).toString(s.preset);
    s.tune = o.value(QLatin1String("tune")).toString(s.tune);
    s.audioBitrateKbps = o.value(QLatin1String("audioBitrateKbps")).toInt(s.audioBitrateKbps);
    return s.normalised();
}

bool saveStreamSettings(const QString &path, const StreamSettings &settings, QString *error)
{
    QJsonObject o;
    o.insert(QLatin1String("address"), settings.address);
    o.insert(QLatin1String("recording"), settings.recording);
    o.insert(QLatin1String("width"), settings.size.isValid() ? settings.size.width() : 0);
    o.insert(QLatin1String("height"), settings.size.isValid() ? settings.size.height() : 0);
    o.insert(QLatin1String("frameRate"), settings.frameRate);
    o.insert(QLatin1String("videoBitrateKbps"), settings.videoBitrateKbps);
    o.insert(QLatin1String("keyframeIntervalMs"), settings.keyframeIntervalMs);
    o.insert(QLatin1String("preset"), settings.preset);
    o.insert(QLatin1String("tune"), settings.tune);
    o.insert(QLatin1String("audioBitrateKbps"), settings.audioBitrateKbps);

    // QSaveFile creates its temporary file beside the target, so the folder has to exist before
    // open().
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // The temporary file gets the owner-only mode before a byte of the key is written into it,
    // and the rename keeps it.
    // Unbuffered, so a full disk fails the write itself: commit() does not report a failed final
    // flush and would put an empty file in place of the old settings.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    const QByteArray bytes = QJsonDocument(o).toJson();
    // A short write counts as a failure too; cancelling leaves the previous settings file in
    // place.
    if (file.write(bytes) != bytes.size()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    // Only here does the new content take the place of the old file.
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
