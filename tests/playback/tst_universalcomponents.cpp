// The play-state bus never looks inside a pad, so a bare QObject stands in for the widget.
#include "UniversalComponents.h"

// Drives the play-state bus through its input calls and checks what it reports by signal and what
// it remembers. A click puts content on air; the later stop, end, playlist-end and deck-finished
// inputs are then judged against that content. The tests that use a bus build a fresh one, so no
// state passes between them, and they count reports with signal spies. Pads are told apart by
// address alone, which is why a bare QObject will do. The order of inputs matters throughout: what
// a call reports depends on what was clicked before it and whether that has already ended.
class pad : public QObject
{
};

#include "testenv.h"

#include <QSignalSpy>

#include <memory>

class TestUniversalComponents : public QObject
{
    Q_OBJECT

private:
    // Puts one item on air on deck A. The type stays Unknown unless the test gives one, and for a
    // finished deck the bus treats Unknown like sound, not like a still picture.
    static void playSingle(UniversalComponents &bus, pad *source, const QString &path,
                           PadMediaType type = Unknown, qlonglong durationMs = 5000)
    {
        bus.inputClick(source, path, UniversalSourceLabel::SinglePad, SingleContent, DeckA, durationMs, type);
    }
    // Puts a playlist on air on both decks. Only the first item's path is passed, so that path is
    // the media id which later stop and end reports carry.
    static void playPlaylist(UniversalComponents &bus, pad *source, const QString &firstPath)
    {
        bus.inputClick(source, firstPath, UniversalSourceLabel::Playlist, PlaylistSequence, DeckAB, 0,
                       Unknown);
    }

private slots:
    void labelTexts_data()
    {
        QTest::addColumn<int>("label");
        QTest::addColumn<QString>("text");
        QTest::newRow("single pad") << 0 << "Single Pad";
        QTest::newRow("playlist") << 1 << "Playlist";
        QTest::newRow("emergency") << 2 << "Emergency";
        QTest::newRow("colorbars") << 3 << "Colorbars";
        // 4 and -1 lie just outside the four labels 0 to 3 on either side; both must give an empty
        // text.
        QTest::newRow("out of range") << 4 << "";
        QTest::newRow("negative") << -1 << "";
    }
    void labelTexts()
    {
        QFETCH(int, label);
        QFETCH(QString, text);
        QCOMPARE(universalSourceLabelText(static_cast<UniversalSourceLabel>(label)), text);
    }

    void clickReportsEverything()
    {
        UniversalComponents bus;
        pad source;
        QSignalSpy playing(&bus, &UniversalComponents::playing);
        // A spy that failed to connect would also count 0, so the connection is checked before the
        // counts are relied on.
        QVERIFY(playing.isValid());
        bus.inputClick(&source, "/clips/a.mp4", UniversalSourceLabel::SinglePad, SingleContent, DeckA, 4321,
                       Image);
        QCOMPARE(playing.count(), 1);
        // The arguments come in the order pad, media id, label, scenario, routing, duration and
        // type; the indices below depend on it.
        const QList<QVariant> args = playing.takeFirst();
        QCOMPARE(args.at(0).value<pad *>(), &source);
        QCOMPARE(args.at(1).toString(), QString("/clips/a.mp4"));
        QCOMPARE(args.at(2).value<UniversalSourceLabel>(), UniversalSourceLabel::SinglePad);
        QCOMPARE(args.at(3).value<UniversalDeckScenario>(), SingleContent);
        QCOMPARE(args.at(4).value<UniversalDeckRouting>(), DeckA);
        QCOMPARE(args.at(5).toLongLong(), 4321);
        QCOMPARE(args.at(6).value<PadMediaType>(), Image);
        // The click counts as active only while its playing signal is being delivered, so it is
        // over once inputClick has returned.
        QVERIFY(!bus.isPadClickActive());
        QCOMPARE(bus.currentSource(), &source);
    }

