#include "AudioRenderer.h"

#include "DecodeSession.h"
#include "EngineCore.h"
#include "MediaClock.h"
#include "MediaLog.h"

#include "DeviceClockFollower.h"
#include "SoundSink.h"

#include <QEventLoop>

#include <algorithm>
#include <deque>
#include <thread>
#include <utility>

namespace {
constexpr std::int64_t kLateDropUs = 10000;
constexpr auto kTick = std::chrono::milliseconds(5);
constexpr std::int64_t kFirstPictureWaitUs = 1000000;
} // namespace

AudioRenderer::AudioRenderer(Config config) : m_config(std::move(config)) {}

std::shared_ptr<AudioRenderer> AudioRenderer::start(Config config)
{
    std::shared_ptr<AudioRenderer> renderer(new AudioRenderer(std::move(config)));
    if (!EngineCore::startThread([renderer] { renderer->run(); }))
        return {};
    return renderer;
}

void AudioRenderer::stop()
{
    m_stop.store(true);
}

void AudioRenderer::setOutput(bool useDevice, const QAudioDevice &device)
{
    {
        std::lock_guard lock(m_outputMutex);
        m_config.useDevice = useDevice;
        m_config.device = device;
    }
    m_outputChanged.store(true);
}

class AudioRenderer::Loop
{
public:
    explicit Loop(AudioRenderer &owner);
    void run();

private:
    void openSink(bool allowDevice);
    void retireSink();
    void destroyClosedSinks();
    void resetDevice();
    void followOutputChanges();
    bool clockStarted(std::uint64_t gen);
    void takeDueChunks(std::uint64_t gen, std::int64_t nowUs, bool device);
    void feedTap(std::uint64_t gen, std::int64_t nowUs);
    void feedDevice(std::uint64_t gen, std::int64_t nowUs);
    void followDevice(std::uint64_t gen, std::int64_t nowUs);
    void reportDrained(std::uint64_t gen);
    void finish();

    AudioRenderer &m_owner;
    DecodeSession &m_session;
    MediaClock &m_clock;
    QAudioFormat m_format;
    int m_bytesPerFrame = 0;
    // A QAudioSink delivers its notifications through this thread's events.
    QEventLoop m_events;
    std::unique_ptr<SoundSink> m_sink;
    // Closed sinks that may not be destroyed yet (SoundSink::closeGraceUs), oldest first.
    std::deque<std::pair<std::unique_ptr<SoundSink>, std::int64_t>> m_closing;
    std::int64_t m_leadUs = 0;
    AudioChunk m_chunk;
    // What the device has still to take, in clock order. The tap and the clock never wait for
    // it: a device that stalls (PulseAudio's null sink takes nothing for its first two seconds)
    // loses the sound it could not play in time, and picture and tap run on.
    std::deque<AudioChunk> m_deviceQueue;
    std::deque<AudioChunk> m_tapQueue;
    qsizetype m_written = 0; // of m_deviceQueue.front()
    std::uint64_t m_drainedGen = UINT64_MAX;
    std::uint64_t m_waitGen = UINT64_MAX;
    std::int64_t m_waitSinceUs = 0;
    bool m_devicePaused = false;
    DeviceClockFollower m_follower;
    std::uint64_t m_followGen = UINT64_MAX;
    std::int64_t m_writtenEndUs = INT64_MIN; // media time at the end of what the device took
    QByteArray m_scaled;
};

AudioRenderer::Loop::Loop(AudioRenderer &owner)
    : m_owner(owner), m_session(*owner.m_config.session), m_clock(*owner.m_config.clock)
{
    m_format.setSampleRate(m_session.audioRate());
    m_format.setChannelCount(m_session.audioChannels());
    m_format.setSampleFormat(QAudioFormat::Float);
    m_format.setChannelConfig(QAudioFormat::defaultChannelConfigForChannelCount(m_session.audioChannels()));
    m_bytesPerFrame = m_format.bytesPerFrame();
}

void AudioRenderer::Loop::retireSink()
{
    if (!m_sink)
        return;
    m_sink->close();
    const std::int64_t untilUs = MediaClock::monotonicUs() + m_sink->closeGraceUs();
    m_closing.emplace_back(std::move(m_sink), untilUs);
}

