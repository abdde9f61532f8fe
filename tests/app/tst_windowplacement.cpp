// Where the main window opens: remembered from the last run, or most of the screen on a first
// start, and always on a screen that is there.

#include "Settings.h"
#include "WindowPlacement.h"
#include "testenv.h"

#include <QScreen>
#include <QSettings>
#include <QtTest>
#include <QWidget>

class TestWindowPlacement : public QObject
{
    Q_OBJECT

private slots:
    void init() { QSettings("Orlenby", "KestruneMarlowenCoVideoPlayer").clear(); }

    void firstStartTakesMostOfTheScreen_data()
    {
        QTest::addColumn<QByteArray>("saved");
        QTest::newRow("never saved") << QByteArray();
        QTest::newRow("unreadable") << QByteArray("not a geometry at all");
    }
    void firstStartTakesMostOfTheScreen()
    {
        QFETCH(QByteArray, saved);
        if (!saved.isEmpty())
            writeMainWindowGeometry(saved);
        QWidget window;
        window.resize(320, 200);
        placeMainWindow(&window);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(area.contains(window.geometry()));
        QVERIFY(window.width() >= area.width() * 8 / 10);
        QVERIFY(window.height() >= area.height() * 8 / 10);
        QVERIFY(qAbs(window.geometry().center().x() - area.center().x()) <= 1);
        QVERIFY(qAbs(window.geometry().center().y() - area.center().y()) <= 1);
    }

    void placeIsRememberedAcrossRuns()
    {
        QRect left;
        {
            QWidget window;
            window.setGeometry(120, 90, 800, 560);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            left = window.geometry();
            window.close();
            rememberMainWindowPlacement(&window);
        }
        QWidget next;
        placeMainWindow(&next);
        QCOMPARE(next.geometry(), left);
    }

    // A place on a display that was unplugged since comes back onto the screen that is there.
    void placeOffEveryScreenComesBack()
    {
        {
            QWidget window;
            window.setGeometry(6000, 4000, 800, 560);
            rememberMainWindowPlacement(&window);
        }
        QWidget next;
        placeMainWindow(&next);
        QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().intersects(next.geometry()));
    }
};

KVP_TEST_WIDGETS_MAIN(TestWindowPlacement)
#include "tst_windowplacement.moc"
