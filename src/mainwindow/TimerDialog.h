#pragma once
// The operator's list of countdown target times (at most fifteen rows), run modally from the
// toolbar's countdown panel. Nothing is checked: duplicates and past times are accepted, the
// countdown drops past ones by itself.

#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QTime>

#include <functional>

class QListWidget;
class QTimeEdit;
class QToolButton;

class TimerDialog : public QDialog
{
    Q_OBJECT
public:
    // The local date and time; "+" starts a new row at the next whole minute of it.
    using Clock = std::function<QDateTime()>;

    // Starts with one row.
    explicit TimerDialog(QWidget *parent = nullptr, Clock clock = {});

    // Replaces every row by one row per target, in order.
    void setTimers(const QList<QTime> &targets);
    // The rows' times in row order.
    QList<QTime> timers() const;
    int rowCount() const { return int(m_timeEdits.size()); }

public slots:
    void addTimer();
    void removeTimer();
    void validateTimer();

private:
    QTimeEdit *appendRow(const QTime &time);

    Clock m_clock;
    QListWidget *m_timerListWidget = nullptr;
    QToolButton *m_addTimerButton = nullptr;
    QToolButton *m_removeTimerButton = nullptr;
    QToolButton *m_validateTimerButton = nullptr;
    QList<QTimeEdit *> m_timeEdits; // row order
};
