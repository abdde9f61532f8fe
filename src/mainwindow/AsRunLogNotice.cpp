/*
 * A timer drives one cycle: each tick retries the log while it is not written, then asks for its
 * state afresh and shows or hides the status bar to match. The counts are not kept here, so text()
 * being empty is what decides that the notice goes.
 */
#include "AsRunLogNotice.h"

#include "AsRunLog.h"

#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QTimer>

AsRunLogNotice::AsRunLogNotice(QMainWindow *window)
    : QObject(window), m_window(window), m_timer(new QTimer(this))
{
    m_timer->setInterval(kRetryIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &AsRunLogNotice::refresh);
    m_timer->start();
}

QString AsRunLogNotice::text() const
{
    if (asRunLogIsWritten())
        return QString();
    // With 3 entries waiting and 2 lost this gives "…: 3 entries waiting, 2 lost"; a lost count of
    // 0 adds nothing.
    QString text =
        tr("The as-run log cannot be written: %n entries waiting", nullptr, asRunLogWaitingEntries());
    if (const quint64 lost = asRunLogLostEntries())
        text += tr(", %1 lost").arg(lost);
    return text;
}

void AsRunLogNotice::refresh()
{
    // Retried before text() is read, so a retry that succeeds hides the notice in this same call.
    if (!asRunLogIsWritten())
        retryAsRunLog();
    const QString notice = text();
    if (notice.isEmpty()) {
        // The status bar exists only once a notice was needed; it goes away with the notice.
        if (m_label)
            m_window->statusBar()->hide();
        return;
    }
    if (!m_label) {
        m_label = new QLabel(m_window->statusBar());
        m_label->setObjectName(QStringLiteral("asRunLogNotice"));
        m_label->setStyleSheet(QStringLiteral("color: #ff5555; font-weight: bold;"));
        m_window->statusBar()->addWidget(m_label, 1);
    }
    m_label->setText(notice);
    m_window->statusBar()->show();
}
