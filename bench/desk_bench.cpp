// Figures of the desk, printed as `name value` lines:
//   desk_bench              every figure
//   desk_bench --projects   the project load's figures only (for profiling it)
//   desk_bench --instant-start  the instant start's figures only
// Remote control, over loopback, the load sent by a second process (this program started again
// with --remote-client):
//   osc_command_ms / osc_command_max_ms, http_command_ms / http_command_max_ms: from the client's
//     send until the command layer's call runs on the GUI thread, median and maximum over 200
//     commands sent one after the other;
//   remote_gui_stall_ms: the largest gap of a 5 ms GUI-thread timer, minus 5 ms, while the client
//     sends 1000 commands a second for 10 s (state queries, and commands the locked desk refuses:
//     board switches, since pads play through the desk lock as their keys do), half over HTTP
//     and half over OSC;
//   remote_rss_growth_mb: resident memory at 10 s of that load minus at 1 s;
//   remote_load_commands: commands the client got an answer to in those 10 s.
// The desk is the real one without its windows: board selector, program routing and the desk
// side of the remote control, one board of 24 pads with a picture each.
// Projects, on the whole desk with its main window (deskbenchprojects.cpp):
//   project_load_100_ms / project_load_100_max_ms: the load of a project of a hundred pads.
// The instant start, on the whole desk with its output window (deskbenchinstant.cpp):
//   click_to_output_hovered_ms, click_to_output_cold_ms, key_to_output_cold_ms, and the same for
//   the preview monitor (_preview).

#include "benchsupport.h"
#include "BoardSelector.h"
#include "deskbenchprojects.h"
#include "DeskRemote.h"
#include "OscCodec.h"
#include "pad.h"
#include "ProgramRouter.h"
#include "RemoteService.h"
#include "RemoteToken.h"
#include "SoundBoard.h"
#include "UniversalComponents.h"

#include <QApplication>
#include <QNetworkDatagram>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// CLOCK_MONOTONIC: the same clock in both processes.
qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---- the client process ------------------------------------------------------------------

QByteArray httpRequest(const QByteArray &method, const QByteArray &path, quint16 port,
                       const QByteArray &token, const QByteArray &body = {})
{
    QByteArray request = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                         "\r\nAuthorization: Bearer " + token + "\r\n";
    if (method == "POST")
        request +=
            "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    return request + "\r\n" + body;
}

// Reads one whole answer; false when the connection fails or stays silent for 5 s.
bool readHttpAnswer(QTcpSocket &socket, QByteArray &buffer)
{
    for (;;) {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end >= 0) {
            const QByteArray head = buffer.left(end).toLower();
            const qsizetype at = head.indexOf("content-length:");
            const qsizetype length =
                at >= 0 ? head.mid(at + 15, head.indexOf('\r', at) - at - 15).trimmed().toLongLong() : 0;
            if (buffer.size() >= end + 4 + length) {
                buffer.remove(0, end + 4 + length);
                return true;
            }
        }
        if (!socket.waitForReadyRead(5000))
            return false;
        buffer += socket.readAll();
    }
}

int runLatencyClient(const QString &kind, quint16 port, const QByteArray &token, int count)
{
    std::vector<qint64> sent;
    if (kind == "osc") {
        QUdpSocket socket;
        socket.bind(QHostAddress::LocalHost, 0);
        const QByteArray message = encodeOscMessage("/kvp/stop", {QString::fromLatin1(token)});
        for (int i = 0; i < count; ++i) {
            sent.push_back(nowNs());
            socket.writeDatagram(message, QHostAddress::LocalHost, port);
            if (!socket.waitForReadyRead(5000))
                return 1;
            while (socket.hasPendingDatagrams())
                socket.receiveDatagram();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    } else {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(5000))
            return 1;
        const QByteArray request = httpRequest("POST", "/api/stop", port, token, "{}");
        QByteArray buffer;
        for (int i = 0; i < count; ++i) {
            sent.push_back(nowNs());
            socket.write(request);
            socket.flush();
            if (!readHttpAnswer(socket, buffer))
                return 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    for (qint64 t : sent)
        std::printf("%lld\n", static_cast<long long>(t));
    return 0;
}

// Sends `perSecond` commands a second for `seconds`: half HTTP (state queries and board switches,
// one connection kept alive), half OSC board switches.
int runLoadClient(quint16 oscPort, quint16 httpPort, const QByteArray &token, int seconds, int perSecond)
{
    std::atomic<int> answered{0};
    const qint64 endNs = nowNs() + qint64(seconds) * 1000000000;
    const qint64 stepNs = 2 * 1000000000LL / perSecond; // each of the two threads sends half
    std::thread http([&] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, httpPort);
        if (!socket.waitForConnected(5000))
            return;
        const QByteArray state = httpRequest("GET", "/api/state", httpPort, token);
        const QByteArray refused = httpRequest("POST", "/api/board", httpPort, token, "{\"board\":0}");
        QByteArray buffer;
        qint64 next = nowNs();
        for (int i = 0; nowNs() < endNs; ++i) {
            socket.write(i % 2 ? refused : state);
            socket.flush();
            if (!readHttpAnswer(socket, buffer))
                return;
            ++answered;
            next += stepNs;
            const qint64 wait = next - nowNs();
            if (wait > 0)
                std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
        }
    });
    std::thread osc([&] {
        QUdpSocket socket;
        socket.bind(QHostAddress::LocalHost, 0);
        const QByteArray refused = encodeOscMessage("/kvp/board", {QString::fromLatin1(token), 0});
        qint64 next = nowNs();
        while (nowNs() < endNs) {
            socket.writeDatagram(refused, QHostAddress::LocalHost, oscPort);
            if (socket.waitForReadyRead(1000)) {
                while (socket.hasPendingDatagrams())
                    socket.receiveDatagram();
                ++answered;
            }
            next += stepNs;
            const qint64 wait = next - nowNs();
            if (wait > 0)
                std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
        }
    });
    http.join();
    osc.join();
    std::printf("%d\n", answered.load());
    return 0;
}

