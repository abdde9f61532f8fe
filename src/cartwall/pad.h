#pragma once
// One cart of a board: holds at most one media file (video, audio or still picture), shows it
// on its face (thumbnail, name, type and time read-out, badges) and turns the operator's
// click, key, menu and drops into requests for the board and the program routing.
//
// Thread: GUI thread only. A pad is created by its board and lives as long as its grid cell
// (or the board, for the emergency and colour-bar pads). Everything the pad keeps about other
// objects (its board, the play-state bus) is guarded and clears itself when they go away; the
// pad never deletes itself or its board.
//
// The face painting and layout live in PadPainter, the texts and badges and the pad menu in
// PadLabels; callers only ever talk to the pad.

#include "PadContent.h"
#include "PadIcons.h"
#include "PadMediaType.h"

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <memory>

class QGridLayout;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class QToolButton;
class MediaPlayer;
class PadLabels;
class PadPainter;
class SoundBoard;
class MediaExaminer;
class UniversalComponents;

class pad : public QWidget
{
    Q_OBJECT
public:
    using MediaType = PadMediaType;
    using enum PadMediaType;

    // A thumbnail is kept at most twice as large as the face it is drawn on (and never larger
    // than this): a board of a hundred 1080p video pads must stay light. thumbnailSize() keeps
    // the picture's real size. A pad that grows past its thumbnail gets a sharper one.
    static constexpr int MaxThumbnailWidth = 640;
    static constexpr int MaxThumbnailHeight = 360;
    // The box the thumbnail is fitted into for the pad's present size.
    QSize thumbnailBox() const;

    // The two drag types. Both only mean something inside this running program.
    static const char *const PadMimeType;            // "application/x-ZELT-pad"
    static const char *const PlaylistRemoveMimeType; // "application/x-ZELT-playlist-remove"

    explicit pad(QWidget *parent = nullptr);
    // With the icons its board made once for all its pads (a lone pad makes its own).
    pad(const PadIcons &icons, QWidget *parent);
    ~pad() override;

    // --- media -----------------------------------------------------------------------------
    // Assigns a file (an empty path does nothing). The type is decided from the file's content.
    // A missing file keeps its path but leaves the pad without media (and says so in the
    // as-run log).
    void loadMedia(const QString &path);
    // Empties the pad: media, loop, shortcut and preview mode go, the colour returns to the
    // default. Playlist membership is the board's (see the "Delete" menu entry).
    void clearContent();

    // The whole content as a value (what a board state, a clone and a project record).
    const PadContent &content() const { return m_content; }
    // Takes a content over. A content that names only a file (a project, a missing file) is
    // assigned like loadMedia and then given its settings; one whose file was examined is shown
    // as it is (its examination is finished if it never was). An empty content empties the pad.
    // Nothing that is on air moves with it.
    void setContent(const PadContent &content);

    QString filePath() const { return m_content.filePath; }
    // QUrl::fromLocalFile(filePath) while the file exists, else empty.
    QUrl sourceUrl() const;
    bool hasMedia() const { return m_content.media.hasMedia; }
    bool isVideo() const { return m_content.isVideo(); }
    bool isImage() const { return m_content.isImage(); }
    MediaType mediaType() const { return m_content.media.mediaType; }
    qint64 duration() const { return m_content.media.durationMs; }
    // Negative durations (a damaged file, a hand-edited project) count as 0.
    void setDuration(qint64 ms);
    qint64 position() const { return m_play.position; }
    float progress() const { return m_play.progress; }
    int durationSeconds() const { return m_play.durationSeconds; }
    int elapsedSeconds() const { return m_play.elapsedSeconds; }
    int remainingSeconds() const { return m_play.remainingSeconds; }
    QSize videoSize() const { return m_content.media.videoSize; }
    // videoSize for a video, the picture's size for a still picture, else invalid.
    QSize contentSize() const;
    QImage thumbnail() const { return m_content.media.thumbnail; }
    QSize thumbnailSize() const { return m_content.media.thumbnailSize; }
    bool hasThumbnail() const { return m_content.hasThumbnail(); }
    // The pad's player could not decode the file (it still counts as media; the face says so).
    bool isUndecodable() const { return m_content.media.undecodable; }
    // The program refused this pad's media when it was asked for ("File Missing", "Cannot
    // Decode File"): the face says so until the media goes on air or other media is loaded.
    void showPlayError(const QString &text);
    QString playError() const { return m_playError; }

