#pragma once
// A frame counter drawn into pictures and read back from what a receiver decodes: 16 bits
// across a strip at the top, each bit as a pair of blocks, the bit and its inverse, so a bit
// still reads while two pictures are blended (the heavier one wins) and after lossy encoding.
// The value is clip * 1024 + frame number. Also: noisy counted clips made with ffmpeg, and a
// decoder of a received stream or recording that yields each picture's counter and timestamps.

#include <QImage>
#include <QSize>
#include <QString>
#include <QVector>

#include <functional>

namespace StreamCounter {

constexpr int kBits = 16;
constexpr int kFramesPerClip = 1024;

inline int value(int clip, int frame)
{
    return clip * kFramesPerClip + frame;
}

// Draws the counter into an RGBA picture (the strip over the top eighth).
void draw(QImage *picture, int value);
// Reads it from a grey (luma) picture; -1 where no counter can be read (colour bars, noise).
int read(const uchar *luma, int stride, QSize size);
int read(const QImage &picture);

// A clip of grey noise changing every frame, the counter of `clip` in it, and a sine tone.
bool makeClip(const QString &path, QSize size, double seconds, int fps, int clip, int toneHz);

struct Decoded
{
    QVector<int> counters;        // per video frame, in decode order
    QVector<qint64> videoPts;     // per video frame, in the stream's time base
    double videoTimeBase = 0;     // seconds per tick
    QVector<qint64> audioPts;     // per audio packet
    QVector<int> audioSamples;    // per audio packet (decoded frame size)
    double audioTimeBase = 0;
    int audioSampleRate = 0;
    QVector<QImage> grabs;        // RGB pictures at the frames asked for
    QString error;
};

// Decodes a file or URL to its end (or until `keepGoing` returns false). `onFrame`, if set,
// runs at each decoded video frame with its counter (in-process receivers measure with it).
// `grabAt` lists frame indexes to keep as pictures.
bool decode(const QString &url, Decoded *out, const QVector<int> &grabAt = {},
            const std::function<void(int counter)> &onFrame = {},
            const std::function<bool()> &keepGoing = {}, int openTimeoutMs = 10000);

} // namespace StreamCounter
