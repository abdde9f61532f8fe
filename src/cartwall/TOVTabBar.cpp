/*
 * Treats tab 0 as "+" and the tabs from 1 on as boards. A press on "+" or on a settings icon ends
 * in a signal, while a left press elsewhere on a board tab arms dragIndex, which the move handler
 * uses to shift that tab. Painting and hit testing share settingsIconRect, so the icon is clicked
 * where it is drawn. The fill colour of a board travels in its tab text colour.
 */
#include "TOVTabBar.h"

#include <QApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

TOVTabBar::TOVTabBar(QWidget *parent) : QTabBar(parent)
{
    setExpanding(false);
    setDrawBase(false);
    setUsesScrollButtons(false);
    // Dragging is done here, so that "+" stays first and the tab swap lock is obeyed.
    setMovable(false);
    setElideMode(Qt::ElideNone);
    setStyleSheet(QStringLiteral("QTabBar::tab {    qproperty-alignment: AlignCenter;}"));
    setCursor(Qt::PointingHandCursor);
}

// Locking also drops a drag that is already under way, so the tab stays where it is.
void TOVTabBar::setTabSwapLocked(bool locked)
{
    tabSwapLocked = locked;
    if (locked)
        dragIndex = -1;
}

QRect TOVTabBar::settingsIconRect(int index) const
{
    const QRect r = tabRect(index);
    // For a tab from x = 0 to 119 the icon covers 98 to 113, which leaves 6 px to the right edge.
    return QRect(r.right() - 21, r.center().y() - 8, 16, 16);
}

bool TOVTabBar::usesWhiteIcon(const QColor &background)
{
    // The weights add up to 1000, so the limit is a brightness of 141: grey 140 gives 140000 and a
    // white icon, grey 141 gives 141000 and the dark one.
    return 299 * background.red() + 587 * background.green() + 114 * background.blue() < 141000;
}

QColor TOVTabBar::textColorFor(const QColor &background)
{
    return usesWhiteIcon(background) ? QColor(Qt::white) : QColor(Qt::black);
}

void TOVTabBar::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const int index = tabAt(pos);
    if (index == 0) {
        // "+" adds a board and is never selected by a click.
        emit addBoardRequested();
        return;
    }
    if (index >= 1 && settingsIconRect(index).contains(pos)) {
        emit tabSettingsClicked(index, mapToGlobal(settingsIconRect(index).topRight()));
        return;
    }
    if (index >= 1 && event->button() == Qt::LeftButton) {
        dragIndex = index;
        pressPosition = pos;
    }
    QTabBar::mousePressEvent(event);
}

void TOVTabBar::mouseMoveEvent(QMouseEvent *event)
{
    if (tabSwapLocked) {
        dragIndex = -1;
        QTabBar::mouseMoveEvent(event);
        return;
    }
    if (dragIndex > 0 && (event->buttons() & Qt::LeftButton)) {
        const QPoint pos = event->position().toPoint();
        if ((pos - pressPosition).manhattanLength() < QApplication::startDragDistance())
            return;
        // The target is the first board tab whose centre lies right of the pointer, or the last
        // tab if there is none. With board centres at 150, 250 and 350, a pointer at 200 gives tab
        // 2. The search starts at 1, which keeps "+" in front.
        int target = count() - 1;
        for (int i = 1; i < count(); ++i) {
            if (tabRect(i).center().x() > pos.x()) {
                target = i;
                break;
            }
        }
        if (target >= 1 && target != dragIndex) {
            moveTab(dragIndex, target);
            dragIndex = target;
        }
        return;
    }
    QTabBar::mouseMoveEvent(event);
}

void TOVTabBar::mouseReleaseEvent(QMouseEvent *event)
{
    QTabBar::mouseReleaseEvent(event);
}

QSize TOVTabBar::tabSizeHint(int index) const
{
    QSize size = QTabBar::tabSizeHint(index);
    size.setHeight(30);
    if (index >= 1)
        size.setWidth(size.width() + 24);
    return size;
}

void TOVTabBar::paintEvent(QPaintEvent *event)
{
    // The base class paints first; each board tab is then painted over.
    QTabBar::paintEvent(event);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont bold = painter.font();
    bold.setBold(true);
    painter.setFont(bold);

    static const QIcon whiteIcon(QStringLiteral(":/icon/settings-white"));
    static const QIcon darkIcon(QStringLiteral(":/icon/settings"));

    for (int i = 1; i < count(); ++i) {
        const QRect r = tabRect(i);
        const QColor fill = tabTextColor(i);
        QPainterPath path;
        path.moveTo(r.left(), r.bottom());
        path.lineTo(r.left(), r.top() + 8);
        path.quadTo(r.left(), r.top(), r.left() + 8, r.top());
        path.lineTo(r.right() - 8, r.top());
        path.quadTo(r.right(), r.top(), r.right(), r.top() + 8);
        path.lineTo(r.right(), r.bottom());
        path.closeSubpath();
        painter.fillPath(path, fill);

        const bool white = usesWhiteIcon(fill);
        const QRect icon = settingsIconRect(i);
        QRect textRect = r;
        textRect.setRight(icon.left() - 4);
        painter.setPen(white ? Qt::white : Qt::black);
        painter.drawText(textRect, Qt::AlignCenter, tabText(i));
        (white ? whiteIcon : darkIcon).paint(&painter, icon, Qt::AlignCenter);
    }
}
