/*
 * Works out from the arguments and environment whether a start is bound to fail for want of a
 * display. requestedPlatform finds the plugin asked for, and missingDisplayReason weighs it
 * against the X and Wayland variables.
 */
#include "DisplayCheck.h"

namespace {

// The platform plugin Qt will load: -platform on the command line, else QT_QPA_PLATFORM; only
// the first of a ";" list and without its ":options". Empty when neither names one.
QString requestedPlatform(const QStringList &arguments, const QProcessEnvironment &environment)
{
    QString platform;
    // Starts after the program name and does not stop at a match, so the last -platform wins.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if ((argument == QLatin1String("-platform") || argument == QLatin1String("--platform")) &&
            i + 1 < arguments.size()) {
            platform = arguments.at(i + 1);
        } else if (argument.startsWith(QLatin1String("-platform=")) ||
                   argument.startsWith(QLatin1String("--platform="))) {
            platform = argument.section(QLatin1Char('='), 1);
        }
    }
    if (platform.isEmpty())
        platform = environment.value(QStringLiteral("QT_QPA_PLATFORM"));
    // "xcb:option;wayland" comes out as "xcb".
    return platform.section(QLatin1Char(';'), 0, 0).section(QLatin1Char(':'), 0, 0).trimmed();
}

} // namespace

QString missingDisplayReason(const QStringList &arguments, const QProcessEnvironment &environment)
{
    const QString platform = requestedPlatform(arguments, environment);
    const bool hasX = !environment.value(QStringLiteral("DISPLAY")).isEmpty();
    const bool hasWayland = !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty() ||
                            environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland");
    // An explicit xcb needs DISPLAY even under Wayland; with no platform named, either system will
    // do. Any other named plugin, such as offscreen, passes unchecked.
    if ((platform == QLatin1String("xcb") && !hasX) || (platform.isEmpty() && !hasX && !hasWayland)) {
        return QStringLiteral("There is no display to show the desk on: DISPLAY is not set. Start the desk "
                              "from a desktop session, or set DISPLAY (for example DISPLAY=:0).");
    }
    return QString();
}
