// The sound path behind its sink interface: the clock follows what a device plays (faster,
// slower, stalled), a device that goes away leaves playback and the tap running on the
// silent clock, and a closed device lives out the grace its back end asks for. The device here is scripted,
// so nothing depends on a sound server's timing.

#include "AudioRenderer.h"
#include "DecodeSession.h"
#include "DeviceClockFollower.h"
#include "fixtures.h"
#include "MediaClock.h"
#include "MediaEngine.h"
#include "MediaFile.h"
#include "SoundSink.h"
#include "testenv.h"

#include <QTemporaryDir>

#include <atomic>
#include <mutex>
#include <optional>

namespace {

// A device that plays in real time from the moment it is made, holding up to 40 ms, and that
// can be made to stall or to fail.
class ScriptedDevice : public SoundSink
{
public:
    struct Script
    {
        std::atomic<bool> fail{false};
        std::atomic<qsizetype> bytesTaken{0};
        std::atomic<int> opened{0};
        std::int64_t graceUs = 0;
        std::atomic<std::int64_t> closedAtUs{0};
        std::atomic<std::int64_t> destroyedAtUs{0};
    };
    ScriptedDevice(const QAudioFormat &format, Script *script) : m_format(format), m_script(script)
    {
        m_startUs = MediaClock::monotonicUs();
        ++m_script->opened;
    }
    ~ScriptedDevice() override { m_script->destroyedAtUs = MediaClock::monotonicUs(); }
    bool isDevice() const override { return true; }
    qsizetype bufferSize() const override { return m_format.bytesForDuration(40000); }
    qsizetype bytesFree() const override { return bufferSize() - held(); }
    qsizetype write(const char *, qsizetype size) override
    {
        const qsizetype n = std::min(size, bytesFree());
        m_written += n;
        m_script->bytesTaken += n;
        return n;
    }
    void suspend() override {}
    void resume() override {}
    bool isHealthy() const override { return !m_script->fail.load(); }
    QString description() const override { return QStringLiteral("scripted"); }
    void close() override { m_script->closedAtUs = MediaClock::monotonicUs(); }
    std::int64_t closeGraceUs() const override { return m_script->graceUs; }

private:
    qsizetype held() const
    {
        const qsizetype played = m_format.bytesForDuration(MediaClock::monotonicUs() - m_startUs);
        return std::max<qsizetype>(0, m_written - played);
    }
    QAudioFormat m_format;
    Script *m_script;
    std::int64_t m_startUs = 0;
    qsizetype m_written = 0;
};

// The rate the follower settles on for a device that plays `drift` faster than the clock.
std::optional<double> settledRate(double drift, bool stalled)
{
    DeviceClockFollower follower;
    std::optional<double> last;
    for (int i = 0; i < 20 * DeviceClockFollower::kSamples; ++i) {
        const std::int64_t clockUs = std::int64_t(i) * 5000;
        const std::int64_t heardUs = stalled ? 0 : std::int64_t(double(clockUs) * (1.0 + drift));
        const std::int64_t heldUs = 20000;
        const qsizetype free = stalled ? 1000 : (i * 37) % 1000;
        if (const std::optional<double> rate = follower.observe(clockUs, heardUs + heldUs, heldUs, free))
            last = rate;
    }
    return last;
}

} // namespace

class TestSoundSink : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase() { MediaEngine::shutdown(3000); }
    void clockFollowsTheDevice_data();
    void clockFollowsTheDevice();
    void deviceThatGoesAwayLeavesTheSilentClock();
    void closedDeviceOutlivesItsGrace();
};

void TestSoundSink::clockFollowsTheDevice_data()
{
    QTest::addColumn<double>("drift");
    QTest::addColumn<bool>("stalled");
    QTest::addColumn<int>("expectedSign"); // 2: no rate at all
    QTest::newRow("in step") << 0.0 << false << 0;
    QTest::newRow("device 1% fast") << 0.01 << false << 1;
    QTest::newRow("device 1% slow") << -0.01 << false << -1;
    QTest::newRow("device stalled") << 0.0 << true << 2;
}

void TestSoundSink::clockFollowsTheDevice()
{
    QFETCH(double, drift);
    QFETCH(bool, stalled);
    QFETCH(int, expectedSign);
    const std::optional<double> rate = settledRate(drift, stalled);
    if (expectedSign == 2) {
        QVERIFY(!rate.has_value());
        return;
    }
    QVERIFY(rate.has_value());
    QVERIFY(std::abs(*rate) <= DeviceClockFollower::kMaxRate);
    QCOMPARE(*rate > 0 ? 1 : *rate < 0 ? -1 : 0, expectedSign);
}

