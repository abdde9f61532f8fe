// The OSC front end with real clients on loopback: liblo's oscsend and oscdump, and a UDP
// socket for what they cannot do (hear replies, send broken packets).

#include "OscCodec.h"
#include "OscServer.h"
#include "remotetesthelpers.h"
#include "testenv.h"

#include <QNetworkDatagram>
#include <QProcess>
#include <QUdpSocket>

namespace {

// Each instance binds its own port, so the server sees it as a separate peer. One socket both
// sends and listens, because the server answers to the port a packet came from.
class OscClient
{
public:
    OscClient() { QVERIFY(m_socket.bind(QHostAddress::LocalHost, 0)); }

    void send(const QByteArray &datagram, quint16 port)
    {
        m_socket.writeDatagram(datagram, QHostAddress::LocalHost, port);
    }
    // The next message this client receives, decoded; an empty path when none came in time.
    OscMessage receive(int timeoutMs = 5000)
    {
        // Waiting goes through QTest::qWait because the desk runs on this same thread: a blocking
        // wait would keep the awaited command from being handled. With a timeout of 0 the loop
        // body never runs, so only a datagram that has already arrived is returned.
        QElapsedTimer clock;
        clock.start();
        while (!m_socket.hasPendingDatagrams() && clock.elapsed() < timeoutMs)
            QTest::qWait(5);
        OscMessage message;
        // On a timeout m_lastSize keeps the value of the previous datagram, so check the path
        // before trusting lastSize().
        if (!m_socket.hasPendingDatagrams())
            return message;
        const QByteArray data = m_socket.receiveDatagram().data();
        // Recorded before decoding, so the size is known even for a reply that cannot be decoded.
        m_lastSize = data.size();
        QString error;
        if (!decodeOscMessage(data, &message, &error))
            qWarning() << "undecodable reply" << error;
        return message;
    }
    // Skips messages until one with `path` arrives.
    OscMessage receivePath(const QByteArray &path)
    {
        // The bound keeps a steady stream of other messages from holding the test forever. A
        // timeout inside receive() ends the search at once, since its empty path is returned as it
        // is.
        for (int i = 0; i < 50; ++i) {
            OscMessage message = receive();
            if (message.path.isEmpty() || message.path == path)
                return message;
        }
        // Fifty other messages look the same to the caller as a timeout: the path is empty and the
        // comparison there fails.
        return {};
    }
    qsizetype lastSize() const { return m_lastSize; }
    quint16 port() const { return m_socket.localPort(); }
    void close() { m_socket.close(); }

private:
    QUdpSocket m_socket;
    qsizetype m_lastSize = 0;
};

// Brace lists at the call sites become QVariants here, so the C++ type of each value decides its
// OSC type: an int is tagged i and a QString s. The packets patched by hand below search for
// exactly those tags.
QByteArray message(const QByteArray &path, const QList<QVariant> &args)
{
    return encodeOscMessage(path, args);
}

} // namespace

