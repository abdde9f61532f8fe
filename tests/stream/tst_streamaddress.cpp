// What the stream accepts as an address, what it hides of one in every text, and the settings
// file that keeps the address with its key.

#include "RecordingFile.h"
#include "SecretRedaction.h"
#include "StreamAddress.h"
#include "StreamSettings.h"

#include "testenv.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {
// Gives the permission bits of a file, or -1 when stat fails, which equals no mode a test expects.
int fileMode(const QString &path)
{
    struct stat info{};
    if (stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // The mask drops the file type: a regular file with mode 0100600 gives 0600.
    return int(info.st_mode & 07777);
}
} // namespace

// The tests for addresses and redaction take their rows from the _data method of the same name.
// The other three work in a temporary folder of their own, so they share no files and can run in
// any order.
class TestStreamAddress : public QObject
{
    Q_OBJECT
private slots:
    void accepted_data();
    void accepted();
    void refused_data();
    void refused();
    void redaction_data();
    void redaction();
    void settingsFileIsPrivateAndRoundTrips();
    void damagedSettingsFileGivesDefaults();
    void recordingStartsGetFilesOfTheirOwn();
};

void TestStreamAddress::accepted_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("protocol");
    QTest::addColumn<QString>("muxer");
    QTest::addColumn<QString>("whitelist");
    QTest::addColumn<QString>("url");     // what FFmpeg opens; empty: the text as it stands
    QTest::addColumn<QString>("options"); // protocol options beside it, "name=value" joined by "|"
    using P = StreamAddress::Protocol;
    // The passphrase leaves the URL and becomes an option, while the latency stays and moves up
    // behind the "?". Its 10 characters are the shortest length accepted.
    QTest::newRow("srt with passphrase") << "srt://10.0.0.5:9000?passphrase=abcdefghij&latency=200000" << int(P::Srt)
                                         << "mpegts" << "srt" << "srt://10.0.0.5:9000?latency=200000"
                                         << "passphrase=abcdefghij";
    // FFmpeg would take "%26" literally: the options go decoded, beside the URL.
    QTest::newRow("srt passphrase and stream id encoded")
        << "srt://h:9000?streamid=%23!%3A%3Ar%3Dlive&passphrase=a%25%26%3F%23%3D%20%2Bb~" << int(P::Srt) << "mpegts"
        << "srt" << "srt://h:9000" << "passphrase=a%&?#= +b~|streamid=#!::r=live";
    QTest::newRow("srt host name") << "srt://encoder.local:7001" << int(P::Srt) << "mpegts" << "srt" << "" << "";
    // pkt_size is no secret and stays in the URL, so the text goes to FFmpeg unchanged and no
    // options stand beside it.
    QTest::newRow("udp multicast") << "udp://239.0.0.1:5000?pkt_size=1316" << int(P::Udp) << "mpegts" << "udp" << ""
                                   << "";
    // RTMP runs over TCP, so the whitelist must name both protocols; rtmps needs tls between them
    // as well. The key stays part of the URL.
    QTest::newRow("rtmp with key") << "rtmp://live.example.com/app/key123" << int(P::Rtmp) << "flv" << "rtmp,tcp"
                                   << "" << "";
    QTest::newRow("rtmp port") << "rtmp://127.0.0.1:1935/live" << int(P::Rtmp) << "flv" << "rtmp,tcp" << "" << "";
    QTest::newRow("rtmps") << "rtmps://live.example.com:443/app/key" << int(P::Rtmps) << "flv" << "rtmps,tls,tcp"
                           << "" << "";
    // Only the scheme is turned to small letters, so this row must spell out its URL instead of
    // leaving it empty.
    QTest::newRow("scheme in capitals") << "SRT://127.0.0.1:9000" << int(P::Srt) << "mpegts" << "srt"
                                        << "srt://127.0.0.1:9000" << "";
}

void TestStreamAddress::accepted()
{
    QFETCH(QString, text);
    QFETCH(int, protocol);
    QFETCH(QString, muxer);
    QFETCH(QString, whitelist);
    QFETCH(QString, url);
    QFETCH(QString, options);
    QString error;
    const StreamAddress address = StreamAddress::parse(text, StreamAddress::Origin::Typed, &error);
    // Validity is checked first, so a refused address shows its error text instead of a puzzling
    // difference further down.
    QVERIFY2(address.isValid(), qPrintable(error));
    QCOMPARE(int(address.protocol()), protocol);
    QCOMPARE(QString::fromLatin1(address.muxerName()), muxer);
    QCOMPARE(QString::fromLatin1(address.protocolWhitelist()), whitelist);
    QCOMPARE(address.ffmpegUrl(), (url.isEmpty() ? text : url).toUtf8());
    QStringList given;
    for (const auto &[name, value] : address.protocolOptions())
        given << QString::fromUtf8(name + '=' + value);
    // The order counts too: the encoded row gives the stream id first, yet the passphrase is
    // expected first. There "%25%26" must come out as "%&".
    QCOMPARE(given.join(QLatin1Char('|')), options);
}