    void clickIgnored_data()
    {
        QTest::addColumn<bool>("nullSource");
        QTest::addColumn<int>("label");
        QTest::newRow("null source") << true << int(UniversalSourceLabel::SinglePad);
        // Colorbars is a real label with a text of its own, yet a click carrying it is refused
        // just like 42 and -1, which name no label at all.
        QTest::newRow("colorbars") << false << int(UniversalSourceLabel::Colorbars);
        QTest::newRow("unknown label") << false << 42;
        QTest::newRow("negative label") << false << -1;
    }
    void clickIgnored()
    {
        QFETCH(bool, nullSource);
        QFETCH(int, label);
        UniversalComponents bus;
        pad first;
        pad other;
        // The first clip goes on air before the spy exists, so the spy sees only the refused
        // click, and the checks below can tell that the earlier content was left untouched.
        playSingle(bus, &first, "/clips/first.mp4");
        QSignalSpy playing(&bus, &UniversalComponents::playing);
        bus.inputClick(nullSource ? static_cast<pad *>(nullptr) : &other, "/clips/other.mp4",
                       static_cast<UniversalSourceLabel>(label), SingleContent, DeckA, 0, Unknown);
        QCOMPARE(playing.count(), 0);
        QCOMPARE(bus.currentSource(), &first);
        QCOMPARE(bus.currentMediaId(), QString("/clips/first.mp4"));
        QCOMPARE(bus.currentLabel(), UniversalSourceLabel::SinglePad);
    }

    void stopBeforeAndAfterContent()
    {
        UniversalComponents bus;
        QSignalSpy stopped(&bus, &UniversalComponents::stopped);
        // With nothing ever put on air there is no content to name, so this stop stays silent.
        bus.inputStop();
        QCOMPARE(stopped.count(), 0);

        pad source;
        playPlaylist(bus, &source, "/clips/one.mp4");
        // An end marks the content as ended but does not forget it; that is why both stops below
        // can still name the pad, the path and the label.
        bus.inputPlaylistEnd(&source);
        QVERIFY(bus.currentEnded());
        bus.inputStop();
        bus.inputStop();
        QCOMPARE(stopped.count(), 2); // every stop is reported, ended or not
        const QList<QVariant> args = stopped.takeFirst();
        QCOMPARE(args.at(0).value<pad *>(), &source);
        QCOMPARE(args.at(1).toString(), QString("/clips/one.mp4"));
        QCOMPARE(args.at(2).value<UniversalSourceLabel>(), UniversalSourceLabel::Playlist);
    }

    void endAcceptedOnceForMatchingContent()
    {
        UniversalComponents bus;
        pad source;
        playSingle(bus, &source, "/clips/a.mp4");
        QSignalSpy ended(&bus, &UniversalComponents::ended);
        bus.inputEnd(&source, "/clips/a.mp4", UniversalSourceLabel::SinglePad);
        QCOMPARE(ended.count(), 1);
        QCOMPARE(ended.at(0).at(0).value<pad *>(), &source);
        // The expected message has to be registered before the call that logs it, and the test
        // fails if it never comes. So this checks that the second end was refused for being a
        // repeat, not only that it was not reported.
        QTest::ignoreMessage(QtDebugMsg,
                             QRegularExpression("^>>> UNIVERSAL INPUT END IGNORED already ended = true"));
        bus.inputEnd(&source, "/clips/a.mp4", UniversalSourceLabel::SinglePad);
        QCOMPARE(ended.count(), 1);

        // A new start clears the flag.
        playSingle(bus, &source, "/clips/a.mp4");
        bus.inputEnd(&source, "/clips/a.mp4", UniversalSourceLabel::SinglePad);
        QCOMPARE(ended.count(), 2);
    }

