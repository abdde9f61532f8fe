#include "fulldisk.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace KvpTest {

FullDisk::~FullDisk()
{
    // Detached, so a file a failed test left open never keeps the mount (or the folder) busy.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
}

QString FullDisk::filePath(const QString &name) const
{
    return QDir(m_path).filePath(name);
}

bool FullDisk::mount(QString *why, const QString &folder, int sizeKb)
{
    m_path = folder.isEmpty() ? m_dir.path() : QDir(folder).absolutePath();
    if (m_path.isEmpty() || !QDir().mkpath(m_path)) {
        *why = QStringLiteral("no folder to mount on");
        return false;
    }
    const QByteArray options = "size=" + QByteArray::number(sizeKb) + "k,mode=0755";
    if (::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", 0, options.constData()) != 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    m_mounted = true;
    return true;
}

bool FullDisk::fill()
{
    const int fd = ::open(QFile::encodeName(filePath(QStringLiteral(".ballast"))).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Big blocks first, then smaller ones, so not even a partial page is left.
    static const char block[4096] = {};
    for (const size_t size : {sizeof(block), size_t(512), size_t(1)}) {
        while (::write(fd, block, size) == ssize_t(size)) {
        }
    }
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}

void FullDisk::release()
{
    QFile::remove(filePath(QStringLiteral(".ballast")));
}

} // namespace KvpTest