// ---- the desk ----------------------------------------------------------------------------

// The desk side with the time of each stop request taken as the command layer calls it.
class TimedDesk : public RemoteDesk
{
public:
    explicit TimedDesk(DeskRemote *desk) : m_desk(desk)
    {
        connect(desk, &RemoteDesk::stateChanged, this, &RemoteDesk::stateChanged);
        connect(desk, &RemoteDesk::positionChanged, this, &RemoteDesk::positionChanged);
    }
    RemoteDeskState remoteState() const override { return m_desk->remoteState(); }
    RemotePosition remotePosition() const override { return m_desk->remotePosition(); }
    RemoteResult triggerPad(int b, int r, int c) override { return m_desk->triggerPad(b, r, c); }
    RemoteResult triggerKey(int key) override { return m_desk->triggerKey(key); }
    RemoteResult stopProgram() override
    {
        calls.push_back(nowNs());
        return m_desk->stopProgram();
    }
    RemoteResult emergencyStop() override { return m_desk->emergencyStop(); }
    RemoteResult showColorBars() override { return m_desk->showColorBars(); }
    RemoteResult fadeOut() override { return m_desk->fadeOut(); }
    RemoteResult selectBoard(int board) override { return m_desk->selectBoard(board); }
    RemoteResult startPreview(int b, int r, int c) override { return m_desk->startPreview(b, r, c); }
    RemoteResult stopPreview() override { return m_desk->stopPreview(); }
    RemoteResult loadProject(const QString &name) override { return m_desk->loadProject(name); }

    std::vector<qint64> calls;

private:
    DeskRemote *m_desk;
};

QProcess *startClient(const QStringList &arguments)
{
    auto *client = new QProcess;
    client->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client->start(QCoreApplication::applicationFilePath(), QStringList{"--remote-client"} + arguments);
    return client;
}

void latencyFigures(const char *name, const char *maxName, TimedDesk &desk, const QStringList &arguments)
{
    desk.calls.clear();
    QProcess *client = startClient(arguments);
    Bench::waitFor([client] { return client->state() == QProcess::NotRunning; }, 120000);
    std::vector<qint64> sent;
    for (const QByteArray &line : client->readAllStandardOutput().split('\n')) {
        if (!line.trimmed().isEmpty())
            sent.push_back(line.trimmed().toLongLong());
    }
    delete client;
    if (sent.empty() || sent.size() != desk.calls.size()) {
        std::fprintf(stderr, "%s: %zu sent, %zu reached the desk\n", name, sent.size(), desk.calls.size());
        return;
    }
    std::vector<double> ms;
    for (size_t i = 0; i < sent.size(); ++i)
        ms.push_back(double(desk.calls[i] - sent[i]) / 1e6);
    std::sort(ms.begin(), ms.end());
    Bench::print(name, ms[ms.size() / 2], 3);
    Bench::print(maxName, ms.back(), 3);
}

