#include "DeviceSoundSink.h"

#include "MediaLog.h"
#include "SilentSoundSink.h"

#include <QAudioSink>
#include <QMediaDevices>

namespace {
constexpr int kDeviceBufferMs = 40;
// Qt 6.4's PulseAudio sink answers an underrun in push mode (every clip's end) by asking the
// server to drain, and gives the answer a pointer to itself; stop() does not withdraw that
// request. An answer already on its way when the sink stops arrives on PulseAudio's thread
// a server round trip later, and a sink deleted by then is written to after its death. The
// round trip takes milliseconds; this leaves room for a server on a very busy machine.
constexpr std::int64_t kCloseGraceUs = 1000000;
} // namespace

std::unique_ptr<DeviceSoundSink> DeviceSoundSink::open(const QAudioDevice &wanted, const QAudioFormat &format)
{
    const QAudioDevice device = wanted.isNull() ? QMediaDevices::defaultAudioOutput() : wanted;
    if (device.isNull()) {
        qCDebug(lcMedia) << "No sound device; playing on the silent clock";
        return {};
    }
    if (!device.isFormatSupported(format)) {
        qCWarning(lcMedia) << "Sound device" << device.description() << "does not take" << format.sampleRate()
                           << "Hz" << format.channelCount() << "channels; playing on the silent clock";
        return {};
    }
    std::unique_ptr<DeviceSoundSink> sink(new DeviceSoundSink);
    sink->m_description = device.description();
    sink->m_sink = std::make_unique<QAudioSink>(device, format);
    sink->m_sink->setBufferSize(format.bytesForDuration(kDeviceBufferMs * 1000));
    sink->m_io = sink->m_sink->start();
    if (!sink->m_io || sink->m_sink->error() != QAudio::NoError) {
        qCWarning(lcMedia) << "Sound device" << device.description() << "did not open (error"
                           << sink->m_sink->error() << "); playing on the silent clock";
        return {};
    }
    return sink;
}

DeviceSoundSink::~DeviceSoundSink()
{
    close();
}

void DeviceSoundSink::close()
{
    if (m_sink)
        m_sink->stop();
    m_io = nullptr;
}

std::int64_t DeviceSoundSink::closeGraceUs() const
{
    return kCloseGraceUs;
}

qsizetype DeviceSoundSink::bufferSize() const
{
    return m_sink->bufferSize();
}

qsizetype DeviceSoundSink::bytesFree() const
{
    return m_sink->bytesFree();
}

qsizetype DeviceSoundSink::write(const char *data, qsizetype size)
{
    return m_io ? m_io->write(data, size) : 0;
}

void DeviceSoundSink::suspend()
{
    m_sink->suspend();
}

void DeviceSoundSink::resume()
{
    m_sink->resume();
}

bool DeviceSoundSink::isHealthy() const
{
    // An underrun is the device waiting for more, not a failure.
    const QAudio::Error e = m_sink->error();
    return e == QAudio::NoError || e == QAudio::UnderrunError;
}

std::unique_ptr<SoundSink> SoundSink::create(bool useDevice, const QAudioDevice &device,
                                             const QAudioFormat &format)
{
    if (useDevice) {
        if (std::unique_ptr<DeviceSoundSink> sink = DeviceSoundSink::open(device, format))
            return sink;
    }
    return std::make_unique<SilentSoundSink>();
}
