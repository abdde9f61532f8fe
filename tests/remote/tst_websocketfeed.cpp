// The WebSocket feed with Qt's client: the token as the first message, state pushed on each
// change and positions as they move, and the refusals of the handshake and of bad clients.

#include "httptesthelpers.h"
#include "RemoteTcpServer.h"
#include "remotetesthelpers.h"
#include "RemoteWebSocketFeed.h"
#include "testenv.h"

#include <QJsonArray>
#include <QSignalSpy>
#include <QWebSocket>

#include <memory>
#include <vector>

namespace {

// Text that is not JSON, or whose top level is not an object, gives an empty object, so a bad
// message fails a comparison instead of stopping the test.
QJsonObject parse(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// Waits for the next message of `type`, skipping others; an empty object when none comes.
QJsonObject nextOfType(QSignalSpy &spy, int &seen, const QString &type)
{
    // The waiting is bounded at about 10 seconds, 200 rounds of up to 50 ms. Messages already in
    // the spy are searched before the first wait, so one that came early is found at once.
    for (int round = 0; round < 200; ++round) {
        // The caller keeps `seen` between calls, and skipped messages move it on too: a message
        // passed over while looking for one type cannot be found by a later call.
        while (seen < spy.count()) {
            const QJsonObject message = parse(spy.at(seen++).first().toString());
            if (message["type"].toString() == type)
                return message;
        }
        spy.wait(50);
    }
    // A match holds at least its "type", so callers can take an empty object as a timeout.
    return {};
}

// The port comes from the running fixture. With no origin given, the request sets no Origin
// header, which the feed must accept as well.
QNetworkRequest wsRequest(const RemoteFixture &remote, const QByteArray &origin = {})
{
    QNetworkRequest request(QUrl(QString("ws://127.0.0.1:%1/api/ws").arg(remote.status.httpPort)));
    if (!origin.isEmpty())
        request.setRawHeader("Origin", origin);
    return request;
}

} // namespace

// Every test builds its own RemoteFixture, so connections, timeouts and recorded desk calls do not
// carry over. Qt's client serves for normal traffic; HttpClient takes over where the test needs
// the HTTP status or must leave pings unanswered.
class TestWebSocketFeed : public QObject
{
    Q_OBJECT

private slots:
    void tokenThenStatePushes()
    {
        RemoteFixture remote(false, true);
        QWebSocket socket;
        // The spy is in place before the socket opens, so a message sent right after the handshake
        // would be counted too.
        QSignalSpy messages(&socket, &QWebSocket::textMessageReceived);
        // The origin names the desk's own host; a foreign one gets 403 in handshakeRefusals.
        socket.open(wsRequest(remote, "http://" + remote.hostHeader()));
        QTRY_VERIFY(socket.state() == QAbstractSocket::ConnectedState);
        // Nothing is pushed before the token.
        remote.desk.setPosition(100);
        // That nothing comes can only be shown by waiting: a push caused by the new position has
        // 150 ms to arrive.
        QTest::qWait(150);
        QCOMPARE(messages.count(), 0);

        socket.sendTextMessage(QString("{\"token\":\"%1\"}").arg(remote.settings.token));
        int seen = 0;
        // The token alone brings this first state, with no further change on the desk.
        QJsonObject state = nextOfType(messages, seen, "state");
        QCOMPARE(state["state"].toObject()["boards"].toArray().size(), 2);

        remote.desk.triggerPad(0, 1, 1);
        // `seen` already stands behind the first state, so this one must have been sent after it.
        state = nextOfType(messages, seen, "state");
        const QJsonObject onAir = state["state"].toObject()["onAir"].toObject();
        QCOMPARE(onAir["row"].toInt(), 1);
        QCOMPARE(onAir["name"].toString(), QString("Clip 11"));

        remote.desk.setPosition(4000);
        const QJsonObject position = nextOfType(messages, seen, "position");
        QCOMPARE(position["positionMs"].toInt(), 4000);
        // The position and the remaining time add up to the clip's length: 4000 + 7000 = 11000 ms.
        QCOMPARE(position["remainingMs"].toInt(), 7000);

        // This ping is a JSON message answered by a JSON "pong", apart from the ping frames of the
        // WebSocket protocol itself.
        socket.sendTextMessage("{\"type\":\"ping\"}");
        QVERIFY(!nextOfType(messages, seen, "pong").isEmpty());
        socket.sendTextMessage("{\"type\":\"launch\"}");
        QVERIFY(!nextOfType(messages, seen, "error").isEmpty());
        // The list holds just the trigger this test made itself, so "launch" was answered with an
        // error and never reached the desk.
        QVERIFY(remote.desk.calls == QStringList{"trigger 0 1 1"});
    }

