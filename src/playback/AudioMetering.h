#pragma once
// Level measurement of decoded audio for the program and preview meters.
//
// Thread: any; the functions are pure and reentrant. Each makes one pass over the samples and
// allocates nothing, since they run on the GUI thread for every audio buffer of every player.

#include <QAudioBuffer>
#include <QtGlobal>

// One measured buffer, left and right. With one channel both sides carry that channel; with
// more than two, channels past the second are not measured.
struct AudioLevels
{
    float leftDb = 0.0f;
    float rightDb = 0.0f;
    float leftPeakDb = 0.0f;
    float rightPeakDb = 0.0f;
    bool leftClip = false;
    bool rightClip = false;
};

// The program meter's measurement: level and peak are both the sample peak in dB, floored at
// -100 dB; a side clips when any of its samples reaches full scale (1.0).
// Returns false, leaving *levels untouched, for anything but a non-empty interleaved 32-bit
// float buffer with a sample rate and at least one channel.
bool measureProgramLevels(const QAudioBuffer &buffer, AudioLevels *levels);
bool measureProgramLevels(const float *samples, qsizetype frameCount, int channelCount, AudioLevels *levels);

// The preview meter's measurement: level is the RMS in dB, peak the sample peak in dB, each
// -60 dB when below 0.000001; a side clips from 0.999. Acceptance as for the program meter.
bool measurePreviewLevels(const QAudioBuffer &buffer, AudioLevels *levels);
bool measurePreviewLevels(const float *samples, qsizetype frameCount, int channelCount, AudioLevels *levels);
