#pragma once
// What goes to the program output. Pads, playlists, colour bars and the operator's stop arrive
// here from the board selector and the PGM monitor; the router checks each request against the
// owner of the program and the playlist session of the owner's board, drives the crossfader,
// reports to the play-state bus and tells the monitors and the output window what changed.
//
// Thread: GUI thread only. Every handler runs to its end inside the signal that brought the
// request (direct connections), one at a time. Nothing here opens a box or a dialog: the main
// window asks the operator and hands the answers in.
//
// The monitors are reached through the signals below, so the routing can be driven and checked
// without the monitor column. Collaborators are not owned; each one may be missing (or go away)
// and the handlers that need it then do nothing, as they would with a failed construction.

#include "ContentCheck.h"
#include "OutputInfo.h"
#include "pad.h"

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class BoardSelector;
class Crossfader;
class OutputWindow;
class UniversalComponents;

Q_DECLARE_LOGGING_CATEGORY(lcRouting)

class ProgramRouter : public QObject
{
    Q_OBJECT
public:
    // A monotonic time source in milliseconds, for the double-trigger guard.
    using Clock = std::function<qint64()>;

    ProgramRouter(Crossfader *crossfader, UniversalComponents *bus, QObject *parent = nullptr,
                  Clock clock = {});
    ~ProgramRouter() override;

    void setBoardSelector(BoardSelector *boardSelector);
    void setOutputWindow(OutputWindow *outputWindow);
    // The monitor column, only to know it exists (the colour-bar request needs one).
    void setMonitorBoard(QObject *monitorBoard);
    // What a pad's file must pass before anything on air changes for it (opened, first picture
    // or sound decoded). Empty, the default, takes every file as it is.
    void setContentCheck(ContentCheck check) { m_contentCheck = std::move(check); }
    // What the emergency cut puts on air when the fallback content cannot play.
    void setEmergencyPicturePath(const QString &path) { m_emergencyPicturePath = path; }

    // Requests refused because their content cannot play (the program stayed as it was), and
    // why the last one was; a caller compares the count around its request.
    quint64 refusalCount() const { return m_refusalCount; }
    QString lastRefusal() const { return m_lastRefusal; }

    // The board selector's requests to the handlers below, in the order the desk relies on.
    void connectPlaylistEnded(BoardSelector *boardSelector);
    void connectBoardSelectorRequests(BoardSelector *boardSelector);

    // The pad that owns the program; null when none, and once that pad is deleted.
    pad *currentPGMSource() const { return m_currentPGMSource.data(); }
    // A project load forgets the owner without stopping the decks, and lets go of what was
    // made ready for the pad under the pointer.
    void releaseCurrentPGMSource();
    bool isLoopRestartPending() const { return m_loopRestartPending; }

    // Double-trigger guard: a second request of the pad on air sooner than this after it went
    // on air is ignored (a double click or a bouncing key would otherwise start and stop it at
    // once). Clicks, keys and remote triggers all arrive as requests of the pad. 0, the
    // default, turns it off; the desk sets the operator's value.
    void setTriggerGuardMs(int ms);
    int triggerGuardMs() const { return m_triggerGuardMs; }
    // The desk's own requests of a pad (the colour bars at start-up and after a load, a remote
    // stop) are not an operator's bounce and pass the guard.
    void requestUnguarded(pad *p);

    // Fades the program to black and silence over `durationMs`, then takes what is on air off
    // as a second press of its pad would (the as-run log gets the stop). Called again while it
    // fades, it cuts at once. False, with a log line, when nothing is on air or the emergency
    // content is (it stays up until other content replaces it).
    bool fadeOutProgram(int durationMs);
    bool isFadingOut() const;

    // The output selection, as the last Apply (or a project) left it.
    OutputInfo outputInfo() const { return m_outputInfo; }
    bool isOutputValid() const { return m_outputValid; }
    bool isCustomOutput() const { return m_customOutput; }
    QString outputFormat() const { return m_outputFormat; }
    QString outputAdaptation() const { return m_outputAdaptation; }

public slots:
    void handlePlayRequest(pad *source, const QString &path);
    void handlePlaylistContent(pad *source, qulonglong sessionId, const QString &path, qlonglong duration);
    void handlePlaylistDeckAContent(pad *source, qulonglong sessionId, const QString &path,
                                    qlonglong duration);
    void handlePlaylistDeckBContent(pad *source, qulonglong sessionId, const QString &path,
                                    qlonglong duration);
    void handlePlaylistEnded(pad *source);
    // A playlist none of whose items can play: refused as a pad that cannot play is.
    void handlePlaylistRefused(pad *source, const QString &reason);
    // The value the PGM monitor sends is not read.
    void handleColorBarsRequest();
    void handleTransitionDuration(int durationMs);
    void handlePreviewRequest(pad *source, const QString &path);
    // Instant start: the media the pad's click would put on air (deck A) or in the preview
    // monitor is made ready; the pad on air is left alone (its click stops it).
    void handlePrepareRequest(pad *source, const QString &path);
    void handlePreparedMediaRelease();
    // A pad's stop: the decks stop, the owner and the bus stay.
    void handleContentStop(pad *source);
    void handlePadLoopEnabledChanged(pad *source, bool enabled);