    // Clients that have not sent the token hold their peer's share of the connections; once
    // they have, they no longer count, so the web remote open in several tabs of one machine
    // leaves that machine's HTTP requests answered.
    void onlyClientsWithoutTokenCountAgainstTheirPeer()
    {
        RemoteFixture remote(false, true);
        const QByteArray state = HttpClient::get("/api/state", remote.hostHeader(), remote.token());
        // A QWebSocket can be neither copied nor moved, so the vector holds pointers. It also
        // keeps the connections open to the end of the test.
        std::vector<std::unique_ptr<QWebSocket>> sockets;
        for (int i = 0; i < RemoteTcpServer::kMaxConnectionsPerPeer; ++i) {
            sockets.push_back(std::make_unique<QWebSocket>());
            sockets.back()->open(wsRequest(remote));
            // Waiting for the connection before opening the next one makes sure that the peer's
            // share is used up exactly when the loop ends.
            QTRY_VERIFY(sockets.back()->state() == QAbstractSocket::ConnectedState);
        }
        HttpClient refused(remote.status.httpPort);
        // No request is sent here: the 503 answers the connection itself, the first one over the
        // limit.
        refused.open();
        QCOMPARE(refused.read().status, 503);
        // The second loopback address counts as another peer, which shows that the limit holds per
        // address and not for the server as a whole.
        HttpClient other(remote.status.httpPort, QHostAddress("127.0.0.2"));
        QCOMPARE(other.request(state).status, 200);

        // The first rounds send the token on the sockets already open, and the last two open new
        // ones. Those two get in only if the earlier sockets no longer count.
        for (int i = 0; i < RemoteTcpServer::kMaxConnectionsPerPeer + 2; ++i) {
            if (i >= int(sockets.size())) {
                sockets.push_back(std::make_unique<QWebSocket>());
                sockets.back()->open(wsRequest(remote));
                QTRY_VERIFY(sockets.back()->state() == QAbstractSocket::ConnectedState);
            }
            QSignalSpy messages(sockets.at(i).get(), &QWebSocket::textMessageReceived);
            sockets.at(i)->sendTextMessage(QString("{\"token\":\"%1\"}").arg(remote.settings.token));
            int seen = 0;
            // The state proves that the server has taken this token before the next round may open
            // a socket.
            QVERIFY(!nextOfType(messages, seen, "state").isEmpty());
        }
        HttpClient client(remote.status.httpPort);
        QCOMPARE(client.request(state).status, 200);
    }

