/*
 * Each setter stores a value and then emits its signal, but only when the value differs from the
 * one held.
 */
#include "AudioOutput.h"

#include <QtGlobal>

AudioOutput::AudioOutput(QObject *parent) : QObject(parent) {}

AudioOutput::AudioOutput(const QAudioDevice &device, QObject *parent) : QObject(parent), m_device(device) {}

AudioOutput::~AudioOutput() = default;

void AudioOutput::setDevice(const QAudioDevice &device)
{
    if (device == m_device)
        return;
    m_device = device;
    emit deviceChanged();
}

void AudioOutput::setVolume(float volume)
{
    // Bounded before the comparison: at volume 1.0, a call with 1.5 becomes 1.0 and emits nothing.
    const float bounded = qBound(0.0f, volume, 1.0f);
    if (bounded == m_volume.load())
        return;
    m_volume = bounded;
    emit volumeChanged(bounded);
}

void AudioOutput::setMuted(bool muted)
{
    if (muted == m_muted.load())
        return;
    m_muted = muted;
    emit mutedChanged(muted);
}
