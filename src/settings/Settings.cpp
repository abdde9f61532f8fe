/*
 * Reads and writes the desk's settings through short-lived DeskSettings objects that all open the
 * same store. Writers set or remove a key and return the result of synced(); readers fall back to
 * a default or an empty value. The two numeric settings are brought into range both when written
 * and when read, so a value edited by hand in the store cannot reach the caller out of range.
 */
#include "Settings.h"

#include <QDebug>
#include <QSettings>

#include <algorithm>

namespace {

constexpr auto kVideoEditorKey = "Video/editor";
constexpr auto kFallbackContentKey = "PGM/fallbackContent";
constexpr auto kTriggerGuardKey = "Program/doubleTriggerGuardMs";
constexpr auto kFadeOutKey = "Program/fadeOutMs";
constexpr auto kProgramDeviceKey = "Audio/programDevice";
constexpr auto kPreviewDeviceKey = "Audio/previewDevice";
constexpr auto kWindowGeometryKey = "Window/geometry";

// Named explicitly rather than taken from QCoreApplication: start-up changes the application
// name once, and a setting touched before that must still land in the same store.
class DeskSettings : public QSettings
{
public:
    DeskSettings() : QSettings(QStringLiteral("Orlenby"), QStringLiteral("KestruneMarlowenCoVideoPlayer")) {}
};

// Qt writes the store through a temporary file and renames it only when every byte got there, so
// a failed sync leaves the old file whole; the failure is only seen in status().
bool synced(QSettings &settings)
{
    // Forces the write now. Left to the destructor, it would happen after the last chance to look
    // at status().
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return true;
    qWarning().noquote() << "[ZELT SYSTEM] Unable to write the settings file" << settings.fileName();
    return false;
}

} // namespace

QString readVideoEditor()
{
    return DeskSettings().value(QLatin1String(kVideoEditorKey)).toString();
}

bool writeVideoEditor(const QString &path)
{
    DeskSettings settings;
    settings.setValue(QLatin1String(kVideoEditorKey), path);
    return synced(settings);
}

bool clearVideoEditor()
{
    DeskSettings settings;
    settings.remove(QLatin1String(kVideoEditorKey));
    return synced(settings);
}

QString defaultFallbackContent()
{
    return QStringLiteral(":/content/emergency");
}

QString readFallbackContent()
{
    // The default stands in only for an absent key; a stored empty path comes back empty.
    return DeskSettings().value(QLatin1String(kFallbackContentKey), defaultFallbackContent()).toString();
}

bool writeFallbackContent(const QString &path)
{
    DeskSettings settings;
    settings.setValue(QLatin1String(kFallbackContentKey), path);
    return synced(settings);
}

namespace {

bool writeValue(const char *key, const QVariant &value)
{
    DeskSettings settings;
    settings.setValue(QLatin1String(key), value);
    return synced(settings);
}

AudioDeviceChoice readDevice(const char *key)
{
    DeskSettings settings;
    // The key serves as a group here, so the program device's id is stored under
    // "Audio/programDevice/id". The group is left open because the object ends with this function.
    settings.beginGroup(QLatin1String(key));
    return {settings.value(QStringLiteral("id")).toByteArray(),
            settings.value(QStringLiteral("description")).toString()};
}

bool writeDevice(const char *key, const AudioDeviceChoice &choice)
{
    DeskSettings settings;
    settings.beginGroup(QLatin1String(key));
    // Both values are set before the single sync, so one result covers the pair.
    settings.setValue(QStringLiteral("id"), choice.id);
    settings.setValue(QStringLiteral("description"), choice.description);
    settings.endGroup();
    return synced(settings);
}

} // namespace

int readTriggerGuardMs()
{
    bool ok = false;
    const int ms = DeskSettings().value(QLatin1String(kTriggerGuardKey), kDefaultTriggerGuardMs).toInt(&ok);
    // Text that is no number clears ok and gives the default: "abc" reads as 300 and "-50" as 0,
    // while a stored 0 stays 0 and keeps the guard off.
    return ok ? std::max(ms, 0) : kDefaultTriggerGuardMs;
}

bool writeTriggerGuardMs(int ms)
{
    return writeValue(kTriggerGuardKey, std::max(ms, 0));
}

int readFadeOutMs()
{
    bool ok = false;
    const int ms = DeskSettings().value(QLatin1String(kFadeOutKey), kDefaultFadeOutMs).toInt(&ok);
    // Unlike the trigger guard, zero is not a legal value here: 0, -200 and "abc" all read as
    // 1000, while 1 stays 1.
    return ok && ms > 0 ? ms : kDefaultFadeOutMs;
}

bool writeFadeOutMs(int ms)
{
    // An unusable length is replaced before it is stored, so writing 0 puts 1000 in the store.
    return writeValue(kFadeOutKey, ms > 0 ? ms : kDefaultFadeOutMs);
}

AudioDeviceChoice readProgramAudioDevice()
{
    return readDevice(kProgramDeviceKey);
}

bool writeProgramAudioDevice(const AudioDeviceChoice &choice)
{
    return writeDevice(kProgramDeviceKey, choice);
}

AudioDeviceChoice readPreviewAudioDevice()
{
    return readDevice(kPreviewDeviceKey);
}

bool writePreviewAudioDevice(const AudioDeviceChoice &choice)
{
    return writeDevice(kPreviewDeviceKey, choice);
}

QByteArray readMainWindowGeometry()
{
    return DeskSettings().value(QLatin1String(kWindowGeometryKey)).toByteArray();
}

bool writeMainWindowGeometry(const QByteArray &geometry)
{
    // Stored as opaque bytes; nothing here checks that they form a valid geometry.
    return writeValue(kWindowGeometryKey, geometry);
}