    // "%1:%2" (minutes, seconds) below an hour, else "%1:%2:%3"; negative times count as 0.
    static QString formatTime(qint64 ms);

    // --- settings ----------------------------------------------------------------------------
    QColor color() const { return m_content.color; }
    // An invalid colour is ignored.
    void setColor(const QColor &color);
    static QColor defaultColor() { return PadContent::defaultColor(); }
    // The pad's own key (Qt::Key_unknown for none). For a playlist member the board makes it
    // the playlist's key.
    int shortcut() const { return m_content.shortcut; }
    void setShortcut(int key);
    bool isLoopEnabled() const { return m_content.loopEnabled; }
    void setLoopEnabled(bool enabled);
    bool isPreviewMode() const { return m_content.previewMode; }
    // Switches between program (click goes to air) and preview (click goes to the preview monitor).
    void setPreviewMode(bool on);

    void setBoard(SoundBoard *board);
    // The owner board; null before setBoard and once the board is gone.
    SoundBoard *board() const;

    // --- on air ------------------------------------------------------------------------------
    // The program routing starts and stops the on-air time read-out.
    void notifyPlaybackStarted();
    void notifyPlaybackStopped();
    // The pad's on-air state for every check in the system (its on-air clock runs).
    bool isPlaying() const;

    // --- playlist decoration (set by the board) -----------------------------------------------
    void setPlaylistDecoration(bool active, bool loop);
    void setPlaylistShortcut(int key);
    // Asks the board for the pad's first playlist and position and shows "P%1/%2".
    void refreshPlaylistBadge();
    bool isPlaylistLoopActive() const { return m_playlistLoopActive; }
    bool playlistLoop() const { return m_playlistLoop; }
    int playlistShortcut() const { return m_playlistShortcut; }
    // The key shown on the badge: the playlist's, else the pad's own.
    int effectiveShortcut() const;

    // Swaps the whole content of two pads (media, time codes, loop, colour, glow, preview mode,
    // levels, shortcut, on-air state). Refused for null, identical pads and under either board's
    // pad swap lock. Returns whether it happened.
    static bool exchangeContent(pad *a, pad *b);

    // --- interaction ---------------------------------------------------------------------------
    // Puts the pad on air without any check (colour bars, emergency, project load).
    void requestDeckA();
    // The keyboard path: a click that skips the hover check.
    void triggerFromShortcut();
    // The program routing hands the bus over when the pad goes on air; null drops it.
    void setUniversalComponents(UniversalComponents *bus);
    UniversalComponents *universalComponents() const;

    // The payload of a pad drag: names this pad within this running program only.
    QByteArray dragPayload() const;
    // The live pad a payload names, or null (foreign, stale or malformed payloads).
    static pad *padFromPayload(const QByteArray &payload);

    // --- glow ------------------------------------------------------------------------------
    void setGlowActive(bool on);
    bool isGlowActive() const { return m_play.glowActive; }
    float glowIntensity() const { return m_play.glowIntensity; }
    float glowTarget() const { return m_glowTarget; }
    bool isGlowColorOverride() const { return m_glowColorOverride; }
    void setGlowColorOverride(bool on);
    QColor glowColor() const { return m_glowColor; }
    void setGlowColor(const QColor &color);
    bool isGlowTimerActive() const;
    // The colour the ring is drawn in (override or pad colour, lightened when very dark).
    QColor glowRingColor() const;

    // --- levels (dB) of a still picture; the board aggregates them -----------------------------
    float levelLeftDb() const { return m_play.levelLeftDb; }
    float levelRightDb() const { return m_play.levelRightDb; }
    float peakLeftDb() const { return m_play.peakLeftDb; }
    float peakRightDb() const { return m_play.peakRightDb; }
    bool clipLeft() const { return m_play.clipLeft; }
    bool clipRight() const { return m_play.clipRight; }

