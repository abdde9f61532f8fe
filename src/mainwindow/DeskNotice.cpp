/*
 * Lays one reusable message strip over the top edge of a widget and hides it when a single-shot
 * timer runs out. The text is set before the strip is placed, because its height follows from the
 * wrapped text. An event filter on the covered widget places the strip again when that widget is
 * resized while the strip is up.
 */
#include "DeskNotice.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

DeskNotice::DeskNotice(QWidget *covered) : QFrame(covered), m_covered(covered)
{
    setObjectName(QStringLiteral("deskNotice"));
    // The operator's next click goes to the pad under it, never to the notice.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setStyleSheet(QStringLiteral("QFrame#deskNotice {background-color:rgba(150,30,30,225);"
                                 "border:1px solid #ff7070;border-radius:4px;}"
                                 "QLabel {color:#ffffff;font-weight:bold;background:transparent;}"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 6, 10, 6);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("deskNoticeText"));
    m_label->setWordWrap(true);
    layout->addWidget(m_label);
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &QWidget::hide);
    if (m_covered)
        m_covered->installEventFilter(this);
    hide();
}

void DeskNotice::showNotice(const QString &text, int durationMs)
{
    m_label->setText(text);
    place();
    show();
    raise();
    // Starting a running timer again restarts it, so an older message's time never cuts a new one
    // short.
    m_timer->start(std::max(durationMs, 1));
}

QString DeskNotice::text() const
{
    return m_label->text();
}

bool DeskNotice::isShowing() const
{
    return !isHidden();
}

bool DeskNotice::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_covered && event->type() == QEvent::Resize && !isHidden())
        place();
    return QFrame::eventFilter(watched, event);
}

void DeskNotice::place()
{
    if (!m_covered)
        return;
    const int margin = 8;
    const int width = std::max(m_covered->width() - 2 * margin, 100);
    // The 20 pixels are the layout's two side margins: a covered width of 500 gives a frame of 484
    // and a label of 464.
    m_label->setFixedWidth(width - 20);
    adjustSize();
    setGeometry(margin, margin, width, sizeHint().height());
}
