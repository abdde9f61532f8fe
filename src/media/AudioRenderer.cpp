#include "AudioRenderer.h"

#include "DecodeSession.h"
#include "EngineCore.h"
#include "MediaClock.h"
#include "MediaLog.h"

#include <QAudioSink>
#include <QEventLoop>
#include <QMediaDevices>

#include <algorithm>
#include <deque>
#include <thread>

namespace {
constexpr std::int64_t kLateDropUs = 10000;
constexpr int kDeviceBufferMs = 40;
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

    QEventLoop events;
    std::unique_ptr<QAudioSink> sink;
    QIODevice *io = nullptr;
    std::int64_t leadUs = 0;
    auto openDevice = [&] {
        if (sink) {
            sink->stop();
            sink.reset();
        }
        io = nullptr;
        leadUs = 0;
        m_deviceOpen.store(false);
        bool useDevice = false;
        QAudioDevice wanted;
        {
            std::lock_guard lock(m_outputMutex);
            useDevice = m_config.useDevice;
            wanted = m_config.device;
        }
        if (!useDevice || m_stop.load())
            return;
        const QAudioDevice device = wanted.isNull() ? QMediaDevices::defaultAudioOutput() : wanted;
        if (device.isNull()) {
            qCDebug(lcMedia) << "No sound device; playing on the silent clock";
            return;
        }
        if (!device.isFormatSupported(format)) {
            qCWarning(lcMedia) << "Sound device" << device.description() << "does not take"
                               << format.sampleRate() << "Hz" << format.channelCount()
                               << "channels; playing on the silent clock";
            return;
        }
        sink = std::make_unique<QAudioSink>(device, format);
        sink->setBufferSize(format.bytesForDuration(kDeviceBufferMs * 1000));
        io = sink->start();
        if (!io || sink->error() != QAudio::NoError) {
            qCWarning(lcMedia) << "Sound device" << device.description() << "did not open (error"
                               << sink->error() << "); playing on the silent clock";
            sink.reset();
            io = nullptr;
            return;
        }
        leadUs = format.durationForBytes(sink->bufferSize());
        m_deviceOpen.store(true);
    };
    openDevice();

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
    // Sound is the master while a device plays it: what is heard now is what was written
    // last, less what the device still holds. Averaged over a while (device reports are
    // coarse), the gap to the clock sets the clock's rate a fraction faster or slower, so
    // picture follows sound over a long run without a jump. A device that is not taking
    // anything (stalled, or before its first period) leaves the clock alone.
    std::int64_t writtenEndUs = INT64_MIN;
    std::int64_t gapSumUs = 0;
    int gapSamples = 0;
    qsizetype lastFree = -1;
    bool deviceMoved = false;
    std::uint64_t followGen = UINT64_MAX;
    auto followDevice = [&](std::int64_t now, std::uint64_t gen) {
        if (gen != followGen) {
            followGen = gen;
            writtenEndUs = INT64_MIN;
            gapSumUs = 0;
            gapSamples = 0;
            return;
        }
        const qsizetype free = sink->bytesFree();
        deviceMoved = deviceMoved || (lastFree >= 0 && free != lastFree);
        lastFree = free;
        if (writtenEndUs == INT64_MIN || !clock.isRunning())
            return;
        const std::int64_t heldUs =
            format.durationForBytes(std::max<qsizetype>(0, sink->bufferSize() - free));
        gapSumUs += (writtenEndUs - heldUs) - now;
        if (++gapSamples < 50)
            return;
        const std::int64_t gapUs = gapSumUs / gapSamples;
        gapSumUs = 0;
        gapSamples = 0;
        const bool moved = deviceMoved;
        deviceMoved = false;
        if (!moved)
            return;
        // Close the gap over about two seconds, never faster than half a percent.
        const double rate = std::abs(gapUs) < 5000 ? 0.0 : std::clamp(double(gapUs) / 2e6, -0.005, 0.005);
        clock.setRate(rate);
    };
    QByteArray scaled;
    while (!m_stop.load() && !EngineCore::isShuttingDown()) {
        events.processEvents(QEventLoop::AllEvents);
        if (m_outputChanged.exchange(false)) {
            openDevice();
            deviceQueue.clear();
            written = 0;
            devicePaused = false;
            writtenEndUs = INT64_MIN;
            lastFree = -1;
            clock.setRate(0.0);
        }
        const bool paused = m_paused.load();
        if (sink && paused != devicePaused) {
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
        while (!m_stop.load() && session.peekAudio(&chunk)) {
            if (chunk.gen != gen) {
                session.popAudio();
                continue;
            }
            if (chunk.ptsUs > now + leadUs)
                break;
            session.popAudio();
            if (io)
                deviceQueue.push_back(chunk);
            tapQueue.push_back(std::move(chunk));
        }
        // The tap hears it when the listener does: the device plays leadUs behind what it took.
        while (!tapQueue.empty() && (tapQueue.front().ptsUs <= now || tapQueue.front().gen != gen)) {
            if (m_config.tap && tapQueue.front().gen == gen)
                m_config.tap(QAudioBuffer(tapQueue.front().samples, format, tapQueue.front().ptsUs));
            tapQueue.pop_front();
        }
        if (io) {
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
                if (gain == 1.0f) {
                    io->write(front.samples.constData() + written, n);
                } else {
                    scaled.resize(n);
                    const auto *in = reinterpret_cast<const float *>(front.samples.constData() + written);
                    auto *out = reinterpret_cast<float *>(scaled.data());
                    for (qsizetype i = 0; i < n / 4; ++i)
                        out[i] = in[i] * gain;
                    io->write(scaled.constData(), n);
                }
                written += n;
                writtenEndUs = front.ptsUs + format.durationForBytes(written);
                if (written < front.samples.size())
                    break;
                deviceQueue.pop_front();
                written = 0;
            }
        }
        if (io && !paused)
            followDevice(now, gen);
        if (session.audioFinished(gen) && !session.peekAudio(&chunk) && tapQueue.empty() &&
            drainedGen != gen) {
            drainedGen = gen;
            if (m_config.drained)
                m_config.drained(gen);
        }
        std::this_thread::sleep_for(kTick);
    }
    if (sink) {
        sink->stop();
        sink.reset();
    }
    events.processEvents(QEventLoop::AllEvents);
}
