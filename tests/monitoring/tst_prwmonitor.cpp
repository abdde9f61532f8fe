// The preview monitor on the real media engine with generated clips: colour bars between
// previews, time display and seeking, the picture and meter of a running preview, "STOP
// PREVIEW", and files that cannot be previewed.

#include "AudioBufferOutput.h"
#include "MediaPlayer.h"
#include "PRWMonitor.h"
#include "Vumeter.h"

#include "fixtures.h"
#include "gputesthelpers.h"
#include "testenv.h"

#include <QAction>
#include <QAudioBuffer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// An upper bound, not a delay: the QTRY macros poll and go on as soon as their condition holds, so
// a large value costs time only when a test fails.
constexpr int kTimeoutMs = 30000;
const QColor kBarsColour(255, 0, 255);

// One sample from the middle of the label's pixmap. A label without a pixmap gives an invalid
// QColor, which isColourBars() turns into false, so "not bars" covers an empty label as well as
// another picture.
QColor centreColour(const QLabel *label)
{
    const QImage image = label->pixmap().toImage();
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

bool isColourBars(const QLabel *label)
{
    const QColor c = centreColour(label);
    // Each channel may be off by up to 7, which leaves room for rounding when the picture is
    // scaled or converted: red 248 passes, 247 does not.
    return c.isValid() && qAbs(c.red() - 255) < 8 && c.green() < 8 && qAbs(c.blue() - 255) < 8;
}

// Packs interleaved samples into a 48 kHz float buffer; the sample count should be a multiple of
// the channel count. Four samples in mono make 16 bytes, or 4 frames. QByteArray copies the data,
// so the list may go away afterwards.
QAudioBuffer floatBuffer(const QList<float> &samples, int channels)
{
    QAudioFormat format;
    format.setSampleFormat(QAudioFormat::Float);
    format.setChannelCount(channels);
    format.setSampleRate(48000);
    const QByteArray bytes(reinterpret_cast<const char *>(samples.constData()),
                           samples.size() * qsizetype(sizeof(float)));
    return QAudioBuffer(bytes, format);
}

} // namespace

// QtTest runs the private slots in the order they are declared, and init() and cleanup() surround
// every data row. Each row thus gets a fresh monitor, while the files in m_dir are made once and
// shared.
class TestPRWMonitor : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString m_bars;     // the stand-in colour-bar picture: plain magenta
    QString m_clip;     // 2 s with sound
    QString m_longClip; // 10 s
    // Parent of the monitor, which is deleted through it.
    QWidget *m_host = nullptr;
    PRWMonitor *m_monitor = nullptr;

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void colourBarsBeforeAnyPreview();
    void missingColourBarsLeaveThePicture();
    void timecodes_data();
    void timecodes();
    void seekingByDragging();
    void previewShowsPictureAndMeterThenEnds();
    void stopPreviewShowsColourBars();
    void colourBarsEntryKeepsThePreviewRunning();
    void soundPreviewShowsColourBars();
    void failedPreview_data();
    void failedPreview();
    void metering_data();
    void metering();
};

// A failed check here keeps QtTest from running any of the tests, so none of them has to ask
// whether its clips exist.
void TestPRWMonitor::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_bars = m_dir.filePath("bars.png");
    QImage bars(640, 360, QImage::Format_RGB32);
    bars.fill(kBarsColour);
    QVERIFY(bars.save(m_bars));
    m_clip = m_dir.filePath("clip.mp4");
    QVERIFY(KvpTest::makeVideo(m_clip, QSize(320, 180), 2.0, 25, true));
    m_longClip = m_dir.filePath("long.mp4");
    QVERIFY(KvpTest::makeVideo(m_longClip, QSize(160, 90), 10.0, 10, false));
}

void TestPRWMonitor::init()
{
    m_host = new QWidget;
    m_monitor = new PRWMonitor(m_host);
    // Set before the window is shown, so that each test starts with the bars on screen and can
    // tell when a preview replaces them.
    m_monitor->setColorBarsPath(m_bars);
    m_host->resize(260, 340);
    m_monitor->resize(260, 340);
    m_host->show();
    // Sizes and clicks mean something only once the window is really up and its layout has been
    // applied.
    QVERIFY(QTest::qWaitForWindowExposed(m_host));
}

// Also runs after a failed test, so a preview still playing cannot reach into the next one.
void TestPRWMonitor::cleanup()
{
    delete m_host;
    m_host = nullptr;
    m_monitor = nullptr;
}

