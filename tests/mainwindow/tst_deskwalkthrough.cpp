// An operator's first show on a fresh data folder, on the real media engine and the real
// graphics path: media dropped on the board, a pad on air in the output window and the PGM
// monitor, a preview, a playlist with a crossfade, colour bars, the emergency cut, the as-run
// log and a countdown. Everything is driven through the widgets' own event handling.

#include "Addon.h"
#include "AsRunLog.h"
#include "BoardSelector.h"
#include "Crossfader.h"
#include "fixtures.h"
#include "MainWindow.h"
#include "MonitorBoard.h"
#include "OutputWindow.h"
#include "pad.h"
#include "PGMMonitor.h"
#include "PGMPresentation.h"
#include "ProgramRouter.h"
#include "PRWMonitor.h"
#include "SoundBoard.h"
#include "testenv.h"
#include "UniversalComponents.h"
#include "Vumeter.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QToolButton>
#include <QtTest>

namespace {

QStringList asRunMessages()
{
    QFile file(asRunLogFilePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList messages;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        messages << line.section(QLatin1Char('\t'), 2);
    return messages;
}

int countOf(const QStringList &messages, const QString &prefix)
{
    return int(std::count_if(messages.cbegin(), messages.cend(),
                             [&prefix](const QString &m) { return m.startsWith(prefix); }));
}

// Runs `action` on the next modal window once it is up.
void onNextModal(std::function<void(QWidget *)> action)
{
    QTimer::singleShot(20, qApp, [action] {
        if (QWidget *modal = QApplication::activeModalWidget())
            action(modal);
        else
            onNextModal(action);
    });
}

void clickButtonText(QWidget *window, const QString &text)
{
    for (QPushButton *b : window->findChildren<QPushButton *>())
        if (b->text().remove(QLatin1Char('&')) == text) {
            b->click();
            return;
        }
    QFAIL(qPrintable("no button " + text));
}

// The mouse enters a pad (its board pre-identifies the media), then clicks it.
void hoverAndClick(pad *p)
{
    QWidget *button = p->mainButton();
    const QPointF centre = QRectF(button->rect()).center();
    QEnterEvent enter(centre, button->mapTo(button->window(), centre), button->mapToGlobal(centre));
    QApplication::sendEvent(button, &enter);
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace

class TestDeskWalkthrough : public QObject
{
    Q_OBJECT

private slots:
    void firstShow();
};

void TestDeskWalkthrough::firstShow()
{
    QTemporaryDir media;
    QStringList files;
    for (const char *name : {"opening.mp4", "interview.mp4", "closing.mp4"}) {
        files << media.filePath(QLatin1String(name));
        QVERIFY(KvpTest::makeVideo(files.last(), QSize(320, 180), 2.0));
    }
    files << media.filePath(QStringLiteral("logo.png"));
    QVERIFY(KvpTest::makeImage(files.last(), QSize(320, 180)));

    MainWindow window;
    window.resize(1280, 720);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ProgramRouter *router = window.programRouter();
    PGMMonitor *pgm = window.monitorBoard()->pgmMonitor();
    SoundBoard *board = window.boardSelector()->currentBoard();
    QVERIFY(board);
    // Colour bars are on air after start-up.
    QTRY_COMPARE_WITH_TIMEOUT(router->currentPGMSource(), board->colorBarsPad(), 30000);

    // Drop the four files on the board's background.
    auto *mainBoard = board->findChild<QWidget *>(QStringLiteral("MainBoard"));
    QVERIFY(mainBoard);
    KvpTest::dropFiles(mainBoard, files);
    QList<pad *> loaded;
    for (pad *p : board->gridPads())
        if (p->hasMedia())
            loaded << p;
    QCOMPARE(loaded.size(), 4);
    QTRY_VERIFY_WITH_TIMEOUT(loaded.at(0)->duration() > 0 && loaded.at(1)->duration() > 0, 30000);

    // Put the output on the last display the screen button's dialog lists (the only one, or the
    // second screen beside the desk's).
    onNextModal([](QWidget *dialog) {
        QRadioButton *last = nullptr;
        for (QRadioButton *b : dialog->findChildren<QRadioButton *>())
            if (b->property("outputIndex").isValid())
                last = b;
        QVERIFY(last);
        last->setChecked(true);
        clickButtonText(dialog, QStringLiteral("Apply"));
    });
    window.findChild<QToolButton *>(QStringLiteral("screenButton"))->click();
    QVERIFY(window.outputWindow()->isVisible());

    // The first clip on air: in the output window and the PGM monitor, with status and meter.
    hoverAndClick(loaded.at(0));
    QCOMPARE(router->currentPGMSource(), loaded.at(0));
    QTRY_COMPARE(pgm->status(), QStringLiteral("PLAYING"));
    const int presentedBefore = window.outputWindow()->presentedFrames();
    QTRY_VERIFY_WITH_TIMEOUT(window.outputWindow()->presentedFrames() > presentedBefore + 5, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(pgm->presentation()->lastFrameSize() == QSize(320, 180), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(pgm->vumeter()->leftLevel() > -70.0f, 30000);

    // Preview the second clip.
    PRWMonitor *prw = window.monitorBoard()->prwMonitor();
    window.programRouter()->handlePreviewRequest(loaded.at(1), loaded.at(1)->filePath());
    QTRY_COMPARE_WITH_TIMEOUT(prw->status(), QStringLiteral("PLAYING"), 30000);
    QCOMPARE(router->currentPGMSource(), loaded.at(0));

    // A two-item playlist with a crossfade, started from its first member.
    Playlist list;
    int row = 0, column = 0;
    QVERIFY(board->cellOf(loaded.at(1), &row, &column));
    list.entries.append({loaded.at(1)->filePath(), row, column, 1, loaded.at(1)->duration()});
    QVERIFY(board->cellOf(loaded.at(2), &row, &column));
    list.entries.append({loaded.at(2)->filePath(), row, column, 2, 2000});
    list.crossfade = 500;
    board->setPlaylists({list});
    // With KVP_SHOTS_DIR set, what the X screens show halfway through the crossfade, for a person
    // to look at.
    const QString shots = qEnvironmentVariable("KVP_SHOTS_DIR");
    QMetaObject::Connection shoot;
    if (!shots.isEmpty())
        shoot = connect(window.crossfader(), &Crossfader::crossfadeProgressChanged, this,
                        [&shots, &shoot](float progress) {
                            if (progress < 0.5f)
                                return;
                            disconnect(shoot);
                            QDir().mkpath(shots);
                            const QList<QScreen *> screens = QGuiApplication::screens();
                            for (int i = 0; i < screens.size(); ++i)
                                screens[i]->grabWindow(0).save(
                                    QDir(shots).filePath(QStringLiteral("crossfade-screen%1.png").arg(i)));
                        });
    hoverAndClick(loaded.at(1));
    QCOMPARE(router->currentPGMSource(), loaded.at(1));
    QTRY_VERIFY_WITH_TIMEOUT(
        countOf(asRunMessages(), QStringLiteral("ENDED | Playlist | ") + files.at(2)) == 1, 30000);
    disconnect(shoot);
    QCOMPARE(router->currentPGMSource(), nullptr);

    // Colour bars from the PGM monitor's menu, confirmed.
    onNextModal([](QWidget *box) { clickButtonText(box, QStringLiteral("Yes")); });
    pgm->colorBarsAction()->trigger();
    QCOMPARE(router->currentPGMSource(), board->colorBarsPad());

    // The emergency cut, twice: one click is enough, two are never worse.
    QPushButton *emergency = window.monitorBoard()->addon()->emergencyStopButton();
    emergency->click();
    QCOMPARE(router->currentPGMSource(), board->emergencyPad());
    emergency->click();
    QCOMPARE(router->currentPGMSource(), board->emergencyPad());

    // The as-run log holds every line of the show, and its viewer lists them.
    const QStringList log = asRunMessages();
    QCOMPARE(countOf(log, QStringLiteral("PLAYING | Single Pad | ") + files.at(0)), 1);
    // Each item of the playlist, with its own file.
    QCOMPARE(countOf(log, QStringLiteral("PLAYING | Playlist | ") + files.at(1)), 1);
    QCOMPARE(countOf(log, QStringLiteral("ENDED | Playlist | ") + files.at(1)), 1);
    QCOMPARE(countOf(log, QStringLiteral("PLAYING | Playlist | ") + files.at(2)), 1);
    QCOMPARE(countOf(log, QStringLiteral("ENDED | Playlist")), 2);
    QCOMPARE(countOf(log, QStringLiteral("PLAYING | Emergency | ") + board->emergencyPad()->filePath()), 1);
    QVERIFY(countOf(log, QStringLiteral("TIME BEFORE BEING PLAYED")) >= 2);
    int rows = -1;
    onNextModal([&rows](QWidget *viewer) {
        if (auto *table = viewer->findChild<QTableWidget *>())
            rows = table->rowCount();
        if (const QString shots = qEnvironmentVariable("KVP_SHOTS_DIR"); !shots.isEmpty())
            viewer->grab().save(shots + QStringLiteral("/as-run-log.png"));
        static_cast<QDialog *>(viewer)->reject();
    });
    window.findChild<QToolButton *>(QStringLiteral("viewLogButton"))->click();
    QVERIFY(rows >= countOf(log, QStringLiteral("PLAYING")));

    // A countdown to two minutes from now. The row's own time (the next whole minute) can be
    // less than a tick away, and a target passed before the first tick is dropped unseen.
    onNextModal([](QWidget *dialog) {
        dialog->findChild<QToolButton *>(QStringLiteral("addTimerButton"))->click();
        const QList<QTimeEdit *> edits = dialog->findChildren<QTimeEdit *>();
        if (!edits.isEmpty())
            edits.last()->setTime(QTime::currentTime().addSecs(120));
        dialog->findChild<QToolButton *>(QStringLiteral("validateTimerButton"))->click();
    });
    QTest::mousePress(window.findChild<QWidget *>(QStringLiteral("timerFrame")), Qt::LeftButton);
    QCOMPARE(window.countdownTargets().size(), 1);
    QTRY_VERIFY(window.findChild<QLabel *>(QStringLiteral("timerTitleLabel"))->text().startsWith("Next : "));

    // For a person to look at: the desk at two window sizes, and the program output.
    if (shots.isEmpty())
        return;
    QScreen *deskScreen = window.screen();
    for (const QSize size : {QSize(1920, 1080), QSize(1280, 720)}) {
        window.setGeometry(QRect(deskScreen->geometry().topLeft(), size));
        QTest::qWait(1500);
        const QRect frame = window.frameGeometry();
        deskScreen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
            .save(QStringLiteral("%1/desk-%2x%3.png").arg(shots).arg(size.width()).arg(size.height()));
    }
    if (QScreen *out = window.outputWindow()->screen())
        out->grabWindow(0).save(shots + QStringLiteral("/output.png"));
}

KVP_TEST_WIDGETS_MAIN(TestDeskWalkthrough)
#include "tst_deskwalkthrough.moc"
