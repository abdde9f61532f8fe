#pragma once
// The preview monitor: plays a pad's media off air through a player of its own with no sound
// device, its decoded audio driving only its own meter and its video shown as still pictures in
// a 160 x 90 label. Between previews it shows the colour-bar picture. "STOP PREVIEW" ends the
// preview and the progress bar can be dragged to seek.
//
// A preview without pictures (a sound file) shows the colour bars while it plays.
// A file that cannot be opened or decoded leaves the status at "EMPTY" and the picture as it
// was, and writes "PRW PREVIEW FAILED:" with the player's error to the diagnostic log.
//
// Thread: GUI thread only; the player signals and the audio tap deliver there.

#include <QAudioDevice>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

class AudioBufferOutput;
class AudioOutput;
class MediaPlayer;
class QAudioBuffer;
class QFrame;
class QLabel;
class QMenu;
class QAction;
class QPushButton;
class QSlider;
class QVideoFrame;
class QVideoSink;
class Vumeter;

class PRWMonitor : public QWidget
{
    Q_OBJECT
public:
    explicit PRWMonitor(QWidget *parent = nullptr);
    ~PRWMonitor() override;

    // The colour-bar picture shown while nothing is previewed (the main window passes the
    // extracted picture once at start-up).
    void setColorBarsPath(const QString &path);
    QString colorBarsPath() const { return m_colorBarsPath; }
    // Sets the player's source to the local file and shows "EMPTY"; play() then starts it.
    void loadPreview(const QString &path);
    void play();
    QString currentPath() const { return m_currentPath; }

    // Puts the colour-bar picture in the picture label (nothing without a path; a picture that
    // does not load leaves the label as it was and logs "PRW COLORBARS LOAD FAILED:").
    void showColorBars();
    // Progress bar and the three time labels for a position and duration in ms.
    void updateTimecodes(qint64 position, qint64 duration);
    void resetTimecodes();
    // "PLAYING" #00ff00, "ENDED" #00bfff, "STOPPED" #ff1a1a, "EMPTY" #aaaaaa, "FALLBACK" #ff9900;
    // any other text #aaaaaa.
    void setStatus(const QString &status);
    QString status() const { return m_status; }

    // "STOP PREVIEW": stops the player, shows the colour bars, empties the meter.
    void stopPreview();
    // Dragging the progress bar to `value` (0..1000) seeks there once the duration is known.
    void seekToSliderValue(int value);

    MediaPlayer *player() const { return m_player; }
    AudioBufferOutput *audioTap() const { return m_audioTap; }
    // The operator's headphone device for previews; a null device keeps the preview silent.
    void setAudioDevice(const QAudioDevice &device);
    QVideoSink *videoSink() const { return m_videoSink; }
    Vumeter *vumeter() const { return m_vumeter; }
    QFrame *videoFrame() const { return m_videoFrame; }
    QLabel *picture() const { return m_videoPlaceholder; }
    QSlider *progressBar() const { return m_progressBar; }
    QLabel *statusLabel() const { return m_statusLabel; }
    QLabel *durationLabel() const { return m_durationLabel; }
    QLabel *inLabel() const { return m_inLabel; }
    QLabel *outLabel() const { return m_outLabel; }
    QPushButton *stopPreviewButton() const { return m_stopPreviewButton; }
    QPushButton *settingsButton() const { return m_settingsButton; }
    QMenu *settingsMenu() const { return m_settingsMenu; }
    QAction *progressBarAction() const { return m_progressBarAction; }
    QAction *colorBarsAction() const { return m_colorBarsAction; }

    // The last measured buffer (dB; -60 and no clip at start).
    float leftLevel() const { return m_leftLevel; }
    float rightLevel() const { return m_rightLevel; }
    float leftPeak() const { return m_leftPeak; }
    float rightPeak() const { return m_rightPeak; }
    bool leftClip() const { return m_leftClip; }
    bool rightClip() const { return m_rightClip; }

protected:
    // Keeps the picture at 160 x 90 and the meter 90 high, and puts the colour bars back.
    void resizeEvent(QResizeEvent *event) override;

private:
    void setupUi();
    void buildSettingsMenu();
    void onAudioBuffer(const QAudioBuffer &buffer);
    void onVideoFrame(const QVideoFrame &frame);
    void onPlayerError(const QString &errorString);
    void showPicture(const QPixmap &pixmap);
    QSize pictureTargetSize() const;

    MediaPlayer *m_player = nullptr;
    AudioBufferOutput *m_audioTap = nullptr;
    AudioOutput *m_audioOutput = nullptr; // only while a headphone device is chosen
    QVideoSink *m_videoSink = nullptr;
    QString m_currentPath;
    QString m_colorBarsPath;
    QString m_status;
    // The colour bars decoded once per path: the picture is a 4K JPEG and resizes put it back.
    QPixmap m_colorBarsPixmap;
    QString m_colorBarsPixmapPath;
    float m_leftLevel = -60.0f;
    float m_rightLevel = -60.0f;
    float m_leftPeak = -60.0f;
    float m_rightPeak = -60.0f;
    bool m_leftClip = false;
    bool m_rightClip = false;

    Vumeter *m_vumeter = nullptr;
    QFrame *m_videoFrame = nullptr;
    QLabel *m_videoPlaceholder = nullptr;
    QSlider *m_progressBar = nullptr;
    QLabel *m_durationLabel = nullptr;
    QLabel *m_statusLabel = nullptr;
    QLabel *m_inLabel = nullptr;
    QLabel *m_outLabel = nullptr;
    QPushButton *m_settingsButton = nullptr;
    QPushButton *m_stopPreviewButton = nullptr;
    QMenu *m_settingsMenu = nullptr;
    QAction *m_progressBarAction = nullptr;
    QAction *m_colorBarsAction = nullptr;
};