void TestPRWMonitor::colourBarsBeforeAnyPreview()
{
    QCOMPARE(m_monitor->windowTitle(), QString("PREVIEW"));
    QCOMPARE(m_monitor->findChild<QLabel *>("titleLabel")->text(), QString("PREVIEW"));
    QCOMPARE(m_monitor->stopPreviewButton()->text(), QString("STOP PREVIEW"));
    QCOMPARE(m_monitor->picture()->objectName(), QString("videoPlaceholder"));
    // Polled, because the layout may settle a few events after the window is exposed.
    QTRY_COMPARE(m_monitor->videoFrame()->size(), QSize(160, 90));
    QCOMPARE(m_monitor->vumeter()->height(), 90);
    QVERIFY(isColourBars(m_monitor->picture()));
    QCOMPARE(m_monitor->statusLabel()->text(), QString("EMPTY"));
    QCOMPARE(m_monitor->statusLabel()->styleSheet(), QString("color: #aaaaaa;font-weight: bold;"));
    // The operator may drag this bar.
    QVERIFY(m_monitor->progressBar()->isEnabled());
    QCOMPARE(m_monitor->settingsMenu()->actions().size(), 3);
    QCOMPARE(m_monitor->colorBarsAction()->text(), QString("Show colorbars"));
    // The entry toggles, and its text names what the next click will do: once the bar is hidden it
    // offers to show it.
    m_monitor->progressBarAction()->trigger();
    QCOMPARE(m_monitor->progressBarAction()->text(), QString("Show progress bar"));
    // isHidden() reports an explicit hide, whereas isVisible() would also depend on the host
    // window.
    QVERIFY(m_monitor->progressBar()->isHidden());
}

void TestPRWMonitor::missingColourBarsLeaveThePicture()
{
    GpuTest::LogCapture log;
    // A pixmap's cache key changes when its contents are replaced or modified, so an equal key
    // later proves that the label was left alone.
    const qint64 before = m_monitor->picture()->pixmap().cacheKey();
    const QString missing = m_dir.filePath("nothing-here.jpg");
    m_monitor->setColorBarsPath(missing);
    m_monitor->showColorBars();
    QCOMPARE(m_monitor->picture()->pixmap().cacheKey(), before);
    // One message for both calls together, setting the path and showing the bars.
    QCOMPARE(log.count("PRW COLORBARS LOAD FAILED:"), 1);
    QVERIFY(log.lines(QtDebugMsg).join('\n').contains(missing));
}

void TestPRWMonitor::timecodes_data()
{
    QTest::addColumn<qint64>("position");
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<QString>("dur");
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::addColumn<int>("bar");
    // 3725 s is 1 h 2 min 5 s. OUT is what remains, 3725 - 61 = 3664 s or 01:01:04, and the bar is
    // 61 / 3725 of 1000, 16.4 cut to 16.
    QTest::newRow("3725 s at 61 s") << qint64(61000) << qint64(3725000) << "01:02:05"
                                    << "00:01:01"
                                    << "01:01:04" << 16;
    // IN shows the position as given, while OUT stops at zero and the bar at its maximum of 1000.
    QTest::newRow("beyond the end") << qint64(12000) << qint64(10000) << "00:00:10"
                                    << "00:00:12"
                                    << "00:00:00" << 1000;
    // Without a duration there is nothing to divide by: the position of 4 s is dropped and
    // everything reads zero.
    QTest::newRow("no duration yet") << qint64(4000) << qint64(0) << "00:00:00"
                                     << "00:00:00"
                                     << "00:00:00" << 0;
}

void TestPRWMonitor::timecodes()
{
    QFETCH(qint64, position);
    QFETCH(qint64, duration);
    QFETCH(QString, dur);
    QFETCH(QString, in);
    QFETCH(QString, out);
    QFETCH(int, bar);
    m_monitor->updateTimecodes(position, duration);
    QCOMPARE(m_monitor->durationLabel()->text(),
             QString("<span style='color:#00bfff;'>DUR. %1</span>").arg(dur));
    QCOMPARE(m_monitor->inLabel()->text(), QString("<span style='color:#00ff00;'>IN %1</span>").arg(in));
    QCOMPARE(m_monitor->outLabel()->text(), QString("<span style='color:#ff1a1a;'>OUT %1</span>").arg(out));
    QCOMPARE(m_monitor->progressBar()->value(), bar);
}

