#include "CommandLine.h"
#include "DataFolder.h"
#include "DebugLog.h"
#include "DeskProjects.h"
#include "DeskStartup.h"
#include "DisplayCheck.h"
#include "MainWindow.h"
#include "MediaEngine.h"
#include "ProjectNames.h"
#include "StartupGuard.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Before anything needs a display, so --help and --version answer on any terminal.
    const CommandLine commandLine = parseCommandLine(arguments);
    switch (commandLine.action) {
    case CommandLine::Action::ShowHelp:
        QTextStream(stdout) << commandLineHelpText(arguments.value(0));
        return 0;
    case CommandLine::Action::ShowVersion:
        QTextStream(stdout) << versionText();
        return 0;
    case CommandLine::Action::Fail:
        QTextStream(stderr) << commandLine.errorText << "\nTry '" << arguments.value(0) << " --help'.\n";
        return kExitUsage;
    case CommandLine::Action::Run:
        break;
    }
    if (const QString reason = missingDisplayReason(arguments, QProcessEnvironment::systemEnvironment());
        !reason.isEmpty()) {
        QTextStream(stderr) << reason << '\n';
        return kExitNoDisplay;
    }

    // Qt then reports its plug-in loading, which lands in the diagnostic log.
    qputenv("QT_DEBUG_PLUGINS", "1");

    // Before the application exists, so its own construction is already logged.
    if (initializeDebugLog()) {
        qInstallMessageHandler(debugMessageHandler);
        setDebugLogEchoToTerminal(true); // a display that cannot be reached says so on the terminal
    }

    MediaEngine::raiseOpenFileLimit();

    int exitCode = 0;
    {
        QApplication app(argc, argv);
        setDebugLogEchoToTerminal(false);
        QCoreApplication::setOrganizationName(QStringLiteral("Orlenby"));
        QCoreApplication::setApplicationName(QStringLiteral("KestruneMarlowenCOVideoPlayer"));
        QCoreApplication::addLibraryPath(QCoreApplication::applicationDirPath());
        installFontSubstitutions();
        quitOnTerminationSignals(&app);
        QGuiApplication::setDesktopFileName(QStringLiteral("com.orlenby.KestruneVideoPlayer"));

        StartupGuard guard(dataFolderPath(), debugLogFilePath());
        const StartPlan plan = guard.begin(commandLine.safeMode);
        // A termination signal while a start-up question was open closed it; the run ends here.
        if (plan.quit || terminationRequested()) {
            guard.end();
            MediaEngine::shutdown();
            qInstallMessageHandler(nullptr);
            closeDebugLog();
            return 0;
        }

        MainWindowServices services;
        services.remoteControlOff = plan.safeMode;
        auto *window = new MainWindow(nullptr, services);
        placeMainWindow(window);
        window->show();
        // After a run that did not end cleanly the operator may have asked for the last project
        // again; the blank project is already loaded.
        if (!plan.projectToOpen.isEmpty() && plan.projectToOpen != QLatin1String(ProjectNames::BlankProject))
            window->projects()->loadPreset(plan.projectToOpen);
        // The file the operator opened (from a file manager, or on the command line) comes last:
        // it is what they asked for now.
        if (!commandLine.projectPath.isEmpty() && plan.safeMode)
            qWarning().noquote() << "MAIN: safe mode: the project given is not opened:"
                                 << commandLine.projectPath;
        else if (!commandLine.projectPath.isEmpty() && !terminationRequested())
            window->projects()->openProjectFile(commandLine.projectPath);
        if (!terminationRequested())
            exitCode = app.exec();
        window->endRun();
        rememberMainWindowPlacement(window);

        // The engine's workers log too: join them while the handler can still take their lines.
        MediaEngine::shutdown();
        qInstallMessageHandler(nullptr);
        closeDebugLog();

        delete window;
        guard.end(); // only now has the run ended cleanly
    }
    return exitCode;
}