    // The crossfader's deck and playlist ends, and the end of a blend, passed to the board
    // selector with whatever owner is current at that moment.
    void forwardPlaybackDeckAFinished();
    void forwardPlaybackDeckBFinished();
    void forwardPlaylistDeckAFinished();
    void forwardPlaylistDeckBFinished();
    void forwardPlaylistTransitionFinished();

    // The broadcast selector's live signals while it is open: stored at once, applied to the
    // output window only while it is on a screen, so a closed output never comes back by itself.
    void setLiveOutput(const OutputInfo &output);
    void setLiveOutputFormat(const QString &format);
    void setLiveAdaptation(const QString &adaptation);
    // Apply with a valid selection (also a project's stored selection): stored, the PGM monitor
    // told, the output window placed and shown.
    void acceptOutputSelection(const OutputInfo &output, bool custom, const QString &format,
                               const QString &adaptation);
    // Apply with nothing selected: the selection is forgotten and the window hidden.
    void forgetOutputSelection();
    // A loaded project without a display for its output: the selection is forgotten (keeping
    // the project's format and adaptation texts) but the output window is left as it is, so a
    // load never uncovers the desktop on the audience's screen.
    void clearOutputSelection(const QString &format = QString(), const QString &adaptation = QString());
    // Hides the output window; the selection stays for saving and for the selector.
    void disconnectOutput();

signals:
    // A request was refused: `source`'s content cannot play; nothing on air changed.
    void contentRefused(pad *source, QString path, QString reason);
    // The emergency cut went on air with the built-in picture: `path` could not play.
    void emergencyContentReplaced(pad *source, QString path, QString reason);
    // The owner single pad's playbackStarted / playbackStopped, for the PGM monitor.
    void pgmShowPlayingRequested();
    void pgmShowStoppedRequested();
    // A playlist ended without looping.
    void pgmPlaylistEndMarked();
    void pgmOutputConnectedChanged(bool connected);
    // A pad asked for the preview monitor.
    void previewLoadRequested(QString path);
    // Instant start for the preview monitor: make `path` ready; let it go.
    void previewPrepareRequested(QString path);
    void previewPrepareReleaseRequested();

private:
    bool isSessionValid(pad *source, qulonglong sessionId) const;
    bool isEmergencyPad(pad *source) const;
    bool isDoubleTrigger(pad *source) const;
    // Checks `path` for `source`; false (the pad told, the refusal reported) when it cannot play.
    bool admit(pad *source, const QString &path);
    QString emergencyContent(pad *source, const QString &path);
    void refuse(pad *source, const QString &path, const QString &reason);
    // The playlist of the owner took the item of `deck` on air.
    void reportPlaylistItem(bool deckA);
    void markOnAir();
    void releasePreparedPreview();
    void finishFadeOut();
    void cancelPlaylistSessions(pad *keep);
    void loadPlaylistDeck(bool deckA, pad *source, qulonglong sessionId, const QString &path,
                          qlonglong duration);
    void relayPlaybackStarted();
    void relayPlaybackStopped();
    void applyLiveOutput();
    void applyOutput();

    QPointer<Crossfader> m_crossfader;
    QPointer<UniversalComponents> m_universalComponents;
    QPointer<BoardSelector> m_boardSelector;
    QPointer<OutputWindow> m_outputWindow;
    QPointer<QObject> m_monitorBoard;

    QPointer<pad> m_currentPGMSource;
    bool m_loopRestartPending = false;
    Clock m_clock;
    int m_triggerGuardMs = 0;
    qint64 m_onAirSinceMs = -1; // when the owner went on air; negative while none
    bool m_unguardedRequest = false;
    bool m_previewPrepared = false; // the preview monitor was asked to hold a pad's media

    ContentCheck m_contentCheck;
    QString m_emergencyPicturePath;
    quint64 m_refusalCount = 0;
    QString m_lastRefusal;
    QString m_playlistDeckPath[2]; // the items loaded on deck A and deck B by this playlist run

    OutputInfo m_outputInfo;
    bool m_outputValid = false;
    bool m_customOutput = false;
    QString m_outputFormat;
    QString m_outputAdaptation;
};
