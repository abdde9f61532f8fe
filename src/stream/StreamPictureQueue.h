#pragma once
// The program pictures between the program's own timing and the stream's clock. The program
// delivers on its own schedule: a frame late here, two at once there, an extra one when both
// decks of a blend deliver or a cut shows the incoming deck. The clock takes one picture per
// tick, the oldest first, so a late picture is still sent and a short burst loses nothing.
//
// The program can show more pictures than the stream has frames: a blend's start draws the
// incoming deck's first picture and the outgoing deck's frames until the incoming deck drives,
// its end draws the incoming picture once more. Each program picture says what it shows (the
// decoded pictures in it); one that shows nothing the picture before it or the one after it
// does not show is redundant and goes when the one after it arrives. Left in, it would take a
// tick, and the standing queue would cost a clip's frame later.
//
// What stays queued is delay: a queue that never runs dry only adds to it. Two waiting
// pictures ride out the program's jitter (a picture that comes just after its tick is a repeat
// and one more waiting from then on); when more than that stay waiting for half a second, or
// the queue overflows (a program faster than the stream), the picture that was the shortest
// time on screen before the next one replaced it goes, counted as skipped (redundant pictures
// are counted apart).
//
// Thread: one thread at a time (the stream's clock thread).

#include "GpuVideoFrame.h"
#include "StreamPictureConverter.h"

#include <QtGlobal>

#include <deque>

class StreamPictureQueue
{
public:
    // `ticksPerSecond` is the stream's frame rate.
    explicit StreamPictureQueue(int ticksPerSecond);

    // A converted picture, the steady clock time the program presented it and what it shows
    // (none: not known, never redundant).
    void push(AVFramePtr picture, qint64 presentedNs, const GpuPictureSources &sources = {});
    // One tick of the stream's clock: the next picture, or null when none came since the last
    // tick (the caller repeats the last one).
    AVFramePtr take();

    int size() const { return int(m_pictures.size()); }
    // Pictures left out to keep the delay bounded: something the program showed is lost.
    quint64 skipped() const { return m_skipped; }
    // Redundant pictures left out: nothing is lost.
    quint64 redundant() const { return m_redundant; }

    static constexpr int kMaxPictures = 5;

private:
    void dropIfRedundant(const GpuPictureSources &nextSources);
    void dropLeastSeen();

    struct Entry
    {
        AVFramePtr picture;
        qint64 presentedNs = 0;
        GpuPictureSources sources{};
    };
    std::deque<Entry> m_pictures;
    const int m_windowTicks;
    GpuPictureSources m_lastTakenSources{};
    int m_ticksInWindow = 0;
    int m_fewestWaiting = 0;
    quint64 m_skipped = 0;
    quint64 m_redundant = 0;
};