int runDesk()
{
    QTemporaryDir dir;
    const QString picture = dir.filePath("pad.png");
    if (QProcess::execute("ffmpeg", {"-y", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
                                     "testsrc2=size=64x36", "-frames:v", "1", picture}) != 0) {
        std::fprintf(stderr, "ffmpeg could not make the pad picture\n");
        return 1;
    }
    UniversalComponents bus;
    BoardSelector selector;
    ProgramRouter router(nullptr, &bus);
    router.setBoardSelector(&selector);
    SoundBoard *board = selector.addBoard(QStringLiteral("Bench"));
    board->ensureGridSize(4, 6);
    for (pad *p : board->gridPads())
        p->loadMedia(picture);
    Bench::waitFor(
        [board] {
            const QList<pad *> pads = board->gridPads();
            return std::all_of(pads.begin(), pads.end(), [](const pad *p) { return p->hasMedia(); });
        },
        30000);

    DeskRemote::Parts parts;
    parts.boardSelector = &selector;
    parts.router = &router;
    parts.bus = &bus;
    DeskRemote desk(parts);
    TimedDesk timed(&desk);
    RemoteService service(&timed);
    RemoteSettings settings;
    settings.oscEnabled = true;
    settings.httpEnabled = true;
    settings.oscPort = 0;
    settings.httpPort = 0;
    settings.token = generateRemoteToken();
    const RemoteNetworkStatus status = service.apply(settings);
    if (!status.oscListening || !status.httpListening) {
        std::fprintf(stderr, "the remote control did not start: %s %s\n", qPrintable(status.oscError),
                     qPrintable(status.httpError));
        return 1;
    }
    const QString osc = QString::number(status.oscPort);
    const QString http = QString::number(status.httpPort);

    latencyFigures("osc_command_ms", "osc_command_max_ms", timed,
                   {"latency", "osc", osc, settings.token, "200"});
    latencyFigures("http_command_ms", "http_command_max_ms", timed,
                   {"latency", "http", http, settings.token, "200"});

    // The load: with the desk locked, every board switch is refused by the desk.
    selector.setEnabled(false);
    QElapsedTimer clock;
    qint64 lastTickMs = -1;
    qint64 largestGapMs = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        if (lastTickMs >= 0)
            largestGapMs = std::max(largestGapMs, now - lastTickMs);
        lastTickMs = now;
    });
    double rssAt1s = 0;
    double rssAt10s = 0;
    QTimer::singleShot(1000, [&] { rssAt1s = Bench::rssMb(); });
    QTimer::singleShot(10000, [&] { rssAt10s = Bench::rssMb(); });
    clock.start();
    tick.start();
    QProcess *client = startClient({"load", osc, http, settings.token, "10", "1000"});
    Bench::waitFor([client] { return client->state() == QProcess::NotRunning; }, 60000);
    tick.stop();
    if (rssAt10s == 0) // the client may end a moment before its tenth second here
        rssAt10s = Bench::rssMb();
    const int answered = client->readAllStandardOutput().trimmed().toInt();
    delete client;
    Bench::print("remote_gui_stall_ms", double(std::max<qint64>(0, largestGapMs - 5)), 1);
    std::fprintf(stderr, "resident memory at 1 s %.1f MB, at 10 s %.1f MB\n", rssAt1s, rssAt10s);
    Bench::print("remote_rss_growth_mb", rssAt10s - rssAt1s, 2);
    Bench::print("remote_load_commands", answered, 0);
    service.stop();
    return 0;
}

} // namespace

// Log lines go to a file, as the desk's diagnostic log takes them, not to a terminal.
QFile *s_logFile = nullptr;

void logToFile(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (s_logFile) {
        s_logFile->write(message.toUtf8());
        s_logFile->write("\n");
    }
}

int main(int argc, char **argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--remote-client") {
        QCoreApplication app(argc, argv);
        const QStringList args = app.arguments().mid(2);
        if (args.value(0) == "latency" && args.size() == 5)
            return runLatencyClient(args.at(1), quint16(args.at(2).toUInt()), args.at(3).toLatin1(),
                                    args.at(4).toInt());
        if (args.value(0) == "load" && args.size() == 6)
            return runLoadClient(quint16(args.at(1).toUInt()), quint16(args.at(2).toUInt()),
                                 args.at(3).toLatin1(), args.at(4).toInt(), args.at(5).toInt());
        std::fprintf(stderr, "unknown client arguments\n");
        return 2;
    }
    QTemporaryDir logDir;
    QFile log(logDir.filePath("desk_bench.log"));
    if (log.open(QIODevice::WriteOnly)) {
        s_logFile = &log;
        qInstallMessageHandler(logToFile);
    }
    // The operator's settings are not the benchmark's (the desk reads them as it starts).
    QTemporaryDir settingsHome;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(settingsHome.path()));
    QApplication app(argc, argv);
    const QByteArray only = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (!only.isEmpty() && only != "--projects" && only != "--instant-start") {
        std::fprintf(stderr, "usage: desk_bench [--projects | --instant-start]\n");
        return 2;
    }
    if (only.isEmpty() || only == "--projects") {
        if (const int failed = runProjectLoad())
            return failed;
    }
    if (only.isEmpty() || only == "--instant-start") {
        if (const int failed = runInstantStart())
            return failed;
    }
    const int result = only.isEmpty() ? runDesk() : 0;
    qInstallMessageHandler(nullptr);
    s_logFile = nullptr;
    return result;
}
