/*
 * Creates the widgets and layouts of a monitor and returns them in plain structs of pointers that
 * own nothing. The widgets are children of the owner passed in, or of a frame below it, and go
 * with it. The layouts from buildHeader and buildPictureRow have no parent until someone adds them
 * to another layout; buildColumn does that for the header, while the picture row is left to the
 * caller. The remaining functions supply the style and font and run the settings menu.
 */
#include "MonitorChrome.h"

#include "Vumeter.h"


#include <QAction>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace MonitorChrome {

namespace {

QLabel *timecodeLabel(QWidget *owner, const char *name, int pointSize, bool bold, Qt::Alignment side)
{
    auto *label = new QLabel(owner);
    label->setObjectName(QLatin1String(name));
    label->setFont(timecodeFont(pointSize, bold));
    label->setAlignment(side | Qt::AlignVCenter);
    // Rich text, because the DUR., IN and OUT texts carry coloured span markup that would
    // otherwise have to be auto-detected.
    label->setTextFormat(Qt::RichText);
    return label;
}

} // namespace

Header buildHeader(QWidget *owner, const QString &title)
{
    Header header;
    header.layout = new QHBoxLayout;
    header.layout->setObjectName(QStringLiteral("headerLayout"));
    header.title = new QLabel(title, owner);
    header.title->setObjectName(QStringLiteral("titleLabel"));
    header.title->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: bold;"));
    header.layout->addWidget(header.title);
    // The expanding spacer takes the free width and pushes the settings button to the right edge.
    header.layout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    header.settingsButton = new QPushButton(QStringLiteral("⚙"), owner);
    header.settingsButton->setObjectName(QStringLiteral("settingsButton"));
    header.settingsButton->setMinimumSize(28, 28);
    header.settingsButton->setMaximumSize(28, 28);
    header.layout->addWidget(header.settingsButton);
    return header;
}

Column buildColumn(QWidget *owner, const QString &title)
{
    owner->setWindowTitle(title);
    Column column;
    // Constructing the layout with the owner installs it there, so the owner must not have a
    // layout yet.
    column.layout = new QVBoxLayout(owner);
    column.layout->setObjectName(QStringLiteral("mainLayout"));
    column.layout->setSpacing(4);
    column.layout->setContentsMargins(6, 4, 6, 4);
    column.header = buildHeader(owner, title);
    column.layout->addLayout(column.header.layout);
    return column;
}

PictureRow buildPictureRow(QWidget *owner)
{
    PictureRow row;
    row.layout = new QHBoxLayout;
    row.layout->setObjectName(QStringLiteral("monitorLayout"));
    row.layout->setSpacing(5);
    row.vumeter = new Vumeter(owner);
    row.vumeter->setObjectName(QStringLiteral("vumeter"));
    QSizePolicy meterPolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    // The meter has a fixed-width policy, bounded to 20 to 30 pixels, and grows only in height;
    // the frame's horizontal stretch of 1 further down gives the picture the spare width.
    meterPolicy.setVerticalStretch(1);
    row.vumeter->setSizePolicy(meterPolicy);
    row.vumeter->setMinimumSize(20, 40);
    row.vumeter->setMaximumWidth(30);
    row.layout->addWidget(row.vumeter);

    row.videoFrame = new QFrame(owner);
    row.videoFrame->setObjectName(QStringLiteral("videoFrame"));
    row.videoFrame->setFrameShape(QFrame::NoFrame);
    row.videoFrame->setFrameShadow(QFrame::Plain);
    row.videoFrame->setMinimumSize(160, 90);
    QSizePolicy framePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    framePolicy.setHorizontalStretch(1);
    row.videoFrame->setSizePolicy(framePolicy);
    row.videoFrame->setStyleSheet(QStringLiteral("background-color: #000000;"));
    row.layout->addWidget(row.videoFrame);
    return row;
}

