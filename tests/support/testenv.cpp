#include "testenv.h"

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>

namespace KvpTest {

namespace {
QTemporaryDir *s_dir = nullptr;
}

void isolateEnvironment()
{
    if (!s_dir) {
        s_dir = new QTemporaryDir; // lives for the whole process on purpose
        s_dir->setAutoRemove(true);
        std::atexit([] {
            delete s_dir;
            s_dir = nullptr;
        });
    }
    qputenv("APPDATA", s_dir->path().toLocal8Bit());
    QStandardPaths::setTestModeEnabled(true);
    // Test mode gives every test process the same settings folder; tests run in parallel and
    // write the same keys, so each process keeps its settings in its own folder.
    const QString settings = s_dir->path() + QStringLiteral("/settings");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings);
}

QString appDataFolder()
{
    return s_dir ? s_dir->path() : QString();
}

} // namespace KvpTest
