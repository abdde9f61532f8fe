// The HTTP front end with real clients on loopback: curl, and a raw socket for the requests
// no polite client sends. Every refusal must leave the desk as it was.

#include "httptesthelpers.h"
#include "RemoteHttpServer.h"
#include "RemoteTcpServer.h"
#include "remotetesthelpers.h"
#include "testenv.h"

#include <QJsonArray>

#include <algorithm>
#include <QProcess>

class TestHttpServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable("curl").isEmpty())
            QFAIL("curl is missing: scripts/kvp installs it");
    }

    void curlReadsStateAndSendsCommands()
    {
        RemoteFixture remote(false, true);
        QVERIFY(remote.status.httpListening);
        const QString base = QString("http://127.0.0.1:%1").arg(remote.status.httpPort);
        const QString auth = "Authorization: Bearer " + remote.settings.token;

        QProcess curl;
        curl.start("curl", {"-s", "-H", auth, base + "/api/state"});
        QTRY_VERIFY_WITH_TIMEOUT(curl.state() == QProcess::NotRunning, 10000);
        const QJsonObject state = QJsonDocument::fromJson(curl.readAllStandardOutput()).object();
        QCOMPARE(state["boards"].toArray().size(), 2);
        QCOMPARE(state["currentBoard"].toInt(), 0);

        curl.start("curl",
                   {"-s", "-w", "\n%{http_code}", "-H", auth, "-H", "Content-Type: application/json",
                    "--data", "{\"board\": \"Main\", \"row\": 0, \"column\": 2}", base + "/api/pad/trigger"});
        QTRY_VERIFY_WITH_TIMEOUT(curl.state() == QProcess::NotRunning, 10000);
        const QList<QByteArray> lines = curl.readAllStandardOutput().split('\n');
        QCOMPARE(lines.value(1), QByteArray("200"));
        QCOMPARE(QJsonDocument::fromJson(lines.value(0)).object()["ok"].toBool(), true);
        QCOMPARE(remote.desk.calls, QStringList{"trigger 0 0 2"});
        QCOMPARE(remote.desk.callThreads.first(), QThread::currentThread());
    }

    void commands_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("call");
        QTest::newRow("trigger") << QByteArray("/api/pad/trigger")
                                 << QByteArray("{\"board\":1,\"row\":0,\"column\":1}") << 200
                                 << "trigger 1 0 1";
        QTest::newRow("key") << QByteArray("/api/key") << QByteArray("{\"key\":\"A\"}") << 200
                             << QString("key %1").arg(int(Qt::Key_A));
        QTest::newRow("stop, empty body") << QByteArray("/api/stop") << QByteArray() << 200 << "stop";
        QTest::newRow("emergency") << QByteArray("/api/emergency") << QByteArray("{}") << 200 << "emergency";
        QTest::newRow("colorbars") << QByteArray("/api/colorbars") << QByteArray("{}") << 200 << "colorbars";
        QTest::newRow("board") << QByteArray("/api/board") << QByteArray("{\"board\":\"Second\"}") << 200
                               << "board 1";
        QTest::newRow("preview") << QByteArray("/api/preview")
                                 << QByteArray("{\"board\":0,\"row\":1,\"column\":1}") << 200
                                 << "preview 0 1 1";
        QTest::newRow("preview stop")
            << QByteArray("/api/preview/stop") << QByteArray("{}") << 200 << "preview/stop";
        QTest::newRow("desk cannot") << QByteArray("/api/fadeout") << QByteArray("{}") << 503 << "fadeout";
        QTest::newRow("project") << QByteArray("/api/project") << QByteArray("{\"name\":\"Show\"}") << 200
                                 << "project Show";
        QTest::newRow("unknown project")
            << QByteArray("/api/project") << QByteArray("{\"name\":\"Gone.tov\"}") << 404
            << "project Gone.tov";
    }
    void commands()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, call);
        RemoteFixture remote(false, true);
        HttpClient client(remote.status.httpPort);
        const HttpAnswer answer =
            client.request(HttpClient::post(path, remote.hostHeader(), remote.token(), body));
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(remote.desk.calls, QStringList{call});
    }

    // The table of malformed and refused requests: each gets its status and a JSON error (where
    // the connection stays to carry one), the desk sees no call and its state stays.
    void refusals_data()
    {
        QTest::addColumn<QByteArray>("request"); // "HOST" and "TOKEN" are filled in
        QTest::addColumn<int>("status");
        const QByteArray host = "HOST";
        const QByteArray token = "TOKEN";
        const QByteArray trigger = "{\"board\":0,\"row\":0,\"column\":0}";
        QTest::newRow("no token") << HttpClient::post("/api/pad/trigger", host, {}, trigger) << 401;
        QTest::newRow("wrong token") << HttpClient::post("/api/pad/trigger", host, "x" + token, trigger)
                                     << 401;
        QTest::newRow("token in the query string")
            << HttpClient::post("/api/pad/trigger?token=TOKEN", host, {}, trigger) << 401;
        QTest::newRow("basic auth") << HttpClient::post("/api/stop", host, {}, "{}", "application/json",
                                                        "Authorization: Basic VE9LRU46\r\n")
                                    << 401;
        QTest::newRow("state without token") << HttpClient::get("/api/state", host, {}) << 401;
        QTest::newRow("foreign host")
            << HttpClient::post("/api/stop", "attacker.example:80", token, "{}") << 403;
        QTest::newRow("no host") << QByteArray(
                                        "POST /api/stop HTTP/1.1\r\nAuthorization: Bearer TOKEN\r\n"
                                        "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}")
                                 << 403;
        QTest::newRow("foreign origin")
            << HttpClient::post("/api/stop", host, token, "{}", "application/json",
                                "Origin: http://attacker.example\r\n")
            << 403;
        QTest::newRow("form post") << HttpClient::post("/api/stop", host, token, "a=b",
                                                       "application/x-www-form-urlencoded")
                                   << 415;
        QTest::newRow("text post") << HttpClient::post("/api/stop", host, token, "{}", "text/plain") << 415;
        QTest::newRow("no content type") << HttpClient::post("/api/stop", host, token, "{}", {}) << 415;
        QTest::newRow("broken json") << HttpClient::post("/api/pad/trigger", host, token, "{\"board\":0,")
                                     << 400;
        QTest::newRow("json array") << HttpClient::post("/api/pad/trigger", host, token, "[0,0,0]") << 400;
        QTest::newRow("board as bool")
            << HttpClient::post("/api/pad/trigger", host, token, "{\"board\":true,\"row\":0,\"column\":0}")
            << 400;
        QTest::newRow("project without a name") << HttpClient::post("/api/project", host, token, "{}") << 400;
        QTest::newRow("project named by a path")
            << HttpClient::post("/api/project", host, token, "{\"name\":\"../../etc/Show.tov\"}") << 400;
        QTest::newRow("project named by a Windows path")
            << HttpClient::post("/api/project", host, token, "{\"name\":\"..\\\\Show.tov\"}") << 400;
        QTest::newRow("row as string")
            << HttpClient::post("/api/pad/trigger", host, token, "{\"board\":0,\"row\":\"0\",\"column\":0}")
            << 400;
        QTest::newRow("fractional column")
            << HttpClient::post("/api/pad/trigger", host, token, "{\"board\":0,\"row\":0,\"column\":0.5}")
            << 400;
        QTest::newRow("huge row") << HttpClient::post("/api/pad/trigger", host, token,
                                                      "{\"board\":0,\"row\":1e300,\"column\":0}")
                                  << 400;
        QTest::newRow("missing column")
            << HttpClient::post("/api/pad/trigger", host, token, "{\"board\":0,\"row\":0}") << 400;
        QTest::newRow("board out of range")
            << HttpClient::post("/api/pad/trigger", host, token, "{\"board\":5,\"row\":0,\"column\":0}")
            << 404;
        QTest::newRow("row out of range")
            << HttpClient::post("/api/pad/trigger", host, token, "{\"board\":0,\"row\":7,\"column\":0}")
            << 404;
        QTest::newRow("empty pad") << HttpClient::post("/api/pad/trigger", host, token,
                                                       "{\"board\":0,\"row\":1,\"column\":2}")
                                   << 409;
        QTest::newRow("key not a string") << HttpClient::post("/api/key", host, token, "{\"key\":65}") << 400;
        QTest::newRow("key with modifier")
            << HttpClient::post("/api/key", host, token, "{\"key\":\"Ctrl+Q\"}") << 400;
        QTest::newRow("unknown command") << HttpClient::post("/api/launch", host, token, "{}") << 404;
        QTest::newRow("command by GET") << HttpClient::get("/api/stop", host, token) << 405;
        QTest::newRow("state by POST") << HttpClient::post("/api/state", host, token, "{}") << 405;
        QTest::newRow("unknown page") << HttpClient::get("/etc/passwd", host, {}) << 404;
        QTest::newRow("body over 8 KB")
            << HttpClient::post("/api/key", host, token, "{\"key\":\"" + QByteArray(9000, 'A') + "\"}")
            << 413;
        QTest::newRow("chunked body")
            << QByteArray("POST /api/stop HTTP/1.1\r\nHost: HOST\r\nAuthorization: Bearer "
                          "TOKEN\r\nContent-Type: application/json\r\nTransfer-Encoding: "
                          "chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n")
            << 411;
        QTest::newRow("head over 8 KB")
            << HttpClient::get("/api/state", host, token, "X-Padding: " + QByteArray(9000, 'p') + "\r\n")
            << 431;
        QTest::newRow("not http") << QByteArray("HELLO THERE\r\n\r\n") << 400;
        QTest::newRow("conflicting lengths")
            << QByteArray("POST /api/stop HTTP/1.1\r\nHost: HOST\r\nContent-Length: "
                          "2\r\nContent-Length: 3\r\n\r\n{}")
            << 400;
        // Heads whose lines end in bare line feeds, which Qt's parser reads as well: they must
        // not pass where the same head with CR LF would be refused.
        QTest::newRow("bare LF chunked body")
            << QByteArray("POST /api/stop HTTP/1.1\nHost: HOST\nAuthorization: Bearer TOKEN\n"
                          "Content-Type: application/json\nTransfer-Encoding: chunked\n\n2\n{}\n0\n\n")
            << 400;
        QTest::newRow("bare LF body over 8 KB")
            << HttpClient::post("/api/key", host, token, "{\"key\":\"" + QByteArray(9000, 'A') + "\"}")
                   .replace("\r\n", "\n")
            << 400;
        QTest::newRow("bare LF after CR LF lines")
            << HttpClient::post("/api/stop", host, token, "{}").replace("\r\n\r\n", "\r\n\n") << 400;
        QTest::newRow("lone CR")
            << HttpClient::post("/api/stop", host, token, "{}").replace("\r\nAuth", "\rAuth") << 400;
        QTest::newRow("bare LF upgrade from a foreign origin")
            << QByteArray("GET /api/ws HTTP/1.1\nHost: HOST\nUpgrade: websocket\nConnection: Upgrade\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\nSec-WebSocket-Version: 13\n"
                          "Origin: http://attacker.example\n\n")
            << 400;
        QTest::newRow("WebSocket handshake without a key")
            << HttpClient::get("/api/ws", host, {},
                               "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n")
            << 400;
        QTest::newRow("upgrade without Connection: Upgrade")
            << HttpClient::get("/api/ws", host, {}, "Upgrade: websocket\r\n") << 400;
        QTest::newRow("negative length")
            << QByteArray("POST /api/stop HTTP/1.1\r\nHost: HOST\r\nContent-Length: "
                          "-5\r\n\r\n")
            << 400;
    }
    void refusals()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        RemoteFixture remote(false, true);
        request.replace("HOST", remote.hostHeader()).replace("TOKEN", remote.token());
        const RemoteDeskState before = remote.desk.remoteState();
        HttpClient client(remote.status.httpPort);
        const HttpAnswer answer = client.request(request);
        QCOMPARE(answer.status, status);
        QVERIFY2(!answer.errorCode().isEmpty(), answer.body.constData());
        QVERIFY(remote.desk.calls.isEmpty());
        QVERIFY(remote.desk.remoteState() == before);

        // The desk still answers a good request afterwards.
        HttpClient next(remote.status.httpPort);
        QCOMPARE(next.request(HttpClient::get("/api/state", remote.hostHeader(), remote.token())).status,
                 200);
    }

    // The refusal comes as soon as the head announces too much: the body is never waited for.
    void oversizedBodyIsRefusedBeforeItIsSent()
    {
        RemoteFixture remote(false, true);
        HttpClient client(remote.status.httpPort);
        QVERIFY(client.connect());
        client.write("POST /api/stop HTTP/1.1\r\nHost: " + remote.hostHeader() +
                     "\r\nAuthorization: Bearer " + remote.token() +
                     "\r\nContent-Type: application/json\r\nContent-Length: 1073741824\r\n\r\n");
        const HttpAnswer answer = client.read();
        QCOMPARE(answer.status, 413);
        QTRY_VERIFY(client.state() == QAbstractSocket::UnconnectedState);
        QVERIFY(remote.desk.calls.isEmpty());
    }

    // curl announces a larger body with "Expect: 100-continue" and waits: it must be told yes
    // or no at once, without a second's pause.
    void curlLargeBodies()
    {
        RemoteFixture remote(false, true);
        const QString base = QString("http://127.0.0.1:%1").arg(remote.status.httpPort);
        const QString auth = "Authorization: Bearer " + remote.settings.token;
        QProcess curl;
        const QByteArray padded = "{\"key\":\"A\",\"note\":\"" + QByteArray(3000, 'n') + "\"}";
        curl.start("curl", {"-s", "-o", "/dev/null", "-w", "%{http_code}", "-H", auth, "-H",
                            "Content-Type: application/json", "--data-binary", QString::fromLatin1(padded),
                            base + "/api/key"});
        QTRY_VERIFY_WITH_TIMEOUT(curl.state() == QProcess::NotRunning, 10000);
        QCOMPARE(curl.readAllStandardOutput(), QByteArray("200"));
        const QByteArray huge = "{\"key\":\"" + QByteArray(100000, 'A') + "\"}";
        curl.start("curl", {"-s", "-o", "/dev/null", "-w", "%{http_code}", "-H", auth, "-H",
                            "Content-Type: application/json", "--data-binary", QString::fromLatin1(huge),
                            base + "/api/key"});
        QTRY_VERIFY_WITH_TIMEOUT(curl.state() == QProcess::NotRunning, 10000);
        QCOMPARE(curl.readAllStandardOutput(), QByteArray("413"));
        QCOMPARE(remote.desk.calls.size(), 1);
    }

    void keepAliveCarriesSeveralRequests()
    {
        RemoteFixture remote(false, true);
        HttpClient client(remote.status.httpPort);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(client.request(HttpClient::post("/api/stop", remote.hostHeader(), remote.token(), "{}"))
                         .status,
                     200);
        // A later oversized request on the same connection is caught as well.
        const HttpAnswer answer = client.request(
            HttpClient::post("/api/stop", remote.hostHeader(), remote.token(), QByteArray(9000, ' ')));
        QCOMPARE(answer.status, 413);
        QCOMPARE(remote.desk.calls.size(), 5);
    }

    // Connections kept alive and doing nothing give way to new ones; only busy ones count
    // against the limits, each peer's own and the server's.
    void connectionsAreLimited()
    {
        RemoteFixture remote(false, true);
        const QByteArray state = HttpClient::get("/api/state", remote.hostHeader(), remote.token());
        std::vector<std::unique_ptr<HttpClient>> idle;
        for (int i = 0; i < RemoteTcpServer::kMaxConnections; ++i) {
            idle.push_back(std::make_unique<HttpClient>(remote.status.httpPort));
            QCOMPARE(idle.back()->request(state).status, 200);
        }
        // Four peers fill the server with connections that are half-way through a head.
        std::vector<std::unique_ptr<HttpClient>> busy;
        for (int peer = 1; peer <= 4; ++peer) {
            for (int i = 0; i < RemoteTcpServer::kMaxConnectionsPerPeer; ++i) {
                busy.push_back(std::make_unique<HttpClient>(remote.status.httpPort,
                                                            QHostAddress(QString("127.0.0.%1").arg(peer))));
                QVERIFY(busy.back()->connect());
                busy.back()->write("GET /api/state HTTP/1.1\r\n");
            }
        }
        QTRY_VERIFY(
            std::all_of(idle.begin(), idle.end(), [](const auto &client) { return client->isClosed(); }));
        // Each peer's one too many, and a fifth peer's, is answered at once, before it sends anything.
        for (const char *from : {"127.0.0.1", "127.0.0.3", "127.0.0.5"}) {
            HttpClient extra(remote.status.httpPort, QHostAddress(from));
            extra.open();
            QCOMPARE(extra.read().status, 503);
            QTRY_VERIFY(extra.state() == QAbstractSocket::UnconnectedState);
        }
        busy.pop_back();
        HttpClient later(remote.status.httpPort, QHostAddress("127.0.0.5"));
        QTRY_COMPARE(later.request(state).status, 200);
    }

    void pageIsServedWithoutTokenAndLockedDown()
    {
        RemoteFixture remote(false, true);
        for (const QByteArray path : {"/", "/remote.js", "/remote.css"}) {
            HttpClient client(remote.status.httpPort);
            const HttpAnswer answer = client.request(HttpClient::get(path, remote.hostHeader(), {}));
            QCOMPARE(answer.status, 200);
            QVERIFY(!answer.body.isEmpty());
            QVERIFY(answer.header("Content-Security-Policy").contains("script-src 'self'"));
            QCOMPARE(answer.header("X-Frame-Options"), QByteArray("DENY"));
            QVERIFY(!answer.body.contains(remote.token()));
        }
        // The page too is refused under a foreign Host (a rebinding page must not get it).
        HttpClient client(remote.status.httpPort);
        QCOMPARE(client.request(HttpClient::get("/", "attacker.example:80", {})).status, 403);
    }

    void offByDefaultAndLoopbackOnly()
    {
        FakeDesk desk;
        RemoteService service(&desk);
        const RemoteNetworkStatus status = service.apply(readRemoteSettings());
        QVERIFY(!status.oscListening);
        QVERIFY(!status.httpListening);

        RemoteFixture remote(false, true);
        QTcpSocket probe;
        // Bound to loopback only: the same port on another local address does not answer.
        QVERIFY(remote.status.address == "127.0.0.1");
        probe.connectToHost(QHostAddress("127.0.0.2"), remote.status.httpPort);
        QVERIFY(!probe.waitForConnected(1000));
    }

    // A peer that opens a connection and then says nothing, or stops half-way through a request
    // head, must not hold one of the few connection slots for ever.
    void quietConnectionsAreClosed_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("half a head") << QByteArray("GET /api/state HTTP/1.1\r\nHost: 127.0.0.1");
        QTest::newRow("head without its body")
            << QByteArray("POST /api/stop HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10\r\n\r\n{}");
    }
    void quietConnectionsAreClosed()
    {
        QFETCH(QByteArray, sent);
        RemoteTimeouts timeouts;
        timeouts.httpIdleMs = 300;
        timeouts.httpRequestMs = 300;
        RemoteFixture remote(false, true, timeouts);
        HttpClient client(remote.status.httpPort);
        QVERIFY(client.connect());
        if (!sent.isEmpty())
            client.write(sent);
        QTRY_VERIFY_WITH_TIMEOUT(client.state() == QAbstractSocket::UnconnectedState, 10000);
        QVERIFY(remote.desk.calls.isEmpty());
        // The slot is free again.
        HttpClient next(remote.status.httpPort);
        QCOMPARE(next.request(HttpClient::get("/api/state", remote.hostHeader(), remote.token())).status,
                 200);
    }

    void stoppingWhileAClientWaits()
    {
        RemoteFixture remote(false, true);
        HttpClient client(remote.status.httpPort);
        QVERIFY(client.connect());
        client.write(HttpClient::post("/api/stop", remote.hostHeader(), remote.token(), "{}"));
        remote.service->stop(); // must neither hang nor run the command afterwards
        QCoreApplication::processEvents();
        QTRY_VERIFY(client.state() == QAbstractSocket::UnconnectedState);
        QVERIFY(remote.desk.calls.size() <= 1);
    }
};

KVP_TEST_GUILESS_MAIN(TestHttpServer)
#include "tst_httpserver.moc"
