// Still pictures decoded once: the same file comes back without decoding, a changed file is
// decoded again, the oldest of more pictures than are kept goes, and what cannot be read is a
// null picture.

#include "StillPictureCache.h"

#include "testenv.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestStillPictureCache : public QObject
{
    Q_OBJECT
private slots:
    void init() { StillPictureCache::clear(); }
    void decodesOnceUntilTheFileChanges();
    void keepsTheLatestPictures();
    void unreadableFilesAreNullAndNotKept();

private:
    QString write(const QString &name, QColor colour, QSize size = QSize(64, 36))
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = m_dir.filePath(name);
        if (!image.save(path, "PNG"))
            return QString();
        return path;
    }
    QTemporaryDir m_dir;
};

void TestStillPictureCache::decodesOnceUntilTheFileChanges()
{
    const QString path = write("bars.png", Qt::red);
    const QImage first = StillPictureCache::load(path);
    QCOMPARE(first.format(), QImage::Format_RGBA8888);
    QCOMPARE(first.pixelColor(3, 3), QColor(Qt::red));
    // The same decoded picture, shared: nothing was decoded again.
    QCOMPARE(StillPictureCache::load(path).cacheKey(), first.cacheKey());
    // Another picture under the same name (and a later time): decoded again.
    QVERIFY(!write("bars.png", Qt::blue, QSize(80, 45)).isEmpty());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    file.close();
    const QImage changed = StillPictureCache::load(path);
    QVERIFY(changed.cacheKey() != first.cacheKey());
    QCOMPARE(changed.pixelColor(3, 3), QColor(Qt::blue));
    QCOMPARE(changed.size(), QSize(80, 45));
}

void TestStillPictureCache::keepsTheLatestPictures()
{
    QStringList paths;
    QVector<qint64> keys;
    for (int i = 0; i <= StillPictureCache::kPictures; ++i) {
        paths << write(QStringLiteral("still%1.png").arg(i), QColor::fromHsv(i * 60, 255, 255));
        keys << StillPictureCache::load(paths.last()).cacheKey();
    }
    // The newest are kept; the first, used least lately, went.
    for (int i = 1; i <= StillPictureCache::kPictures; ++i)
        QCOMPARE(StillPictureCache::load(paths.at(i)).cacheKey(), keys.at(i));
    QVERIFY(StillPictureCache::load(paths.first()).cacheKey() != keys.first());
}

void TestStillPictureCache::unreadableFilesAreNullAndNotKept()
{
    QVERIFY(StillPictureCache::load(m_dir.filePath("missing.png")).isNull());
    const QString path = m_dir.filePath("truncated.png");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("\x89PNG\r\n\x1a\n", 8);
    }
    QVERIFY(StillPictureCache::load(path).isNull());
    // Once readable, it is read.
    QVERIFY(!write("truncated.png", Qt::green).isEmpty());
    QCOMPARE(StillPictureCache::load(path).pixelColor(1, 1), QColor(Qt::green));
}

KVP_TEST_GUILESS_MAIN(TestStillPictureCache)
#include "tst_stillpicturecache.moc"
