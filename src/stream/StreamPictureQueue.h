#pragma once
// The program pictures between the program's own timing and the stream's clock. The program
// delivers on its own schedule: a frame late here, two at once there, an extra one when both
// decks of a blend deliver or a cut shows the incoming deck. The clock takes one picture per
// tick, the oldest first, so a late picture is still sent and a short burst loses nothing.
//
// What stays queued is delay: a queue that never runs dry only adds to it. One waiting picture
// rides out the program's jitter; when more than that stay waiting for half a second, or the
// queue overflows (a program faster than the stream), the picture that was the shortest time
// on screen before the next one replaced it goes, and is counted as skipped.
//
// Thread: one thread at a time (the stream's clock thread).

#include "StreamPictureConverter.h"

#include <QtGlobal>

#include <deque>

class StreamPictureQueue
{
public:
    // `ticksPerSecond` is the stream's frame rate.
    explicit StreamPictureQueue(int ticksPerSecond);

    // A converted picture and the steady clock time the program presented it.
    void push(AVFramePtr picture, qint64 presentedNs);
    // One tick of the stream's clock: the next picture, or null when none came since the last
    // tick (the caller repeats the last one).
    AVFramePtr take();

    int size() const { return int(m_pictures.size()); }
    quint64 skipped() const { return m_skipped; }

    static constexpr int kMaxPictures = 5;

private:
    void dropLeastSeen();

    struct Entry
    {
        AVFramePtr picture;
        qint64 presentedNs = 0;
    };
    std::deque<Entry> m_pictures;
    const int m_windowTicks;
    int m_ticksInWindow = 0;
    int m_fewestWaiting = 0;
    quint64 m_skipped = 0;
};