    // --- collaborators and children (face, routing, tests) ------------------------------------
    MediaPlayer *probePlayer() const { return m_probePlayer; }
    // Examines the pad's file off the GUI thread: duration, resolution and thumbnail at once.
    MediaExaminer *probe() const { return m_probe; }
    QPushButton *mainButton() const { return m_button; }
    QLabel *infoLabel() const { return m_infoLabel; }
    QLabel *shortcutBadge() const { return m_shortcutBadge; }
    QLabel *playlistBadge() const { return m_playlistBadge; }
    QToolButton *settingsButton() const { return m_settingsButton; }
    QToolButton *eyeButton() const { return m_eyeButton; }
    QToolButton *loopButton() const { return m_loopButton; }

    // --- face (PadPainter / PadLabels) ---------------------------------------------------------
    void refreshButtonText();
    void refreshColors();
    // The idle or on-air text of the info label; emits timecodeChanged while on air.
    void refreshTimecode();
    void layoutBadges();
    // loopButton visible exactly when the pad has media and loops (its own or its playlist's flag).
    void refreshLoopButton();
    void refreshShortcutBadge();
    // The text drawn in the top band: the file name, its base name, or that elided.
    QString titleText() const;
    // The top band's title rectangle (depends on the visible badges).
    QRect titleRect() const;

    // Opens the pad menu under the settings button (runs modally until it closes).
    void openMenu();
    // Fills a menu with the pad menu's entries, wired to this pad (openMenu uses it).
    void populateMenu(QMenu *menu);
    // The menu's "Delete": refused while busy, asks, looks again, then empties the pad and
    // takes it out of every playlist.
    void deleteAfterConfirmation();

signals:
    void previewRequested(pad *pad, QString path);
    void contentStopRequested(pad *pad);
    void multipleFilesDropped(QList<QUrl> urls);
    void mediaContentChanged();
    void deckASingleContentRequested(pad *source, QString path);
    void progressChanged(float progress);
    void timecodeChanged(int duration, int inSeconds, int outSeconds);
    void audioPlaybackFinished();
    void playbackStarted();
    void playbackStopped();
    void playbackFinished();
    void loopEnabledChanged(pad *source, bool enabled);
    // The menu's "Playlist designer" outside a playlist session; the board relays it up.
    void playlistDesignerRequested(pad *origin);
    void audioLevelChanged(float leftDb, float rightDb);
    void audioPeakChanged(float leftDb, float rightDb);
    void audioClipChanged(bool leftClip, bool rightClip);

protected:
    // GUI thread. The main button's events: hover enter/leave go to the board and continue; a
    // left-button move past the start distance runs a pad drag (a nested event loop, after which
    // the pad may be gone) and is consumed; playlist-removal drag enters are accepted.
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Accepts any drag that carries data; what happens is decided at the drop.
    void dragEnterEvent(QDragEnterEvent *event) override;
    // Pad payloads and playlist removals count only from drags of this program; files load here
    // (one) or go to the board (several). Never deletes the pad; may replace its content.
    void dropEvent(QDropEvent *event) override;
    // Paints the face from the pad's state only; changes nothing.
    void paintEvent(QPaintEvent *event) override;
    // Lays the children out again and refreshes the time read-out for the new width.
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class PadPainter;
    friend class PadLabels;