namespace {
// A running decode of a 1.5 s tone, for a renderer to play.
std::shared_ptr<DecodeSession> startToneSession(const QTemporaryDir &dir, std::shared_ptr<MediaClock> clock)
{
    const QString file = dir.filePath("tone.wav");
    if (!KvpTest::makeAudio(file, 1.5, 2))
        return {};
    MediaInfo info;
    MediaFile::OpenError openError = MediaFile::OpenError::None;
    QString text;
    std::shared_ptr<MediaFile> media = MediaFile::open(file, {}, &info, &openError, &text);
    if (!media)
        return {};
    clock->reset(1, 0, false);
    DecodeSession::Config sc;
    sc.file = media;
    sc.info = info;
    sc.decodeAudio = true;
    sc.clock = std::move(clock);
    auto session = std::make_shared<DecodeSession>(sc);
    session->start(0, 1);
    return session;
}
} // namespace

void TestSoundSink::deviceThatGoesAwayLeavesTheSilentClock()
{
    QTemporaryDir dir;
    auto clock = std::make_shared<MediaClock>();
    std::shared_ptr<DecodeSession> session = startToneSession(dir, clock);
    QVERIFY(session);

    ScriptedDevice::Script script;
    std::mutex tapMutex;
    std::int64_t tappedUs = 0;
    std::atomic<bool> drained{false};
    AudioRenderer::Config rc;
    rc.session = session;
    rc.clock = clock;
    rc.useDevice = true;
    rc.tap = [&](const QAudioBuffer &buffer) {
        std::lock_guard lock(tapMutex);
        tappedUs += buffer.duration();
    };
    rc.drained = [&](std::uint64_t) { drained = true; };
    rc.makeSink = [&script](bool useDevice, const QAudioDevice &,
                            const QAudioFormat &format) -> std::unique_ptr<SoundSink> {
        if (!useDevice)
            return SoundSink::create(false, {}, format);
        return std::make_unique<ScriptedDevice>(format, &script);
    };
    std::shared_ptr<AudioRenderer> renderer = AudioRenderer::start(rc);
    QVERIFY(renderer);
    QTRY_VERIFY_WITH_TIMEOUT(clock->nowUs() > 400000, 10000);
    QVERIFY(renderer->usesDevice());
    QVERIFY(script.bytesTaken.load() > 0);
    script.fail = true;
    QTRY_VERIFY_WITH_TIMEOUT(!renderer->usesDevice(), 5000);
    const qsizetype takenAtFailure = script.bytesTaken.load();
    // The rest plays out on the silent clock: the tap hears all of it, and the run ends.
    QTRY_VERIFY_WITH_TIMEOUT(drained.load(), 10000);
    QCOMPARE(script.bytesTaken.load(), takenAtFailure);
    QCOMPARE(script.opened.load(), 1);
    {
        std::lock_guard lock(tapMutex);
        QVERIFY2(qAbs(tappedUs - 1500000) <= 25000, qPrintable(QString::number(tappedUs)));
    }
    renderer->stop();
    session->abort();
}

// Qt 6.4's PulseAudio sink can be called by the server's thread after it stopped; a renderer
// that destroyed it at once crashed the process now and then at a clip's end.
void TestSoundSink::closedDeviceOutlivesItsGrace()
{
    QTemporaryDir dir;
    auto clock = std::make_shared<MediaClock>();
    std::shared_ptr<DecodeSession> session = startToneSession(dir, clock);
    QVERIFY(session);
    ScriptedDevice::Script script;
    script.graceUs = 300000;
    AudioRenderer::Config rc;
    rc.session = session;
    rc.clock = clock;
    rc.useDevice = true;
    rc.makeSink = [&script](bool, const QAudioDevice &,
                            const QAudioFormat &format) -> std::unique_ptr<SoundSink> {
        return std::make_unique<ScriptedDevice>(format, &script);
    };
    std::shared_ptr<AudioRenderer> renderer = AudioRenderer::start(rc);
    QVERIFY(renderer);
    QTRY_VERIFY_WITH_TIMEOUT(script.bytesTaken.load() > 0, 10000);
    renderer->stop();
    session->abort();
    QTRY_VERIFY_WITH_TIMEOUT(script.destroyedAtUs.load() != 0, 10000);
    QVERIFY(script.closedAtUs.load() != 0);
    QVERIFY2(script.destroyedAtUs.load() - script.closedAtUs.load() >= script.graceUs,
             qPrintable(QString::number(script.destroyedAtUs.load() - script.closedAtUs.load())));
}

KVP_TEST_GUI_MAIN(TestSoundSink)
#include "tst_soundsink.moc"
