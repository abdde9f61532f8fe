// The stream on the desk: started and stopped from the PGM monitor's settings menu, its state
// shown in that menu, its start and stop written to the as-run log as info lines.

#include "AsRunLog.h"
#include "Crossfader.h"
#include "DeskStream.h"
#include "GpuOutput.h"
#include "PGMMonitor.h"
#include "StreamOutput.h"
#include "StreamSettings.h"

#include "testenv.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

// Takes one recording from the saved settings through start and stop, and compares the output, the
// menu, the file on disk and the log at each stage. The order matters: the file name is read while
// the stream runs, and the later checks use it.
class TestDeskStream : public QObject
{
    Q_OBJECT
private slots:
    void startAndStopFromTheMonitorMenu();
};

void TestDeskStream::startAndStopFromTheMonitorMenu()
{
    QTemporaryDir dir;
    const QString chosen = dir.filePath(QStringLiteral("show.ts"));
    StreamSettings settings;
    settings.address = chosen;
    settings.recording = true;
    settings.size = QSize(320, 180);
    // The settings are on disk before the desk exists, so it finds this address whenever it reads
    // them.
    QVERIFY(saveStreamSettings(streamSettingsFilePath(), settings));

    QWidget window;
    Crossfader engine;
    GpuOutput router(nullptr, engine.d3dDevice(), engine.d3dContext());
    auto *monitor = new PGMMonitor(&window);
    auto *desk = new DeskStream(&engine, &router, monitor, nullptr, &window);
    QCOMPARE(monitor->streamAction()->text(), QStringLiteral("Start stream"));
    QCOMPARE(monitor->streamStateAction()->text(), QStringLiteral("Stream: stopped"));
    QVERIFY(!monitor->streamStateAction()->isEnabled());

    monitor->streamAction()->trigger();
    // The output is active as soon as the action returns, but Running comes later and has to be
    // waited for.
    QVERIFY(desk->output()->isActive());
    QTRY_COMPARE_WITH_TIMEOUT(desk->output()->state(), StreamOutput::State::Running, 30000);
    QCOMPARE(monitor->streamAction()->text(), QStringLiteral("Stop stream"));
    QVERIFY(!monitor->streamSettingsAction()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(monitor->streamStateAction()->text().startsWith(QLatin1String("Stream: running, ")),
                             30000);
    // Every start records into a file of its own, which the indicator names.
    const QString recording = desk->output()->status().address;
    // "show.ts" becomes "show_" plus a suffix in the same folder; the suffix is not fixed here, so
    // only the beginning is compared.
    QVERIFY2(QFileInfo(recording).fileName().startsWith(QLatin1String("show_")), qPrintable(recording));
    QCOMPARE(QFileInfo(recording).absolutePath(), QFileInfo(chosen).absolutePath());
    QVERIFY2(monitor->streamStateAction()->text().endsWith(QFileInfo(recording).fileName()),
             qPrintable(monitor->streamStateAction()->text()));
    // Half a second of running time goes into the recording before the stop.
    QTest::qWait(500);

    monitor->streamAction()->trigger();
    // Nothing is waited for after the stop: the output, both menu texts and the file must be
    // settled when trigger() returns.
    QVERIFY(!desk->output()->isActive());
    QCOMPARE(monitor->streamAction()->text(), QStringLiteral("Start stream"));
    QCOMPARE(monitor->streamStateAction()->text(), QStringLiteral("Stream: stopped"));
    QVERIFY(QFile(recording).size() > 0);
    // The chosen name serves only as a pattern and is never created itself.
    QVERIFY(!QFile::exists(chosen));

    QFile log(asRunLogFilePath());
    QVERIFY(log.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Exactly one start and one stop line, so the log must be empty beforehand and the change to
    // Running must not add a line.
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).endsWith(QStringLiteral("[Info]\tSTREAM STARTED | ") + recording), qPrintable(lines.at(0)));
    // The stop line goes on after the address, so it is searched with contains() where the start
    // line is compared to its end.
    QVERIFY2(lines.at(1).contains(QStringLiteral("[Info]\tSTREAM STOPPED | ") + recording + QStringLiteral(" | ")),
             qPrintable(lines.at(1)));
}

KVP_TEST_WIDGETS_MAIN(TestDeskStream)
#include "tst_deskstream.moc"
