#pragma once
// Small helpers shared by the monitor column's widget tests.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

namespace MonitorTest {

// Answers the next modal message box with `button` once it is open, noting its title and text.
// The returned timer goes with `context`.
inline QTimer *answerNextMessageBox(QObject *context, QMessageBox::StandardButton button, QString *title,
                                    QString *text)
{
    auto *timer = new QTimer(context);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, button, title, text] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        timer->stop();
        *title = box->windowTitle();
        *text = box->text();
        box->button(button)->click();
    });
    timer->start(10);
    return timer;
}

} // namespace MonitorTest
