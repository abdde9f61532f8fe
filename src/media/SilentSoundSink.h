#pragma once
// No device: the sound is played on the silent clock, which the renderer keeps itself, and
// nothing is written anywhere.

#include "SoundSink.h"

#include <QString>

class SilentSoundSink : public SoundSink
{
public:
    bool isDevice() const override { return false; }
    qsizetype bufferSize() const override { return 0; }
    qsizetype bytesFree() const override { return 0; }
    qsizetype write(const char *, qsizetype) override { return 0; }
    void suspend() override {}
    void resume() override {}
    bool isHealthy() const override { return true; }
    QString description() const override { return QStringLiteral("silent clock"); }
};
