#pragma once
// What every received stream must show: video timestamps one frame period apart, sound with
// no hole, and the counter of each clip running without a gap (a repeat is a repeated
// picture; a gap would be a lost one).

#include "streamcounter.h"

#include <QMap>
#include <QSet>
#include <QString>

#include <cmath>

namespace StreamTest {

struct CounterRuns
{
    QVector<int> clips;             // clip numbers in the order they appear
    QMap<int, QPair<int, int>> range; // clip -> first and last frame seen
    int gaps = 0;                   // steps of more than one frame within a clip
    QString firstGap;
    int repeats = 0;
    int stale = 0; // single pictures of an earlier clip at a cut
    int unreadable = 0; // after the first counter: before it the stream shows black
};

// A cut takes the incoming deck on air with the last picture it held, the previous item's,
// until its first new frame arrives one frame later: the program shows that picture once, and
// so does the stream. Such single pictures of an earlier clip are counted apart.
inline QVector<int> withoutStalePictures(const QVector<int> &counters, int *stale)
{
    QVector<int> result;
    QSet<int> seenClips;
    for (int i = 0; i < counters.size(); ++i) {
        const int value = counters.at(i);
        const int clip = value < 0 ? -1 : value / StreamCounter::kFramesPerClip;
        const auto clipAt = [&](int j) {
            return j < 0 || j >= counters.size() || counters.at(j) < 0 ? -1
                                                                        : counters.at(j) / StreamCounter::kFramesPerClip;
        };
        if (clip >= 0 && seenClips.contains(clip) && clipAt(i - 1) != clip && clipAt(i + 1) != clip
            && (result.isEmpty() || result.last() < 0 || result.last() / StreamCounter::kFramesPerClip != clip)) {
            ++*stale;
            continue;
        }
        if (clip >= 0)
            seenClips.insert(clip);
        result << value;
    }
    return result;
}

inline CounterRuns counterRuns(const QVector<int> &all)
{
    CounterRuns runs;
    const QVector<int> counters = withoutStalePictures(all, &runs.stale);
    int previous = -1;
    for (int value : counters) {
        if (value < 0) {
            if (!runs.clips.isEmpty())
                ++runs.unreadable;
            continue;
        }
        const int clip = value / StreamCounter::kFramesPerClip;
        const int frame = value % StreamCounter::kFramesPerClip;
        if (runs.clips.isEmpty() || runs.clips.last() != clip)
            runs.clips << clip;
        if (!runs.range.contains(clip))
            runs.range[clip] = {frame, frame};
        runs.range[clip].second = std::max(runs.range[clip].second, frame);
        if (previous >= 0 && previous / StreamCounter::kFramesPerClip == clip) {
            const int step = frame - previous % StreamCounter::kFramesPerClip;
            if (step == 0)
                ++runs.repeats;
            else if (step != 1) {
                if (!runs.gaps)
                    runs.firstGap = QStringLiteral("clip %1: %2 -> %3").arg(clip).arg(previous % 1024).arg(frame);
                ++runs.gaps;
            }
        }
        previous = value;
    }
    return runs;
}

// Empty when the video timestamps step by one frame period (within the container's rounding).
inline QString videoTimestampFault(const StreamCounter::Decoded &d, int fps)
{
    if (d.videoPts.size() < 2)
        return QStringLiteral("fewer than two frames");
    const double period = 1.0 / fps / d.videoTimeBase; // in ticks
    for (int i = 1; i < d.videoPts.size(); ++i) {
        const double expected = d.videoPts.first() + i * period;
        if (std::abs(double(d.videoPts.at(i)) - expected) > 1.01)
            return QStringLiteral("frame %1 at %2, expected %3").arg(i).arg(d.videoPts.at(i)).arg(expected);
    }
    return QString();
}

// Empty when every audio packet starts where the one before ended.
inline QString audioContinuityFault(const StreamCounter::Decoded &d)
{
    if (d.audioPts.size() < 2)
        return QStringLiteral("no sound");
    const double packet = 1024.0 / d.audioSampleRate / d.audioTimeBase;
    for (int i = 1; i < d.audioPts.size(); ++i) {
        const double expected = d.audioPts.first() + i * packet;
        if (std::abs(double(d.audioPts.at(i)) - expected) > 1.01)
            return QStringLiteral("packet %1 at %2, expected %3").arg(i).arg(d.audioPts.at(i)).arg(expected);
    }
    return QString();
}

// Empty when the first sound packet and the first picture are both at zero or later, read back
// as a player reads them, and start together (a sound time wrapped past MPEG-TS's 33 bits
// would be 26 hours after the picture).
inline QString startFault(const StreamCounter::Decoded &d)
{
    if (d.videoPts.isEmpty() || d.audioPts.isEmpty())
        return QStringLiteral("no picture or no sound");
    const double videoS = double(d.videoPts.first()) * d.videoTimeBase;
    const double audioS = double(d.audioPts.first()) * d.audioTimeBase;
    if (d.videoPts.first() < 0 || d.audioPts.first() < 0 || std::abs(videoS - audioS) > 0.1)
        return QStringLiteral("first picture at %1 s, first sound at %2 s").arg(videoS).arg(audioS);
    return QString();
}

} // namespace StreamTest
