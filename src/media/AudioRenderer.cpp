#include "AudioRenderer.h"

#include "DecodeSession.h"
#include "EngineCore.h"
#include "MediaClock.h"
#include "MediaLog.h"

#include <QAudioSink>
#include <QEventLoop>
#include <QMediaDevices>

#include <deque>
#include <thread>

namespace {
constexpr std::int64_t kLateDropUs = 80000;
constexpr int kDeviceBufferMs = 40;
constexpr auto kTick = std::chrono::milliseconds(5);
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
    bool devicePaused = false;
    QByteArray scaled;
    while (!m_stop.load() && !EngineCore::isShuttingDown()) {
        events.processEvents(QEventLoop::AllEvents);
        if (m_outputChanged.exchange(false)) {
            openDevice();
            deviceQueue.clear();
            written = 0;
            devicePaused = false;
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
            // Without a picture to wait for, the first sound starts the clock.
            const bool pictureDone =
                !m_config.hasVideo || !session.decodesVideo() || session.videoFinished(gen);
            if (pictureDone && session.peekAudio(&chunk) && chunk.gen == gen)
                clock.startAt(gen, chunk.ptsUs);
            if (!clock.isStarted()) {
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
                if (front.gen != gen || front.ptsUs + front.durationUs < now - kLateDropUs) {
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
                if (written < front.samples.size())
                    break;
                deviceQueue.pop_front();
                written = 0;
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
    if (sink) {
        sink->stop();
        sink.reset();
    }
    events.processEvents(QEventLoop::AllEvents);
}
