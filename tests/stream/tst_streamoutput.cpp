// The stream engine against FFmpeg's own receivers on the loopback address: what arrives over
// UDP, SRT and RTMP and what a recording holds, a refused address, receivers that go away and
// come back, and secrets that never reach a log.

#include "MediaLog.h"
#include "StreamOutput.h"
#include "streamchecks.h"
#include "streamcounter.h"
#include "streamreceiver.h"

#include "testenv.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <QUrl>

namespace {

constexpr int kFps = 30;
const QSize kSize(320, 180);
constexpr int kTimeoutMs = 30000;

// Every message of the process, FFmpeg's included (they come through the media engine).
QMutex g_logMutex;
QStringList g_log;
QtMessageHandler g_previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker lock(&g_logMutex);
        g_log << message;
    }
    if (g_previousHandler && type != QtDebugMsg)
        g_previousHandler(type, context, message);
}

StreamSettings settingsFor(const QString &address, bool recording = false)
{
    StreamSettings s;
    s.address = address;
    s.recording = recording;
    s.size = kSize;
    s.frameRate = kFps;
    s.videoBitrateKbps = 1500;
    return s;
}

} // namespace

class TestStreamOutput : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase();
    void receivedOverLoopback_data();
    void receivedOverLoopback();
    void refusedAddressStartsNothing();
    void reconnectsWhenReceiverComesBack_data();
    void reconnectsWhenReceiverComesBack();
    void secretsNeverReachALog();
    void everyRecordingStartWritesANewFile();
};

void TestStreamOutput::initTestCase()
{
    QVERIFY(m_dir.isValid());
    g_previousHandler = qInstallMessageHandler(&captureMessage);
    QLoggingCategory::setFilterRules(QStringLiteral("kvp.*.debug=true"));
}

void TestStreamOutput::receivedOverLoopback_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("passphrase");
    QTest::newRow("udp mpeg-ts") << "udp" << "udp.ts" << "";
    QTest::newRow("srt to an ffmpeg listener") << "srt" << "srt.ts" << "";
    // Every printable character, the URL's own delimiters and a space among them.
    QTest::newRow("srt with a passphrase of URL delimiters")
        << "srt" << "srt-pass.ts" << QStringLiteral("p%&?#= +;/\\\"'<>~x");
    QTest::newRow("rtmp to ffmpeg -listen 1") << "rtmp" << "rtmp.flv" << "";
    QTest::newRow("recording mpeg-ts") << "record" << "record.ts" << "";
    QTest::newRow("recording matroska") << "record" << "record.mkv" << "";
}