void TestPRWMonitor::seekingByDragging()
{
    MediaPlayer *player = m_monitor->player();
    // QSlider emits sliderMoved for a user's drag but not for setValue(), so the bar can follow
    // playback without causing seeks. Emitting it here acts as the drag.
    emit m_monitor->progressBar()->sliderMoved(500); // nothing loaded: duration 0
    QCOMPARE(player->position(), qint64(0));

    m_monitor->loadPreview(m_longClip);
    QCOMPARE(m_monitor->currentPath(), m_longClip);
    // The duration arrives some time after the load; a drag before that would compute a target of
    // 0.
    QTRY_VERIFY_WITH_TIMEOUT(player->duration() > 0, kTimeoutMs);
    const qint64 duration = player->duration();
    emit m_monitor->progressBar()->sliderMoved(500);
    // An exact match is possible because loadPreview() does not start playback, so the position
    // stays where the seek put it. For a duration of 10000 ms the target is 5000.
    QTRY_COMPARE_WITH_TIMEOUT(player->position(), qint64(500.0 / 1000.0 * double(duration)), kTimeoutMs);
}

void TestPRWMonitor::previewShowsPictureAndMeterThenEnds()
{
    QSignalSpy buffers(m_monitor->audioTap(), &AudioBufferOutput::audioBufferReceived);
    m_monitor->loadPreview(m_clip);
    // Loading alone leaves the status as it was; it changes with play().
    QCOMPARE(m_monitor->status(), QString("EMPTY"));
    m_monitor->play();
    QTRY_COMPARE_WITH_TIMEOUT(m_monitor->status(), QString("PLAYING"), kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!isColourBars(m_monitor->picture()), kTimeoutMs);
    // The monitor's own level rests at -60 dB and the meter's at -70 dB, so a value above -60 can
    // only come from measured sound.
    QTRY_VERIFY_WITH_TIMEOUT(m_monitor->vumeter()->leftLevel() > -60.0f, kTimeoutMs);
    QVERIFY(m_monitor->leftLevel() > -60.0f);
    QVERIFY(buffers.count() > 0);
    QCOMPARE(m_monitor->durationLabel()->text(),
             QString("<span style='color:#00bfff;'>DUR. 00:00:02</span>"));
    QTRY_COMPARE_WITH_TIMEOUT(m_monitor->status(), QString("ENDED"), kTimeoutMs);
    QCOMPARE(m_monitor->statusLabel()->styleSheet(), QString("color: #00bfff;font-weight: bold;"));
}

void TestPRWMonitor::stopPreviewShowsColourBars()
{
    m_monitor->loadPreview(m_longClip);
    m_monitor->play();
    QTRY_VERIFY_WITH_TIMEOUT(!isColourBars(m_monitor->picture()), kTimeoutMs);
    // Values away from rest, so that the checks below prove a reset and not just untouched
    // defaults.
    m_monitor->vumeter()->setLevels(-3.0f, -3.0f);
    m_monitor->vumeter()->setClip(true, true);

    QTest::mouseClick(m_monitor->stopPreviewButton(), Qt::LeftButton);
    // From here to the wait nothing is polled: the click handler must have done all of this before
    // it returns.
    QCOMPARE(m_monitor->player()->playbackState(), MediaPlayer::StoppedState);
    QVERIFY(m_monitor->currentPath().isEmpty());
    QVERIFY(isColourBars(m_monitor->picture()));
    QCOMPARE(m_monitor->progressBar()->value(), 0);
    QCOMPARE(m_monitor->vumeter()->leftLevel(), -70.0f);
    QCOMPARE(m_monitor->vumeter()->rightPeak(), -70.0f);
    QVERIFY(!m_monitor->vumeter()->leftClip() && !m_monitor->vumeter()->rightClip());
    QCOMPARE(m_monitor->status(), QString("STOPPED"));
    QCOMPARE(m_monitor->statusLabel()->styleSheet(), QString("color: #ff1a1a;font-weight: bold;"));
    // Nothing the stopped player still had on its way replaces the bars.
    QTest::qWait(300);
    QVERIFY(isColourBars(m_monitor->picture()));
    m_monitor->play(); // no current path: nothing
    QCOMPARE(m_monitor->player()->playbackState(), MediaPlayer::StoppedState);
}

// The status text and the player are separate: the menu entry puts the text back to EMPTY while
// the player stays in its playing state. STOP PREVIEW is what ends playback.
void TestPRWMonitor::colourBarsEntryKeepsThePreviewRunning()
{
    m_monitor->loadPreview(m_longClip);
    m_monitor->play();
    QTRY_COMPARE_WITH_TIMEOUT(m_monitor->status(), QString("PLAYING"), kTimeoutMs);
    m_monitor->colorBarsAction()->trigger();
    QCOMPARE(m_monitor->status(), QString("EMPTY"));
    QCOMPARE(m_monitor->player()->playbackState(), MediaPlayer::PlayingState);
}

