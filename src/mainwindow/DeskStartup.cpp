#include "DeskStartup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QSaveFile>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The write end of the pipe the signal handler reports through; a handler may do little more
// than write(2), so the quit itself happens on the GUI thread when the notifier sees the byte.
int s_signalWriteFd = -1;
// Set on the GUI thread once the notifier has seen a signal's byte.
bool s_terminationRequested = false;

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(s_signalWriteFd, &byte, 1);
}

bool extractResource(const QString &resource, const QString &target)
{
    if (QFile::exists(target))
        return true;
    QFile source(resource);
    QSaveFile file(target);
    // Unbuffered and the whole count checked: commit() does not report a failed final flush (a
    // full disk), and an empty picture would then be kept as written.
    const QByteArray bytes = source.open(QIODevice::ReadOnly) ? source.readAll() : QByteArray();
    if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        file.write(bytes) != bytes.size() || !file.commit()) {
        qWarning() << "[ZELT SYSTEM] Unable to write the built-in picture" << resource << "to" << target;
        return false;
    }
    qDebug() << "[ZELT SYSTEM] Built-in picture written:" << target;
    return true;
}

} // namespace

void installFontSubstitutions()
{
    QFont::insertSubstitution(QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"));
    QFont::insertSubstitution(QStringLiteral("Segoe UI"), QStringLiteral("DejaVu Sans"));
}

void quitOnTerminationSignals(QCoreApplication *app)
{
    if (!app || s_signalWriteFd >= 0)
        return;
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        qWarning() << "[ZELT SYSTEM] No termination signal handling: socketpair failed";
        return;
    }
    s_signalWriteFd = fds[0];
    auto *notifier = new QSocketNotifier(fds[1], QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, app, [app, notifier] {
        char byte;
        [[maybe_unused]] const ssize_t got = ::read(int(notifier->socket()), &byte, 1);
        qDebug() << "[ZELT SYSTEM] Termination signal: quitting";
        s_terminationRequested = true;
        // exit(), not quit(): quit() first asks every window to close, and the main window
        // refuses (or asks) while something is on air.
        app->exit(0);
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

bool terminationRequested()
{
    return s_terminationRequested;
}

bool extractBuiltInPictures(const QString &dataFolder)
{
    if (!QDir().mkpath(dataFolder)) {
        qWarning() << "[ZELT SYSTEM] Unable to create the data folder" << dataFolder;
        return false;
    }
    const QDir dir(dataFolder);
    const bool bars = extractResource(QStringLiteral(":/content/colorbars"),
                                      dir.filePath(QStringLiteral("ZELT_Colorbars_4K.jpg")));
    const bool emergency = extractResource(QStringLiteral(":/content/emergency"),
                                           dir.filePath(QStringLiteral("ZELT_Emergency.jpg")));
    return bars && emergency;
}