    void endMismatchIgnored_data()
    {
        QTest::addColumn<int>("who"); // 0 same pad, 1 other pad
        QTest::addColumn<QString>("mediaId");
        QTest::addColumn<int>("label");
        QTest::addColumn<QString>("logged");
        // The content is always /clips/a.mp4 from the first pad as a single pad. Each row changes
        // exactly one of source, media and label, so exactly one of the three logged comparisons
        // is false.
        QTest::newRow("other media") << 0 << "/clips/b.mp4" << int(UniversalSourceLabel::SinglePad)
                                     << "source matches = true media matches = false label matches = true";
        QTest::newRow("other label") << 0 << "/clips/a.mp4" << int(UniversalSourceLabel::Playlist)
                                     << "source matches = true media matches = true label matches = false";
        QTest::newRow("other pad") << 1 << "/clips/a.mp4" << int(UniversalSourceLabel::SinglePad)
                                   << "source matches = false media matches = true label matches = true";
    }
    void endMismatchIgnored()
    {
        QFETCH(int, who);
        QFETCH(QString, mediaId);
        QFETCH(int, label);
        QFETCH(QString, logged);
        UniversalComponents bus;
        pad source;
        pad other;
        playSingle(bus, &source, "/clips/a.mp4");
        QSignalSpy ended(&bus, &UniversalComponents::ended);
        // The pattern is anchored at both ends and the row's text is escaped, so the whole line
        // must match, including the two comparisons that hold.
        QTest::ignoreMessage(QtDebugMsg,
                             QRegularExpression("^>>> UNIVERSAL INPUT END IGNORED already ended = false " +
                                                QRegularExpression::escape(logged) + "$"));
        bus.inputEnd(who == 0 ? &source : &other, mediaId, static_cast<UniversalSourceLabel>(label));
        bus.inputEnd(nullptr, "/clips/a.mp4", UniversalSourceLabel::SinglePad); // ignored without a word
        QCOMPARE(ended.count(), 0);
        // A refused end must not set the flag, or the real end that follows would be dropped as a
        // repeat.
        QVERIFY(!bus.currentEnded());
    }

    void playlistEndOnlyForItsPlaylist()
    {
        UniversalComponents bus;
        pad source;
        pad other;
        QSignalSpy ended(&bus, &UniversalComponents::ended);

        playSingle(bus, &source, "/clips/a.mp4");
        QTest::ignoreMessage(QtDebugMsg, ">>> UNIVERSAL PLAYLIST END IGNORED: context mismatch");
        bus.inputPlaylistEnd(&source); // a single item is on air, not a playlist
        QCOMPARE(ended.count(), 0);

        playPlaylist(bus, &source, "/clips/first.mp4");
        // One registration covers one message: the other pad's end uses it up, and the matching
        // end after it is accepted.
        QTest::ignoreMessage(QtDebugMsg, ">>> UNIVERSAL PLAYLIST END IGNORED: context mismatch");
        bus.inputPlaylistEnd(&other);
        bus.inputPlaylistEnd(&source);
        QCOMPARE(ended.count(), 1);
        // inputPlaylistEnd is given only the pad, so the media id in the report comes from the
        // click that started the playlist.
        QCOMPARE(ended.at(0).at(1).toString(), QString("/clips/first.mp4"));
        QCOMPARE(ended.at(0).at(2).value<UniversalSourceLabel>(), UniversalSourceLabel::Playlist);
        QTest::ignoreMessage(QtDebugMsg,
                             QRegularExpression("^>>> UNIVERSAL INPUT END IGNORED already ended = true"));
        bus.inputPlaylistEnd(&source);
        QCOMPARE(ended.count(), 1);
    }

