#pragma once
// A frame that reports a left-button press as a click (the toolbar's countdown panel).

#include <QFrame>

class ClickableFrame : public QFrame
{
    Q_OBJECT
public:
    explicit ClickableFrame(QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    // Emits clicked() for the left button, then handles the press as any frame does.
    void mousePressEvent(QMouseEvent *event) override;
};
