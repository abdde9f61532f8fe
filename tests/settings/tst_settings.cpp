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
        QCOMPARE(readTriggerGuardMs(), 300);
        QCOMPARE(readFadeOutMs(), 1000);
        QCOMPARE(readProgramAudioDevice().id, QByteArray());
        QCOMPARE(readPreviewAudioDevice().id, QByteArray());
    }

    // Values the operator set come back; nonsense in the store reads as the default (a guard
    // of "-5" is off, a fade of 0 ms would be a cut in disguise).
    void onAirValues()
    {
        writeTriggerGuardMs(0);
        QCOMPARE(readTriggerGuardMs(), 0);
        writeFadeOutMs(2500);
        QCOMPARE(readFadeOutMs(), 2500);
        QSettings store("Orlenby", "KestruneMarlowenCoVideoPlayer");
        store.setValue("Program/doubleTriggerGuardMs", -5);
        store.setValue("Program/fadeOutMs", "soon");
        store.sync();
        QCOMPARE(readTriggerGuardMs(), 0);
        QCOMPARE(readFadeOutMs(), 1000);
        writeProgramAudioDevice({"alsa_output.pci-0000", "Speakers"});
        QCOMPARE(readProgramAudioDevice().id, QByteArray("alsa_output.pci-0000"));
        QCOMPARE(readProgramAudioDevice().description, QString("Speakers"));
        QCOMPARE(readPreviewAudioDevice().id, QByteArray());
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