// messagePart is a fragment the error must contain, so the rest of the wording may change.
// fromFileDialog selects the origin, and with it which rules apply.
void TestStreamAddress::refused_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fromFileDialog");
    QTest::addColumn<QString>("messagePart");
    QTest::newRow("empty") << "" << false << "No address";
    QTest::newRow("http") << "http://example.com/ingest" << false << "not supported";
    QTest::newRow("tcp") << "tcp://127.0.0.1:9000" << false << "not supported";
    QTest::newRow("pipe") << "pipe:1" << false << "must begin with";
    QTest::newRow("concat") << "concat:a.ts|b.ts" << false << "must begin with";
    // A file is refused when typed, as a URL or as a plain path, and the message points to the
    // menu entry for recordings.
    QTest::newRow("file typed") << "file:///tmp/out.ts" << false << "Record to file";
    QTest::newRow("path typed") << "/tmp/out.ts" << false << "Record to file";
    QTest::newRow("no scheme") << "127.0.0.1:9000" << false << "must begin with";
    QTest::newRow("srt without port") << "srt://127.0.0.1" << false << "needs a port";
    QTest::newRow("udp without host") << "udp://:5000" << false << "malformed";
    QTest::newRow("space inside") << "srt://127.0.0.1:9000?streamid=a b" << false << "spaces";
    // The line break at the end is not trimmed away but refused like a space.
    QTest::newRow("line break inside") << "udp://127.0.0.1:5000\n" << false << "spaces";
    QTest::newRow("srt with a path") << "srt://127.0.0.1:9000/x" << false << "no path";
    QTest::newRow("udp with a password") << "udp://u:p@127.0.0.1:5000" << false << "user name";
    QTest::newRow("rtmp without application") << "rtmp://127.0.0.1" << false << "application";
    QTest::newRow("rtmp with options") << "rtmp://127.0.0.1/app/key?x=1" << false << "options";
    // Ports end at 65535, so 99999 makes the whole address malformed.
    QTest::newRow("bad port") << "udp://127.0.0.1:99999" << false << "malformed";
    // From here the path comes from the file dialog and must be absolute, have an accepted ending
    // and lie in an existing folder.
    QTest::newRow("recording relative") << "out.ts" << true << "full file path";
    QTest::newRow("recording mp4") << "/tmp/out.mp4" << true << "MPEG-TS";
    QTest::newRow("recording folder missing") << "/nonexistent-folder-kvp/out.mkv" << true << "does not exist";
    // Nine characters are one below the lower bound; the next row has 80, one above the upper
    // bound.
    QTest::newRow("srt passphrase too short") << "srt://h:9000?passphrase=123456789" << false << "10 to 79";
    QTest::newRow("srt passphrase too long")
        << "srt://h:9000?passphrase=" + QString(80, QLatin1Char('p')) << false << "10 to 79";
}

void TestStreamAddress::refused()
{
    QFETCH(QString, text);
    QFETCH(bool, fromFileDialog);
    QFETCH(QString, messagePart);
    QString error;
    const StreamAddress address = StreamAddress::parse(
        text, fromFileDialog ? StreamAddress::Origin::FileDialog : StreamAddress::Origin::Typed, &error);
    QVERIFY(!address.isValid());
    QVERIFY2(error.contains(messagePart), qPrintable(error));
}

void TestStreamAddress::redaction_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("srt passphrase and stream id")
        << "srt://h:9000?passphrase=verysecret1&streamid=#!::r=live/x,m=publish&latency=1"
        << "srt://h:9000?passphrase=***&streamid=***&latency=1";
    // The application stays readable and only the key goes. The key ends at the space, so the rest
    // of the sentence survives.
    QTest::newRow("rtmp key") << "Opening rtmp://live.example.com/app/sk_live_123 failed"
                              << "Opening rtmp://live.example.com/app/*** failed";
    // Everything behind the application counts as key, further slashes and the "?x" included.
    QTest::newRow("rtmp key after port") << "rtmps://h:443/live2/abc/def?x" << "rtmps://h:443/live2/***";
    // With one path element there is no key, and the text must stay as it is.
    QTest::newRow("rtmp application only") << "rtmp://h/live" << "rtmp://h/live";
    QTest::newRow("user and password") << "rtmp://user:pa55@h/app" << "rtmp://user:***@h/app";
    // A stream id may hold commas and slashes: everything up to the next option goes.
    QTest::newRow("option in a message") << "invalid value for key=abc/d,e see log"
                                         << "invalid value for key=*** see log";
    // The closing quote is not part of the passphrase and must remain.
    QTest::newRow("ffmpeg quoting") << "Error opening 'srt://h:1?passphrase=zzzzzzzzzz'"
                                    << "Error opening 'srt://h:1?passphrase=***'";
    QTest::newRow("plain text untouched") << "Connection refused" << "Connection refused";
}

