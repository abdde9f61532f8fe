#pragma once
// The program playback engine: two decks, A and B, each a player chain followed by a GPU frame
// converter. Single pads play on deck A; a playlist alternates between the decks and the engine
// blends the outgoing deck into the incoming one on the GPU, with linear audio fades. Whatever
// is on air leaves as one stream of program frames (gpuVideoFrameReady). Deck A's converter
// creates the graphics device that the whole desk shares; the engine hands it out.
//
// Playlist mode holds exactly while the play-state bus's current content is a playlist on both
// decks; the engine asks the bus at each decision and keeps no copy.
//
// Thread: GUI thread only. Players, sinks and timers deliver through the event loop; the
// converters and the mix run inside the frame signals, on the one shared immediate context.
// Every signal is emitted synchronously, so receivers may call back into the engine (a board
// preloading the freed deck from playlistDeckAFinished, say); they must not delete it.

#include "gpu/GpuDevice.h"
#include "gpu/GpuDeviceContext.h"
#include "GpuVideoFrame.h"
#include "MediaPlayer.h"
#include "UniversalComponents.h"

#include <QAudioBuffer>
#include <QAudioDevice>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class CrossfadeMixer;
class DeckPlayer;
class MediaTransporter;
class QTimer;

Q_DECLARE_LOGGING_CATEGORY(lcCrossfader)

class Crossfader : public QObject
{
    Q_OBJECT
public:
    enum class Deck
    {
        A,
        B
    };
    Q_ENUM(Deck)

    // A monotonic time source in milliseconds, for the crossfade clock.
    using Clock = std::function<qint64()>;
    // Makes one deck's player chain, parented to `parent`.
    using PlayerFactory = std::function<DeckPlayer *(QObject *parent)>;
    // What tests replace: empty members mean the media engine's players and the steady clock.
    struct Backends
    {
        PlayerFactory createPlayer;
        Clock clock;
    };

    explicit Crossfader(QObject *parent = nullptr);
    // With both device and context given the decks convert on them; otherwise deck A's
    // converter creates the shared pair.
    Crossfader(GpuRef<GpuDevice> device, GpuRef<GpuDeviceContext> context, QObject *parent = nullptr,
               Backends backends = {});
    ~Crossfader() override;

    // The bus that decides playlist mode (not owned). Its `stopped` is wired to
    // stopFromUniversalComponents by the owner.
    void setUniversalComponents(UniversalComponents *universalComponents);

    // Loads content on a deck without starting it; `duration` (ms, 0 when absent) times
    // pictures in playlists. An empty path does nothing; a missing file leaves the deck as it was.
    void loadDeckA(const QString &path, qlonglong duration);
    void loadDeckB(const QString &path, qlonglong duration);
    void play();
    // Instant start: makes a single pad's media ready on deck A beside whatever plays, so that
    // loading the same path there and playing shows its first picture with the next program
    // frame. One path is held: another replaces it; an empty path, a picture or a missing file
    // releases it. A file that changed on disk meanwhile is opened afresh at the load.
    void prepareDeckA(const QString &path);
    void releasePreparedMedia();
    // The path held ready; empty when none.
    QString preparedPath() const;
    // `path` is held ready and its first picture (or sound) already decoded: it can play.
    bool isPreparedAndDecoded(const QString &path) const;
    // Stops both decks; their content stays.
    void stop();
    // Stops and empties both decks and drops the content's GPU state.
    void clean();
    void setLoopEnabled(bool enabled);
    // Playlist crossfade length in ms; 0 cuts, a negative value is taken as 0.
    void setTransitionDuration(int durationMs);
    // The current deck is on air: its player plays, or its picture is being timed.
    bool isPlaying() const;

    // Program fade-out: picture to black and sound to silence over `durationMs` (at least one
    // step), then fadeOutFinished. The decks keep playing meanwhile; the owner stops them.
    // A stop during the fade ends it without the signal and restores full level; after a
    // completed fade the program stays black and silent until content is loaded or played.
    void fadeOut(int durationMs);
    // Completes a running fade at once (black, silence, fadeOutFinished); nothing otherwise.
    void cutFadeOut();
    bool isFadingOut() const;
    // Both decks' sound to `device` (null: the system's default), while they play too.
    void setAudioDevice(const QAudioDevice &device);

    // 1.0 at full level, 0.0 at black and silence.
    float fadeGain() const { return m_fadeGain; }

    GpuRef<GpuDevice> d3dDevice() const { return m_d3dDevice; }
    GpuRef<GpuDeviceContext> d3dContext() const { return m_d3dContext; }

    // A path counts as a still picture by its lower-cased suffix.
    static bool isPictureFile(const QString &path);

