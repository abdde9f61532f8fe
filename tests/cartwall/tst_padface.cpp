// How a pad looks: badge row, title, button text, progress overlay and glow ring.
#include "pad.h"

#include "AsRunLog.h"
#include "fixtures.h"
#include "MediaPlayer.h"
#include "PadLabels.h"
#include "SoundBoard.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <tuple>

// Drives real pads, alone or on a SoundBoard, and compares what their faces show with fixed
// geometry, texts and colours. initTestCase writes a video, a sound and a picture into a temporary
// folder and cuts damaged copies from two of them; later slots load these files by path, so they
// depend on it. No pad or board outlives its slot. Durations and thumbnails arrive through the
// event loop, so a slot that needs them waits for them before it compares.
class TestPadFace : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_video;
    QString m_audio;
    QString m_picture;

    // Font that titleEliding measures with: the pad's own family, bold, 10 points. Its widths
    // match what titleText elides to only while the pad uses the same weight and size for its
    // title.
    static QFont titleFont(const pad &p)
    {
        QFont f = p.font();
        f.setBold(true);
        f.setPointSize(10);
        return f;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QDir().mkpath(QFileInfo(asRunLogFilePath()).path());
        m_video = m_dir.filePath("clip.mp4");
        m_audio = m_dir.filePath("tone.wav");
        m_picture = m_dir.filePath("still.png");
        // The one second length comes back in boardOfMediaPads, which expects the info text to
        // read 00:01.
        QVERIFY(KvpTest::makeVideo(m_video, QSize(320, 180), 1.0));
        QVERIFY(KvpTest::makeAudio(m_audio, 1.0));
        QVERIFY(KvpTest::makeImage(m_picture, QSize(160, 90)));
        // Damaged files that still look like media by their first bytes.
        for (const auto &[from, to, bytes] : {std::tuple{m_picture, QStringLiteral("broken.png"), 64},
                                              std::tuple{m_video, QStringLiteral("broken.mp4"), 1200}}) {
            QFile source(from);
            QVERIFY(source.open(QIODevice::ReadOnly));
            QFile target(m_dir.filePath(to));
            QVERIFY(target.open(QIODevice::WriteOnly));
            // Keeps the first 64 bytes of the picture and 1200 of the video. buttonText expects
            // "No Preview" for the first; undecodableVideoSaysSo expects the second to be typed as
            // Video and still fail to decode.
            target.write(source.read(bytes));
        }
        // A file that exists but holds no media, so that buttonText can tell this case (blank
        // button) from a missing file ("File Missing").
        QFile text(m_dir.filePath("notes.txt"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("no media here\n");
    }

    // All four badges on a pad 200 px wide: x = 160, 132, 104, 54; the title stops at 46.
    void badgeRowOnA200PixelPad()
    {
        SoundBoard board;
        pad *p = board.padAt(0, 0);
        QVERIFY(p);
        p->loadMedia(m_picture);
        Playlist list;
        list.entries = {PlaylistEntry{m_picture, 0, 0, 1, 5000}};
        board.setPlaylists({list});
        p->setPlaylistShortcut(Qt::Key_F6);
        // setLoopEnabled is not called in this slot, so the loop button checked below becomes
        // visible through the playlist decoration.
        p->setPlaylistDecoration(true, true);
        p->resize(200, 150);
        // The board is not shown, and Qt holds back the resize event of a hidden widget, so the
        // row is laid out by hand.
        p->layoutBadges();

        // isHidden and not isVisible: without a shown window isVisible is false for every child,
        // while isHidden tells whether the badge itself was hidden.
        QVERIFY(!p->shortcutBadge()->isHidden());
        QVERIFY(!p->loopButton()->isHidden());
        QVERIFY(!p->playlistBadge()->isHidden());
        // Worked from the right edge: 200 - 16 - 24 = 160 for the eye. Each next button sits 24 +
        // 4 px further left, at 132 and 104, and the 46 px playlist badge starts at 104 - 4 - 46 =
        // 54.
        QCOMPARE(p->eyeButton()->geometry(), QRect(160, 12, 24, 24));
        QCOMPARE(p->shortcutBadge()->geometry(), QRect(132, 12, 24, 24));
        QCOMPARE(p->loopButton()->geometry(), QRect(104, 12, 24, 24));
        QCOMPARE(p->playlistBadge()->geometry(), QRect(54, 12, 46, 24));
        QCOMPARE(p->playlistBadge()->text(), QStringLiteral("P1/01"));
        // The sum is the edge just past the title, 8 px before the badge at 54. QRect::right()
        // would give 45, as it names the last pixel inside.
        QCOMPARE(p->titleRect().left() + p->titleRect().width(), 46);
        QCOMPARE(p->titleRect(), QRect(18, 6, 28, 36));
    }

    void shortcutBadgePrefersThePlaylistKey()
    {
        pad p;
        p.loadMedia(m_picture);
        p.resize(200, 150);
        p.setLoopEnabled(true);
        p.setShortcut(Qt::Key_F5);
        QCOMPARE(p.shortcutBadge()->text(), QStringLiteral("F5"));
        p.setPlaylistShortcut(Qt::Key_F6);
        QCOMPARE(p.shortcutBadge()->text(), QStringLiteral("F6"));
        // Qt::Key_unknown stands for "no key". Clearing the playlist's key must bring back the
        // pad's own F5, so setting F6 may not have overwritten it.
        p.setPlaylistShortcut(Qt::Key_unknown);
        QCOMPARE(p.shortcutBadge()->text(), QStringLiteral("F5"));
        QCOMPARE(p.loopButton()->x(), 104);

        // Without any key the loop button moves next to the eye.
        p.setShortcut(Qt::Key_unknown);
        QVERIFY(p.shortcutBadge()->isHidden());
        QCOMPARE(p.loopButton()->geometry(), QRect(132, 12, 24, 24));
    }

    // Qt gives a keypad 7 the same key code as the 7 above the letters and marks the difference in
    // a modifier. setShortcut takes the code alone, so both show "7".
    void keypadKeysGetABadge()
    {
        pad p;
        p.setShortcut(Qt::Key_7);
        QCOMPARE(p.shortcutBadge()->text(), QStringLiteral("7"));
        p.setShortcut(Qt::Key_Space);
        QCOMPARE(p.shortcutBadge()->text(), QStringLiteral("Space"));
    }

    // The position is padded to two digits, the playlist number is not. Both count from 1, so a 0
    // in either means there is nothing to show and gives an empty text.
    void playlistBadgeText_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("text");
        QTest::newRow("P2/07") << 2 << 7 << "P2/07";
        QTest::newRow("P3/12") << 3 << 12 << "P3/12";
        QTest::newRow("P1/03") << 1 << 3 << "P1/03";
        QTest::newRow("no playlist") << 0 << 3 << "";
        QTest::newRow("no position") << 1 << 0 << "";
    }
    void playlistBadgeText()
    {
        QFETCH(int, number);
        QFETCH(int, position);
        QFETCH(QString, text);
        QCOMPARE(PadLabels::playlistBadgeText(number, position), text);
    }

    void playlistBadgeFollowsTheBoard()
    {
        SoundBoard board;
        board.ensureGridSize(1, 3);
        Playlist first;
        // In an entry the third value is the column and the fourth the position. Column 2
        // therefore shows P1/02, and column 1, which no entry names, shows no badge.
        first.entries = {PlaylistEntry{m_audio, 0, 0, 1, 0}, PlaylistEntry{m_audio, 0, 2, 2, 0}};
        board.setPlaylists({first});
        QCOMPARE(board.padAt(0, 2)->playlistBadge()->text(), QStringLiteral("P1/02"));
        QVERIFY(board.padAt(0, 1)->playlistBadge()->isHidden());
        board.setPlaylists({});
        QVERIFY(board.padAt(0, 2)->playlistBadge()->isHidden());
    }

    // The file name if it fits, else its base name, elided when even that does not fit.
    void titleEliding_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("room"); // 0 fits the name, 1 only the base name, 2 neither
        QTest::newRow("fits") << "intro.mp4" << 0;
        QTest::newRow("base name only") << "opening titles.mp4" << 1;
        QTest::newRow("elided") << "a very long name for the opening titles.mp4" << 2;
    }
    void titleEliding()
    {
        QFETCH(QString, name);
        QFETCH(int, room);
        pad p;
        p.loadMedia(m_dir.filePath(name)); // missing files keep their name
        const QFontMetrics metrics(titleFont(p));
        const QString base = QFileInfo(name).completeBaseName();
        const int nameWidth = metrics.horizontalAdvance(name);
        const int baseWidth = metrics.horizontalAdvance(base);
        // Widths come from the font at run time, so the rows hold with whichever font is
        // installed. With a name of 120 px and a base name of 90, the three cases give 124, 105
        // (between the two) and 45.
        const int titleWidth = room == 0   ? nameWidth + 4
                               : room == 1 ? (nameWidth + baseWidth) / 2
                                           : baseWidth / 2;
        // Only the eye button is in the band: the title is (width - 48) - 18 wide.
        p.resize(titleWidth + 66, 150);
        p.layoutBadges();
        // At a pad width of titleWidth + 66 the eye button starts at titleWidth + 26. The title
        // ends 8 px before it and starts at 18, which leaves titleWidth.
        QCOMPARE(p.titleRect().width(), titleWidth);
        const QString title = p.titleText();
        if (room == 0) {
            QCOMPARE(title, name);
        } else if (room == 1) {
            QCOMPARE(title, base);
        } else {
            QVERIFY(title.endsWith(QChar(0x2026)));
            // Without the one ellipsis character the rest must be the start of the base name: the
            // cut is at the right end and the extension is already gone.
            QVERIFY(base.startsWith(title.chopped(1)));
            QVERIFY(metrics.horizontalAdvance(title) <= titleWidth);
        }
    }

    // On a small pad the info text shrinks to stay readable beside the settings button.
    void infoTextFitsASmallPad()
    {
        pad p;
        p.loadMedia(m_audio);
        QTRY_VERIFY_WITH_TIMEOUT(p.duration() > 0, 15000);
        p.resize(300, 150);
        p.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        p.refreshTimecode();
        // Reference size at 300 px. The last comparison returns to this width and expects the same
        // size, so the shrinking has to start from the normal font each time and not from the last
        // shrunken one.
        const QFont roomy = p.infoLabel()->font();
        p.resize(180, 100);
        p.refreshTimecode();
        const QLabel *label = p.infoLabel();
        // Free width from the label's left edge to the settings button, less a gap of 2 px.
        const int room = p.settingsButton()->x() - label->x() - 2;
        QVERIFY(label->font().pointSizeF() < roomy.pointSizeF());
        QVERIFY(QFontMetrics(label->font()).horizontalAdvance(label->text()) <= room);
        p.resize(300, 150);
        p.refreshTimecode();
        QCOMPARE(p.infoLabel()->font().pointSizeF(), roomy.pointSizeF());
    }

    void buttonText_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("icon");
        QTest::newRow("empty") << QString() << "No Content" << false;
        QTest::newRow("audio") << "tone.wav"
                               << "AUDIO FILE" << true;
        QTest::newRow("picture") << "still.png"
                                 << "" << false;
        QTest::newRow("missing file") << "gone.mp4"
                                      << "File Missing" << false;
        QTest::newRow("picture that does not decode") << "broken.png"
                                                      << "No Preview" << false;
        QTest::newRow("not media") << "notes.txt"
                                   << "" << false;
    }
    void buttonText()
    {
        QFETCH(QString, file);
        QFETCH(QString, text);
        QFETCH(bool, icon);
        pad p;
        if (!file.isEmpty())
            p.loadMedia(m_dir.filePath(file));
        // Pictures are decoded off the GUI thread; until then the face says it is loading.
        QTRY_COMPARE_WITH_TIMEOUT(p.mainButton()->text(), text, 15000);
        // Checked after the text has settled, because the button may still show its loading state
        // before that.
        QCOMPARE(!p.mainButton()->icon().isNull(), icon);
    }

    void videoWaitsForItsThumbnail()
    {
        pad p;
        p.loadMedia(m_video);
        // Compared before the event loop has run again, so loadMedia itself has to set this text.
        QCOMPARE(p.mainButton()->text(), QStringLiteral("Loading Thumbnail..."));
        QTRY_VERIFY_WITH_TIMEOUT(p.hasThumbnail(), 15000);
        QCOMPARE(p.mainButton()->text(), QString());
    }

    void undecodableVideoSaysSo()
    {
        pad p;
        p.loadMedia(m_dir.filePath("broken.mp4"));
        QCOMPARE(p.mediaType(), pad::Video);
        QTRY_VERIFY_WITH_TIMEOUT(p.isUndecodable(), 15000);
        QCOMPARE(p.mainButton()->text(), QStringLiteral("Cannot Decode File"));
        // An undecodable file still counts as the pad's media. Loading a good file afterwards
        // clears the mark at once, without waiting for its examination.
        QVERIFY(p.hasMedia());
        p.loadMedia(m_video);
        QVERIFY(!p.isUndecodable());
    }

    // The progress band darkens the left part of the face, and only once there is progress.
    void progressOverlay()
    {
        pad p;
        p.loadMedia(m_audio);
        QTRY_VERIFY_WITH_TIMEOUT(p.duration() > 0, 15000);
        // Replaces the measured length by a round 1000 ms, so that position 500 is exactly half
        // and the band ends at x = 100 of 200. The probes at x = 30 and x = 170 lie on either side
        // of it.
        p.setDuration(1000);
        p.resize(200, 150);
        const QPoint probePoint(30, 75); // left of the button text, between the bands
        QImage idle = p.grab().toImage();
        QCOMPARE(QColor(idle.pixel(probePoint)), QColor(80, 80, 80));
        // Emitting the player's signal by hand sets the progress without playing anything.
        emit p.probePlayer()->positionChanged(500);
        QImage half = p.grab().toImage();
        QVERIFY(QColor(half.pixel(probePoint)).value() < 70);
        QCOMPARE(QColor(half.pixel(QPoint(170, 75))), QColor(80, 80, 80));
    }

    void eyeButtonStyleFollowsPreviewMode()
    {
        pad p;
        p.resize(200, 150);
        QVERIFY(p.eyeButton()->styleSheet().contains(QStringLiteral("#D83B43")));
        p.eyeButton()->click();
        QVERIFY(p.isPreviewMode());
        QVERIFY(p.eyeButton()->styleSheet().contains(QStringLiteral("#3A3A3A")));
        p.eyeButton()->click();
        QVERIFY(!p.isPreviewMode());
    }

    void glowRingColour_data()
    {
        QTest::addColumn<QColor>("padColour");
        QTest::addColumn<QColor>("override");
        QTest::addColumn<QColor>("ring");
        QTest::newRow("pad colour") << QColor(200, 40, 40) << QColor() << QColor(200, 40, 40);
        // lighter(160) multiplies the HSV value by 1.6, so 20 becomes 32 here, and the blue 30 of
        // the last row becomes 48.
        QTest::newRow("very dark is lightened")
            << QColor(20, 20, 20) << QColor() << QColor(20, 20, 20).lighter(160);
        QTest::newRow("playlist colour") << QColor(200, 40, 40) << QColor(40, 200, 40) << QColor(40, 200, 40);
        QTest::newRow("dark playlist colour")
            << QColor(200, 40, 40) << QColor(0, 0, 30) << QColor(0, 0, 30).lighter(160);
    }
    void glowRingColour()
    {
        QFETCH(QColor, padColour);
        QFETCH(QColor, override);
        QFETCH(QColor, ring);
        pad p;
        p.setColor(padColour);
        // An invalid colour in the row means no override. The override needs both calls: the
        // colour and the flag that puts it in force.
        if (override.isValid()) {
            p.setGlowColor(override);
            p.setGlowColorOverride(true);
        }
        QCOMPARE(p.glowRingColor(), ring);
    }

    void glowStaysWithinBoundsAndStopsCleanly()
    {
        pad p;
        p.resize(150, 150);
        p.setColor(QColor(200, 40, 40));
        p.setGlowActive(true);
        QCOMPARE(p.glowIntensity(), 1.0f);
        // The first target must lie below the starting intensity of 1, or the glow would have
        // nowhere to drift; later targets may reach 1.
        QVERIFY(p.glowTarget() >= 0.0f && p.glowTarget() < 1.0f);
        QVERIFY(p.isGlowTimerActive());
        float lowest = 1.0f;
        // 40 waits of 25 ms watch the running timer for about a second.
        for (int i = 0; i < 40; ++i) {
            QTest::qWait(25);
            QVERIFY(p.glowIntensity() >= 0.0f && p.glowIntensity() <= 1.0f);
            QVERIFY(p.glowTarget() >= 0.0f && p.glowTarget() <= 1.0f);
            lowest = std::min(lowest, p.glowIntensity());
        }
        QVERIFY2(lowest < 1.0f, "the glow drifts towards its target");
        // The ring is painted outside the face: rendered onto a transparent picture, the margin
        // around the face picks up colour only while the pad glows.
        const auto margin = [&p] {
            QImage image(p.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            // DrawChildren without DrawWindowBackground leaves the pad's background out, so the
            // margin stays transparent unless the ring paints there.
            p.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            return image;
        };
        const QImage glowing = margin();
        QVERIFY(qAlpha(glowing.pixel(3, 75)) > 0);
        QCOMPARE(qAlpha(glowing.pixel(75, 0)) > 0, true); // all round the face
        // Hue alone is compared, since the strength of the ring changes with the intensity from
        // tick to tick.
        QCOMPARE(QColor(glowing.pixel(3, 75)).hue(), p.glowRingColor().hue());

        p.setGlowActive(false);
        // Switching off resets intensity and target at once; there is no fading out to wait for.
        QCOMPARE(p.glowIntensity(), 0.0f);
        QCOMPARE(p.glowTarget(), 0.0f);
        QVERIFY(!p.isGlowTimerActive());
        QCOMPARE(qAlpha(margin().pixel(3, 75)), 0);
    }

    // A board of a few dozen media pads as the operator sees it: every video gets its picture,
    // every clip its duration. KVP_PAD_SCREENSHOT names a PNG to keep.
    void boardOfMediaPads()
    {
        const QStringList videoNames{"Opening titles.mp4",   "Sponsor reel.mp4",
                                     "Countdown.mp4",        "Walk-in loop.mp4",
                                     "Interview B-roll.mp4", "Closing credits with a very long name.mp4"};
        const QStringList pictureNames{"Logo.png", "Break slide.png", "Speaker portrait.png"};
        const QStringList audioNames{"Applause.wav", "Stinger.wav", "Bed music.wav"};
        SoundBoard board;
        board.ensureGridSize(4, 6);
        board.resize(1400, 760);
        QList<pad *> videos;
        QList<pad *> clips;
        int i = 0;
        for (int r = 0; r < board.rows(); ++r) {
            for (int c = 0; c < board.columns(); ++c, ++i) {
                pad *p = board.padAt(r, c);
                QString name;
                QString from;
                // Of every four pads two get a video, one a picture and one a sound: 12, 6 and 6
                // on the 24 pads.
                if (i % 4 == 3) {
                    name = audioNames.at(i % audioNames.size());
                    from = m_audio;
                    clips << p;
                } else if (i % 4 == 1) {
                    name = pictureNames.at(i % pictureNames.size());
                    from = m_picture;
                } else {
                    name = videoNames.at(i % videoNames.size());
                    from = m_video;
                    videos << p;
                    clips << p;
                }
                // The index makes the path unique per pad, as in "0-Opening titles.mp4". That is
                // why the title is compared by its ending further down.
                const QString path = m_dir.filePath(QStringLiteral("%1-%2").arg(i).arg(name));
                QVERIFY(QFile::exists(path) || QFile::copy(from, path));
                p->loadMedia(path);
            }
        }
        board.padAt(3, 5)->loadMedia(m_dir.filePath("missing clip.mp4"));
        // Pad 23 was listed as a sound clip. Its file is now missing and gets no duration, so the
        // wait below would time out on it.
        clips.removeAll(board.padAt(3, 5));
        videos.removeAll(board.padAt(3, 5));
        board.padAt(0, 1)->setShortcut(Qt::Key_A);
        board.padAt(0, 1)->setColor(QColor(30, 90, 160));
        board.padAt(0, 3)->setLoopEnabled(true);
        board.padAt(1, 2)->setPreviewMode(true);
        board.show();
        QVERIFY(QTest::qWaitForWindowExposed(&board));
        for (pad *p : std::as_const(videos))
            QTRY_VERIFY_WITH_TIMEOUT(p->hasThumbnail(), 30000);
        for (pad *p : std::as_const(clips))
            QTRY_VERIFY_WITH_TIMEOUT(p->duration() > 0, 30000);
        board.padAt(0, 0)->notifyPlaybackStarted();
        board.padAt(0, 0)->setGlowActive(true);

        pad *video = board.padAt(0, 0);
        QVERIFY(video->titleText().endsWith(QStringLiteral("Opening titles.mp4")));
        const QImage face = video->grab().toImage();
        // testsrc2 is colourful: the middle of the face is the picture, not the pad colour.
        QVERIFY(QColor(face.pixel(face.width() / 2, face.height() / 2)) != QColor(80, 80, 80));
        // y = 30 lies within the title's rows, 6 to 41, where the band is expected to be plain
        // black.
        QCOMPARE(QColor(face.pixel(face.width() / 2, 6 + 24)), QColor(Qt::black));
        QVERIFY(board.padAt(0, 3)->infoLabel()->text().startsWith(QStringLiteral("Audio - Dur.: 00:01")));
        QVERIFY(board.padAt(0, 2)->infoLabel()->text().startsWith(QStringLiteral("Video - Dur.: 00:01")));

        const QString keep = qEnvironmentVariable("KVP_PAD_SCREENSHOT");
        if (!keep.isEmpty())
            board.grab().save(keep);
    }
};

KVP_TEST_WIDGETS_MAIN(TestPadFace)
#include "tst_padface.moc"
