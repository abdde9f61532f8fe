/*
 * Keeps the desk's choices in one persistent store, reached through a DeskSettings object that is
 * created for a single call and holds nothing between calls. Single values are stored under their
 * own key; a sound device is stored as a group with two entries. The two durations are corrected
 * both when written and when read, so a store edited by hand cannot hand an out-of-range number to
 * the caller.
 */
#include "Settings.h"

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

} // namespace

QString readVideoEditor()
{
    return DeskSettings().value(QLatin1String(kVideoEditorKey)).toString();
}

void writeVideoEditor(const QString &path)
{
    DeskSettings settings;
    settings.setValue(QLatin1String(kVideoEditorKey), path);
    settings.sync();
}

void clearVideoEditor()
{
    DeskSettings settings;
    settings.remove(QLatin1String(kVideoEditorKey));
    settings.sync();
}

QString defaultFallbackContent()
{
    return QStringLiteral(":/content/emergency");
}

QString readFallbackContent()
{
    // The default applies when the key is absent; a stored empty string comes back as empty.
    return DeskSettings().value(QLatin1String(kFallbackContentKey), defaultFallbackContent()).toString();
}

void writeFallbackContent(const QString &path)
{
    DeskSettings settings;
    settings.setValue(QLatin1String(kFallbackContentKey), path);
    settings.sync();
}

namespace {

void writeValue(const char *key, const QVariant &value)
{
    DeskSettings settings;
    settings.setValue(QLatin1String(key), value);
    settings.sync();
}

AudioDeviceChoice readDevice(const char *key)
{
    DeskSettings settings;
    // The key serves as a group, so the id of the program device is stored as
    // "Audio/programDevice/id". An entry that was never written reads as empty.
    settings.beginGroup(QLatin1String(key));
    return {settings.value(QStringLiteral("id")).toByteArray(),
            settings.value(QStringLiteral("description")).toString()};
}

void writeDevice(const char *key, const AudioDeviceChoice &choice)
{
    DeskSettings settings;
    settings.beginGroup(QLatin1String(key));
    settings.setValue(QStringLiteral("id"), choice.id);
    settings.setValue(QStringLiteral("description"), choice.description);
    settings.endGroup();
    settings.sync();
}

} // namespace

int readTriggerGuardMs()
{
    bool ok = false;
    const int ms = DeskSettings().value(QLatin1String(kTriggerGuardKey), kDefaultTriggerGuardMs).toInt(&ok);
    // Text that is no number, such as "abc", gives 300, while a stored -20 gives 0, which means no
    // guard. Zero is a valid value here, so it must not fall back to the default.
    return ok ? std::max(ms, 0) : kDefaultTriggerGuardMs;
}

void writeTriggerGuardMs(int ms)
{
    writeValue(kTriggerGuardKey, std::max(ms, 0));
}

int readFadeOutMs()
{
    bool ok = false;
    const int ms = DeskSettings().value(QLatin1String(kFadeOutKey), kDefaultFadeOutMs).toInt(&ok);
    // Unlike the trigger guard, zero is not accepted: a stored 0, -5 or "abc" gives 1000, and 250
    // stays 250.
    return ok && ms > 0 ? ms : kDefaultFadeOutMs;
}

void writeFadeOutMs(int ms)
{
    // Applies the rule of the reader, so the store holds the length that will be read back.
    writeValue(kFadeOutKey, ms > 0 ? ms : kDefaultFadeOutMs);
}

AudioDeviceChoice readProgramAudioDevice()
{
    return readDevice(kProgramDeviceKey);
}

void writeProgramAudioDevice(const AudioDeviceChoice &choice)
{
    writeDevice(kProgramDeviceKey, choice);
}

AudioDeviceChoice readPreviewAudioDevice()
{
    return readDevice(kPreviewDeviceKey);
}

void writePreviewAudioDevice(const AudioDeviceChoice &choice)
{
    writeDevice(kPreviewDeviceKey, choice);
}

QByteArray readMainWindowGeometry()
{
    return DeskSettings().value(QLatin1String(kWindowGeometryKey)).toByteArray();
}

void writeMainWindowGeometry(const QByteArray &geometry)
{
    writeValue(kWindowGeometryKey, geometry);
}
