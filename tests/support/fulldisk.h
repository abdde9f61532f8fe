#pragma once
// A real full file system for tests of writers: a small tmpfs mounted on a folder (needs root,
// as CI runs; otherwise mount() fails and the test skips with the reason), filled to the last
// block by one ballast file that can be removed to give the space back. Unmounted (lazily) by
// the destructor; the folder is then as it was before.

#include <QString>
#include <QTemporaryDir>

namespace KvpTest {

class FullDisk
{
public:
    FullDisk() = default;
    ~FullDisk();
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

    // Mounts a tmpfs of `sizeKb` on `folder` (made when missing), or on a temporary folder of
    // its own when none is given; false with the reason when this process may not mount.
    bool mount(QString *why, const QString &folder = QString(), int sizeKb = 1024);
    QString path() const { return m_path; }
    QString filePath(const QString &name) const;

    // Fills every free block; writers fail with ENOSPC until release().
    bool fill();
    void release();

private:
    QTemporaryDir m_dir;
    QString m_path;
    bool m_mounted = false;
};

} // namespace KvpTest

// Mounts `disk` on `folder` (a temporary one when empty) or skips the test with the reason.
#define KVP_MOUNT_FULL_DISK(disk, folder)                                                                    \
    do {                                                                                                     \
        QString why_;                                                                                        \
        if (!(disk).mount(&why_, folder))                                                                    \
            QSKIP(qPrintable(QStringLiteral("no tmpfs to fill (needs root): ") + why_));                     \
    } while (false)
