#pragma once
// A notice over the desk that asks nothing: a bar along the bottom of its parent that shows the
// text and goes by itself. A box would take the operator's next click during a show.
//
// Thread: GUI thread. Parented to the widget it covers.

#include <QLabel>

class QTimer;

class DeskNotice : public QLabel
{
    Q_OBJECT
public:
    explicit DeskNotice(QWidget *parent);

    // Shows `text` for `shownMs`; a later notice replaces the one shown.
    void showNotice(const QString &text, int shownMs = 10000);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QTimer *m_hideTimer = nullptr;
};
