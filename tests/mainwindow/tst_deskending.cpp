// The desk ends with content on air (a quit through the termination signal, the window closed
// from outside): the as-run log closes the item's PLAYING line with a STOPPED one, once.

#include "AsRunLog.h"
#include "BoardSelector.h"
#include "DataFolder.h"
#include "MainWindow.h"
#include "pad.h"
#include "ProgramRouter.h"
#include "scripteddeck.h"
#include "SoundBoard.h"
#include "testenv.h"

#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QStringList asRunActions()
{
    QFile file(asRunLogFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList actions;
    for (const QString &line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
        const QString action = line.section('\t', 2);
        if (action.startsWith(QLatin1String("PLAYING")) || action.startsWith(QLatin1String("STOPPED")) ||
            action.startsWith(QLatin1String("ENDED")))
            actions << action;
    }
    return actions;
}

std::unique_ptr<MainWindow> deskOnScriptedDecks(QStringList *calls)
{
    MainWindowServices services;
    services.crossfaderBackends.createPlayer = [calls](QObject *parent) {
        return new ScriptedDeck(calls, parent);
    };
    services.crossfaderBackends.clock = [] { return qint64(0); };
    return std::make_unique<MainWindow>(nullptr, services);
}

} // namespace

class TestDeskEnding : public QObject
{
    Q_OBJECT

private slots:
    void init() { QFile::remove(asRunLogFilePath()); }

    void endingClosesTheItemOnAir_data()
    {
        QTest::addColumn<bool>("onAir");
        QTest::newRow("a still picture on air") << true;
        QTest::newRow("nothing on air") << false;
    }
    void endingClosesTheItemOnAir()
    {
        QFETCH(bool, onAir);
        QTemporaryDir media;
        QVERIFY(media.isValid());
        const QString still = media.filePath(QStringLiteral("still.png"));
        QImage picture(64, 36, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(still));

        QStringList calls;
        auto desk = deskOnScriptedDecks(&calls);
        desk->programRouter()->setTriggerGuardMs(0);
        SoundBoard *board = desk->boardSelector()->currentBoard();
        board->ensureGridSize(2, 2);
        pad *p = board->padAt(1, 1);
        QVERIFY(p);
        p->loadMedia(still);
        // What the desk put on air and took off at its start (the colour bars) is not the point.
        const qsizetype before = asRunActions().size();
        if (onAir) {
            QTRY_VERIFY(p->mainButton()->isEnabled());
            p->triggerFromShortcut(); // a click counts only after the pointer rested on the pad
            QTRY_VERIFY(asRunActions().mid(before).contains("PLAYING | Single Pad | " + still));
        }
        // Once after the event loop, once more by the destructor: one STOPPED line in all.
        desk->endRun();
        desk.reset();
        const QStringList expected =
            onAir ? QStringList{"PLAYING | Single Pad | " + still, "STOPPED | Single Pad | " + still}
                  : QStringList();
        QCOMPARE(asRunActions().mid(before), expected);
    }
};

KVP_TEST_WIDGETS_MAIN(TestDeskEnding)
#include "tst_deskending.moc"
