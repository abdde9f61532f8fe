#pragma once
// A stereo level meter painted by hand: two bars on a -70..0 dB scale with held peak lines,
// one clip lamp and "L"/"R" captions. It holds no audio logic; callers hand it dB values in the
// order levels, peaks, clip for each measured buffer (the peak hold reads the level set just
// before).
//
// Thread: GUI thread only, like every widget.

#include <QWidget>

#include <functional>

class Vumeter : public QWidget
{
    Q_OBJECT
public:
    // A monotonic time source in milliseconds; the peak and clip holds measure their times
    // with it. Tests replace it to step time without waiting.
    using Clock = std::function<qint64()>;

    explicit Vumeter(QWidget *parent = nullptr);
    ~Vumeter() override;

    void setClock(Clock clock);

    void setLevels(float leftDb, float rightDb);
    void setPeaks(float leftDb, float rightDb);
    void setClip(bool leftClip, bool rightClip);
    void reset();

    float leftLevel() const { return m_leftLevel; }
    float rightLevel() const { return m_rightLevel; }
    float leftPeak() const { return m_leftPeak; }
    float rightPeak() const { return m_rightPeak; }
    bool leftClip() const { return m_leftClip; }
    bool rightClip() const { return m_rightClip; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // A QElapsedTimer on the replaceable clock: invalid until started.
    struct HoldClock
    {
        qint64 startMs = -1;
        bool isValid() const { return startMs >= 0; }
    };

    qint64 nowMs() const;
    qint64 elapsedMs(const HoldClock &clock) const { return nowMs() - clock.startMs; }
    void holdPeak(float incomingDb, float levelDb, float *peakDb, HoldClock *clock);

    Clock m_clock;
    float m_leftLevel = -70.0f;
    float m_rightLevel = -70.0f;
    float m_leftPeak = -70.0f;
    float m_rightPeak = -70.0f;
    bool m_leftClip = false;
    bool m_rightClip = false;
    HoldClock m_leftPeakClock;
    HoldClock m_rightPeakClock;
    HoldClock m_leftClipClock;
    HoldClock m_rightClipClock;
};