void TestPRWMonitor::soundPreviewShowsColourBars()
{
    const QString sound = m_dir.filePath("sound.wav");
    QVERIFY(KvpTest::makeAudio(sound, 3.0));
    // A video comes first so that its picture is on screen and the bars have to come back, not
    // merely stay.
    m_monitor->loadPreview(m_clip);
    m_monitor->play();
    QTRY_VERIFY_WITH_TIMEOUT(!isColourBars(m_monitor->picture()), kTimeoutMs);

    m_monitor->loadPreview(sound);
    m_monitor->play();
    QTRY_COMPARE_WITH_TIMEOUT(m_monitor->status(), QString("PLAYING"), kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(isColourBars(m_monitor->picture()), kTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(m_monitor->vumeter()->leftLevel() > -60.0f, kTimeoutMs);
}

void TestPRWMonitor::failedPreview_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::newRow("missing file") << "missing.mp4" << QByteArray();
    QTest::newRow("undecodable file") << "garbage.mp4" << QByteArray(4096, 'x');
}

void TestPRWMonitor::failedPreview()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    const QString path = m_dir.filePath(name);
    if (!content.isEmpty()) {
        // The file is flushed and closed at the end of this block, before the player opens it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // A picture of an earlier preview is on screen.
    m_monitor->loadPreview(m_clip);
    m_monitor->play();
    QTRY_VERIFY_WITH_TIMEOUT(!isColourBars(m_monitor->picture()), kTimeoutMs);
    // Read with no event processing between here and the next load, so no further frame of the
    // clip can slip in and change the key.
    const qint64 picture = m_monitor->picture()->pixmap().cacheKey();

    // The log and the spy start after the good preview, so the counts below belong to the failing
    // one.
    GpuTest::LogCapture log;
    QSignalSpy errors(m_monitor->player(), &MediaPlayer::errorOccurred);
    m_monitor->loadPreview(path);
    m_monitor->play();
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, kTimeoutMs);
    // Time for a second error or a late frame to show up before the counts and the picture are
    // compared.
    QTest::qWait(100);
    QCOMPARE(m_monitor->status(), QString("EMPTY"));
    // Unlike a sound file, a failed preview does not bring the bars back: the earlier picture
    // stays.
    QCOMPARE(m_monitor->picture()->pixmap().cacheKey(), picture);
    QCOMPARE(log.count("PRW PREVIEW FAILED:"), 1);
    const QString errorText = errors.first().at(1).toString();
    QVERIFY(!errorText.isEmpty());
    QVERIFY(log.lines(QtDebugMsg).join('\n').contains(errorText));
}

void TestPRWMonitor::metering_data()
{
    QTest::addColumn<bool>("integerSamples");
    QTest::newRow("mono float drives both sides") << false;
    QTest::newRow("integer samples leave the meter") << true;
}

// Buffers are emitted straight from the tap, with no media loaded, and the results are compared at
// once, so metering has to happen within the signal call.
void TestPRWMonitor::metering()
{
    QFETCH(bool, integerSamples);
    AudioBufferOutput *tap = m_monitor->audioTap();
    if (integerSamples) {
        QAudioFormat format;
        format.setSampleFormat(QAudioFormat::Int16);
        format.setChannelCount(1);
        format.setSampleRate(48000);
        // Loud on purpose: each 16-bit sample is 0x4040, about half of full scale, so an unchanged
        // meter means that the format was ignored, not that the sound was silent. The 960 bytes
        // are 480 samples, or 10 ms.
        emit tap->audioBufferReceived(QAudioBuffer(QByteArray(960, '\x40'), format));
        QCOMPARE(m_monitor->leftLevel(), -60.0f);
        QCOMPARE(m_monitor->vumeter()->leftLevel(), -70.0f);
        return;
    }
    emit tap->audioBufferReceived(floatBuffer({0.5f, -0.5f, 1.0f, -0.25f}, 1));
    QVERIFY(m_monitor->leftLevel() > -60.0f);
    QCOMPARE(m_monitor->leftLevel(), m_monitor->rightLevel());
    QCOMPARE(m_monitor->leftPeak(), m_monitor->rightPeak());
    // The largest magnitude is 1.0, which is 0 dB and also enough to set the clip flags; the one
    // channel feeds both sides.
    QCOMPARE(m_monitor->leftPeak(), 0.0f);
    QVERIFY(m_monitor->leftClip() && m_monitor->rightClip());
    QCOMPARE(m_monitor->vumeter()->leftLevel(), m_monitor->leftLevel());
    QCOMPARE(m_monitor->vumeter()->rightLevel(), m_monitor->rightLevel());
    QVERIFY(m_monitor->vumeter()->leftClip());
}

// The class with Q_OBJECT is defined in this .cpp, so the generated .moc has to be included below
// for its meta-object code to be compiled.
KVP_TEST_WIDGETS_MAIN(TestPRWMonitor)
#include "tst_prwmonitor.moc"
