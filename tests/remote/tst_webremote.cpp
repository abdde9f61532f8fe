// The web remote page in a real browser: headless Chromium driven over its DevTools protocol on
// loopback loads the page with the token in its fragment, shows the board, presses a pad, and
// shows that pad highlighted once the desk has put it on air (kept as a screenshot beside the
// test executable: webremote-onair.png).

#include "httptesthelpers.h"
#include "remotetesthelpers.h"
#include "testenv.h"

#include <QImage>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QWebSocket>

#include <unistd.h>

namespace {

// A minimal DevTools protocol client: one call at a time, answers matched by id.
class DevTools
{
public:
    // The handler is connected before the socket opens, so no early message is lost. Every message
    // lands in one list, from which call() picks its answers. Returns false if the connection is
    // not up within 20 seconds.
    bool open(const QUrl &url)
    {
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, &m_socket, [this](const QString &text) {
            m_messages.append(QJsonDocument::fromJson(text.toUtf8()).object());
        });
        m_socket.open(url);
        return wait([this] { return m_socket.state() == QAbstractSocket::ConnectedState; }, 20000);
    }

    // Sends one request and turns the event loop until the answer with the same id arrives. If
    // none comes within 30 seconds, the result is an empty object, which callers see as missing
    // values.
    QJsonObject call(const QString &method, const QJsonObject &params = {})
    {
        // Ids start at 1. Events from the browser carry no id and read as 0, so they can never be
        // mistaken for an answer.
        const int id = ++m_lastId;
        m_socket.sendTextMessage(
            QString::fromUtf8(QJsonDocument(QJsonObject{{"id", id}, {"method", method}, {"params", params}})
                                  .toJson(QJsonDocument::Compact)));
        QJsonObject answer;
        wait(
            [&] {
                for (qsizetype i = 0; i < m_messages.size(); ++i) {
                    if (m_messages.at(i)["id"].toInt() == id) {
                        // Taking the answer out keeps the list from holding it for good; events
                        // stay behind.
                        answer = m_messages.takeAt(i);
                        return true;
                    }
                }
                return false;
            },
            30000);
        return answer;
    }

    QJsonValue evaluate(const QString &expression)
    {
        const QJsonObject answer =
            call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}});
        // The outer "result" belongs to the protocol, the inner one describes the evaluated value.
        // If a level is missing, the outcome is undefined rather than a crash.
        return answer["result"].toObject()["result"].toObject()["value"];
    }

    // Evaluates until the value equals `expected` (the page updates itself asynchronously).
    bool waitForValue(const QString &expression, const QJsonValue &expected, int timeoutMs = 20000)
    {
        // Each round is a complete call that may itself wait up to 30 seconds. The timeout is
        // checked between rounds, so it is no hard limit.
        return wait([&] { return evaluate(expression) == expected; }, timeoutMs);
    }

    // The condition is tested before the clock, so one that already holds succeeds even with no
    // time left. qWait() keeps the event loop turning, without which no socket message would
    // arrive. Static, because the wait for the port file needs it before a client exists.
    template <typename Done> static bool wait(Done done, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > timeoutMs)
                return false;
            QTest::qWait(20);
        }
        return true;
    }

private:
    QWebSocket m_socket;
    QList<QJsonObject> m_messages;
    int m_lastId = 0;
};

} // namespace

// One test drives the whole chain from page to desk and back through DevTools; the other fetches
// the page's script over plain HTTP and needs no browser. Each builds its own RemoteFixture, so
// recorded calls do not carry over.
class TestWebRemote : public QObject
{
    Q_OBJECT

private slots:
    // A failure here makes Qt Test skip the test functions, so they can count on a browser path
    // being set.
    void initTestCase()
    {
        m_chromium = QStandardPaths::findExecutable("chromium");
        if (m_chromium.isEmpty())
            QFAIL("chromium is missing: scripts/kvp installs it");
    }

