#pragma once
// Where the audio renderer writes the sound it plays: a sound device, or nothing at all while
// the silent clock paces playback. The renderer picks one through create(), the only place
// that decides, and falls back to the silent one when a device does not open or goes away.
//
// Thread contract for implementations: created, used and destroyed on the renderer's thread
// (a QAudioSink belongs to the thread that made it); no call may block.

#include <QAudioDevice>
#include <QAudioFormat>
#include <QtGlobal>

#include <cstdint>
#include <memory>

class SoundSink
{
public:
    virtual ~SoundSink() = default;

    // True when the sound is heard through a device, whose buffer then sets the lead and
    // whose consumption the clock follows; false for the silent clock.
    virtual bool isDevice() const = 0;
    // The device's buffer, and how much of it is free now, in bytes (0 for the silent sink).
    virtual qsizetype bufferSize() const = 0;
    virtual qsizetype bytesFree() const = 0;
    // Writes at most bytesFree() bytes; returns how many were taken.
    virtual qsizetype write(const char *data, qsizetype size) = 0;
    virtual void suspend() = 0;
    virtual void resume() = 0;
    // False once the device has failed for good (unplugged, its server gone).
    virtual bool isHealthy() const = 0;
    // For the log.
    virtual QString description() const = 0;

    // Ends the sound for good; called once, before the sink is destroyed.
    virtual void close() {}
    // How long a closed sink must still exist before it may be destroyed: a back end whose
    // sound server can still call into it after close() needs the time for its last answer.
    virtual std::int64_t closeGraceUs() const { return 0; }

    // The device sink for `device` (null: the system's default output) when useDevice is set
    // and the device opens with the format; the silent sink otherwise.
    static std::unique_ptr<SoundSink> create(bool useDevice, const QAudioDevice &device,
                                             const QAudioFormat &format);
};
