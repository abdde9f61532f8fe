/*
 * Emits clicked() as the left button goes down, before QFrame handles the press.
 */
#include "ClickableFrame.h"

#include <QMouseEvent>

ClickableFrame::ClickableFrame(QWidget *parent) : QFrame(parent) {}

void ClickableFrame::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked();
    QFrame::mousePressEvent(event);
}