    void pressPadAndSeeItOnAir()
    {
        RemoteFixture remote(false, true);
        // Received text must show as text, never become markup.
        const QString hostile = "<img src=x onerror=\"document.title='owned'\">";
        remote.desk.setBoardName(0, hostile);

        // Declared before the process and its guard, so it is removed only after the browser has
        // ended. A new profile also means no stored state from earlier runs.
        QTemporaryDir profile;
        // Debugging port 0 lets the browser choose a free one, so a busy port cannot fail the
        // test. The choice is read back from the profile below.
        QStringList arguments{"--headless",
                              "--disable-gpu",
                              "--disable-background-networking",
                              "--disable-component-update",
                              "--disable-sync",
                              "--no-first-run",
                              "--no-default-browser-check",
                              "--password-store=basic",
                              "--window-size=800,600",
                              "--user-data-dir=" + profile.path(),
                              "--remote-debugging-address=127.0.0.1",
                              "--remote-debugging-port=0",
                              "about:blank"};
        if (::geteuid() == 0)
            arguments.prepend("--no-sandbox"); // the sandbox refuses to run as root
        QProcess browser;
        browser.setStandardOutputFile(QProcess::nullDevice());
        browser.setStandardErrorFile(QProcess::nullDevice()); // its D-Bus complaints are no finding
        browser.start(m_chromium, arguments);
        QVERIFY(browser.waitForStarted());
        // A failed check returns from the function at once, so the browser has to be ended by a
        // guard and not by code at the end.
        auto cleanup = qScopeGuard([&] {
            browser.kill();
            browser.waitForFinished();
        });

        // Chromium names the port it chose in its profile folder.
        const QString portFile = profile.filePath("DevToolsActivePort");
        // Waits for content and not just for the file, which can exist while still empty. Its
        // first line is the port.
        QVERIFY(DevTools::wait([&] { return QFileInfo(portFile).size() > 0; }, 30000));
        QFile file(portFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const int devToolsPort = file.readLine().trimmed().toInt();
        QVERIFY(devToolsPort > 0);

        QNetworkAccessManager network;
        QNetworkReply *reply =
            network.get(QNetworkRequest(QUrl(QString("http://127.0.0.1:%1/json/list").arg(devToolsPort))));
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 20000);
        QString pageSocket;
        // The browser can list other kinds of target as well; only one of type "page" has a
        // document to drive.
        for (const QJsonValue &target : QJsonDocument::fromJson(reply->readAll()).array()) {
            if (target["type"].toString() == "page")
                pageSocket = target["webSocketDebuggerUrl"].toString();
        }
        reply->deleteLater();
        QVERIFY(!pageSocket.isEmpty());

        DevTools page;
        QVERIFY(page.open(QUrl(pageSocket)));
        page.call("Page.enable");
        // The token follows the "#", so it stays in the browser and has to be presented by the
        // script itself.
        const QString address =
            QString("http://127.0.0.1:%1/#token=%2").arg(remote.status.httpPort).arg(remote.settings.token);
        page.call("Page.navigate", {{"url", address}});

        // Two rows of three columns make six pads. They appear only after the page has received
        // the desk's state, hence the wait; on failure the page's own text is printed.
        QVERIFY2(page.waitForValue("document.querySelectorAll('.pad').length", 6),
                 qPrintable(page.evaluate("document.body ? document.body.innerText : ''").toString()));
        QCOMPARE(page.evaluate("document.querySelectorAll('#boards button').length").toInt(), 2);
        QCOMPARE(page.evaluate("document.querySelector('.pad .name').textContent").toString(), hostile);
        QCOMPARE(page.evaluate("document.querySelectorAll('img').length").toInt(), 0);
        QVERIFY(page.evaluate("document.title").toString() != "owned");
        // This pad has no media, so the page must not let it be pressed.
        QCOMPARE(page.evaluate("document.querySelector('.pad[data-row=\"1\"][data-column=\"2\"]').disabled")
                     .toBool(),
                 true);

        // Press the pad at row 0, column 1 with the mouse, as a finger on a tablet would.
        const QJsonObject rect =
            QJsonDocument::fromJson(
                page.evaluate("JSON.stringify(document.querySelector("
                              "'.pad[data-row=\"0\"][data-column=\"1\"]').getBoundingClientRect())")
                    .toString()
                    .toUtf8())
                .object();
        // The middle of the pad: a left edge at 100 and a width of 80 give 140.
        const double x = rect["x"].toDouble() + rect["width"].toDouble() / 2;
        const double y = rect["y"].toDouble() + rect["height"].toDouble() / 2;
        // A click needs both the press and the release at the same point.
        for (const char *type : {"mousePressed", "mouseReleased"})
            page.call("Input.dispatchMouseEvent",
                      {{"type", type}, {"x", x}, {"y", y}, {"button", "left"}, {"clickCount", 1}});
        // The exact list shows that one click made one trigger.
        QTRY_COMPARE_WITH_TIMEOUT(remote.desk.calls, QStringList{"trigger 0 0 1"}, 20000);

        // The expression gives an empty text until a pad is highlighted, so polling never reads
        // from a missing element. The highlight comes from the desk's state.
        QVERIFY(page.waitForValue("(() => { const p = document.querySelector('.pad.onair');"
                                  " return p ? p.dataset.row + ',' + p.dataset.column : ''; })()",
                                  "0,1"));
        QCOMPARE(page.evaluate("document.getElementById('onair-label').textContent").toString(),
                 QString("ON AIR"));
        QCOMPARE(page.evaluate("document.getElementById('onair-remaining').textContent").toString(),
                 QString("00:11"));

        const QJsonObject shot = page.call("Page.captureScreenshot", {{"format", "png"}});
        // The picture arrives as base64 text inside the JSON answer.
        const QImage image = QImage::fromData(
            QByteArray::fromBase64(shot["result"].toObject()["data"].toString().toLatin1()), "PNG");
        QVERIFY(!image.isNull());
        image.save(QCoreApplication::applicationDirPath() + "/webremote-onair.png");
        // The highlight is a red border round the pad on air.
        const QColor border = image.pixelColor(int(rect["x"].toDouble()) + 1, int(y));
        QVERIFY2(border.red() > 200 && border.green() < 100,
                 qPrintable(QString("border colour %1").arg(border.name())));

        // Stop from the page reaches the desk too.
        page.evaluate("document.getElementById('stop').click()");
        // value(1) gives an empty string while the second call is still on its way, where at(1)
        // would be out of range.
        QTRY_COMPARE_WITH_TIMEOUT(remote.desk.calls.value(1), QString("stop"), 20000);
    }

    void pageWithoutTokenSaysSo()
    {
        RemoteFixture remote(false, true);
        HttpClient client(remote.status.httpPort);
        // The script has to load without a token, since it is what reads the token from the
        // address.
        const HttpAnswer script = client.request(HttpClient::get("/remote.js", remote.hostHeader(), {}));
        QCOMPARE(script.status, 200);
        // The page reads the token from the fragment, which browsers never send to the server.
        QVERIFY(script.body.contains("window.location.hash"));
        // Text put in through innerHTML would be parsed as markup; its absence backs up the board
        // name check in the browser test.
        QVERIFY(!script.body.contains("innerHTML"));
    }

private:
    // Path found by initTestCase().
    QString m_chromium;
};

KVP_TEST_GUILESS_MAIN(TestWebRemote)
#include "tst_webremote.moc"
