#pragma once
// The emergency panel at the bottom of the monitor column: one large red button that, with a
// single click and no question, puts the fallback content on air through the current board's
// emergency pad (its requestDeckA goes the way of any pad click to the program routing).
//
// Thread: GUI thread only. The emergency pad is not owned and is guarded: a deleted pad reads as
// none, and emergencyPadLost tells the owner to point the panel at another board's pad.

#include "GpuVideoFrame.h"

#include <QPointer>
#include <QWidget>

class QPushButton;
class pad;

class Addon : public QWidget
{
    Q_OBJECT
public:
    explicit Addon(QWidget *parent = nullptr);
    ~Addon() override;

    // A board's emergencyPad(), set by every project load. Null before any load.
    void setEmergencyPad(pad *emergencyPad);
    pad *emergencyPad() const;

    QPushButton *emergencyStopButton() const { return m_emergencyStopButton; }

public slots:
    // The button's click: logs each step and asks the emergency pad to go on air; without a pad,
    // or with a pad that belongs to no board, it only logs why nothing happened.
    void triggerEmergency();

protected:
    // The button's text shrinks to stay readable in the narrow column.
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // Declared for a picture path of the panel's own; never emitted.
    void gpuVideoFrameReady(GpuVideoFrame frame);
    // The emergency pad was deleted (its board was closed).
    void emergencyPadLost();

private:
    void fitButtonText();

    QPointer<pad> m_emergencyPad;
    QMetaObject::Connection m_padDestroyed;
    QPushButton *m_emergencyStopButton = nullptr;
};