    void wrongTokenCloses_data()
    {
        QTest::addColumn<QString>("first");
        QTest::newRow("wrong token") << "{\"token\":\"nope\"}";
        QTest::newRow("no token") << "{\"type\":\"state\"}";
        QTest::newRow("not json") << "hello";
        QTest::newRow("token as number") << "{\"token\":42}";
    }
    void wrongTokenCloses()
    {
        QFETCH(QString, first);
        RemoteFixture remote(false, true);
        QWebSocket socket;
        QSignalSpy messages(&socket, &QWebSocket::textMessageReceived);
        socket.open(wsRequest(remote));
        // The handshake succeeds without a token. The refusal comes with the first message, hence
        // as a close code and not as an HTTP status.
        QTRY_VERIFY(socket.state() == QAbstractSocket::ConnectedState);
        socket.sendTextMessage(first);
        QTRY_VERIFY(socket.state() == QAbstractSocket::UnconnectedState);
        QCOMPARE(socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
        // The client learns nothing but the close code, not even an error message.
        QCOMPARE(messages.count(), 0);
    }

    void oversizedMessageCloses()
    {
        RemoteFixture remote(false, true);
        QWebSocket socket;
        socket.open(wsRequest(remote));
        QTRY_VERIFY(socket.state() == QAbstractSocket::ConnectedState);
        socket.sendTextMessage(QString("{\"token\":\"%1\"}").arg(remote.settings.token));
        // The pause gives the server time to take the token, so the long message comes from a
        // client already let in.
        QTest::qWait(50);
        // An 'x' takes one byte in UTF-8, so the message is 10 bytes over the limit.
        socket.sendTextMessage(QString(RemoteWebSocketFeed::kMaxMessageBytes + 10, 'x'));
        QTRY_VERIFY(socket.state() == QAbstractSocket::UnconnectedState);
        QCOMPARE(socket.closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
    }

    void binaryMessageCloses()
    {
        RemoteFixture remote(false, true);
        QWebSocket socket;
        socket.open(wsRequest(remote));
        QTRY_VERIFY(socket.state() == QAbstractSocket::ConnectedState);
        // The binary message stands in place of the token; the test asks only that the connection
        // ends, not with which code.
        socket.sendBinaryMessage("\x01\x02");
        QTRY_VERIFY(socket.state() == QAbstractSocket::UnconnectedState);
    }

    // Connections that never say who they are, or stop answering, do not stay.
    void silentClientIsClosedAfterTokenTime()
    {
        RemoteTimeouts timeouts;
        timeouts.webSocketTokenMs = 300;
        RemoteFixture remote(false, true, timeouts);
        QWebSocket socket;
        QSignalSpy messages(&socket, &QWebSocket::textMessageReceived);
        socket.open(wsRequest(remote));
        QTRY_VERIFY(socket.state() == QAbstractSocket::ConnectedState);
        QTRY_VERIFY_WITH_TIMEOUT(socket.state() == QAbstractSocket::UnconnectedState, 10000);
        QCOMPARE(socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
        QCOMPARE(messages.count(), 0);
    }

    void clientAnsweringPingsStays()
    {
        RemoteTimeouts timeouts;
        timeouts.webSocketTokenMs = 200;
        timeouts.webSocketPingMs = 100;
        timeouts.webSocketIdleMs = 1500;
        RemoteFixture remote(false, true, timeouts);
        QWebSocket socket; // Qt's client answers pings by itself
        socket.open(wsRequest(remote));
        QTRY_VERIFY(socket.state() == QAbstractSocket::ConnectedState);
        socket.sendTextMessage(QString("{\"token\":\"%1\"}").arg(remote.settings.token));
        // 2500 ms outlast both the 200 ms for the token and the 1500 ms of idle time. The client
        // sends no further message, so only its answers to the pings can keep it connected.
        QTest::qWait(2500);
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
    }

    // A raw client that sends the token and then ignores the pings is closed as idle.
    void clientAnsweringNoPingIsClosed()
    {
        RemoteTimeouts timeouts;
        timeouts.webSocketPingMs = 100;
        timeouts.webSocketIdleMs = 500;
        RemoteFixture remote(false, true, timeouts);
        HttpClient client(remote.status.httpPort);
        // The upgrade is written by hand because Qt's client would answer the pings. After the 101
        // the same connection carries WebSocket frames.
        const HttpAnswer answer = client.request(
            "GET /api/ws HTTP/1.1\r\nHost: " + remote.hostHeader() +
            "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        QCOMPARE(answer.status, 101);
        // One masked text frame, as a client must send it.
        const QByteArray payload = "{\"token\":\"" + remote.token() + "\"}";
        // The second byte of a frame has seven bits for the length; 126 and 127 in it announce a
        // longer length field, which this frame does not build.
        QVERIFY(payload.size() < 126);
        const QByteArray mask("\x11\x22\x33\x44", 4);
        QByteArray frame;
        // 0x81 marks a final frame (0x80) of type text (1).
        frame += char(0x81);
        // The top bit says that a mask follows. A payload of 40 bytes, for example, gives 0x80 |
        // 0x28 = 0xA8.
        frame += char(0x80 | payload.size());
        frame += mask;
        for (qsizetype i = 0; i < payload.size(); ++i)
            frame += char(payload[i] ^ mask[i % 4]);
        client.write(frame);
        QByteArray received;
        // The macro evaluates its expression repeatedly, so the bytes are collected: a state split
        // over two reads is still found. Frames from a server are not masked, so the text can be
        // searched as it comes.
        QTRY_VERIFY_WITH_TIMEOUT((received += client.takeBytes()).contains("\"type\":\"state\""), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(client.state() == QAbstractSocket::UnconnectedState, 10000);
    }

    // The handshake is judged before the WebSocket layer takes it: a page from elsewhere, a
    // foreign Host and another path are refused with an HTTP error.
    void handshakeRefusals_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("host"); // "HOST": the desk's own
        QTest::addColumn<QByteArray>("origin");
        QTest::addColumn<int>("status");
        QTest::newRow("foreign origin")
            << QByteArray("/api/ws") << QByteArray("HOST") << QByteArray("http://attacker.example") << 403;
        // Without an Origin header the foreign Host alone must lead to the 403.
        QTest::newRow("foreign host")
            << QByteArray("/api/ws") << QByteArray("attacker.example:80") << QByteArray() << 403;
        QTest::newRow("other path") << QByteArray("/socket") << QByteArray("HOST") << QByteArray() << 404;
    }
    void handshakeRefusals()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, origin);
        QFETCH(int, status);
        RemoteFixture remote(false, true);
        // The desk's host is known only once the fixture runs, so the rows carry a placeholder.
        // The foreign host does not contain it and stays as it is.
        host.replace("HOST", remote.hostHeader());
        // The upgrade headers are complete in all rows, so a refusal can come only from the path,
        // Host or Origin under test.
        QByteArray request = "GET " + path + " HTTP/1.1\r\nHost: " + host +
                             "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
        if (!origin.isEmpty())
            request += "Origin: " + origin + "\r\n";
        HttpClient client(remote.status.httpPort);
        // The blank line that ends the headers is added last, after the optional Origin.
        const HttpAnswer answer = client.request(request + "\r\n");
        QCOMPARE(answer.status, status);
        QTRY_VERIFY(client.state() == QAbstractSocket::UnconnectedState);
    }
};

KVP_TEST_GUILESS_MAIN(TestWebSocketFeed)
#include "tst_websocketfeed.moc"