void AudioRenderer::Loop::destroyClosedSinks()
{
    const std::int64_t nowUs = MediaClock::monotonicUs();
    while (!m_closing.empty() && m_closing.front().second <= nowUs)
        m_closing.pop_front();
}

void AudioRenderer::Loop::openSink(bool allowDevice)
{
    retireSink();
    bool useDevice = false;
    QAudioDevice wanted;
    {
        std::lock_guard lock(m_owner.m_outputMutex);
        useDevice = m_owner.m_config.useDevice && allowDevice && !m_owner.m_stop.load();
        wanted = m_owner.m_config.device;
    }
    const Config &config = m_owner.m_config;
    m_sink = config.makeSink ? config.makeSink(useDevice, wanted, m_format)
                             : SoundSink::create(useDevice, wanted, m_format);
    if (!m_sink)
        m_sink = SoundSink::create(false, {}, m_format);
    m_leadUs = m_sink->isDevice() ? m_format.durationForBytes(m_sink->bufferSize()) : 0;
    m_owner.m_deviceOpen.store(m_sink->isDevice());
}

void AudioRenderer::Loop::resetDevice()
{
    m_deviceQueue.clear();
    m_written = 0;
    m_devicePaused = false;
    m_writtenEndUs = INT64_MIN;
    m_follower.reset();
    m_clock.setRate(0.0);
}

void AudioRenderer::Loop::followOutputChanges()
{
    if (m_owner.m_outputChanged.exchange(false)) {
        openSink(true);
        resetDevice();
    } else if (m_sink->isDevice() && !m_sink->isHealthy()) {
        // Unplugged, or its server gone: the show goes on, silently and in time.
        qCWarning(lcMedia) << "Sound device" << m_sink->description()
                           << "failed; playing on the silent clock";
        openSink(false);
        resetDevice();
    }
}

bool AudioRenderer::Loop::clockStarted(std::uint64_t gen)
{
    if (m_clock.isStarted())
        return true;
    if (gen != m_waitGen) {
        m_waitGen = gen;
        m_waitSinceUs = MediaClock::monotonicUs();
    }
    // Without a picture to wait for, the first sound starts the clock; so does sound
    // that has waited long for a first picture that does not come (a damaged or
    // starved video stream must not hold the sound, nor the demuxer behind it).
    const bool pictureDone = !m_owner.m_config.hasVideo || !m_session.decodesVideo() ||
                             m_session.videoFinished(gen) ||
                             MediaClock::monotonicUs() - m_waitSinceUs > kFirstPictureWaitUs;
    const bool haveChunk = m_session.peekAudio(&m_chunk) && m_chunk.gen == gen;
    if (pictureDone && haveChunk)
        m_clock.startAt(gen, m_chunk.ptsUs);
    if (m_clock.isStarted())
        return true;
    // A run that ends before its first sound (a file with a header and no samples)
    // has nothing to wait for: it is drained as it stands.
    if (!haveChunk && m_session.audioFinished(gen) && m_drainedGen != gen) {
        m_drainedGen = gen;
        if (m_owner.m_config.drained)
            m_owner.m_config.drained(gen);
    }
    return false;
}

void AudioRenderer::Loop::takeDueChunks(std::uint64_t gen, std::int64_t nowUs, bool device)
{
    while (!m_owner.m_stop.load() && m_session.peekAudio(&m_chunk)) {
        if (m_chunk.gen != gen) {
            m_session.popAudio();
            continue;
        }
        if (m_chunk.ptsUs > nowUs + m_leadUs)
            break;
        m_session.popAudio();
        if (device)
            m_deviceQueue.push_back(m_chunk);
        m_tapQueue.push_back(std::move(m_chunk));
    }
}

void AudioRenderer::Loop::feedTap(std::uint64_t gen, std::int64_t nowUs)
{
    // The tap hears it when the listener does: the device plays m_leadUs behind what it took.
    const Config &config = m_owner.m_config;
    while (!m_tapQueue.empty() && (m_tapQueue.front().ptsUs <= nowUs || m_tapQueue.front().gen != gen)) {
        if (config.tap && m_tapQueue.front().gen == gen)
            config.tap(QAudioBuffer(m_tapQueue.front().samples, m_format, m_tapQueue.front().ptsUs));
        m_tapQueue.pop_front();
    }
}

