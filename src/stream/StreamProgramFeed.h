#pragma once
// Feeds a stream output from the program, where the output window is fed: the program frames
// GpuOutput hands to the screen (read back by a StreamFrameTap) and the sound of both
// crossfader decks at their faders, as the crossfader mixes them. So between clips, during
// crossfades, with colour bars and emergency content the stream carries what the program shows.
// Pictures are taken only while the stream is active.
//
// Thread: GUI thread. The crossfader, the router and the output must outlive the feed (the
// main window owns all four).

#include <QObject>

class Crossfader;
class GpuOutput;
class StreamFrameTap;
class StreamOutput;

class StreamProgramFeed : public QObject
{
    Q_OBJECT
public:
    StreamProgramFeed(Crossfader *crossfader, GpuOutput *gpuOutput, StreamOutput *output, QObject *parent = nullptr);

    StreamFrameTap *frameTap() const { return m_tap; }

private:
    StreamFrameTap *m_tap = nullptr;
};
