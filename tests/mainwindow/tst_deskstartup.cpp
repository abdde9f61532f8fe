// What the desk sets up on this platform before its window opens.

#include "DeskStartup.h"

#include "testenv.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFont>
#include <QFontInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

class TestDeskStartup : public QObject
{
    Q_OBJECT

private slots:
    void fontsStandIn();
    void builtInPictures();
    void terminationSignalsQuit_data();
    void terminationSignalsQuit();
};

void TestDeskStartup::fontsStandIn()
{
    installFontSubstitutions();
    // What the style sheets name is drawn in the stand-in.
    QCOMPARE(QFontInfo(QFont(QStringLiteral("Consolas"))).family(), QStringLiteral("DejaVu Sans Mono"));
    QCOMPARE(QFontInfo(QFont(QStringLiteral("Segoe UI"))).family(), QStringLiteral("DejaVu Sans"));
}

// Missing pictures are written whole; one the operator already has is left as it is.
void TestDeskStartup::builtInPictures()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("data"));
    QVERIFY(extractBuiltInPictures(folder));
    QCOMPARE(QImage(QDir(folder).filePath(QStringLiteral("ZELT_Colorbars_4K.jpg"))).size(),
             QSize(3960, 2160));
    QCOMPARE(QImage(QDir(folder).filePath(QStringLiteral("ZELT_Emergency.jpg"))).size(), QSize(1920, 1080));

    const QString own = QDir(folder).filePath(QStringLiteral("ZELT_Emergency.jpg"));
    QImage(16, 16, QImage::Format_RGB32).save(own, "JPG");
    QVERIFY(extractBuiltInPictures(folder));
    QCOMPARE(QImage(own).size(), QSize(16, 16));

    // A data folder that cannot exist reports it.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(!extractBuiltInPictures(dir.filePath(QStringLiteral("file/data"))));
}

void TestDeskStartup::terminationSignalsQuit_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
}

namespace {
// A window that never agrees to close, as the desk while something is on air.
class StubbornWindow : public QWidget
{
protected:
    void closeEvent(QCloseEvent *event) override { event->ignore(); }
};
} // namespace

// The event loop ends, with no question asked, and the process lives on to shut down.
void TestDeskStartup::terminationSignalsQuit()
{
    QFETCH(int, signal);
    quitOnTerminationSignals(qApp);
    StubbornWindow window;
    window.show();
    QTimer::singleShot(0, qApp, [signal] { std::raise(signal); });
    QTimer watchdog;
    bool timedOut = false;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, qApp, [&timedOut] {
        timedOut = true;
        qApp->exit(1);
    });
    watchdog.start(30000);
    QCOMPARE(qApp->exec(), 0);
    QVERIFY(!timedOut);
}

KVP_TEST_WIDGETS_MAIN(TestDeskStartup)
#include "tst_deskstartup.moc"
