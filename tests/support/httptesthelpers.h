/*
 * Sends prepared request bytes over one socket and cuts the answers out of what comes back.
 * request() connects when needed, writes, and calls read(), which polls complete() through
 * waitUntil(). Received bytes collect in m_buffer, and complete() removes just the answer it has
 * parsed, so later bytes wait for the next read() or for takeBytes(). The static get() and post()
 * only build text and need no connection.
 */
#pragma once
// A raw HTTP/1.1 client for the tests: sends exactly the bytes given and reads one answer,
// turning the event loop meanwhile (the desk's calls run on this thread).

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QtTest>

#include <utility>

struct HttpAnswer
{
    int status = 0; // 0: no answer, the connection closed or timed out
    QByteArray head;
    QByteArray body;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    QString errorCode() const { return json().value("error").toObject().value("code").toString(); }
    QByteArray header(const QByteArray &name) const
    {
        for (const QByteArray &line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
};

class HttpClient
{
public:
    // `from`: the loopback address this client is a peer from (127.0.0.2 is another peer).
    explicit HttpClient(quint16 port, const QHostAddress &from = {}) : m_port(port), m_from(from) {}

    bool connect()
    {
        open();
        return waitUntil([this] { return m_socket.state() == QAbstractSocket::ConnectedState; });
    }
    // Connects without waiting: the server may answer and close before a wait would notice.
    void open()
    {
        // The local address must be bound before connecting, since it decides which peer the
        // server sees.
        if (!m_from.isNull())
            m_socket.bind(m_from);
        m_socket.connectToHost(QHostAddress::LocalHost, m_port);
    }
    void write(const QByteArray &bytes) { m_socket.write(bytes); }
    bool isClosed()
    {
        // With a timeout of 0 the state is checked once and the event loop does not turn, so a
        // close is seen only if events were processed before.
        return waitUntil([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; }, 0);
    }
    QAbstractSocket::SocketState state() const { return m_socket.state(); }
    // Everything received and not yet parsed as an answer (for example WebSocket frames).
    QByteArray takeBytes()
    {
        m_buffer += m_socket.readAll();
        return std::exchange(m_buffer, {});
    }

    HttpAnswer read(int timeoutMs = 10000)
    {
        HttpAnswer answer;
        // The result of the wait is not needed: on a timeout the answer keeps its status of 0.
        waitUntil([&] { return complete(&answer); }, timeoutMs);
        return answer;
    }

    HttpAnswer request(const QByteArray &bytes)
    {
        if (m_socket.state() != QAbstractSocket::ConnectedState && !connect())
            return {};
        write(bytes);
        return read();
    }

    static QByteArray get(const QByteArray &path, const QByteArray &host, const QByteArray &token,
                          const QByteArray &extra = {})
    {
        QByteArray text = "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\n";
        if (!token.isEmpty())
            text += "Authorization: Bearer " + token + "\r\n";
        // The last \r\n is the blank line that ends the head, so extra must consist of whole
        // header lines, each with its own \r\n.
        return text + extra + "\r\n";
    }
    static QByteArray post(const QByteArray &path, const QByteArray &host, const QByteArray &token,
                           const QByteArray &body, const QByteArray &contentType = "application/json",
                           const QByteArray &extra = {})
    {
        QByteArray text = "POST " + path + " HTTP/1.1\r\nHost: " + host + "\r\n";
        if (!token.isEmpty())
            text += "Authorization: Bearer " + token + "\r\n";
        if (!contentType.isEmpty())
            text += "Content-Type: " + contentType + "\r\n";
        // The length is counted in bytes, as HTTP requires: a body of {"a":1} gives 7.
        return text + "Content-Length: " + QByteArray::number(body.size()) + "\r\n" + extra + "\r\n" + body;
    }

private:
    template <typename Done> bool waitUntil(Done done, int timeoutMs = 10000)
    {
        QElapsedTimer clock;
        clock.start();
        // The condition is tested before the clock, so something already true succeeds even with a
        // timeout of 0.
        while (!done()) {
            if (clock.elapsed() >= timeoutMs)
                return false;
            QTest::qWait(2);
        }
        return true;
    }

    bool complete(HttpAnswer *answer)
    {
        m_buffer += m_socket.readAll();
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        // Without a full head, a closed connection ends the wait and leaves the answer untouched;
        // otherwise polling goes on.
        if (end < 0)
            return m_socket.state() == QAbstractSocket::UnconnectedState;
        const QByteArray head = m_buffer.left(end);
        const QList<QByteArray> statusLine = head.split('\n').first().split(' ');
        // "HTTP/1.1 404 Not Found" gives 404; value() yields an empty entry for a malformed line,
        // which becomes 0.
        const int status = statusLine.value(1).toInt();
        if (status == 100) { // an interim answer: the real one follows
            m_buffer.remove(0, end + 4);
            return false;
        }
        HttpAnswer parsed;
        parsed.head = head;
        // A missing Content-Length reads as 0, so the body is empty and what follows the head,
        // such as WebSocket frames after an upgrade, stays in the buffer.
        const qsizetype length = parsed.header("Content-Length").toLongLong();
        // With the head ending at 40 and a length of 10, 54 bytes must be there: head, the 4
        // separator bytes and the body.
        if (m_buffer.size() < end + 4 + length)
            return m_socket.state() == QAbstractSocket::UnconnectedState;
        parsed.status = status;
        parsed.body = m_buffer.mid(end + 4, length);
        m_buffer.remove(0, end + 4 + length);
        *answer = parsed;
        return true;
    }

    quint16 m_port;
    QHostAddress m_from;
    QTcpSocket m_socket;
    QByteArray m_buffer;
};
