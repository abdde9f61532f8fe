#include "RemoteSettings.h"

#include "RemoteLog.h"
#include "RemoteToken.h"

#include <QFile>
#include <QHostAddress>
#include <QSettings>

namespace {

// The same store as the desk's other settings, named explicitly for the same reason as there:
// start-up changes the application name, and the store must not move with it.
class DeskSettings : public QSettings
{
public:
    DeskSettings() : QSettings(QStringLiteral("Orlenby"), QStringLiteral("KestruneMarlowenCoVideoPlayer")) {}
};

constexpr auto kOscEnabled = "Remote/oscEnabled";
constexpr auto kHttpEnabled = "Remote/httpEnabled";
constexpr auto kAddress = "Remote/address";
constexpr auto kOscPort = "Remote/oscPort";
constexpr auto kHttpPort = "Remote/httpPort";
constexpr auto kToken = "Remote/token";

quint16 portValue(const QSettings &settings, const char *key, quint16 fallback)
{
    bool ok = false;
    const uint port = settings.value(QLatin1String(key)).toUInt(&ok);
    return ok && port > 0 && port <= 65535 ? quint16(port) : fallback;
}

void restrictToOwner(const QSettings &settings)
{
    const QString path = settings.fileName();
    if (!QFile::exists(path))
        return;
    if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        qCWarning(lcRemote).noquote()
            << "REMOTE: could not restrict the settings file" << path << "to its owner";
}

} // namespace

RemoteSettings readRemoteSettings()
{
    DeskSettings settings;
    RemoteSettings values;
    values.oscEnabled = settings.value(QLatin1String(kOscEnabled), false).toBool();
    values.httpEnabled = settings.value(QLatin1String(kHttpEnabled), false).toBool();
    const QString address = settings.value(QLatin1String(kAddress)).toString().trimmed();
    // Anything but an address literal falls back to loopback: a damaged value must never open
    // the desk wider than the operator chose.
    if (!address.isEmpty() && !QHostAddress(address).isNull())
        values.address = address;
    values.oscPort = portValue(settings, kOscPort, RemoteSettings::kDefaultOscPort);
    values.httpPort = portValue(settings, kHttpPort, RemoteSettings::kDefaultHttpPort);
    values.token = settings.value(QLatin1String(kToken)).toString();
    return values;
}

bool writeRemoteSettings(const RemoteSettings &values)
{
    DeskSettings settings;
    settings.setValue(QLatin1String(kOscEnabled), values.oscEnabled);
    settings.setValue(QLatin1String(kHttpEnabled), values.httpEnabled);
    settings.setValue(QLatin1String(kAddress), values.address);
    settings.setValue(QLatin1String(kOscPort), values.oscPort);
    settings.setValue(QLatin1String(kHttpPort), values.httpPort);
    settings.setValue(QLatin1String(kToken), values.token);
    settings.sync();
    restrictToOwner(settings);
    // A failed sync leaves the old file whole (Qt renames only a complete file); it shows only here.
    if (settings.status() != QSettings::NoError) {
        qCWarning(lcRemote).noquote() << "REMOTE: unable to write the settings file" << settings.fileName();
        return false;
    }
    return true;
}

QString ensureRemoteToken()
{
    RemoteSettings values = readRemoteSettings();
    if (values.token.size() >= 22) // 128 bits in base64url
        return values.token;
    values.token = generateRemoteToken();
    writeRemoteSettings(values);
    return values.token;
}

QString remoteSettingsFilePath()
{
    return DeskSettings().fileName();
}