    void deckFinished_data()
    {
        QTest::addColumn<bool>("playlist");
        QTest::addColumn<int>("mediaType");
        QTest::addColumn<int>("expectedEnds");
        // Two ends are expected because deck A and deck B each report once and neither is held
        // back as a repeat. Still pictures and playlists give 0: a finished deck does not end
        // them.
        QTest::newRow("video pad") << false << int(Unknown) << 2;
        QTest::newRow("audio pad") << false << int(Audio) << 2;
        QTest::newRow("still picture") << false << int(Image) << 0;
        QTest::newRow("playlist") << true << int(Unknown) << 0;
    }
    void deckFinished()
    {
        QFETCH(bool, playlist);
        QFETCH(int, mediaType);
        QFETCH(int, expectedEnds);
        UniversalComponents bus;
        pad source;
        QSignalSpy ended(&bus, &UniversalComponents::ended);
        bus.inputDeckAFinished(); // nothing on air yet
        QCOMPARE(ended.count(), 0);
        if (playlist)
            playPlaylist(bus, &source, "/clips/first.mp4");
        else
            playSingle(bus, &source, "/clips/a.mp4", static_cast<PadMediaType>(mediaType));
        bus.inputDeckAFinished();
        bus.inputDeckBFinished();
        QCOMPARE(ended.count(), expectedEnds);
        QVERIFY(!bus.currentEnded()); // this path neither tests nor sets the flag
    }

    void endRaisedWhilePlayingIsDeliveredIsSwallowed()
    {
        UniversalComponents bus;
        pad source;
        QSignalSpy ended(&bus, &UniversalComponents::ended);
        bool sawActive = false;
        // Bus and receiver live in the same thread, so this runs directly inside inputClick and
        // calls back into the bus before the click has returned.
        connect(&bus, &UniversalComponents::playing, &bus,
                [&bus, &sawActive](pad *p, const QString &mediaId, UniversalSourceLabel label) {
                    sawActive = bus.isPadClickActive();
                    bus.inputEnd(p, mediaId, label);
                });
        playSingle(bus, &source, "/clips/a.mp4");
        // Shows that the handler really ran during the click; without this, the count of 0 below
        // could simply mean that no end was ever sent.
        QVERIFY(sawActive);
        QCOMPARE(ended.count(), 0);
        QVERIFY(!bus.currentEnded());
        QVERIFY(!bus.isPadClickActive());
        // The very same end is accepted once the click is over, so the early one was dropped for
        // its timing and left no trace.
        bus.inputEnd(&source, "/clips/a.mp4", UniversalSourceLabel::SinglePad);
        QCOMPARE(ended.count(), 1);
    }

    void padDeletedAfterItsPlayReport()
    {
        UniversalComponents bus;
        auto source = std::make_unique<pad>();
        playSingle(bus, source.get(), "/clips/gone.mp4");
        // Kept only as a value to hand in later; the pad behind it is gone after the reset and
        // must not be dereferenced.
        pad *const formerAddress = source.get();
        source.reset();
        // The content outlives its pad: the source reads as null while the media id is still there
        // for the stop and deck reports below.
        QVERIFY(bus.hasContent());
        QCOMPARE(bus.currentSource(), static_cast<pad *>(nullptr));

        QSignalSpy stopped(&bus, &UniversalComponents::stopped);
        QSignalSpy ended(&bus, &UniversalComponents::ended);
        bus.inputStop();
        QCOMPARE(stopped.count(), 1);
        QCOMPARE(stopped.at(0).at(0).value<pad *>(), static_cast<pad *>(nullptr));
        QCOMPARE(stopped.at(0).at(1).toString(), QString("/clips/gone.mp4"));

        // A finished deck names no pad, so it still ends the content, with a null source in the
        // report.
        bus.inputDeckAFinished();
        QCOMPARE(ended.count(), 1);
        QCOMPARE(ended.at(0).at(0).value<pad *>(), static_cast<pad *>(nullptr));

        // A stale address handed in later, even if a new pad now lives there, is not the content.
        bus.inputEnd(formerAddress, "/clips/gone.mp4", UniversalSourceLabel::SinglePad);
        bus.inputPlaylistEnd(formerAddress);
        QCOMPARE(ended.count(), 1);
    }
};

KVP_TEST_GUILESS_MAIN(TestUniversalComponents)
#include "tst_universalcomponents.moc"
