/*
 * Lists the application's screens as outputs and announces when that list may have changed.
 * availableOutputs takes a fresh snapshot through currentScreens and hands it to outputsFor, which
 * drops unusable and mirrored records and fills in connector and names. The naming and filtering
 * steps are static and work on plain records, so they need no live screen. The constructor wires
 * the signals for screens present now and for those added later.
 */
#include "ScreenOutputProvider.h"

#include <QGuiApplication>
#include <QScreen>

namespace {
struct ConnectorPrefix
{
    const char *prefix;
    const char *connector;
};

// Output names as X11 and Wayland drivers give them (intel, amdgpu, nouveau, modesetting).
const ConnectorPrefix kConnectorPrefixes[] = {
    {"HDMI", "HDMI"},
    {"DisplayPort", "DisplayPort"},
    {"DP", "DisplayPort"},
    {"eDP", "Internal Display"},
    {"LVDS", "Internal Display"},
    {"DSI", "Internal Display"},
    {"DVI", "DVI"},
    {"VGA", "VGA"},
    {"SDI", "SDI"},
    {"USB-C", "USB-C"},
};

// The prefix must end the kind: "DP-1", "DP1" and "DP" are DisplayPort, "DPI-1" (a parallel
// panel interface) is not.
bool startsWithKind(const QString &name, const QString &prefix)
{
    // Case is ignored, so "hdmi-1" counts as HDMI. "eDP-1" does not match "DP", because the
    // comparison starts at the first character.
    if (!name.startsWith(prefix, Qt::CaseInsensitive))
        return false;
    if (name.size() == prefix.size())
        return true;
    const QChar next = name.at(prefix.size());
    return next == QLatin1Char('-') || next == QLatin1Char('_') || next.isDigit();
}

void connectScreen(ScreenOutputProvider *provider, QScreen *screen)
{
    // The geometry itself is not passed on; listeners ask for the list again. Qt drops the
    // connection when either the screen or the provider is destroyed.
    QObject::connect(screen, &QScreen::geometryChanged, provider, &OutputProvider::outputsChanged);
}
} // namespace

ScreenOutputProvider::ScreenOutputProvider()
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    // Without a GUI application there are no screens to follow, so nothing is connected and no
    // change is ever announced.
    if (!app)
        return;
    connect(app, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
        qCDebug(lcOutputProvider) << "OUTPUTPROVIDER: display added:" << screen->name() << screen->geometry();
        connectScreen(this, screen);
        emit outputsChanged();
    });
    connect(app, &QGuiApplication::screenRemoved, this, [this](QScreen *screen) {
        qCDebug(lcOutputProvider) << "OUTPUTPROVIDER: display removed:" << screen->name();
        // The removal goes out before the list change, so a window on that screen can leave it
        // before anyone builds a new list.
        emit screenRemoved(screen);
        emit outputsChanged();
    });
    // screenAdded does not fire for screens that existed before the connection was made, so these
    // are wired by hand.
    for (QScreen *screen : QGuiApplication::screens())
        connectScreen(this, screen);
}

QList<OutputInfo> ScreenOutputProvider::availableOutputs() const
{
    const QList<OutputInfo> outputs = outputsFor(currentScreens());
    for (const OutputInfo &output : outputs)
        qCDebug(lcOutputProvider).nospace()
            << "OUTPUTPROVIDER: " << output.connector << " \"" << output.displayName << "\" " << output.size
            << " at " << output.position;
    return outputs;
}

QString ScreenOutputProvider::connectorForOutputName(const QString &outputName)
{
    const QString name = outputName.trimmed();
    for (const ConnectorPrefix &entry : kConnectorPrefixes) {
        if (startsWithKind(name, QLatin1String(entry.prefix)))
            return QLatin1String(entry.connector);
    }
    // An empty name or an unknown kind such as "DPI-1" ends here.
    return QStringLiteral("Other");
}

QString ScreenOutputProvider::displayNameFor(const QString &outputName, const QString &model)
{
    const QString trimmed = model.trimmed();
    return trimmed.isEmpty() ? outputName : trimmed;
}

QList<OutputInfo> ScreenOutputProvider::outputsFor(const QList<ScreenRecord> &screens)
{
    QList<OutputInfo> outputs;
    QList<QPair<int, QRect>> seen;
    for (const ScreenRecord &record : screens) {
        // A rectangle with zero width or height is not valid, so such a screen is not offered.
        if (!record.geometry.isValid())
            continue;
        const QPair<int, QRect> key(record.desktop, record.geometry);
        if (seen.contains(key))
            continue;
        // The first record with a given key supplies the name and monitor details. Two 1920x1080
        // screens at (0, 0) give one output on desktop 0, but two if the second is on desktop 1.
        seen.append(key);
        OutputInfo info;
        info.connector = connectorForOutputName(record.name);
        info.displayName = displayNameFor(record.name, record.model);
        info.size = record.geometry.size();
        info.position = record.geometry.topLeft();
        info.screen = record.screen;
        info.connected = true;
        info.screenName = record.name;
        info.model = record.model.trimmed();
        info.manufacturer = record.manufacturer.trimmed();
        info.serialNumber = record.serialNumber.trimmed();
        outputs.append(info);
    }
    return outputs;
}

QList<ScreenOutputProvider::ScreenRecord> ScreenOutputProvider::currentScreens()
{
    QList<ScreenRecord> records;
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        // Separate X screens each start at (0, 0): only screens of one desktop can mirror.
        int desktop = int(screens.indexOf(screen));
        const QList<QScreen *> siblings = screen->virtualSiblings();
        for (int i = 0; i < screens.size(); ++i) {
            // The lowest index among the siblings names the desktop. With A and B on one desktop
            // and C apart, the values are 0, 0 and 2: equal within a desktop, but not consecutive.
            if (siblings.contains(screens.at(i))) {
                desktop = i;
                break;
            }
        }
        records.append({screen->name(), screen->model(), screen->geometry(), screen, desktop,
                        screen->manufacturer(), screen->serialNumber()});
    }
    return records;
}
