#pragma once
// Captures one key for a pad: the first key pressed without a modifier (Escape included)
// becomes capturedKey and accepts the dialog; keys pressed with a modifier are ignored.
// The keypad flag alone counts as no modifier, so keypad keys can be assigned.
//
// Thread: GUI thread; run modally with exec() by the pad menu.

#include <QDialog>

class ShortcutDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ShortcutDialog(QWidget *parent = nullptr);

    int capturedKey() const { return m_capturedKey; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    int m_capturedKey = Qt::Key_unknown;
};