    // State, for the monitors and for tests.
    Deck currentDeck() const { return m_currentDeck; }
    bool isLoopEnabled() const { return m_loopEnabled; }
    int transitionDuration() const { return m_transitionDuration; }
    float crossfadeProgress() const { return m_crossfadeProgress; }
    bool isImageTimingArmed() const { return m_imageTimingArmed; }
    bool isCrossfadeRunning() const;
    bool isPlaylistMode() const;
    bool deckHoldsPicture(Deck deck) const;
    qlonglong deckDuration(Deck deck) const;
    GpuVideoFrame deckFrame(Deck deck) const;
    DeckPlayer *deckPlayer(Deck deck) const;
    bool isImageTimerActive(Deck deck) const;
    int imageTimerDelayMs(Deck deck) const; // the delay it was last started with
    // Late frames both decks dropped since their sources were set.
    quint64 droppedFrames() const;

public slots:
    // Metering of both decks' audio taps.
    void processAudioBuffer(const QAudioBuffer &buffer);
    // The bus reported a stop: behaves as stop().
    void stopFromUniversalComponents();

signals:
    void playbackStarted();
    void playbackStopped();
    void playbackDeckAFinished();
    void playbackDeckBFinished();
    void playbackError(QString error);
    void playlistDeckAFinished();
    void playlistDeckBFinished();
    void playlistTransitionFinished();
    void audioLevelChanged(float leftDb, float rightDb);
    void audioPeakChanged(float leftPeakDb, float rightPeakDb);
    void audioClipChanged(bool leftClip, bool rightClip);
    void playbackPositionChanged(qlonglong position, qlonglong duration);
    void crossfadeProgressChanged(float progress);
    // The fade-out reached black and silence.
    void fadeOutFinished();
    // The program's sound stopped with its content (a stop, a still or a silent item taken on
    // air): level meters drop to silence now, not at the next buffer, which never comes.
    void audioSilenced();
    void gpuVideoFrameReady(GpuVideoFrame frame);

private:
    struct DeckState
    {
        Deck id = Deck::A;
        DeckPlayer *player = nullptr;
        MediaTransporter *transporter = nullptr;
        GpuVideoFrame frame;        // texture and frameSize: the latest converted frame or picture
        qint64 lastFrameMs = -1;    // when `frame` came (the crossfader's clock)
        qint64 frameIntervalMs = 0; // between the deck's frames, smoothed; 0: not known yet
        bool isPicture = false;
        qlonglong duration = 0;
        bool mixStarted = false;
        float volume = 1.0f; // the deck's fader before the fade-out's gain
        QTimer *imageTimer = nullptr;
    };

    DeckState &deck(Deck id) { return id == Deck::A ? m_deckA : m_deckB; }
    const DeckState &deck(Deck id) const { return id == Deck::A ? m_deckA : m_deckB; }
    static Deck other(Deck id) { return id == Deck::A ? Deck::B : Deck::A; }
    bool hasMedia(const DeckState &d) const;

    DeckPlayer *makePlayer();
    void loadDeck(Deck id, const QString &path, qlonglong duration);
    void stopDecks();
    void onDeckFrame(Deck id, const GpuVideoFrame &frame);
    static void forgetFrame(DeckState &d);
    bool isRedundantBlendFrame(Deck id) const;
    void onPositionChanged(Deck id, qint64 position);
    void onPlaybackStateChanged();
    void onMediaStatusChanged(Deck id, MediaPlayer::MediaStatus status);
    void onError(Deck id, const QString &errorString);
    void testTransition(Deck id, qint64 position, qint64 duration);
    void crossfadeStep();
    void completeTransition();
    void cutTo(Deck from);
    // Takes the other deck on air and releases `from`, as the end of a blend and a cut both do.
    void handOver(Deck from);
    void scheduleImageTimer(Deck id, bool afterCrossfade);
    void onImageTimer(Deck id);
    void renderMix();
    void emitDeckFinished(Deck id);
    void emitPlaylistDeckFinished(Deck id);
    void restartCrossfadeClock();
    void setDeckVolume(DeckState &d, float volume);
    void applyFadeGain(float gain);
    void fadeStep();
    void endFade();
    void releaseFadeHold();
    GpuVideoFrame applyFadeToBlack(const GpuVideoFrame &mixed);
    // Opaque black of `size`, kept until another size is asked for; invalid without a device.
    GpuVideoFrame blackPicture(QSize size);
    // A source without pictures shows black on the program, not what the deck showed before.
    void showBlackWithoutVideo(Deck id);
    qint64 crossfadeElapsedMs() const;

    PlayerFactory m_playerFactory;
    Clock m_clock;
    DeckState m_deckA;
    DeckState m_deckB;
    Deck m_currentDeck = Deck::A;
    bool m_loopEnabled = false;
    int m_transitionDuration = 0;
    QTimer *m_crossfadeTimer = nullptr;
    qint64 m_crossfadeClockStartMs = -1; // the crossfade clock; negative while invalid
    float m_crossfadeProgress = 0.0f;
    int m_incomingFramesSinceOutgoing = 0; // in this blend, since the outgoing deck's last frame
    int m_incomingFramesInBlend = 0;
    bool m_imageTimingArmed = false;
    bool m_playing = false;
    QPointer<UniversalComponents> m_universalComponents;
    GpuRef<GpuDevice> m_d3dDevice;
    GpuRef<GpuDeviceContext> m_d3dContext;
    std::unique_ptr<CrossfadeMixer> m_mixer;
    // The fade-out: a second blend of the program with a black picture of its size.
    std::unique_ptr<CrossfadeMixer> m_fadeMixer;
    GpuVideoFrame m_black;
    QSize m_programSize; // of the last program frame sent
    QTimer *m_fadeTimer = nullptr;
    qint64 m_fadeStartMs = -1;
    int m_fadeDurationMs = 0;
    float m_fadeGain = 1.0f;
    bool m_fadeHeld = false; // the fade completed: black and silent until new content
    std::vector<float> m_fadeScratch;
};