InfoFrame buildInfoFrame(QWidget *owner, const QString &frameStyleSheet)
{
    InfoFrame info;
    info.frame = new QFrame(owner);
    info.frame->setObjectName(QStringLiteral("infoFrame"));
    info.frame->setStyleSheet(frameStyleSheet);
    auto *infoLayout = new QVBoxLayout(info.frame);
    infoLayout->setObjectName(QStringLiteral("infoLayout"));
    infoLayout->setSpacing(0);
    infoLayout->setContentsMargins(4, 2, 4, 2);

    auto *durationStatus = new QHBoxLayout;
    durationStatus->setObjectName(QStringLiteral("durationStatusLayout"));
    durationStatus->setSpacing(4);
    info.duration = timecodeLabel(info.frame, "durationLabel", 9, false, Qt::AlignLeft);
    info.status = timecodeLabel(info.frame, "statusLabel", 8, true, Qt::AlignRight);
    // The status is a bare word coloured by a style sheet, so this undoes the rich text that
    // timecodeLabel set.
    info.status->setTextFormat(Qt::PlainText);
    durationStatus->addWidget(info.duration);
    durationStatus->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    durationStatus->addWidget(info.status);
    infoLayout->addLayout(durationStatus);

    auto *inOut = new QHBoxLayout;
    inOut->setObjectName(QStringLiteral("inOutLayout"));
    inOut->setSpacing(12);
    info.in = timecodeLabel(info.frame, "inLabel", 9, false, Qt::AlignLeft);
    info.out = timecodeLabel(info.frame, "outLabel", 8, false, Qt::AlignRight);
    inOut->addWidget(info.in);
    inOut->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    inOut->addWidget(info.out);
    infoLayout->addLayout(inOut);

    // Start values until the monitor writes its own; they are uncoloured because the colours come
    // with MonitorText's markup.
    info.duration->setText(QStringLiteral("DUR. 00:00:00"));
    info.status->setText(QStringLiteral("EMPTY"));
    info.in->setText(QStringLiteral("IN 00:00:00"));
    info.out->setText(QStringLiteral("OUT 00:00:00"));
    return info;
}

QSlider *buildProgressBar(QWidget *owner)
{
    auto *bar = new QSlider(Qt::Horizontal, owner);
    bar->setObjectName(QStringLiteral("progressBar"));
    // A thousand steps match the scaling in MonitorText, where a fraction of 0.25 becomes 250.
    bar->setRange(0, 1000);
    bar->setValue(0);
    return bar;
}

QString progressBarStyleSheet()
{
    // The sub-page is the part left of the handle, the add-page the rest. The handle is 12 pixels
    // high on a 6 pixel groove, so the margin of -3 pixels lets it stand out by (12 - 6) / 2 = 3
    // pixels above and below.
    return QStringLiteral(
        "QSlider::groove:horizontal { height: 6px; background: #222; border-radius: 4px; }"
        "QSlider::sub-page:horizontal { height: 6px; border-radius: 4px;"
        " background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #fdd7d7, stop:1 #b90000); }"
        "QSlider::add-page:horizontal { background: #222; }"
        "QSlider::handle:horizontal { width: 12px; height: 12px; margin: -3px 0; background: #b90000;"
        " border: 1px solid white; border-radius: 6px; }");
}

QFont timecodeFont(int pointSize, bool bold)
{
    QFont font(QStringLiteral("Consolas"), pointSize);
    // The families are tried in order; the style hint steers font matching to a fixed-pitch face
    // if none is installed, so that running digits do not shift sideways.
    font.setFamilies(
        {QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    font.setStyleHint(QFont::Monospace);
    if (bold)
        font.setWeight(QFont::Bold);
    return font;
}

QAction *addProgressBarToggle(QMenu *menu, QSlider *bar)
{
    QAction *action = menu->addAction(QStringLiteral("Hide progress bar"));
    // The bar goes with its monitor, and so does the menu: the bar outlives the action.
    QObject::connect(action, &QAction::triggered, bar, [bar, action] {
        // isHidden() reads the bar's own hidden flag, not whether it is on screen. It is read
        // again after the switch, so the text names the next action: a shown bar becomes hidden,
        // and the entry then says "Show progress bar".
        bar->setVisible(bar->isHidden());
        action->setText(bar->isHidden() ? QStringLiteral("Show progress bar")
                                        : QStringLiteral("Hide progress bar"));
    });
    return action;
}

void execMenuBelow(QMenu *menu, QPushButton *button)
{
    // exec() wants screen coordinates, hence the mapping; for a button 28 pixels high the local
    // point is (0, 28). The call returns only when the menu has closed.
    menu->exec(button->mapToGlobal(QPoint(0, button->height())));
}

} // namespace MonitorChrome
