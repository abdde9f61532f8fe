/*
 * Shows a small prompt and closes as accepted on the first key pressed without a modifier, leaving
 * the key code for the caller to read.
 */
#include "ShortcutDialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

ShortcutDialog::ShortcutDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(tr("Assign shortcut"));
    setFixedSize(200, 130);

    auto *outer = new QVBoxLayout(this);
    auto *row = new QHBoxLayout();
    row->setSpacing(10);

    auto *icon = new QLabel(this);
    icon->setFixedSize(40, 40);
    const QPixmap pixmap(QStringLiteral(":/icon/shortcut"));
    if (!pixmap.isNull())
        icon->setPixmap(pixmap.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    row->addWidget(icon);

    auto *text = new QLabel(tr("Press a keyboard key\nto assign shortcut."), this);
    text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(text);

    outer->addStretch();
    outer->addLayout(row);
    outer->addStretch();
}

void ShortcutDialog::keyPressEvent(QKeyEvent *event)
{
    // The keypad flag is masked out, so 5 on the keypad is taken as Qt::Key_5. With Ctrl, Shift or
    // Alt held, nothing is stored and the dialog stays open.
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        event->ignore();
        return;
    }
    // QDialog's own handler is not called, so Escape and Enter are captured like other keys.
    m_capturedKey = event->key();
    event->accept();
    accept();
}
