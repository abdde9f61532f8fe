/*
 * Builds one row from a label, a line edit and a button, and turns what happens to them into the
 * two signals. The child widgets are the only store of the row's state: the getters read the texts
 * and the read-only flag back from them, so there is no second copy to keep in step. A finished
 * edit leaves by two routes, returnPressed and the event filter.
 */
#include "PlaylistRowWidget.h"

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

PlaylistRowWidget::PlaylistRowWidget(const QString &fileName, const QString &duration, bool durationEditable,
                                     QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 4, 2);
    layout->setSpacing(6);

    m_nameLabel = new QLabel(fileName, this);
    m_nameLabel->setObjectName(QStringLiteral("playlistRowName"));
    m_nameLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_nameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    m_durationEdit = new QLineEdit(duration, this);
    m_durationEdit->setObjectName(QStringLiteral("playlistRowDuration"));
    m_durationEdit->setFixedWidth(70);
    m_durationEdit->setAlignment(Qt::AlignRight);
    if (durationEditable) {
        // This flag is what isDurationEditable() reads later, and keyPressEvent() depends on it.
        m_durationEdit->setReadOnly(false);
        m_durationEdit->setEnabled(true);
        m_durationEdit->setFocusPolicy(Qt::StrongFocus);
        // Return and loss of focus finish an edit. Both are taken from the field itself rather
        // than from editingFinished, whose firing on an unchanged text differs between Qt versions.
        connect(m_durationEdit, &QLineEdit::returnPressed, this,
                [this] { emit durationChanged(m_durationEdit->text()); });
        // Installed only on an editable field, so a read-only row never emits durationChanged.
        m_durationEdit->installEventFilter(this);
    } else {
        m_durationEdit->setReadOnly(true);
        m_durationEdit->setFocusPolicy(Qt::NoFocus);
    }

    m_removeButton = new QPushButton(QStringLiteral("\u00D7"), this);
    m_removeButton->setObjectName(QStringLiteral("playlistRowRemove"));
    m_removeButton->setFixedSize(28, 24);
    m_removeButton->setFlat(true);
    // Without focus of its own, the button does not pull it from the duration field, so a click on
    // it does not first report an edit.
    m_removeButton->setFocusPolicy(Qt::NoFocus);
    m_removeButton->setAutoDefault(false);
    connect(m_removeButton, &QPushButton::clicked, this, [this] { emit removeRequested(); });

    layout->addWidget(m_nameLabel);
    layout->addWidget(m_durationEdit);
    layout->addWidget(m_removeButton);
}

QString PlaylistRowWidget::fileName() const
{
    return m_nameLabel->text();
}

QString PlaylistRowWidget::durationText() const
{
    return m_durationEdit->text();
}

bool PlaylistRowWidget::isDurationEditable() const
{
    return !m_durationEdit->isReadOnly();
}

bool PlaylistRowWidget::eventFilter(QObject *watched, QEvent *event)
{
    // A pop-up such as the field's context menu takes the focus only for a while, so the edit is
    // still going on. Return followed by leaving the field reports the same text twice.
    if (watched == m_durationEdit && event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
        emit durationChanged(m_durationEdit->text());
    return QWidget::eventFilter(watched, event);
}

void PlaylistRowWidget::keyPressEvent(QKeyEvent *event)
{
    // Reaches the row only when the duration field passed the key on; the field has already
    // reported the edit by then.
    if (isDurationEditable() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
