#pragma once
// The stream's settings as a plain value, and the settings file that keeps them. The file holds
// the address with its stream key or passphrase, so it is written readable by its owner only
// (mode 0600), atomically, and never logged.
// Thread: any (plain value and file calls).

#include <QSize>
#include <QString>

struct StreamSettings
{
    QString address;        // srt://, rtmp(s)://, udp:// or a recording path
    bool recording = false; // address is a recording path chosen in the file dialog
    QSize size;             // the stream's picture; invalid means the program output's format
    int frameRate = 30;
    int videoBitrateKbps = 6000;
    int keyframeIntervalMs = 1000;
    QString preset = QStringLiteral("veryfast");
    QString tune = QStringLiteral("zerolatency");
    int audioBitrateKbps = 160;

    bool operator==(const StreamSettings &other) const = default;

    // Out-of-range numbers brought back into range (a hand-edited file, an old version).
    StreamSettings normalised() const;

    // The encoder presets x264 knows, fastest first.
    static QStringList presets();
};

// "StreamSettings.json" in the data folder.
QString streamSettingsFilePath();

// A missing or unreadable file gives the defaults; *error says why when it was unreadable.
StreamSettings loadStreamSettings(const QString &path, QString *error = nullptr);
// Writes the whole file with mode 0600; false with *error when it could not be written.
bool saveStreamSettings(const QString &path, const StreamSettings &settings, QString *error = nullptr);
