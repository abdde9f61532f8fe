#pragma once
// The parts the PGM and preview monitors share in look and behaviour: the column with its title
// row and settings button, the meter beside the black picture frame, the time display under the
// picture, the progress bar's style and the menu entry that hides and shows the bar.

#include <QString>

class QAction;
class QFont;
class QFrame;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QSlider;
class QVBoxLayout;
class QWidget;
class Vumeter;

namespace MonitorChrome {

struct Header
{
    QHBoxLayout *layout = nullptr; // "headerLayout"
    QLabel *title = nullptr;       // "titleLabel"
    QPushButton *settingsButton = nullptr;
};

struct Column
{
    QVBoxLayout *layout = nullptr; // "mainLayout", the owner's own layout
    Header header;
};

struct PictureRow
{
    QHBoxLayout *layout = nullptr; // "monitorLayout"
    Vumeter *vumeter = nullptr;    // "vumeter"
    QFrame *videoFrame = nullptr;  // "videoFrame", black, with no layout yet
};

struct InfoFrame
{
    QFrame *frame = nullptr; // "infoFrame"
    QLabel *duration = nullptr;
    QLabel *status = nullptr;
    QLabel *in = nullptr;
    QLabel *out = nullptr;
};

// Sets the owner's window title and gives it its main layout with the title row on top.
Column buildColumn(QWidget *owner, const QString &title);
// Children of `owner`; the caller adds the layouts and frames to its own layout.
Header buildHeader(QWidget *owner, const QString &title);
PictureRow buildPictureRow(QWidget *owner);
// The labels start at "DUR. 00:00:00", "EMPTY", "IN 00:00:00" and "OUT 00:00:00".
InfoFrame buildInfoFrame(QWidget *owner, const QString &frameStyleSheet);
// A horizontal 0..1000 slider at 0 named "progressBar", with the monitors' red style.
QSlider *buildProgressBar(QWidget *owner);
QString progressBarStyleSheet();
// "Consolas" where it exists, else a monospaced face of the system.
QFont timecodeFont(int pointSize, bool bold);

// Adds the entry that toggles the bar; its text follows the bar ("Hide progress bar" /
// "Show progress bar").
QAction *addProgressBarToggle(QMenu *menu, QSlider *bar);
// Runs the menu modally under the button's bottom-left corner.
void execMenuBelow(QMenu *menu, QPushButton *button);

} // namespace MonitorChrome
