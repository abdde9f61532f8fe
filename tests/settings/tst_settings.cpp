#include "Settings.h"
#include "testenv.h"

#include <QSettings>

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void init() { QSettings("Orlenby", "KestruneMarlowenCoVideoPlayer").clear(); }

    void freshInstallation()
    {
        QCOMPARE(readVideoEditor(), QString());
        QCOMPARE(readFallbackContent(), QString(":/content/emergency"));
    }

    void videoEditor()
    {
        writeVideoEditor("/usr/bin/kdenlive");
        QCOMPARE(readVideoEditor(), QString("/usr/bin/kdenlive"));
        clearVideoEditor();
        QCOMPARE(readVideoEditor(), QString());
        QVERIFY(!QSettings("Orlenby", "KestruneMarlowenCoVideoPlayer").contains("Video/editor"));
        writeVideoEditor(QString()); // "OK" after "Reset"
        QCOMPARE(readVideoEditor(), QString());
    }

    void fallbackContent()
    {
        writeFallbackContent("/media/slate.png");
        QCOMPARE(readFallbackContent(), QString("/media/slate.png"));
        writeFallbackContent(":/content/emergency");
        QCOMPARE(readFallbackContent(), QString(":/content/emergency"));
    }

    // Start-up names the application "...COVideoPlayer" until the main window renames it: the
    // store must be the same before and after.
    void storeDoesNotFollowTheApplicationName()
    {
        QCoreApplication::setOrganizationName("Orlenby");
        QCoreApplication::setApplicationName("KestruneMarlowenCOVideoPlayer");
        writeVideoEditor("/opt/editor");
        QCoreApplication::setApplicationName("KestruneMarlowenCoVideoPlayer");
        QCOMPARE(QSettings().value("Video/editor").toString(), QString("/opt/editor"));
        QCOMPARE(readVideoEditor(), QString("/opt/editor"));
    }
};

KVP_TEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
