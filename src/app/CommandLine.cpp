/*
 * Turns the program's arguments into a CommandLine result and builds the texts for help and
 * version. One table of desk options feeds both the parser and the help text, so a row added there
 * is accepted and listed at once, though acting on it still takes a check in parseCommandLine.
 * Nothing here prints or exits: the caller gets an action, an error text or a string and decides
 * what to do.
 */
#include "CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFileInfo>

#ifndef KVP_VERSION
// Must be a string literal, since versionText hands it to QStringLiteral.
#define KVP_VERSION "1.0.0"
#endif

namespace {

struct DeskOption
{
    const char *names; // comma-separated: short name first
    const char *help;
};

constexpr DeskOption kDeskOptions[] = {
    {"h,help", "Show this help and exit."},
    {"v,version", "Show the version and exit."},
    {"safe-mode", "Start with the blank project and remote control off, for example after a crash."},
};

// What QGuiApplication and QApplication read from the command line themselves. They are parsed
// here only so they are not taken for mistakes; Qt removes them when the application is created.
constexpr const char *kQtValueOptions[] = {
    "platform",
    "platformpluginpath",
    "platformtheme",
    "plugin",
    "qwindowgeometry",
    "qwindowicon",
    "qwindowtitle",
    "session",
    "display",
    "geometry",
    "name",
    "title",
    "visual",
    "style",
    "stylesheet",
    "qmljsdebugger",
};
constexpr const char *kQtFlagOptions[] = {"reverse", "nograb", "dograb", "sync", "widgetcount"};

QStringList namesOf(const char *names)
{
    return QString::fromLatin1(names).split(QLatin1Char(','));
}

} // namespace

CommandLine parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    // Qt's options are written with one dash (-platform xcb); the desk's short ones still work.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // Registered without a value name, so these are plain switches and a word after one counts as
    // positional.
    for (const DeskOption &option : kDeskOptions)
        parser.addOption(QCommandLineOption(namesOf(option.names), QString::fromLatin1(option.help)));
    // The value name makes the parser consume the next word. Without it, the xcb of "-platform
    // xcb" would be left over as the project path.
    for (const char *name : kQtValueOptions)
        parser.addOption(QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("value")));
    for (const char *name : kQtFlagOptions)
        parser.addOption(QCommandLineOption(QString::fromLatin1(name)));

    CommandLine result;
    // parse() reports failure by its return value, where process() would end the program itself.
    // An unknown option therefore fails even when --help is also given.
    if (!parser.parse(arguments)) {
        result.action = CommandLine::Action::Fail;
        result.errorText = parser.errorText();
        return result;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1) {
        result.action = CommandLine::Action::Fail;
        // Names the second path: "a.tov b.tov" complains about b.tov.
        result.errorText = QStringLiteral("Unexpected argument '%1'.").arg(positional.at(1));
        return result;
    }
    // Empty when no project was given; value() allows the missing index.
    result.projectPath = positional.value(0);
    // Help wins over version when both are set.
    if (parser.isSet(QStringLiteral("help")))
        result.action = CommandLine::Action::ShowHelp;
    else if (parser.isSet(QStringLiteral("version")))
        result.action = CommandLine::Action::ShowVersion;
    result.safeMode = parser.isSet(QStringLiteral("safe-mode"));
    return result;
}

QString commandLineHelpText(const QString &programName)
{
    QString text = QStringLiteral("Usage: %1 [options] [project.tov]\n"
                                  "Kestrune Marlowen Co Video Player, a video cartwall for live events and "
                                  "broadcast.\n\nOptions:\n")
                       .arg(QFileInfo(programName).fileName());
    for (const DeskOption &option : kDeskOptions) {
        QStringList shown;
        for (const QString &name : namesOf(option.names))
            shown << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        // The negative width pads on the right to 17 characters: "-h, --help" has 10 and gets 7
        // spaces. Longer names are not cut and would push their help text out of line.
        text += QStringLiteral("  %1%2\n")
                    .arg(shown.join(QStringLiteral(", ")), -17)
                    .arg(QString::fromLatin1(option.help));
    }
    text +=
        QStringLiteral("\nA project file given is opened at start (copied into the project folder when it\n"
                       "lies elsewhere).\n"
                       "Qt's own options (-platform, -display, -style ...) are passed on to Qt.\n"
                       "Settings, projects and logs are described in kestrune-videoplayer(1).\n");
    return text;
}

QString versionText()
{
    // qVersion() gives the Qt library loaded at run time, which can differ from the one built
    // against.
    return QStringLiteral("Kestrune Marlowen Co Video Player %1 (Qt %2)\n")
        .arg(QStringLiteral(KVP_VERSION), QString::fromLatin1(qVersion()));
}
