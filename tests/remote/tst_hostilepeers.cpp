// The HTTP and WebSocket remote against hostile peers on loopback: a peer holding connections
// half-open and trickling bytes, a flood of bad connections, clients that want the connection
// closed, heads ending in bare line feeds, a forged Host, and text meant to forge log lines.
// The diagnostic log is the real one, in a folder of the test's own.

#include "DebugLog.h"
#include "httptesthelpers.h"
#include "OscCodec.h"
#include "RemoteHttpRules.h"
#include "RemoteTcpServer.h"
#include "remotetesthelpers.h"
#include "testenv.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// The run's diagnostic log, opened in a temporary folder for one test and closed after it.
class TestDiagnosticLog
{
public:
    TestDiagnosticLog()
    {
        m_open = initializeDebugLogIn(m_folder.path(), QDate(2027, 1, 5));
        m_path = debugLogFilePath();
        m_previous = qInstallMessageHandler(debugMessageHandler);
    }
    ~TestDiagnosticLog()
    {
        qInstallMessageHandler(m_previous);
        closeDebugLog();
    }
    bool isOpen() const { return m_open; }
    qint64 size() const { return QFileInfo(m_path).size(); }
    QByteArray contents() const
    {
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_folder;
    QString m_path;
    bool m_open = false;
    QtMessageHandler m_previous = nullptr;
};

// A peer that keeps `count` connections half-way through a request head, adds one byte to
// each every 50 ms, and opens a new connection 100 ms after one is closed.
class TricklingPeer : public QObject
{
public:
    TricklingPeer(quint16 port, int count) : m_port(port)
    {
        for (int i = 0; i < count; ++i)
            open();
        connect(&m_trickle, &QTimer::timeout, this, [this] {
            for (const auto &connection : m_connections) {
                if (connection->socket->state() == QAbstractSocket::ConnectedState)
                    connection->socket->write("a");
            }
        });
        m_trickle.start(50);
    }

    // The longest any connection stayed connected, those still open included.
    qint64 longestHeldMs() const
    {
        qint64 longest = m_longestClosedMs;
        for (const auto &connection : m_connections) {
            if (connection->socket->state() == QAbstractSocket::ConnectedState)
                longest = qMax(longest, connection->since.elapsed());
        }
        return longest;
    }
    // Connections that were accepted, sent bytes and were then closed by the server.
    int closedAfterTrickling() const { return m_closedAfterTrickling; }

private:
    struct Connection
    {
        QTcpSocket *socket; // a child of the peer, deleted once closed
        QElapsedTimer since;
    };

    void open()
    {
        auto connection = std::make_unique<Connection>();
        Connection *raw = connection.get();
        raw->socket = new QTcpSocket(this);
        connect(raw->socket, &QTcpSocket::connected, this, [raw] {
            raw->since.start();
            raw->socket->write("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ");
        });
        connect(raw->socket, &QTcpSocket::readyRead, this,
                [raw] { raw->socket->readAll(); }); // a 503 or a 408
        connect(raw->socket, &QTcpSocket::disconnected, this, [this, raw] {
            if (raw->since.isValid()) {
                m_longestClosedMs = qMax(m_longestClosedMs, raw->since.elapsed());
                if (raw->since.elapsed() > 500)
                    ++m_closedAfterTrickling;
            }
            raw->socket->disconnect(this);
            raw->socket->deleteLater(); // it is inside its own signal
            std::erase_if(m_connections, [raw](const auto &held) { return held.get() == raw; });
            QTimer::singleShot(100, this, [this] { open(); });
        });
        raw->socket->connectToHost(QHostAddress::LocalHost, m_port);
        m_connections.push_back(std::move(connection));
    }