void TestStreamOutput::receivedOverLoopback()
{
    QFETCH(QString, kind);
    QFETCH(QString, file);
    QFETCH(QString, passphrase);
    QString received = m_dir.filePath(file);
    std::unique_ptr<StreamTest::Receiver> receiver;
    StreamSettings settings;
    if (kind == QLatin1String("record")) {
        settings = settingsFor(received, true);
    } else {
        receiver = std::make_unique<StreamTest::Receiver>(
            kind, received, passphrase.isEmpty() ? QStringList() : QStringList{"-passphrase", passphrase});
        QVERIFY(receiver->start());
        // SRT drops what arrives later than its latency; a loaded test machine needs room.
        QString query = kind == QLatin1String("srt") ? QStringLiteral("?latency=500000") : QString();
        if (!passphrase.isEmpty())
            query += QStringLiteral("&passphrase=") + QString::fromLatin1(QUrl::toPercentEncoding(passphrase));
        settings = settingsFor(receiver->senderAddress(query));
    }

    StreamOutput output;
    QSignalSpy states(&output, &StreamOutput::stateChanged);
    QString error;
    QVERIFY2(output.start(settings, QSize(), &error), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(output.state(), StreamOutput::State::Running, kTimeoutMs);
    StreamTest::ProgramPump pump(&output, kSize, kFps);
    pump.start();
    QTRY_VERIFY_WITH_TIMEOUT(pump.framesPushed() >= 3 * kFps, kTimeoutMs);
    // The program stops delivering for a while: the stream repeats the last picture. (SRT holds
    // back its latency's worth and loses that at close: the wait is longer than that.)
    pump.stop();
    QTest::qWait(kind == QLatin1String("srt") ? 1200 : 500);
    output.stop();
    QCOMPARE(output.state(), StreamOutput::State::Stopped);
    const StreamOutput::Status status = output.status();
    QCOMPARE(status.droppedFrames, quint64(0));
    QVERIFY(status.framesSent > quint64(3 * kFps));
    if (!receiver) {
        // The recording went to a file of this start's own, beside the chosen name.
        QVERIFY2(!QFile::exists(received), qPrintable(status.address));
        QCOMPARE(QFileInfo(status.address).absolutePath(), QFileInfo(received).absolutePath());
        received = status.address;
    }
    if (receiver) {
        // FFmpeg's receiver, stopped by a signal, drops what it has read but not yet written:
        // on a busy machine that is the last second or more, where the repeats are.
        QTest::qWait(1500);
        receiver->finish();
    }

    StreamCounter::Decoded decoded;
    QVERIFY2(StreamCounter::decode(received, &decoded), qPrintable(decoded.error));
    const StreamTest::CounterRuns runs = StreamTest::counterRuns(decoded.counters);
    QCOMPARE(runs.clips, QVector<int>{1});
    // A picture skipped because the pump delivered a burst faster than the stream's rate is
    // counted; nothing else may be lost.
    QVERIFY2(runs.gaps <= int(status.skippedPictures), qPrintable(runs.firstGap));
    QCOMPARE(runs.unreadable, 0);
    // SRT may lose the last moments at close: compare where the counter starts and that it
    // runs on, not how many frames arrived.
    QVERIFY2(runs.range[1].first <= 2, qPrintable(QString::number(runs.range[1].first)));
    QVERIFY(runs.range[1].second >= 3 * kFps - 10);
    // Half a second without new pictures is filled by the last one, repeated (a receiver
    // may miss the very end of it at close).
    QVERIFY2(runs.repeats >= 3, qPrintable(QString::number(runs.repeats)));
    const QString videoFault = StreamTest::videoTimestampFault(decoded, kFps);
    QVERIFY2(videoFault.isEmpty(), qPrintable(videoFault));
    const QString audioFault = StreamTest::audioContinuityFault(decoded);
    QVERIFY2(audioFault.isEmpty(), qPrintable(audioFault));
    const QString startFault = StreamTest::startFault(decoded);
    QVERIFY2(startFault.isEmpty(), qPrintable(startFault));
}

void TestStreamOutput::refusedAddressStartsNothing()
{
    StreamOutput output;
    QSignalSpy states(&output, &StreamOutput::stateChanged);
    const QString typedFile = m_dir.filePath(QStringLiteral("typed.ts"));
    for (const QString &address : {QStringLiteral("file:") + typedFile, typedFile, QStringLiteral("tcp://127.0.0.1:9"),
                                   QStringLiteral("srt://127.0.0.1")}) {
        QString error;
        QVERIFY(!output.start(settingsFor(address), QSize(), &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!output.isActive());
    }
    QCOMPARE(output.state(), StreamOutput::State::Stopped);
    QCOMPARE(states.count(), 0);
    QVERIFY(!QFile::exists(typedFile));
}

void TestStreamOutput::reconnectsWhenReceiverComesBack_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("srt") << "srt";
    QTest::newRow("rtmp") << "rtmp";
}

void TestStreamOutput::reconnectsWhenReceiverComesBack()
{
    QFETCH(QString, kind);
    StreamTest::Receiver receiver(kind, m_dir.filePath(kind + QStringLiteral("-first.") + (kind == "srt" ? "ts" : "flv")));
    QVERIFY(receiver.start());
    StreamOutput output;
    QVERIFY(output.start(
        settingsFor(receiver.senderAddress(kind == QLatin1String("srt") ? QStringLiteral("?latency=500000") : QString())),
        QSize()));
    StreamTest::ProgramPump pump(&output, kSize, kFps);
    pump.start();
    QTRY_COMPARE_WITH_TIMEOUT(output.state(), StreamOutput::State::Running, kTimeoutMs);
    QTest::qWait(1000);

    receiver.kill();
    QTRY_COMPARE_WITH_TIMEOUT(output.state(), StreamOutput::State::Reconnecting, kTimeoutMs);
    QVERIFY(!output.status().message.isEmpty());
    const QString second = m_dir.filePath(kind + QStringLiteral("-second.") + (kind == "srt" ? "ts" : "flv"));
    QVERIFY(receiver.start(second));
    QTRY_COMPARE_WITH_TIMEOUT(output.state(), StreamOutput::State::Running, 60000);
    QCOMPARE(output.status().reconnects, 1);
    QTest::qWait(2500);
    output.stop();
    pump.stop();
    QTest::qWait(300);
    receiver.finish();

    StreamCounter::Decoded decoded;
    QVERIFY2(StreamCounter::decode(second, &decoded), qPrintable(decoded.error));
    const StreamTest::CounterRuns runs = StreamTest::counterRuns(decoded.counters);
    QCOMPARE(runs.clips, QVector<int>{1});
    QVERIFY2(runs.gaps <= int(output.status().skippedPictures), qPrintable(runs.firstGap));
    QVERIFY(decoded.counters.size() >= kFps);
    const QString videoFault = StreamTest::videoTimestampFault(decoded, kFps);
    QVERIFY2(videoFault.isEmpty(), qPrintable(videoFault));
}

void TestStreamOutput::secretsNeverReachALog()
{
    const QString key = QStringLiteral("KeyZ9q7Xw3");
    const QString passphrase = QStringLiteral("PassQ4m8Lr2v6");
    const QString streamId = QStringLiteral("IdH5t1Ng8");
    {
        QMutexLocker lock(&g_logMutex);
        g_log.clear();
    }
    // An RTMP server that is not there, an SRT caller with a passphrase the listener does not
    // share, and one with a stream id nobody listens for.
    StreamTest::Receiver srtListener(QStringLiteral("srt"), m_dir.filePath(QStringLiteral("wrong.ts")),
                                     {"-passphrase", "OtherPass1234"});
    QVERIFY(srtListener.start());
    const QStringList addresses{
        QStringLiteral("rtmp://127.0.0.1:%1/live/%2").arg(StreamTest::freeTcpPort()).arg(key),
        srtListener.senderAddress(QStringLiteral("?passphrase=%1&pbkeylen=16").arg(passphrase)),
        QStringLiteral("srt://127.0.0.1:%1?streamid=%2").arg(StreamTest::freeUdpPort()).arg(streamId),
        QStringLiteral("rtmp://user:%1@127.0.0.1:%2/live/x").arg(passphrase).arg(StreamTest::freeTcpPort()),
    };
    QStringList texts;
    for (const QString &address : addresses) {
        StreamOutput output;
        QVERIFY(output.start(settingsFor(address), QSize()));
        QTRY_VERIFY_WITH_TIMEOUT(!output.status().message.isEmpty(), kTimeoutMs);
        texts << output.status().message << output.status().address;
        output.stop();
    }
    srtListener.kill();
    QFile asRun(QDir(KvpTest::appDataFolder()).filePath(QStringLiteral("KestruneMarlowenCoVideoPlayer/KestruneMarlowenCoVideoPlayer.log")));
    if (asRun.open(QIODevice::ReadOnly))
        texts << QString::fromUtf8(asRun.readAll());
    {
        QMutexLocker lock(&g_logMutex);
        texts << g_log;
    }
    const QString all = texts.join(QLatin1Char('\n'));
    QVERIFY2(all.contains(QLatin1String("***")), "the failures were logged with their addresses hidden");
    for (const QString &secret : {key, passphrase, streamId})
        QVERIFY2(!all.contains(secret), qPrintable(secret));
}

void TestStreamOutput::everyRecordingStartWritesANewFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString chosen = dir.filePath(QStringLiteral("show.ts"));
    // A file of the chosen name is someone else's: it is never opened.
    {
        QFile other(chosen);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("not a recording");
    }
    QStringList files;
    for (int start = 0; start < 2; ++start) {
        StreamOutput output;
        QString error;
        QVERIFY2(output.start(settingsFor(chosen, true), QSize(), &error), qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(output.state(), StreamOutput::State::Running, kTimeoutMs);
        StreamTest::ProgramPump pump(&output, kSize, kFps);
        pump.start();
        QTRY_VERIFY_WITH_TIMEOUT(pump.framesPushed() >= kFps / 2, kTimeoutMs);
        pump.stop();
        output.stop();
        files << output.status().address;
    }
    QVERIFY2(files.at(0) != files.at(1), qPrintable(files.join(QLatin1Char(' '))));
    for (const QString &path : files) {
        QVERIFY2(QFileInfo(path).fileName().startsWith(QLatin1String("show_")), qPrintable(path));
        StreamCounter::Decoded decoded;
        QVERIFY2(StreamCounter::decode(path, &decoded), qPrintable(decoded.error));
        QVERIFY(!decoded.counters.isEmpty());
    }
    QFile other(chosen);
    QVERIFY(other.open(QIODevice::ReadOnly));
    QCOMPARE(other.readAll(), QByteArray("not a recording"));
}

KVP_TEST_GUILESS_MAIN(TestStreamOutput)
#include "tst_streamoutput.moc"
