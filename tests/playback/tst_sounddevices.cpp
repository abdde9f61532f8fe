// The program's and the preview's sound devices on a real PulseAudio server with two null sinks
// of their own descriptions: the choice by id, a device leaving (the program goes on to the
// default device without a pause in its pictures) and the device coming back.
// Without a PulseAudio server (pactl info fails) there is nothing to test against: skipped.

#include "Crossfader.h"
#include "DeckPlayer.h"
#include "SoundDeviceRouting.h"
#include "UniversalComponents.h"

#include "fixtures.h"
#include "testenv.h"

#include <QMediaDevices>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class pad : public QObject
{
    Q_OBJECT
};

namespace {

constexpr int kTimeoutMs = 20000;

QString pactl(const QStringList &arguments, bool *ok = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    const bool finished = process.waitForFinished(10000);
    if (ok)
        *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// A null sink described as `description`; returns its module number, or -1.
int loadSink(const QString &name, const QString &description)
{
    bool ok = false;
    const QString module = pactl({"load-module", "module-null-sink", "sink_name=" + name,
                                  "sink_properties=device.description=" + description},
                                 &ok);
    return ok ? module.toInt() : -1;
}

QByteArray idOf(const QString &description)
{
    for (const QAudioDevice &device : QMediaDevices::audioOutputs())
        if (device.description() == description)
            return device.id();
    return {};
}

} // namespace

class TestSoundDevices : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_clip;
    int m_moduleA = -1;
    int m_moduleB = -1;

private slots:
    void initTestCase()
    {
        bool ok = false;
        pactl({"info"}, &ok);
        if (!ok)
            QSKIP("no PulseAudio server to test the sound devices against");
        m_moduleA = loadSink("kvp_desk_a", "KvpDeskA");
        m_moduleB = loadSink("kvp_desk_b", "KvpDeskB");
        QVERIFY(m_moduleA >= 0 && m_moduleB >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(!idOf("KvpDeskA").isEmpty() && !idOf("KvpDeskB").isEmpty(), kTimeoutMs);
        QVERIFY(m_dir.isValid());
        m_clip = m_dir.filePath("long.mp4");
        QVERIFY(KvpTest::makeVideo(m_clip, QSize(160, 90), 20.0));
    }

    void cleanupTestCase()
    {
        for (int module : {m_moduleA, m_moduleB})
            if (module >= 0)
                pactl({"unload-module", QString::number(module)});
    }

    // Chosen by id; a choice of a device the system does not list plays on the default (the
    // program) or not at all (the preview) until it is listed.
    void choiceById()
    {
        SoundDeviceRouting routing;
        QSignalSpy program(&routing, &SoundDeviceRouting::programDeviceChanged);
        routing.setProgramChoice(idOf("KvpDeskA"));
        routing.setPreviewChoice(idOf("KvpDeskB"));
        QCOMPARE(routing.programDevice().description(), QStringLiteral("KvpDeskA"));
        QCOMPARE(routing.previewDevice().description(), QStringLiteral("KvpDeskB"));
        QCOMPARE(program.size(), 1);
        routing.setPreviewChoice("no-such-sink");
        QVERIFY(routing.previewDevice().isNull());
        routing.setProgramChoice({});
        QVERIFY(routing.programDevice().isNull());
    }

    // The program's sink is unloaded while a clip plays: pictures keep coming, the program moves
    // to the default device and says so; loaded again, the device is listed and used again.
    void programSinkLeavesWhilePlaying()
    {
        pad owner;
        UniversalComponents bus;
        Crossfader engine;
        engine.setUniversalComponents(&bus);
        SoundDeviceRouting routing;
        connect(&routing, &SoundDeviceRouting::programDeviceChanged, &engine, &Crossfader::setAudioDevice);
        const QByteArray a = idOf("KvpDeskA");
        routing.setProgramChoice(a);
        QCOMPARE(routing.programDevice().id(), a);
        QCOMPARE(engine.deckPlayer(Crossfader::Deck::A)->audioDeviceDescription(), QStringLiteral("KvpDeskA"));

        int frames = 0;
        connect(&engine, &Crossfader::gpuVideoFrameReady, &engine, [&frames] { ++frames; });
        bus.inputClick(&owner, m_clip, UniversalSourceLabel::SinglePad, SingleContent, DeckA, 20000, Video);
        engine.clean();
        engine.loadDeckA(m_clip, 20000);
        engine.play();
        QTRY_VERIFY_WITH_TIMEOUT(frames > 5, kTimeoutMs);

        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("SOUND DEVICE LEFT: KvpDeskA"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("PROGRAM SOUND: the chosen device is absent"));
        pactl({"unload-module", QString::number(m_moduleA)});
        m_moduleA = -1;
        QTRY_VERIFY_WITH_TIMEOUT(routing.programDevice().isNull(), kTimeoutMs);
        const int atLeave = frames;
        const qint64 positionAtLeave = engine.deckPlayer(Crossfader::Deck::A)->position();
        // No freeze: a second later the pictures and the clock have moved on.
        QTest::qWait(1000);
        QVERIFY2(frames > atLeave + 5, qPrintable(QStringLiteral("%1 -> %2").arg(atLeave).arg(frames)));
        QVERIFY(engine.deckPlayer(Crossfader::Deck::A)->position() > positionAtLeave + 300);
        QVERIFY(engine.isPlaying());

        m_moduleA = loadSink("kvp_desk_a", "KvpDeskA");
        QVERIFY(m_moduleA >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(!routing.programDevice().isNull(), kTimeoutMs);
        QCOMPARE(routing.programDevice().description(), QStringLiteral("KvpDeskA"));
        QVERIFY(engine.isPlaying());
        engine.stop();
    }
};

KVP_TEST_GUI_MAIN(TestSoundDevices)
#include "tst_sounddevices.moc"
