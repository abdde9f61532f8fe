#include "DeskNotice.h"

#include <QEvent>
#include <QTimer>

DeskNotice::DeskNotice(QWidget *parent) : QLabel(parent), m_hideTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("deskNotice"));
    setWordWrap(true);
    setAlignment(Qt::AlignCenter);
    setStyleSheet(QStringLiteral("background-color: rgba(160, 90, 0, 230); color: white; "
                                 "font-weight: bold; padding: 8px;"));
    // Clicks go through to the boards beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_hideTimer->setSingleShot(true);
    connect(m_hideTimer, &QTimer::timeout, this, &QWidget::hide);
    parent->installEventFilter(this);
    hide();
}

void DeskNotice::showNotice(const QString &text, int shownMs)
{
    setText(text);
    place();
    raise();
    show();
    m_hideTimer->start(shownMs);
}

bool DeskNotice::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QLabel::eventFilter(watched, event);
}

void DeskNotice::place()
{
    const int width = parentWidget()->width();
    setFixedWidth(width);
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setFixedHeight(height);
    // Along the bottom, over the boards: the toolbar stays readable.
    move(0, qMax(0, parentWidget()->height() - height));
}