    void setupFace();
    void onClicked();
    void onEyeClicked();
    void togglePreviewMode();
    void onThumbnailReady(const QString &path, const QImage &image);
    void onThumbnailDurationReady(const QString &path, qlonglong ms);
    void onVideoFormatReady(const QString &path, const QSize &size);
    void onProbeError(const QString &path, const QString &error);
    // Examines the file again when the face has grown past its thumbnail.
    void considerSharperThumbnail();
    void onProbeDuration(qint64 ms);
    void onProbePosition(qint64 ms);
    void onProbeStatus(int status);
    void onGlowTick();
    // The bus's playing, stopped and ended, for whichever pad they name.
    void busPlaying(pad *source);
    void busStopped(pad *source);
    void busEnded(pad *source);
    // What a stop or an end of the content on air does to this pad's face.
    void glowOffForStop();
    // This pad holds content on air whose origin pad is gone; it listens to `bus` for the end.
    void adoptOrphanedOnAir(UniversalComponents *bus);
    // Takes orphaned on-air content off air on any announcement not about this pad.
    bool endOrphanedOnAir(pad *source);
    void offAirForEnd();
    void setThumbnail(const QImage &image);
    // The content's type from the file's content type (logged).
    static PadMediaType classify(const QString &path);
    void emitPictureLevels();
    // Every child that shows the content: button, badges, texts, colours; then a repaint.
    void refreshFace();
    // Sets the info label's text in a size that fits the label.
    void setInfoText(const QString &text);
    void setLevels(float levelDb, float peakDb, bool clip);
    // Positions (and, when on air, plays) the probe player once the new source has loaded.
    void armExchangeWait(qint64 positionMs, bool onAir);
    void cancelExchangeWait();
    // One pad's side of an exchange: its player follows the content, then its clocks and
    // glow show what it now holds.
    void takeExchangedPlayer(bool onAir, qint64 positionMs);
    void showExchangedState(bool onAir, qint64 onAirMs);
    void startPlayClock();
    // The pad that holds the content that was on air here before exchanges moved it, or null.
    pad *movedOnAirHolder() const;
    void startDrag();
    // Whether a drop's source is a widget of this program (drags from elsewhere carry none).
    static bool isInternalDrag(const QDropEvent *event);

    std::unique_ptr<PadPainter> m_painter;
    std::unique_ptr<PadLabels> m_labels;
    PadIcons m_icons;

    MediaExaminer *m_probe = nullptr;
    QTimer *m_sharperThumbnail = nullptr; // debounces a new thumbnail after the pad grew
    SoundBoard *m_board = nullptr;        // only handed on while m_boardGuard is alive
    QPointer<QObject> m_boardGuard;
    // What moves with the content when two pads exchange it, besides the content itself: where
    // it stands in its media, its time codes, its glow and its levels.
    struct PlayState
    {
        qint64 position = 0; // ms, last position of the pad's player
        float progress = 0.0f;
        int durationSeconds = 0;
        int elapsedSeconds = 0;
        int remainingSeconds = 0;
        bool glowActive = false;
        float glowIntensity = 0.0f;
        float levelLeftDb = -60.0f;
        float levelRightDb = -60.0f;
        float peakLeftDb = -60.0f;
        float peakRightDb = -60.0f;
        bool clipLeft = false;
        bool clipRight = false;
    };

    PadContent m_content;
    PlayState m_play;
    MediaPlayer *m_probePlayer = nullptr;
    QElapsedTimer m_playClock;
    qint64 m_playClockBase = 0;
    bool m_playlistLoopActive = false;
    bool m_playlistLoop = false;
    int m_playlistShortcut = Qt::Key_unknown;
    float m_glowTarget = 1.0f;
    bool m_glowColorOverride = false;
    QColor m_glowColor;
    bool m_triggeredByShortcut = false;
    QString m_playError;
    int m_pressX = 0;
    int m_pressY = 0;
    QPointer<UniversalComponents> m_bus;
    QList<QMetaObject::Connection> m_busConnections;

    QTimer *m_playTimer = nullptr;
    QTimer *m_glowTimer = nullptr;
    QMetaObject::Connection m_exchangeWait; // at most one pending exchange per pad
    // The routing and the bus keep naming the pad that content went to air from; when an
    // exchange moves that content, its stop and end are passed on to where it went.
    QPointer<pad> m_onAirMovedTo;
    bool m_onAirOrphaned = false;
    quint64 m_serial = 0; // names the pad in drag payloads

    QGridLayout *m_gridLayout = nullptr;
    QPushButton *m_button = nullptr;
    QLabel *m_infoLabel = nullptr;
    QLabel *m_shortcutBadge = nullptr;
    QLabel *m_playlistBadge = nullptr;
    QToolButton *m_settingsButton = nullptr;
    QToolButton *m_eyeButton = nullptr;
    QToolButton *m_loopButton = nullptr;
};
