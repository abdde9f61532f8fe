#pragma once
// A deck player for tests of whatever drives the crossfader: positions, durations and ends come
// exactly when the test says, and every call the engine makes is recorded in one log shared by
// both decks, so the order of calls across decks shows.

#include "Crossfader.h"
#include "DeckPlayer.h"

#include <QStringList>
#include <QUrl>
#include <QVideoSink>

class ScriptedDeck : public DeckPlayer
{
public:
    ScriptedDeck(QStringList *calls, QObject *parent)
        : DeckPlayer(parent), m_calls(calls), m_sink(new QVideoSink(this))
    {
    }

    QString name;
    qint64 durationMs = 10000;

    void setSource(const QUrl &source) override
    {
        // As the media engine: the source held ready is taken over by its load.
        const bool taken = !source.isEmpty() && source == m_prepared;
        if (taken)
            m_prepared.clear();
        record((taken ? QStringLiteral("source %1 prepared") : QStringLiteral("source %1"))
                   .arg(source.fileName()));
        m_source = source;
        m_status = source.isEmpty() ? MediaPlayer::NoMedia : MediaPlayer::LoadedMedia;
    }
    QUrl source() const override { return m_source; }
    void play() override
    {
        record(QStringLiteral("play %1").arg(m_source.fileName()));
        setState(MediaPlayer::PlayingState);
    }
    void stop() override
    {
        record(QStringLiteral("stop"));
        m_position = 0;
        setState(MediaPlayer::StoppedState);
    }
    void setPosition(qint64 positionMs) override
    {
        record(QStringLiteral("seek %1").arg(positionMs));
        m_position = positionMs;
    }
    qint64 position() const override { return m_position; }
    qint64 duration() const override { return m_source.isEmpty() ? 0 : durationMs; }
    MediaPlayer::PlaybackState playbackState() const override { return m_state; }
    MediaPlayer::MediaStatus mediaStatus() const override { return m_status; }
    quint64 droppedFrames() const override { return 0; }
    void setVolume(float volume) override { m_volume = volume; }
    float volume() const override { return m_volume; }
    bool isMuted() const override { return false; }
    QString audioDeviceDescription() const override { return QStringLiteral("scripted"); }
    QVideoSink *videoSink() const override { return m_sink; }
    void prepare(const QUrl &source) override
    {
        if (source == m_prepared)
            return;
        record(QStringLiteral("prepare %1").arg(source.fileName()));
        m_prepared = source;
    }
    void releasePrepared() override
    {
        record(QStringLiteral("release %1").arg(m_prepared.fileName()));
        m_prepared.clear();
    }
    QUrl preparedSource() const override { return m_prepared; }

    void reportPosition(qint64 positionMs)
    {
        m_position = positionMs;
        emit positionChanged(positionMs);
    }
    void reachEnd()
    {
        m_status = MediaPlayer::EndOfMedia;
        setState(MediaPlayer::StoppedState);
        emit mediaStatusChanged(MediaPlayer::EndOfMedia);
    }
    void fail(const QString &text) { emit errorOccurred(MediaPlayer::ResourceError, text); }

private:
    void record(const QString &call) { m_calls->append(name + QLatin1Char(' ') + call); }
    void setState(MediaPlayer::PlaybackState state)
    {
        if (state == m_state)
            return;
        m_state = state;
        emit playbackStateChanged(state);
    }

    QStringList *m_calls;
    QVideoSink *m_sink;
    QUrl m_source;
    QUrl m_prepared;
    qint64 m_position = 0;
    float m_volume = 1.0f;
    MediaPlayer::PlaybackState m_state = MediaPlayer::StoppedState;
    MediaPlayer::MediaStatus m_status = MediaPlayer::NoMedia;
};

// The crossfader's player factory for tests: its two decks scripted, recording into `calls`,
// named "A" and "B" in the order the engine makes them and handed back through *a and *b.
inline Crossfader::PlayerFactory scriptedDecks(QStringList *calls, ScriptedDeck **a, ScriptedDeck **b)
{
    return [calls, a, b](QObject *parent) {
        auto *deck = new ScriptedDeck(calls, parent);
        deck->name = *a ? QStringLiteral("B") : QStringLiteral("A");
        (*a ? *b : *a) = deck;
        return deck;
    };
}