    quint16 m_port;
    QTimer m_trickle;
    std::vector<std::unique_ptr<Connection>> m_connections;
    qint64 m_longestClosedMs = 0;
    int m_closedAfterTrickling = 0;
};

// A connection of a flood, with blocking POSIX sockets: reset when closed, so that no
// TIME_WAIT is left behind. -1 when it cannot connect.
int floodSocket(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    timeval timeout{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends `request`, waits for the first bytes of the answer (or a second) and goes.
bool floodConnection(quint16 port, const QByteArray &request)
{
    const int fd = floodSocket(port);
    if (fd < 0)
        return false;
    if (!request.isEmpty()) {
        (void)::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
        char buffer[4096];
        (void)::recv(fd, buffer, sizeof buffer, 0);
    }
    ::close(fd);
    return true;
}

} // namespace

class TestHostilePeers : public QObject
{
    Q_OBJECT

private slots:
    // The peer that once held every slot for as long as it liked: its connections are limited
    // and closed at the request deadline although bytes keep coming, and another peer's
    // requests are answered all along.
    void halfOpenPeerDeniesNoOtherPeer()
    {
        RemoteTimeouts timeouts;
        timeouts.httpRequestMs = 1500;
        timeouts.httpIdleMs = 60 * 1000;
        RemoteFixture remote(false, true, timeouts);
        const QByteArray state = HttpClient::get("/api/state", remote.hostHeader(), remote.token());
        TricklingPeer attacker(remote.status.httpPort, 64);
        QTest::qWait(300);
        for (int i = 0; i < 12; ++i) {
            HttpClient other(remote.status.httpPort, QHostAddress("127.0.0.2"));
            QCOMPARE(other.request(state).status, 200);
            QTest::qWait(250);
        }
        QTRY_VERIFY_WITH_TIMEOUT(attacker.closedAfterTrickling() >= RemoteTcpServer::kMaxConnectionsPerPeer,
                                 20000);
        QVERIFY2(attacker.longestHeldMs() < timeouts.httpRequestMs + 3000,
                 qPrintable(QString::number(attacker.longestHeldMs())));
        QVERIFY(remote.desk.calls.isEmpty());
    }

    // 20,000 bad connections of every kind cost the diagnostic log a few lines, which count the
    // refusals, and the desk answers afterwards.
    void floodLeavesTheLogSmall()
    {
        RemoteFixture remote(false, true);
        TestDiagnosticLog log;
        QVERIFY(log.isOpen());
        const quint16 port = remote.status.httpPort;
        const QByteArray host = remote.hostHeader();
        const QList<QByteArray> requests = {
            QByteArray(), // connects and goes
            "HELLO THERE\r\n\r\n",
            "POST /api/stop HTTP/1.1\r\nHost: " + host + "\r\nTransfer-Encoding: chunked\r\n\r\n",
            "POST /api/stop HTTP/1.1\r\nHost: " + host + "\r\nContent-Length: 99999999\r\n\r\n",
            "GET / HTTP/1.1\nHost: " + host + "\n\n",
            HttpClient::get("/", "attacker.example", {}),
            HttpClient::get("/api/state", host, "wrong"),
            HttpClient::get("/api/state", host, {}, "Origin: http://attacker.example\r\n"),
            "GET /api/ws HTTP/1.1\r\nHost: " + host +
                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nOrigin: http://attacker.example\r\n\r\n",
            // A WebSocket handshake without its key, which the WebSocket layer drops; a good one,
            // and the peer gone before it sends its token.
            "GET /api/ws HTTP/1.1\r\nHost: " + host + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n",
            "GET /api/ws HTTP/1.1\r\nHost: " + host +
                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
                "dGhlIHNhbXBsZSBub25jZQ==\r\n"
                "Sec-WebSocket-Version: 13\r\n\r\n",
        };
        const qint64 before = log.size();
        std::atomic<int> failed{0};
        QThread *flood = QThread::create([&] {
            for (int i = 0; i < 20000; ++i) {
                if (i % 1000 == 999) {
                    // A burst of half-sent heads over the peer's share of the connections.
                    std::vector<int> held;
                    for (int k = 0; k < 2 * RemoteTcpServer::kMaxConnectionsPerPeer; ++k) {
                        held.push_back(floodSocket(port));
                        (void)::send(held.back(), "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL);
                    }
                    for (const int fd : held)
                        ::close(fd);
                    continue;
                }
                if (!floodConnection(port, requests.at(i % requests.size())))
                    ++failed;
            }
        });
        flood->start();
        while (!flood->wait(20))
            QCoreApplication::processEvents();
        delete flood;
        QCOMPARE(failed.load(), 0);
        int open = -1;
        QTRY_VERIFY_WITH_TIMEOUT((remote.service->runOnNetworkThread([&](RemoteNetwork *network) {
                                     open = network->httpServer()->tcpServer()->connectionCount();
                                 }),
                                  open == 0),
                                 15000);
        const qint64 grown = log.size() - before;
        QVERIFY2(grown < 100 * 1024, qPrintable(QString("%1 bytes").arg(grown)));
        QVERIFY(log.contents().contains("refusals like it since the last line") || grown < 10 * 1024);
        HttpClient client(port);
        QCOMPARE(client.request(HttpClient::get("/api/state", host, remote.token())).status, 200);
        QVERIFY(remote.desk.calls.isEmpty());
    }

    // The answer comes, and then the connection ends at once, not after the idle time-out;
    // a request sent after the one that closes is not carried out.
    void closeAfterTheAnswer_data()
    {
        QTest::addColumn<QByteArray>("request"); // "HOST" and "TOKEN" are filled in
        QTest::addColumn<int>("status");
        QTest::newRow("Connection: close")
            << HttpClient::get("/api/state", "HOST", "TOKEN", "Connection: close\r\n") << 200;
        QTest::newRow("close among tokens")
            << HttpClient::get("/api/state", "HOST", "TOKEN", "Connection: keep-alive, Close\r\n") << 200;
        QTest::newRow("HTTP/1.0") << QByteArray("GET /api/state HTTP/1.0\r\nHost: HOST\r\n"
                                                "Authorization: Bearer TOKEN\r\n\r\n")
                                  << 200;
        QTest::newRow("page over HTTP/1.0") << QByteArray("GET / HTTP/1.0\r\nHost: HOST\r\n\r\n") << 200;
        QTest::newRow("refusal") << HttpClient::get("/api/state", "HOST", {}, "Connection: close\r\n") << 401;
        QTest::newRow("pipelined after close")
            << HttpClient::get("/api/state", "HOST", "TOKEN", "Connection: close\r\n") +
                   HttpClient::post("/api/stop", "HOST", "TOKEN", "{}")
            << 200;
    }
    void closeAfterTheAnswer()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        RemoteTimeouts timeouts;
        timeouts.httpIdleMs = 120 * 1000;
        timeouts.httpRequestMs = 120 * 1000;
        RemoteFixture remote(false, true, timeouts);
        request.replace("HOST", remote.hostHeader()).replace("TOKEN", remote.token());
        HttpClient client(remote.status.httpPort);
        QCOMPARE(client.request(request).status, status);
        QTRY_VERIFY_WITH_TIMEOUT(client.state() == QAbstractSocket::UnconnectedState, 5000);
        QTest::qWait(100);
        QVERIFY(remote.desk.calls.isEmpty());
    }

    // A forged Host that the Host rule admits (an IPv6 form of the address with a scope text)
    // once wrote directives of its own into the policy.
    void policyIgnoresTheHostHeader()
    {
        RemoteFixture remote(false, true);
        const QByteArray port = QByteArray::number(remote.status.httpPort);
        const QByteArray expected =
            remoteContentSecurityPolicy({QHostAddress("127.0.0.1"), remote.status.httpPort});
        QCOMPARE(expected, "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
                           "connect-src 'self' ws://127.0.0.1:" +
                               port + " ws://localhost:" + port +
                               "; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
        for (const QByteArray &host : {"127.0.0.1:" + port, "localhost:" + port,
                                       "[::ffff:127.0.0.1%x;script-src *]:" + port, "0x7f.0.0.1:0" + port}) {
            HttpClient client(remote.status.httpPort);
            const HttpAnswer answer = client.request(HttpClient::get("/", host, {}));
            QCOMPARE(answer.status, 200);
            QCOMPARE(answer.header("Content-Security-Policy"), expected);
        }
    }

    // Names, keys, OSC addresses, paths and headers chosen by a peer reach the log escaped and cut: every
    // line of the file is a line the desk wrote, and the file stays text.
    void peerTextCannotForgeLogLines()
    {
        RemoteFixture remote(true, true);
        TestDiagnosticLog log;
        QVERIFY(log.isOpen());
        const QByteArray host = remote.hostHeader();
        // By OSC: a key and an address of the peer's choosing.
        QUdpSocket osc;
        QVERIFY(osc.bind(QHostAddress::LocalHost, 0));
        const QString token = remote.settings.token;
        for (const QByteArray &datagram :
             {encodeOscMessage("/kvp/key",
                               {token, QString("K\n2027-01-05 20:00:00.000 [WARNING] OSCFORGED")}),
              encodeOscMessage("/kvp/x\x1b[2J\x7fOSCFORGED", {token})}) {
            QVERIFY(!datagram.isEmpty());
            osc.writeDatagram(datagram, QHostAddress::LocalHost, remote.status.oscPort);
        }
        QTRY_COMPARE(log.contents().count("OSCFORGED"), 2);
        const QByteArray forged = "\\n2027-01-05 20:00:00.000 [WARNING] [kvp.remote] FORGED";
        const QList<QByteArray> requests = {
            HttpClient::post("/api/key", host, remote.token(), "{\"key\":\"A" + forged + "\\u0000\"}"),
            HttpClient::post("/api/board", host, remote.token(),
                             "{\"board\":\"B\\r" + forged + QByteArray(5000, 'x') + "\"}"),
            HttpClient::post("/api/pad/trigger", host, remote.token(),
                             "{\"board\":\"\\u202e\\u2028" + forged + "\",\"row\":0,\"column\":0}"),
            HttpClient::post("/api/nothing%0A2027-01-05%2020:00:00.000%20FORGED%00", host, remote.token(),
                             "{}"),
            HttpClient::get("/", "x\x01\x1b[2J" + QByteArray(3000, 'h'), {}),
            HttpClient::get("/", host, {}, "Origin: http://x\x7f\x1b]0;FORGED\x07\r\n"),
        };
        for (const QByteArray &request : requests) {
            HttpClient client(remote.status.httpPort);
            QVERIFY(client.request(request).status >= 400);
        }
        QTRY_VERIFY(log.contents().contains("Origin"));
        const QByteArray text = log.contents();
        QVERIFY(!text.contains('\0'));
        QVERIFY(!text.contains('\x1b'));
        QVERIFY(!text.contains('\x7f'));
        QVERIFY(!text.contains('\r'));
        QVERIFY(!text.contains("\xe2\x80\xa8")); // U+2028
        const QRegularExpression ownLine("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[");
        const QList<QByteArray> lines = text.split('\n').mid(5); // after the header
        int remoteLines = 0;
        for (const QByteArray &line : lines) {
            if (line.isEmpty())
                continue;
            QVERIFY2(ownLine.match(QString::fromUtf8(line)).hasMatch(), line.constData());
            QVERIFY2(!line.startsWith("2027-01-05 20:00:00.000"), line.constData());
            QVERIFY2(line.size() < 1000, line.left(200).constData());
            remoteLines += line.contains("REMOTE:") ? 1 : 0;
        }
        QVERIFY(remoteLines >= requests.size());
        QVERIFY(text.contains("\\n2027-01-05 20:00:00.000 [WARNING] [kvp.remote] FORGED"));
        QVERIFY(text.contains("\\x00"));
        QVERIFY(text.contains("\\u{202e}"));
        QVERIFY(remote.desk.calls.isEmpty());
    }
};

KVP_TEST_GUILESS_MAIN(TestHostilePeers)
#include "tst_hostilepeers.moc"