// Every test builds its own RemoteFixture, so calls, subscriptions and desk state do not carry
// over from one test or data row to the next.
class TestOscServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A failure in initTestCase makes Qt Test skip all the test functions, so a missing tool
        // shows up as one clear message and not as a series of timeouts.
        if (QStandardPaths::findExecutable("oscsend").isEmpty() ||
            QStandardPaths::findExecutable("oscdump").isEmpty())
            QFAIL("liblo-tools (oscsend, oscdump) are missing: scripts/kvp installs them");
    }

    void oscsendCommandsReachDesk_data()
    {
        // The second entry of each list is oscsend's type string, and the entries after it are
        // parsed by it: "siii" takes the token and three ints.
        QTest::addColumn<QStringList>("arguments"); // after address, with "TOKEN" for the token
        QTest::addColumn<QString>("call");
        QTest::newRow("trigger") << QStringList{"/kvp/pad/trigger", "siii", "TOKEN", "0", "1", "0"}
                                 << "trigger 0 1 0";
        // A board may be given by name: "Second" has to reach the desk as index 1.
        QTest::newRow("trigger by board name")
            << QStringList{"/kvp/pad/trigger", "ssii", "TOKEN", "Second", "0", "1"} << "trigger 1 0 1";
        // Whole floats count as integers, for controllers that send nothing else. The "fractional
        // row" packet further down is the counterpart that must be refused.
        QTest::newRow("trigger with floats")
            << QStringList{"/kvp/pad/trigger", "sfff", "TOKEN", "1", "0", "1"} << "trigger 1 0 1";
        QTest::newRow("key") << QStringList{"/kvp/key", "ss", "TOKEN", "F2"}
                             << QString("key %1").arg(int(Qt::Key_F2));
        QTest::newRow("stop") << QStringList{"/kvp/stop", "s", "TOKEN"} << "stop";
        QTest::newRow("emergency") << QStringList{"/kvp/emergency", "s", "TOKEN"} << "emergency";
        QTest::newRow("colorbars") << QStringList{"/kvp/colorbars", "s", "TOKEN"} << "colorbars";
        QTest::newRow("board") << QStringList{"/kvp/board", "si", "TOKEN", "1"} << "board 1";
        QTest::newRow("preview") << QStringList{"/kvp/preview", "siii", "TOKEN", "0", "0", "0"}
                                 << "preview 0 0 0";
        QTest::newRow("preview stop") << QStringList{"/kvp/preview/stop", "s", "TOKEN"} << "preview/stop";
        QTest::newRow("project") << QStringList{"/kvp/project", "ss", "TOKEN", "Show.tov"}
                                 << "project Show.tov";
    }
    void oscsendCommandsReachDesk()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, call);
        RemoteFixture remote(true, false);
        QVERIFY(remote.status.oscListening);
        // The data rows are built before any fixture exists, so the real token can only be filled
        // in here.
        arguments.replaceInStrings("TOKEN", remote.settings.token);
        QProcess oscsend;
        oscsend.start("oscsend",
                      QStringList{"127.0.0.1", QString::number(remote.status.oscPort)} + arguments);
        // The event loop must turn: the command runs on this (the desk's) thread.
        QTRY_COMPARE(remote.desk.calls, QStringList{call});
        QCOMPARE(remote.desk.callThreads.first(), QThread::currentThread());
        // QTRY_VERIFY keeps the event loop turning while the process ends; the exit code means
        // something only after that.
        QTRY_VERIFY(oscsend.state() == QProcess::NotRunning);
        QCOMPARE(oscsend.exitCode(), 0);
    }

    void commandsAreAcknowledgedOrRefused()
    {
        RemoteFixture remote(true, false);
        OscClient client;
        client.send(message("/kvp/stop", {remote.settings.token}), remote.status.oscPort);
        OscMessage reply = client.receive();
        QCOMPARE(reply.path, QByteArray("/kvp/ok"));
        QCOMPARE(reply.args.value(0).toString(), QString("/kvp/stop"));

        // A refusal of the desk itself (here a board switch under its lock) comes back as an error.
        remote.desk.setLocked(true);
        // Kept in a variable so that its size can be compared with that of the reply.
        const QByteArray request = message("/kvp/board", {remote.settings.token, 1});
        client.send(request, remote.status.oscPort);
        reply = client.receive();
        QCOMPARE(reply.path, QByteArray("/kvp/error"));
        QCOMPARE(reply.args.value(0).toString(), QString("/kvp/board"));
        QVERIFY(reply.args.value(1).toString().contains("locked"));
        // With a 43-character token the request takes 12 + 4 + 44 + 4 = 64 bytes. A reply of two
        // strings spends 12 + 4 + 12 = 28 on its address, tags and the echoed command, which
        // leaves 36 for the reason with its terminator and padding. A longer refusal text would
        // break this limit.
        QVERIFY(client.lastSize() <= request.size());
        QCOMPARE(remote.desk.remoteState().currentBoard, 0);
    }

    // Each broken or unauthorised packet is refused, answered with at most its own size, and
    // leaves the desk as it was; a valid command sent afterwards still works.
    void malformedPacketsChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("packet");
        // This must be the token the fixture uses. With another one, every packet below would be
        // refused for its token and the fault named by its row would go untested.
        const QString token = testToken();
        // The explicit length keeps the NUL that ends the bundle marker; the eight bytes added
        // next are its time tag.
        QByteArray bundle("#bundle\0", 8);
        bundle += QByteArray(8, '\0');
        const QByteArray inner = message("/kvp/stop", {token});
        // The element size is a big-endian 32-bit number, written as three zero bytes and the low
        // byte, so the inner message has to stay below 256 bytes. The inner command is valid: were
        // the bundle unpacked, a second "stop" would show up in the desk's calls.
        bundle += QByteArray(3, '\0') + char(inner.size()) + inner;
        QTest::newRow("bundle") << bundle;
        QTest::newRow("no token") << message("/kvp/stop", {});
        // As long as a generated token, so the refusal cannot rest on the length alone.
        QTest::newRow("wrong token") << message("/kvp/stop", {QString("x").repeated(43)});
        QTest::newRow("token not a string") << message("/kvp/stop", {12345});
        QTest::newRow("unknown address") << message("/kvp/explode", {token});
        QTest::newRow("outside the prefix") << message("/other/stop", {token});
        QTest::newRow("board out of range") << message("/kvp/pad/trigger", {token, 9, 0, 0});
        QTest::newRow("row out of range") << message("/kvp/pad/trigger", {token, 0, 99, 0});
        QTest::newRow("negative column") << message("/kvp/pad/trigger", {token, 0, 0, -1});
        // The position must exist on the board but hold no media; otherwise this row would only
        // repeat the range checks above.
        QTest::newRow("empty pad") << message("/kvp/pad/trigger", {token, 0, 1, 2});
        QTest::newRow("missing arguments") << message("/kvp/pad/trigger", {token, 0});
        QTest::newRow("too many arguments") << message("/kvp/stop", {token, 1});
        QTest::newRow("fractional row") << message("/kvp/pad/trigger", {token, 0, 0.5f, 0});
        QTest::newRow("string row") << message("/kvp/pad/trigger", {token, 0, QString("one"), 0});
        QTest::newRow("key with modifier") << message("/kvp/key", {token, QString("Ctrl+A")});
        QTest::newRow("key as number") << message("/kvp/key", {token, 65});
        QTest::newRow("unknown board name") << message("/kvp/board", {token, QString("Nope")});
        QTest::newRow("project as number") << message("/kvp/project", {token, 3});
        QTest::newRow("project by path") << message("/kvp/project", {token, QString("/tmp/Show.tov")});
        const QByteArray good = message("/kvp/pad/trigger", {token, 0, 0, 0});
        // The cut removes the last int and one byte of the int before it, while the type tags
        // still announce three.
        QTest::newRow("truncated") << good.left(good.size() - 5);
        QByteArray badTags = good;
        badTags.replace(",siii", ",sxii");
        QTest::newRow("unknown type tag") << badTags;
        QByteArray noTerminator = good;
        // The address has 16 characters, so OSC pads it with four NULs. Overwriting them lets the
        // string run on into the type tags while the packet keeps its length. The 20 is needed
        // because the literal contains NULs.
        noTerminator.replace(QByteArray("/kvp/pad/trigger\0\0\0\0", 20), QByteArray("/kvp/pad/triggerXXXX"));
        QTest::newRow("unterminated address") << noTerminator;
        QTest::newRow("garbage") << QByteArray("\xff\xfe\x00\x01garbage\x80", 13);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("oversized") << message("/kvp/key", {token, QString(9000, 'A')});
        QByteArray blob = message("/kvp/stop", {token, 7});
        blob.replace(",si", ",sb"); // the int's four bytes become a blob's length: 7, running past the end
        QTest::newRow("blob argument") << blob;
    }
    void malformedPacketsChangeNothing()
    {
        QFETCH(QByteArray, packet);
        RemoteFixture remote(true, false);
        const RemoteDeskState before = remote.desk.remoteState();
        OscClient client;
        client.send(packet, remote.status.oscPort);
        // Sent from the same socket, so its /kvp/ok marks the end of the answers to the bad
        // packet. No answer at all to that packet is accepted too; for the empty packet it is the
        // only outcome that fits the size check.
        client.send(message("/kvp/stop", {remote.settings.token}), remote.status.oscPort);
        for (;;) {
            const OscMessage reply = client.receive();
            QVERIFY2(!reply.path.isEmpty(), "no answer to the valid command");
            if (reply.path == "/kvp/ok")
                break;
            QCOMPARE(reply.path, QByteArray("/kvp/error"));
            QVERIFY2(
                client.lastSize() <= qMax<qsizetype>(packet.size(), 0),
                qPrintable(QString("reply of %1 bytes to %2").arg(client.lastSize()).arg(packet.size())));
        }
        // Exactly one call: several of the bad packets are themselves a stop command, and one that
        // got through would add a second entry.
        QCOMPARE(remote.desk.calls, QStringList{"stop"});
        QVERIFY(remote.desk.remoteState() == before);
    }

    void subscribersGetStateAndPositions()
    {
        RemoteFixture remote(true, false);
        OscClient subscriber;
        subscriber.send(message("/kvp/subscribe", {remote.settings.token}), remote.status.oscPort);
        // Read with receive() and not receivePath(), so the acknowledgement has to come before the
        // first state message.
        QCOMPARE(subscriber.receive().path, QByteArray("/kvp/ok"));
        OscMessage onAir = subscriber.receivePath("/kvp/state/onair");
        QCOMPARE(onAir.args.value(0).toString(), QString("none"));

        // A second socket keeps the acknowledgements for the commands out of the subscriber's
        // queue.
        OscClient controller;
        controller.send(message("/kvp/pad/trigger", {remote.settings.token, 0, 0, 1}), remote.status.oscPort);
        onAir = subscriber.receivePath("/kvp/state/onair");
        QCOMPARE(onAir.types, QByteArray("siiisss"));
        QCOMPARE(onAir.args.value(0).toString(), QString("pad"));
        QCOMPARE(onAir.args.value(3).toInt(), 1);
        QCOMPARE(onAir.args.value(4).toString(), QString("Clip 01"));
        QCOMPARE(onAir.args.value(6).toString(), QString("video"));

        remote.desk.setPosition(2500);
        const OscMessage position = subscriber.receivePath("/kvp/state/position");
        // Position, duration and remaining time in milliseconds: 11000 - 2500 = 8500.
        QCOMPARE(position.args.value(0).toInt(), 2500);
        QCOMPARE(position.args.value(1).toInt(), 11000);
        QCOMPARE(position.args.value(2).toInt(), 8500);

        // Unsubscribed, it hears nothing more of the desk.
        subscriber.send(message("/kvp/unsubscribe", {remote.settings.token}), remote.status.oscPort);
        QCOMPARE(subscriber.receivePath("/kvp/ok").path, QByteArray("/kvp/ok"));
        remote.desk.setPosition(3000);
        controller.send(message("/kvp/stop", {remote.settings.token}), remote.status.oscPort);
        QCOMPARE(controller.receive().path, QByteArray("/kvp/ok"));
        // Gives a stray state message time to arrive. Without the wait, receive(0) would find an
        // empty queue whatever the server did.
        QTest::qWait(200);
        QVERIFY(subscriber.receive(0).path.isEmpty());
    }

    void subscribersAreLimited()
    {
        RemoteFixture remote(true, false);
        std::vector<std::unique_ptr<OscClient>> clients;
        // The loop runs one past the limit, so the last client is the one refused. The vector
        // keeps all sockets open, and with them their distinct ports.
        for (int i = 0; i <= OscServer::kMaxSubscribers; ++i) {
            clients.push_back(std::make_unique<OscClient>());
            clients.back()->send(message("/kvp/subscribe", {remote.settings.token}), remote.status.oscPort);
            const OscMessage reply = clients.back()->receive();
            if (i < OscServer::kMaxSubscribers) {
                QCOMPARE(reply.path, QByteArray("/kvp/ok"));
            } else {
                QCOMPARE(reply.path, QByteArray("/kvp/error"));
                QVERIFY(reply.args.value(1).toString().contains("too many"));
            }
        }
        // Renewing an existing subscription is not a new one.
        clients.front()->send(message("/kvp/subscribe", {remote.settings.token}), remote.status.oscPort);
        // State messages from the first subscription may still be queued ahead of this reply, so
        // they are skipped.
        QCOMPARE(clients.front()->receivePath("/kvp/ok").path, QByteArray("/kvp/ok"));
    }

    // A subscriber that stops renewing is forgotten: it hears nothing more, and its place is free.
    void subscriptionsExpire()
    {
        RemoteTimeouts timeouts;
        timeouts.oscSubscriptionMs = 300;
        RemoteFixture remote(true, false, timeouts);
        std::vector<std::unique_ptr<OscClient>> clients;
        for (int i = 0; i < OscServer::kMaxSubscribers; ++i) {
            clients.push_back(std::make_unique<OscClient>());
            clients.back()->send(message("/kvp/subscribe", {remote.settings.token}), remote.status.oscPort);
            QCOMPARE(clients.back()->receive().path, QByteArray("/kvp/ok"));
        }
        // Twice the subscription time, so all the places have run out.
        QTest::qWait(600);
        // Messages sent while the subscriptions were alive are drained first; left in the queue,
        // they would look like feedback sent after expiry.
        for (auto &client : clients) {
            while (!client->receive(0).path.isEmpty()) {
            }
        }
        remote.desk.setPosition(1234);
        OscClient late;
        // All places had been taken, so this is accepted only if expiry has freed one.
        late.send(message("/kvp/subscribe", {remote.settings.token}), remote.status.oscPort);
        QCOMPARE(late.receive().path, QByteArray("/kvp/ok"));
        QTest::qWait(200);
        for (auto &client : clients)
            QVERIFY(client->receive(0).path.isEmpty());
    }

    // Feedback that liblo's own oscdump reads back as sent.
    void oscdumpReadsFeedback()
    {
        RemoteFixture remote(true, false);
        OscClient subscriber;
        // Must be read before close(), after which the socket no longer has a local port.
        const quint16 port = subscriber.port();
        subscriber.send(message("/kvp/subscribe", {remote.settings.token}), remote.status.oscPort);
        QCOMPARE(subscriber.receive().path, QByteArray("/kvp/ok"));
        subscriber.close(); // oscdump takes the subscribed port over
        QProcess oscdump;
        // With -L oscdump flushes after each line even into a pipe; otherwise its output could
        // stay in its buffer and be lost when it is killed.
        oscdump.start("oscdump", {"-L", QString::number(port)});
        QVERIFY(oscdump.waitForStarted());
        QByteArray output;
        // oscdump binds a moment after it starts: repeat the change until it shows.
        for (int attempt = 0; attempt < 50 && !output.contains("\"Second 0\""); ++attempt) {
            // Called on the desk directly, so the feedback has to come from the desk's own change
            // and not from an OSC command.
            remote.desk.triggerPad(1, 0, 0);
            QTest::qWait(100);
            output += oscdump.readAllStandardOutput();
        }
        // oscdump runs until it is stopped. This comes before the checks because a failing
        // QVERIFY2 returns from the function at once.
        oscdump.kill();
        oscdump.waitForFinished();
        QVERIFY2(output.contains("/kvp/state/onair siiisss"), output.constData());
        QVERIFY2(output.contains("\"Second 0\""), output.constData());
    }
};

KVP_TEST_GUILESS_MAIN(TestOscServer)
#include "tst_oscserver.moc"