void AudioRenderer::Loop::feedDevice(std::uint64_t gen, std::int64_t nowUs)
{
    while (!m_deviceQueue.empty()) {
        AudioChunk &front = m_deviceQueue.front();
        // Written now, it is heard once the device has played what it holds: drop
        // what would be heard late (after a stall), so sound never lags the picture.
        const std::int64_t heardAtUs =
            nowUs +
            m_format.durationForBytes(std::max<qsizetype>(0, m_sink->bufferSize() - m_sink->bytesFree()));
        if (front.gen != gen || front.ptsUs + front.durationUs < heardAtUs - kLateDropUs) {
            m_deviceQueue.pop_front();
            m_written = 0;
            continue;
        }
        const qsizetype free = m_sink->bytesFree();
        const qsizetype n = std::min(free - free % m_bytesPerFrame, front.samples.size() - m_written);
        if (n <= 0)
            break;
        const float gain = m_owner.m_config.gain ? m_owner.m_config.gain->load() : 1.0f;
        qsizetype took = 0;
        if (gain == 1.0f) {
            took = m_sink->write(front.samples.constData() + m_written, n);
        } else {
            m_scaled.resize(n);
            const auto *in = reinterpret_cast<const float *>(front.samples.constData() + m_written);
            auto *out = reinterpret_cast<float *>(m_scaled.data());
            for (qsizetype i = 0; i < n / 4; ++i)
                out[i] = in[i] * gain;
            took = m_sink->write(m_scaled.constData(), n);
        }
        if (took <= 0)
            break;
        m_written += took;
        m_writtenEndUs = front.ptsUs + m_format.durationForBytes(m_written);
        if (m_written < front.samples.size())
            break;
        m_deviceQueue.pop_front();
        m_written = 0;
    }
}

void AudioRenderer::Loop::followDevice(std::uint64_t gen, std::int64_t nowUs)
{
    if (gen != m_followGen) {
        m_followGen = gen;
        m_follower.reset();
        m_writtenEndUs = INT64_MIN;
    } else if (m_clock.isRunning()) {
        const qsizetype free = m_sink->bytesFree();
        const std::int64_t heldUs =
            m_format.durationForBytes(std::max<qsizetype>(0, m_sink->bufferSize() - free));
        if (const std::optional<double> rate = m_follower.observe(nowUs, m_writtenEndUs, heldUs, free))
            m_clock.setRate(*rate);
    }
}

void AudioRenderer::Loop::reportDrained(std::uint64_t gen)
{
    if (m_session.audioFinished(gen) && !m_session.peekAudio(&m_chunk) && m_tapQueue.empty() &&
        m_drainedGen != gen) {
        m_drainedGen = gen;
        if (m_owner.m_config.drained)
            m_owner.m_config.drained(gen);
    }
}

void AudioRenderer::Loop::finish()
{
    retireSink();
    // The decoded sound is not needed while the last sinks wait out their grace.
    m_owner.m_config.session.reset();
    while (!m_closing.empty()) {
        m_events.processEvents(QEventLoop::AllEvents);
        destroyClosedSinks();
        if (!m_closing.empty())
            std::this_thread::sleep_for(kTick);
    }
    m_events.processEvents(QEventLoop::AllEvents);
}

void AudioRenderer::Loop::run()
{
    openSink(true);
    while (!m_owner.m_stop.load() && !EngineCore::isShuttingDown()) {
        m_events.processEvents(QEventLoop::AllEvents);
        destroyClosedSinks();
        followOutputChanges();
        const bool paused = m_owner.m_paused.load();
        if (paused != m_devicePaused) {
            m_devicePaused = paused;
            if (paused)
                m_sink->suspend();
            else
                m_sink->resume();
        }
        if (paused) {
            std::this_thread::sleep_for(kTick);
            continue;
        }
        const std::uint64_t gen = m_clock.generation();
        if (!clockStarted(gen)) {
            std::this_thread::sleep_for(kTick);
            continue;
        }
        const std::int64_t nowUs = m_clock.nowUs();
        const bool device = m_sink->isDevice();
        takeDueChunks(gen, nowUs, device);
        feedTap(gen, nowUs);
        if (device) {
            feedDevice(gen, nowUs);
            followDevice(gen, nowUs);
        }
        reportDrained(gen);
        std::this_thread::sleep_for(kTick);
    }
    finish();
}

void AudioRenderer::run()
{
    Loop(*this).run();
}
