/*
 * Stores the format given at construction; without one, format() returns an invalid QAudioFormat.
 */
#include "AudioBufferOutput.h"

AudioBufferOutput::AudioBufferOutput(QObject *parent) : QObject(parent) {}

AudioBufferOutput::AudioBufferOutput(const QAudioFormat &format, QObject *parent)
    : QObject(parent), m_format(format)
{
}

AudioBufferOutput::~AudioBufferOutput() = default;
