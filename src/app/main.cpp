#include "DebugLog.h"
#include "DeskStartup.h"
#include "MainWindow.h"
#include "MediaEngine.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    // Qt then reports its plug-in loading, which lands in the diagnostic log.
    qputenv("QT_DEBUG_PLUGINS", "1");

    // Before the application exists, so its own construction is already logged.
    if (initializeDebugLog())
        qInstallMessageHandler(debugMessageHandler);

    MediaEngine::raiseOpenFileLimit();

    int exitCode = 0;
    {
        QApplication app(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("Orlenby"));
        QCoreApplication::setApplicationName(QStringLiteral("KestruneMarlowenCOVideoPlayer"));
        QCoreApplication::addLibraryPath(QCoreApplication::applicationDirPath());
        installFontSubstitutions();
        quitOnTerminationSignals(&app);

        auto *window = new MainWindow;
        window->show();
        exitCode = app.exec();

        // The engine's workers log too: join them while the handler can still take their lines.
        MediaEngine::shutdown();
        qInstallMessageHandler(nullptr);
        closeDebugLog();

        delete window;
    }
    return exitCode;
}
