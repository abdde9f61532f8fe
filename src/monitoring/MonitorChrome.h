#pragma once
// The parts the PGM and preview monitors share in look and behaviour: the title row with its
// settings button, the black time display under the picture, the progress bar's style and the
// menu entry that hides and shows the bar.

#include <QString>

class QAction;
class QFont;
class QFrame;
class QHBoxLayout;
class QLabel;
class QMenu;
class QPushButton;
class QSlider;
class QWidget;

namespace MonitorChrome {

struct Header
{
    QHBoxLayout *layout = nullptr; // "headerLayout"
    QLabel *title = nullptr;       // "titleLabel"
    QPushButton *settingsButton = nullptr;
};

struct InfoFrame
{
    QFrame *frame = nullptr; // "infoFrame"
    QLabel *duration = nullptr;
    QLabel *status = nullptr;
    QLabel *in = nullptr;
    QLabel *out = nullptr;
};

// Children of `owner`; the caller adds the layouts and frames to its own layout.
Header buildHeader(QWidget *owner, const QString &title);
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
