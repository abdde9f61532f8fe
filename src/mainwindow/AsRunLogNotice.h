#pragma once
// The desk's notice while the as-run log is not being written (a full disk): a line in the main
// window's status bar, shown only then, with how many entries wait and how many were lost. It
// also retries the waiting entries now and then, so they reach the file once it takes them
// again even when no new entry comes.
// Thread: GUI thread.

#include <QObject>

class QLabel;
class QMainWindow;
class QTimer;

class AsRunLogNotice : public QObject
{
    Q_OBJECT
public:
    static constexpr int kRetryIntervalMs = 2000;

    explicit AsRunLogNotice(QMainWindow *window);

    // The notice's text; empty while everything is written.
    QString text() const;

public slots:
    // Retries the waiting entries and shows or hides the notice.
    void refresh();

private:
    QMainWindow *m_window;
    QTimer *m_timer;
    QLabel *m_label = nullptr; // made the first time the notice is needed
};
