/*
 * Builds a small form whose rows are held twice: as items in the list widget and as QTimeEdit
 * pointers in m_timeEdits. The two are kept in step, so the last pointer belongs to the last item.
 * The constructor and the "+" button add rows through addTimer, setTimers goes to appendRow
 * directly, and timers() reads the times back from the editors. The validate button only accepts
 * the dialog.
 */
#include "TimerDialog.h"

#include "Countdown.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

TimerDialog::TimerDialog(QWidget *parent, Clock clock)
    : QDialog(parent), m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
{
    setObjectName(QStringLiteral("TimerDialog"));
    resize(420, 320);
    setWindowTitle(tr("Set Target times for countdown"));

    auto *layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    auto *title = new QLabel(tr("Set target times for countdown"), this);
    title->setObjectName(QStringLiteral("windowTitleLabel"));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    auto *buttons = new QHBoxLayout;
    buttons->setObjectName(QStringLiteral("buttonLayout"));
    const auto button = [this, buttons](const char *name, const QString &text) {
        auto *b = new QToolButton(this);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        buttons->addWidget(b);
        return b;
    };
    m_addTimerButton = button("addTimerButton", QStringLiteral("+"));
    m_removeTimerButton = button("removeTimerButton", QStringLiteral("-"));
    m_validateTimerButton = button("validateTimerButton", tr("Validate"));
    layout->addLayout(buttons);

    m_timerListWidget = new QListWidget(this);
    m_timerListWidget->setObjectName(QStringLiteral("timerListWidget"));
    layout->addWidget(m_timerListWidget);

    connect(m_addTimerButton, &QToolButton::clicked, this, &TimerDialog::addTimer);
    connect(m_removeTimerButton, &QToolButton::clicked, this, &TimerDialog::removeTimer);
    connect(m_validateTimerButton, &QToolButton::clicked, this, &TimerDialog::validateTimer);

    // Comes last because appendRow needs the list widget and addTimer reads m_clock.
    addTimer();
}

QTimeEdit *TimerDialog::appendRow(const QTime &time)
{
    auto *row = new QWidget(m_timerListWidget);
    auto *rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(4, 2, 4, 2);
    // Numbered before the edit is appended, so with two rows present the new one reads TIMER 3.
    // Rows leave only from the end or all at once, which keeps the numbers contiguous.
    auto *label = new QLabel(tr("TIMER %1").arg(m_timeEdits.size() + 1), row);
    auto *edit = new QTimeEdit(row);
    edit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    edit->setTime(time);
    rowLayout->addWidget(label);
    rowLayout->addWidget(edit, 1);

    auto *item = new QListWidgetItem(m_timerListWidget);
    // An item does not take its size from the widget set on it, so the row's hint is copied over.
    item->setSizeHint(row->sizeHint());
    m_timerListWidget->setItemWidget(item, row);
    m_timeEdits.append(edit);
    return edit;
}

void TimerDialog::addTimer()
{
    if (m_timeEdits.size() >= Countdown::MaxTargets)
        return;
    appendRow(Countdown::nextWholeMinute(m_clock().time()));
}

void TimerDialog::removeTimer()
{
    if (m_timeEdits.isEmpty())
        return;
    // The pointer is dropped along with the item because the editor goes with its row widget.
    // takeItem hands ownership to the caller, hence the delete.
    m_timeEdits.removeLast();
    delete m_timerListWidget->takeItem(m_timerListWidget->count() - 1);
}

void TimerDialog::validateTimer()
{
    accept();
}

void TimerDialog::setTimers(const QList<QTime> &targets)
{
    // The constructor's first row goes too, so an empty list leaves no rows.
    m_timeEdits.clear();
    m_timerListWidget->clear();
    for (const QTime &target : targets)
        appendRow(target);
}

QList<QTime> TimerDialog::timers() const
{
    QList<QTime> result;
    for (const QTimeEdit *edit : m_timeEdits)
        result.append(edit->time());
    return result;
}
