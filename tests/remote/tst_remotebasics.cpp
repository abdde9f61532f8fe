// The remote control's small parts: the token, key texts, the cross-site rules, the stored
// settings and the state's JSON shape.

#include "fakedesk.h"
#include "RemoteHttpRules.h"
#include "RemoteJson.h"
#include "RemoteKeys.h"
#include "RemoteRefusalLog.h"
#include "RemoteSettings.h"
#include "RemoteToken.h"
#include "Settings.h"
#include "testenv.h"

#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>

#include <sys/stat.h>

namespace {
// Returns only the permission bits, or -1 when the file cannot be examined, which equals no real
// mode and so fails the comparison. For a regular file, st_mode 0100600 becomes 0600.
int modeOf(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 0777);
}
} // namespace

class TestRemoteBasics : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and each data row. The tests for defaults and for the first
    // token rely on starting from an empty store.
    void init() { QSettings("Orlenby", "KestruneMarlowenCoVideoPlayer").clear(); }

    void tokensAreLongAndFresh()
    {
        QSet<QString> seen;
        for (int i = 0; i < 50; ++i) {
            const QString token = generateRemoteToken();
            QCOMPARE(token.size(), 43);                                              // 256 bits in base64url
            QVERIFY(QRegularExpression("^[A-Za-z0-9_-]+$").match(token).hasMatch()); // safe in a URL fragment
            seen.insert(token);
        }
        // A set drops duplicates, so 50 entries mean that no token came twice.
        QCOMPARE(seen.size(), 50);
    }

    void tokenComparison_data()
    {
        QTest::addColumn<QByteArray>("presented");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<bool>("matches");
        QTest::newRow("equal") << QByteArray("abcdef0123456789abcdef") << QByteArray("abcdef0123456789abcdef")
                               << true;
        QTest::newRow("last byte") << QByteArray("abcdef0123456789abcdeX")
                                   << QByteArray("abcdef0123456789abcdef") << false;
        QTest::newRow("prefix") << QByteArray("abcdef") << QByteArray("abcdef0123456789abcdef") << false;
        // The expected value written twice, which would pass a comparison that stopped at the
        // expected length or wrapped around it.
        QTest::newRow("longer") << QByteArray("abcdef0123456789abcdefabcdef0123456789abcdef")
                                << QByteArray("abcdef0123456789abcdef") << false;
        QTest::newRow("empty presented") << QByteArray() << QByteArray("abcdef0123456789abcdef") << false;
        // Two empty values are equal as bytes but must not match; otherwise a desk without a token
        // would accept a request that brings none.
        QTest::newRow("nothing configured") << QByteArray() << QByteArray() << false;
    }
    void tokenComparison()
    {
        QFETCH(QByteArray, presented);
        QFETCH(QByteArray, expected);
        QFETCH(bool, matches);
        QCOMPARE(remoteTokenMatches(presented, expected), matches);
    }

    // A client hammering the desk with a wrong token costs one log line a minute, which counts
    // the refusals it stands for; a flood of senders gets a bounded number of lines a minute and
    // cannot grow the memory of who was logged without bound.
    void refusalsAreLoggedOncePerPeerPerMinute()
    {
        RemoteRefusalLog log;
        // take() returns how many refusals the log line stands for, and 0 means that no line is
        // due. The second refusal from the same peer is therefore held back, while another peer
        // still gets its own line.
        QCOMPARE(log.take("10.0.0.1"), qint64(1));
        QCOMPARE(log.take("10.0.0.1"), qint64(0));
        QCOMPARE(log.take("10.0.0.2"), qint64(1));
        // One millisecond short of the window the peer is still silent, and this refusal is
        // counted as the second one held back. The next millisecond opens the window again.
        log.advanceForTest(RemoteRefusalLog::kWindowMs - 1);
        QCOMPARE(log.take("10.0.0.1"), qint64(0));
        log.advanceForTest(1);
        QCOMPARE(log.take("10.0.0.1"), qint64(3)); // the two held back and this one
        QVERIFY(RemoteRefusalLog::countText(3).contains("3"));
        QVERIFY(RemoteRefusalLog::countText(1).isEmpty());

        // Starts a fresh window, so the lines used up above do not count against the flood.
        log.advanceForTest(RemoteRefusalLog::kWindowMs);
        int lines = 0;
        // Each peer appears once, so without the overall limit each would get a line. The loop has
        // to produce more peers than kMaxLinesPerWindow for the comparison below to show anything.
        for (int i = 0; i < 10 * RemoteRefusalLog::kMaxPeers; ++i)
            lines += log.take(QString("peer %1").arg(i)) > 0 ? 1 : 0;
        QCOMPARE(lines, RemoteRefusalLog::kMaxLinesPerWindow);
        // The most recent peers are still remembered: the next minute they are logged with
        // their count, and each only once.
        log.advanceForTest(RemoteRefusalLog::kWindowMs);
        const QString recent = QString("peer %1").arg(10 * RemoteRefusalLog::kMaxPeers - 1);
        // This last peer came after the lines had run out, so its one refusal was held back: 1 + 1
        // = 2.
        QCOMPARE(log.take(recent), qint64(2));
        QCOMPARE(log.take(recent), qint64(0));
    }

    void keyTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("key");
        QTest::newRow("letter") << "A" << int(Qt::Key_A);
        QTest::newRow("lower case") << "q" << int(Qt::Key_Q);
        QTest::newRow("digit") << "7" << int(Qt::Key_7);
        QTest::newRow("function key") << "F12" << int(Qt::Key_F12);
        QTest::newRow("space") << "Space" << int(Qt::Key_Space);
        QTest::newRow("padded") << " B " << int(Qt::Key_B);
        // Qt::Key_unknown stands for a refused text. Only single keys pass, so a modifier and a
        // sequence of two keys are refused although both are valid shortcut notation in Qt.
        QTest::newRow("modifier") << "Shift+A" << int(Qt::Key_unknown);
        QTest::newRow("sequence") << "A, B" << int(Qt::Key_unknown);
        QTest::newRow("unknown name") << "Banana" << int(Qt::Key_unknown);
        QTest::newRow("empty") << "" << int(Qt::Key_unknown);
    }
    void keyTexts()
    {
        QFETCH(QString, text);
        QFETCH(int, key);
        QCOMPARE(remoteKeyFromText(text), key);
        // Accepted keys must survive the way to text and back; Key_unknown is left out because it
        // has no text to return from.
        if (key != Qt::Key_unknown)
            QCOMPARE(remoteKeyFromText(remoteKeyText(key)), key);
    }

    void hostRule_data()
    {
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QString>("listening");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("loopback literal") << QByteArray("127.0.0.1:9080") << "127.0.0.1" << true;
        QTest::newRow("localhost on loopback") << QByteArray("localhost:9080") << "127.0.0.1" << true;
        QTest::newRow("other port") << QByteArray("127.0.0.1:9081") << "127.0.0.1" << false;
        QTest::newRow("no port") << QByteArray("127.0.0.1") << "127.0.0.1" << false;
        // A web page can make its own host name resolve to this machine. The browser still puts
        // that name in the Host header, so it is refused even though the connection arrives on
        // loopback.
        QTest::newRow("rebinding name") << QByteArray("attacker.example:9080") << "127.0.0.1" << false;
        QTest::newRow("other address") << QByteArray("10.1.2.3:9080") << "127.0.0.1" << false;
        QTest::newRow("ipv6 loopback") << QByteArray("[::1]:9080") << "::1" << true;
        QTest::newRow("broken brackets") << QByteArray("[::1:9080") << "::1" << false;
        // "localhost" is accepted only while the server listens on loopback, unlike the same
        // header two groups above.
        QTest::newRow("localhost off loopback") << QByteArray("localhost:9080") << "10.1.2.3" << false;
        QTest::newRow("empty") << QByteArray() << "127.0.0.1" << false;
        QTest::newRow("any address, local literal") << QByteArray("127.0.0.1:9080") << "0.0.0.0" << true;
    }
    void hostRule()
    {
        QFETCH(QByteArray, host);
        QFETCH(QString, listening);
        QFETCH(bool, allowed);
        QCOMPARE(remoteHostAllowed(host, {QHostAddress(listening), 9080}), allowed);
    }

    void originAndContentType()
    {
        // Clients other than browsers usually send no Origin, so a missing one is allowed.
        QVERIFY(remoteOriginAllowed({}, "127.0.0.1:9080"));
        QVERIFY(remoteOriginAllowed("http://127.0.0.1:9080", "127.0.0.1:9080"));
        QVERIFY(!remoteOriginAllowed("http://evil.example", "127.0.0.1:9080"));
        // Browsers send the literal text "null" for opaque origins such as sandboxed frames; it
        // must not be treated like a missing header.
        QVERIFY(!remoteOriginAllowed("null", "127.0.0.1:9080"));
        QVERIFY(!remoteOriginAllowed("https://127.0.0.1:9080", "127.0.0.1:9080"));
        QVERIFY(remoteIsJsonContentType("application/json"));
        QVERIFY(remoteIsJsonContentType("Application/JSON; charset=utf-8"));
        QVERIFY(!remoteIsJsonContentType("text/plain"));
        // A plain HTML form can send this type to another site without a preflight request, which
        // is not possible with JSON.
        QVERIFY(!remoteIsJsonContentType("application/x-www-form-urlencoded"));
        QVERIFY(!remoteIsJsonContentType({}));
        QCOMPARE(remoteBearerToken("Bearer abc"), QByteArray("abc"));
        // The scheme is matched without regard to case, and spaces around the token are dropped.
        QCOMPARE(remoteBearerToken("bearer  abc "), QByteArray("abc"));
        QCOMPARE(remoteBearerToken("Basic abc"), QByteArray());
        QCOMPARE(remoteBearerToken("Bearer"), QByteArray());
    }

    void settingsAreOffAndOnLoopbackByDefault()
    {
        const RemoteSettings settings = readRemoteSettings();
        QVERIFY(!settings.oscEnabled);
        QVERIFY(!settings.httpEnabled);
        QCOMPARE(settings.address, QString("127.0.0.1"));
        QVERIFY(settings.token.isEmpty());
    }

    void settingsRoundTripAndStayPrivate()
    {
        RemoteSettings settings;
        settings.oscEnabled = true;
        settings.address = "::1";
        settings.oscPort = 9100;
        settings.httpPort = 9200;
        settings.token = generateRemoteToken();
        writeRemoteSettings(settings);
        QCOMPARE(readRemoteSettings(), settings);
        const QString path = remoteSettingsFilePath();
        // The file holds the token, so only its owner may read or write it.
        QCOMPARE(modeOf(path), 0600);
        // The desk's other settings rewrite the same file: its mode must survive that.
        writeVideoEditor("/usr/bin/true");
        QCOMPARE(modeOf(path), 0600);
        QCOMPARE(readRemoteSettings().token, settings.token);
    }

    void tokenIsMadeOnceOnFirstUse()
    {
        const QString token = ensureRemoteToken();
        QCOMPARE(token.size(), 43);
        // A second call has to return the stored token; a new one would lock out clients that
        // already use the first.
        QCOMPARE(ensureRemoteToken(), token);
        QCOMPARE(readRemoteSettings().token, token);
    }

    void damagedValuesFallBackToSafeOnes()
    {
        QSettings store("Orlenby", "KestruneMarlowenCoVideoPlayer");
        store.setValue("Remote/address", "desk.example; rm -rf /");
        // Beyond the 16-bit port range. Cut down to 16 bits it would become 123456 - 65536 =
        // 57920, a plausible port, so the test also catches a missing range check.
        store.setValue("Remote/oscPort", 123456);
        store.setValue("Remote/httpPort", "eighty");
        // Writes the values out before they are read back, so the result does not depend on when
        // QSettings would save them.
        store.sync();
        const RemoteSettings settings = readRemoteSettings();
        QCOMPARE(settings.address, QString("127.0.0.1"));
        QCOMPARE(settings.oscPort, RemoteSettings::kDefaultOscPort);
        QCOMPARE(settings.httpPort, RemoteSettings::kDefaultHttpPort);
    }

    void stateJson()
    {
        RemoteDeskState state = FakeDesk::standardState();
        state.onAir = {RemoteSource::Pad, 0, 0, 1, "Clip 01", "Clip 01.mp4", RemoteMediaType::Video};
        // Position and duration; the remaining time is not stored but worked out for the JSON:
        // 11000 - 4000 = 7000.
        state.position = {4000, 11000};
        state.countdown = {true, "18:30:00", 60000};
        const QJsonObject json = remoteStateJson(state);
        const QJsonObject onAir = json["onAir"].toObject();
        QCOMPARE(onAir["source"].toString(), QString("pad"));
        QCOMPARE(onAir["column"].toInt(), 1);
        QCOMPARE(onAir["remainingMs"].toInt(), 7000);
        QCOMPARE(onAir["type"].toString(), QString("video"));
        // The key must be present with a null value: for a missing key QJsonValue is undefined and
        // isNull() returns false.
        QVERIFY(json["preview"].isNull());
        QVERIFY(json["playlist"].isNull());
        QCOMPARE(json["countdown"].toObject()["target"].toString(), QString("18:30:00"));
        QCOMPARE(json["currentBoard"].toInt(), 0);
        const QJsonArray boards = json["boards"].toArray();
        QCOMPARE(boards.size(), 2);
        const QJsonObject main = boards.at(0).toObject();
        QCOMPARE(main["rows"].toInt(), 2);
        QCOMPARE(main["pads"].toArray().size(), 6);
        const QJsonObject first = main["pads"].toArray().at(0).toObject();
        QCOMPARE(first["key"].toString(), QString("A"));
        QCOMPARE(first["color"].toString(), QString("#2060a0"));
        QCOMPARE(first["durationMs"].toInt(), 10000);
        // Six pads in two rows make three columns, so index 5 is the last pad of the second row.
        // Empty pads stay in the list, which keeps the index tied to the place on the board.
        QVERIFY(!main["pads"].toArray().at(5).toObject()["hasMedia"].toBool());

        // The position above is left set, so a clip time alone must not make onAir anything but
        // null.
        state.onAir = {};
        QVERIFY(remoteStateJson(state)["onAir"].isNull());
    }
};

KVP_TEST_GUILESS_MAIN(TestRemoteBasics)
#include "tst_remotebasics.moc"
