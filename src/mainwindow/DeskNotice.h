#pragma once
// A short message laid over the top of a widget (the boards): why a request changed nothing,
// an error of the program engine. It takes no focus and no click of the operator's and goes
// by itself; a new message replaces the one showing and starts its time again.
//
// Thread: GUI thread only. Parented to the widget it covers, which it follows when resized.

#include <QFrame>
#include <QPointer>

class QLabel;
class QTimer;

class DeskNotice : public QFrame
{
    Q_OBJECT
public:
    // `covered`: the widget whose top edge the notice lies over (its parent).
    explicit DeskNotice(QWidget *covered);

    // Shows `text` for `durationMs`.
    void showNotice(const QString &text, int durationMs = kDefaultDurationMs);
    QString text() const;
    bool isShowing() const;

    static constexpr int kDefaultDurationMs = 6000;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QPointer<QWidget> m_covered;
    QLabel *m_label = nullptr;
    QTimer *m_timer = nullptr;
};
