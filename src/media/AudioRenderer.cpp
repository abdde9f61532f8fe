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

void AudioRenderer::run()
{
    DecodeSession &session = *m_config.session;
    MediaClock &clock = *m_config.clock;
    QAudioFormat format;
    format.setSampleRate(session.audioRate());
    format.setChannelCount(session.audioChannels());
    format.setSampleFormat(QAudioFormat::Float);
    format.setChannelConfig(QAudioFormat::defaultChannelConfigForChannelCount(session.audioChannels()));
    const int bytesPerFrame = format.bytesPerFrame();

    // A QAudioSink delivers its notifications through this thread's events.
    QEventLoop events;
    std::unique_ptr<SoundSink> sink;
    // Closed sinks that may not be destroyed yet (SoundSink::closeGraceUs), oldest first.
    std::deque<std::pair<std::unique_ptr<SoundSink>, std::int64_t>> closing;
    auto retireSink = [&] {
        if (!sink)
            return;
        sink->close();
        const std::int64_t untilUs = MediaClock::monotonicUs() + sink->closeGraceUs();
        closing.emplace_back(std::move(sink), untilUs);
    };
    auto destroyClosedSinks = [&] {
        const std::int64_t nowUs = MediaClock::monotonicUs();
        while (!closing.empty() && closing.front().second <= nowUs)
            closing.pop_front();
    };
    std::int64_t leadUs = 0;
    auto openSink = [&](bool allowDevice) {
        retireSink();
        bool useDevice = false;
        QAudioDevice wanted;
        {
            std::lock_guard lock(m_outputMutex);
            useDevice = m_config.useDevice && allowDevice && !m_stop.load();
            wanted = m_config.device;
        }
        sink = m_config.makeSink ? m_config.makeSink(useDevice, wanted, format)
                                 : SoundSink::create(useDevice, wanted, format);
        if (!sink)
            sink = SoundSink::create(false, {}, format);
        leadUs = sink->isDevice() ? format.durationForBytes(sink->bufferSize()) : 0;
        m_deviceOpen.store(sink->isDevice());
    };
    openSink(true);

    AudioChunk chunk;
    // What the device has still to take, in clock order. The tap and the clock never wait for
    // it: a device that stalls (PulseAudio's null sink takes nothing for its first two seconds)
    // loses the sound it could not play in time, and picture and tap run on.
    std::deque<AudioChunk> deviceQueue;
    std::deque<AudioChunk> tapQueue;
    qsizetype written = 0; // of deviceQueue.front()
    std::uint64_t drainedGen = UINT64_MAX;
    std::uint64_t waitGen = UINT64_MAX;
    std::int64_t waitSinceUs = 0;
    bool devicePaused = false;
    DeviceClockFollower follower;
    std::uint64_t followGen = UINT64_MAX;
    std::int64_t writtenEndUs = INT64_MIN; // media time at the end of what the device took
    auto resetDevice = [&] {
        deviceQueue.clear();
        written = 0;
        devicePaused = false;
        writtenEndUs = INT64_MIN;
        follower.reset();
        clock.setRate(0.0);
    };
    QByteArray scaled;
    while (!m_stop.load() && !EngineCore::isShuttingDown()) {
        events.processEvents(QEventLoop::AllEvents);
        destroyClosedSinks();
        if (m_outputChanged.exchange(false)) {
            openSink(true);
            resetDevice();
        } else if (sink->isDevice() && !sink->isHealthy()) {
            // Unplugged, or its server gone: the show goes on, silently and in time.
            qCWarning(lcMedia) << "Sound device" << sink->description()
                               << "failed; playing on the silent clock";
            openSink(false);
            resetDevice();
        }
        const bool paused = m_paused.load();
        if (paused != devicePaused) {
            devicePaused = paused;
            if (paused)
                sink->suspend();
            else
                sink->resume();
        }
        if (paused) {
            std::this_thread::sleep_for(kTick);
            continue;
        }
        const std::uint64_t gen = clock.generation();
        if (!clock.isStarted()) {
            if (gen != waitGen) {
                waitGen = gen;
                waitSinceUs = MediaClock::monotonicUs();
            }
            // Without a picture to wait for, the first sound starts the clock; so does sound
            // that has waited long for a first picture that does not come (a damaged or
            // starved video stream must not hold the sound, nor the demuxer behind it).
            const bool pictureDone = !m_config.hasVideo || !session.decodesVideo() ||
                                     session.videoFinished(gen) ||
                                     MediaClock::monotonicUs() - waitSinceUs > kFirstPictureWaitUs;
            const bool haveChunk = session.peekAudio(&chunk) && chunk.gen == gen;
            if (pictureDone && haveChunk)
                clock.startAt(gen, chunk.ptsUs);
            if (!clock.isStarted()) {
                // A run that ends before its first sound (a file with a header and no samples)
                // has nothing to wait for: it is drained as it stands.
                if (!haveChunk && session.audioFinished(gen) && drainedGen != gen) {
                    drainedGen = gen;
                    if (m_config.drained)
                        m_config.drained(gen);
                }
                std::this_thread::sleep_for(kTick);
                continue;
            }
        }
        const std::int64_t now = clock.nowUs();
        const bool device = sink->isDevice();
        while (!m_stop.load() && session.peekAudio(&chunk)) {
            if (chunk.gen != gen) {
                session.popAudio();
                continue;
            }
            if (chunk.ptsUs > now + leadUs)
                break;
            session.popAudio();
            if (device)
                deviceQueue.push_back(chunk);
            tapQueue.push_back(std::move(chunk));
        }
        // The tap hears it when the listener does: the device plays leadUs behind what it took.
        while (!tapQueue.empty() && (tapQueue.front().ptsUs <= now || tapQueue.front().gen != gen)) {
            if (m_config.tap && tapQueue.front().gen == gen)
                m_config.tap(QAudioBuffer(tapQueue.front().samples, format, tapQueue.front().ptsUs));
            tapQueue.pop_front();
        }
        if (device) {
            while (!deviceQueue.empty()) {
                AudioChunk &front = deviceQueue.front();
                // Written now, it is heard once the device has played what it holds: drop
                // what would be heard late (after a stall), so sound never lags the picture.
                const std::int64_t heardAtUs =
                    now +
                    format.durationForBytes(std::max<qsizetype>(0, sink->bufferSize() - sink->bytesFree()));
                if (front.gen != gen || front.ptsUs + front.durationUs < heardAtUs - kLateDropUs) {
                    deviceQueue.pop_front();
                    written = 0;
                    continue;
                }
                const qsizetype free = sink->bytesFree();
                const qsizetype n = std::min(free - free % bytesPerFrame, front.samples.size() - written);
                if (n <= 0)
                    break;
                const float gain = m_config.gain ? m_config.gain->load() : 1.0f;
                qsizetype took = 0;
                if (gain == 1.0f) {
                    took = sink->write(front.samples.constData() + written, n);
                } else {
                    scaled.resize(n);
                    const auto *in = reinterpret_cast<const float *>(front.samples.constData() + written);
                    auto *out = reinterpret_cast<float *>(scaled.data());
                    for (qsizetype i = 0; i < n / 4; ++i)
                        out[i] = in[i] * gain;
                    took = sink->write(scaled.constData(), n);
                }
                if (took <= 0)
                    break;
                written += took;
                writtenEndUs = front.ptsUs + format.durationForBytes(written);
                if (written < front.samples.size())
                    break;
                deviceQueue.pop_front();
                written = 0;
            }
            if (gen != followGen) {
                followGen = gen;
                follower.reset();
                writtenEndUs = INT64_MIN;
            } else if (clock.isRunning()) {
                const qsizetype free = sink->bytesFree();
                const std::int64_t heldUs =
                    format.durationForBytes(std::max<qsizetype>(0, sink->bufferSize() - free));
                if (const std::optional<double> rate = follower.observe(now, writtenEndUs, heldUs, free))
                    clock.setRate(*rate);
            }
        }
        if (session.audioFinished(gen) && !session.peekAudio(&chunk) && tapQueue.empty() &&
            drainedGen != gen) {
            drainedGen = gen;
            if (m_config.drained)
                m_config.drained(gen);
        }
        std::this_thread::sleep_for(kTick);
    }
    retireSink();
    // The decoded sound is not needed while the last sinks wait out their grace.
    m_config.session.reset();
    while (!closing.empty()) {
        events.processEvents(QEventLoop::AllEvents);
        destroyClosedSinks();
        if (!closing.empty())
            std::this_thread::sleep_for(kTick);
    }
    events.processEvents(QEventLoop::AllEvents);
}
