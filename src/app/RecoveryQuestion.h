#pragma once
// The questions the desk may ask before its main window exists: what to open after a run that
// did not end cleanly, and whether to start beside a desk that is already running.

#include "Recovery.h"

#include <QMessageBox>

class QPushButton;

// "The desk did not shut down cleanly last time." with two answers: open the last project
// again (the default, so Enter brings the show back) or safe mode (also Escape and closing).
class RecoveryQuestion : public QMessageBox
{
    Q_OBJECT
public:
    explicit RecoveryQuestion(const RecoveryFacts &facts, QWidget *parent = nullptr);

    // The answer once the box has closed.
    RecoveryChoice choice() const;

    QPushButton *openLastProjectButton() const { return m_openLastProject; }
    QPushButton *safeModeButton() const { return m_safeMode; }

private:
    QPushButton *m_openLastProject = nullptr;
    QPushButton *m_safeMode = nullptr;
};

// Runs the question modally and returns the answer.
RecoveryChoice askRecovery(const RecoveryFacts &facts, QWidget *parent = nullptr);

// "The desk is already running." True when the operator starts a second desk anyway; the
// default answer is to exit.
bool askStartSecondDesk(qint64 holderPid, QWidget *parent = nullptr);
