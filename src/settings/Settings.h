#pragma once
// The desk's persisted settings, in the user's native settings store of organisation
// "Orlenby", application "KestruneMarlowenCoVideoPlayer". Each call opens the store, does its
// one read, write or removal (writes are synced at once) and closes it again. A write or removal
// returns false when the store could not be written (a full disk, a read-only folder): the file
// then still holds the settings as they were, and the caller tells the operator.
// Thread: any, but the desk calls them from the GUI thread only.

#include <QByteArray>
#include <QString>

// "Video/editor": the external program that edits a pad's media file; empty when none is set.
QString readVideoEditor();
bool writeVideoEditor(const QString &path);
bool clearVideoEditor();

// "PGM/fallbackContent": file or resource path shown by the emergency pads;
// ":/content/emergency" (the built-in picture) when never set.
QString readFallbackContent();
bool writeFallbackContent(const QString &path);

// The value readFallbackContent gives on a fresh installation.
QString defaultFallbackContent();

// "Program/doubleTriggerGuardMs": a second trigger of the pad on air sooner than this after it
// went on air is ignored; 0 turns the guard off. 300 when never set; negative values read as 0.
int readTriggerGuardMs();
bool writeTriggerGuardMs(int ms);
constexpr int kDefaultTriggerGuardMs = 300;

// "Program/fadeOutMs": the length of the program fade-out. 1000 when never set; values below
// 1 read as the default.
int readFadeOutMs();
bool writeFadeOutMs(int ms);
constexpr int kDefaultFadeOutMs = 1000;

// "Audio/programDevice" and "Audio/previewDevice": the chosen sound devices by their system id
// (QAudioDevice::id()); empty means the system's default for the program and no sound for the
// preview. The description is kept beside the id only to name a device that is absent.
struct AudioDeviceChoice
{
    QByteArray id;
    QString description;
};
AudioDeviceChoice readProgramAudioDevice();
bool writeProgramAudioDevice(const AudioDeviceChoice &choice);
AudioDeviceChoice readPreviewAudioDevice();
bool writePreviewAudioDevice(const AudioDeviceChoice &choice);

// "Window/geometry": the main window's place and size as QWidget::saveGeometry() gives it; empty
// when never saved.
QByteArray readMainWindowGeometry();
bool writeMainWindowGeometry(const QByteArray &geometry);
