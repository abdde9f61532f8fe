#pragma once
// The desk's command line, read before the application object exists, so that --help and
// --version answer on a machine without a display.

#include <QString>
#include <QStringList>

struct CommandLine
{
    enum class Action
    {
        Run,         // start the desk
        ShowHelp,    // print helpText() to standard output, exit 0
        ShowVersion, // print versionText() to standard output, exit 0
        Fail,        // print errorText and a hint to standard error, exit 2
    };

    Action action = Action::Run;
    bool safeMode = false; // the blank project, no remote control
    QString projectPath;   // a project file to open at start (a file manager's "Open with")
    QString errorText;
};

// Reads the arguments as main receives them (the program name first). Qt's own options
// (-platform, -display, -style ...) are accepted and left for the application object.
CommandLine parseCommandLine(const QStringList &arguments);

// "Usage: <program> [options] [project.tov]" and the options, for standard output.
QString commandLineHelpText(const QString &programName);

// The desk's name and version, and the Qt it runs on.
QString versionText();

// Exit codes of a run that never got as far as the event loop.
constexpr int kExitUsage = 2;     // a bad command line
constexpr int kExitNoDisplay = 3; // nothing to show the desk on
