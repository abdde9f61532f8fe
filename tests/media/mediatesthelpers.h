// Shared by the media tests: a player's pictures, logged as they reach its sink.
#pragma once

#include "MediaPlayer.h"

#include <QList>
#include <QObject>
#include <QVideoFrame>
#include <QVideoSink>

namespace MediaTest {

// Shows the player on a sink of its own and records the pictures that reach it: the first, the
// last and every timestamp, in arrival order. Declare it after the player it watches.
class FrameLog : public QObject
{
public:
    explicit FrameLog(MediaPlayer *player)
    {
        connect(&sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
            if (!frame.isValid())
                return;
            if (!first.isValid())
                first = frame;
            startTimes << frame.startTime();
            last = frame;
        });
        player->setVideoSink(&sink);
    }
    QVideoSink sink;
    QList<qint64> startTimes;
    QVideoFrame first;
    QVideoFrame last;
};

} // namespace MediaTest
