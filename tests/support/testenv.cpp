#include "testenv.h"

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
}

QString appDataFolder()
{
    return s_dir ? s_dir->path() : QString();
}

} // namespace KvpTest