void TestStreamAddress::redaction()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(redactSecrets(text), expected);
    // The overload for bytes must give the same result as the one for QString.
    QCOMPARE(redactSecrets(text.toUtf8()), expected.toUtf8());
}

void TestStreamAddress::settingsFileIsPrivateAndRoundTrips()
{
    QTemporaryDir dir;
    // The folder "sub" does not exist yet, so saving has to create it.
    const QString path = dir.filePath(QStringLiteral("sub/StreamSettings.json"));
    StreamSettings s;
    s.address = QStringLiteral("srt://127.0.0.1:9000?passphrase=0123456789");
    s.size = QSize(1280, 720);
    s.frameRate = 25;
    // Bitrate, keyframe interval and preset differ from the defaults checked below, so a load that
    // fell back to those would be noticed.
    s.videoBitrateKbps = 4500;
    s.keyframeIntervalMs = 2000;
    s.preset = QStringLiteral("faster");
    QString error;
    QVERIFY2(saveStreamSettings(path, s, &error), qPrintable(error));
    // The address holds the passphrase in clear text, so only the owner may read or write the
    // file.
    QCOMPARE(fileMode(path), 0600);
    QCOMPARE(loadStreamSettings(path), s);
    // Saving again over the file keeps it private.
    s.address = QStringLiteral("rtmp://h/app/key");
    QVERIFY(saveStreamSettings(path, s));
    QCOMPARE(fileMode(path), 0600);
    QCOMPARE(loadStreamSettings(path).address, s.address);
    // A fresh installation has the live defaults.
    const StreamSettings defaults = loadStreamSettings(dir.filePath(QStringLiteral("missing.json")));
    QCOMPARE(defaults.videoBitrateKbps, 6000);
    QCOMPARE(defaults.keyframeIntervalMs, 1000);
    QCOMPARE(defaults.preset, QStringLiteral("veryfast"));
    QCOMPARE(defaults.tune, QStringLiteral("zerolatency"));
}

void TestStreamAddress::damagedSettingsFileGivesDefaults()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("StreamSettings.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // This is valid JSON with two bad values. They are corrected one by one: the frame rate is
    // brought down to 120, the unknown preset becomes the default.
    file.write("{\"address\": \"udp://1.2.3.4:5\", \"frameRate\": 100000, \"preset\": \"--evil\"}");
    file.close();
    const StreamSettings s = loadStreamSettings(path);
    QCOMPARE(s.frameRate, 120);
    QCOMPARE(s.preset, QStringLiteral("veryfast"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("not json");
    file.close();
    QString error;
    // A file that cannot be parsed gives the defaults as a whole, and the error tells the caller
    // that this was not a fresh installation.
    QCOMPARE(loadStreamSettings(path, &error), StreamSettings());
    QVERIFY(!error.isEmpty());
}

void TestStreamAddress::recordingStartsGetFilesOfTheirOwn()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString chosen = dir.filePath(QStringLiteral("show.ts"));
    // A fixed time makes the names predictable, down to the second.
    const QDateTime at(QDate(2027, 1, 5), QTime(20, 0, 0));
    QCOMPARE(RecordingFile::nameFor(chosen, at), dir.filePath(QStringLiteral("show_2027-01-05_20-00-00.ts")));

    // Two starts within the same second, a third with a file of its name already there.
    const QString first = RecordingFile::create(chosen, at);
    // The same time gives the same name, so the first call must have left a file behind for this
    // one to move on to "_2".
    const QString second = RecordingFile::create(chosen, at);
    {
        QFile existing(dir.filePath(QStringLiteral("show_2027-01-05_20-00-00_3.ts")));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("kept");
    }
    // The plain name, "_2" and "_3" are taken, so the count goes on to "_4".
    const QString fourth = RecordingFile::create(chosen, at);
    QCOMPARE(first, dir.filePath(QStringLiteral("show_2027-01-05_20-00-00.ts")));
    QCOMPARE(second, dir.filePath(QStringLiteral("show_2027-01-05_20-00-00_2.ts")));
    QCOMPARE(fourth, dir.filePath(QStringLiteral("show_2027-01-05_20-00-00_4.ts")));
    QFile existing(dir.filePath(QStringLiteral("show_2027-01-05_20-00-00_3.ts")));
    QVERIFY(existing.open(QIODevice::ReadOnly));
    // The foreign file is read again to show that create() neither emptied nor overwrote it.
    QCOMPARE(existing.readAll(), QByteArray("kept"));

    QString error;
    // The folder "gone" is not created for the recording: the result is an empty name, and the
    // reason is in the error.
    QVERIFY(RecordingFile::create(dir.filePath(QStringLiteral("gone/show.mkv")), at, &error).isEmpty());
    QVERIFY2(error.contains(QLatin1String("cannot be created")), qPrintable(error));
}

KVP_TEST_GUILESS_MAIN(TestStreamAddress)
#include "tst_streamaddress.moc"
