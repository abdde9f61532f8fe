/*
 * Builds and runs the two modal questions of start-up and turns the button pressed into a plain
 * answer. RecoveryQuestion words itself from the facts it is given, and askRecovery runs it and
 * reads choice() after exec() returns. In both boxes Escape picks the more careful answer: safe
 * mode, or not starting a second desk.
 */
#include "RecoveryQuestion.h"

#include <QFileInfo>
#include <QPushButton>

namespace {
const QString kTitle = QStringLiteral("Kestrune Marlowen Co Video Player");
}

RecoveryQuestion::RecoveryQuestion(const RecoveryFacts &facts, QWidget *parent) : QMessageBox(parent)
{
    setObjectName(QStringLiteral("RecoveryQuestion"));
    setIcon(QMessageBox::Warning);
    setWindowTitle(kTitle);
    setText(tr("The desk did not shut down cleanly last time."));

    QString question;
    QString openText;
    // With no known project the same button means a normal start, so only its wording changes, not
    // the choice it gives.
    if (facts.lastProject.isEmpty()) {
        question = tr("Start normally, or in safe mode with the blank project and remote control off?");
        openText = tr("Start Normally");
    } else {
        question = tr("Open the last project \"%1\" again, or start in safe mode with the blank project "
                      "and remote control off?")
                       .arg(facts.lastProject);
        openText = tr("Open \"%1\"").arg(facts.lastProject);
    }
    QString kept;
    if (!facts.previousLogPath.isEmpty())
        kept +=
            tr("The diagnostic log of that run is kept: %1").arg(QFileInfo(facts.previousLogPath).fileName());
    if (!facts.crashReportPath.isEmpty())
        kept += QLatin1Char('\n') + tr("Crash report: %1").arg(QFileInfo(facts.crashReportPath).fileName());
    // trimmed() drops the line break that leads the crash report line when no log line stands
    // before it.
    if (!kept.isEmpty())
        kept = QStringLiteral("\n\n") + kept.trimmed() +
               tr("\nBoth are in the data folder; send them with a problem report.");
    setInformativeText(question + kept);

    m_openLastProject = addButton(openText, QMessageBox::AcceptRole);
    m_openLastProject->setObjectName(QStringLiteral("openLastProjectButton"));
    m_safeMode = addButton(tr("Safe Mode"), QMessageBox::RejectRole);
    m_safeMode->setObjectName(QStringLiteral("safeModeButton"));
    setDefaultButton(m_openLastProject);
    // Escape and the window's close button count as a click on this button, so closing the box
    // still gives an answer.
    setEscapeButton(m_safeMode);
}

RecoveryChoice RecoveryQuestion::choice() const
{
    // Anything but the open button, even no button at all, gives safe mode.
    return clickedButton() == m_openLastProject ? RecoveryChoice::OpenLastProject : RecoveryChoice::SafeMode;
}

RecoveryChoice askRecovery(const RecoveryFacts &facts, QWidget *parent)
{
    RecoveryQuestion question(facts, parent);
    question.exec();
    return question.choice();
}

bool askStartSecondDesk(qint64 holderPid, QWidget *parent)
{
    QMessageBox box(QMessageBox::Question, kTitle, QObject::tr("The desk is already running."),
                    QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("SecondDeskQuestion"));
    // The process id is 0 when the note's holder could not be read, and then the text leaves it
    // out.
    box.setInformativeText(
        holderPid > 0
            ? QObject::tr("Another desk (process %1) is using the same data folder and outputs. Start a "
                          "second desk anyway?")
                  .arg(holderPid)
            : QObject::tr("Another desk is using the same data folder and outputs. Start a second desk "
                          "anyway?"));
    QPushButton *start = box.addButton(QObject::tr("Start Anyway"), QMessageBox::AcceptRole);
    start->setObjectName(QStringLiteral("startAnywayButton"));
    QPushButton *quit = box.addButton(QObject::tr("Exit"), QMessageBox::RejectRole);
    quit->setObjectName(QStringLiteral("exitButton"));
    // Enter and Escape both exit, so a second desk needs a deliberate click.
    box.setDefaultButton(quit);
    box.setEscapeButton(quit);
    box.exec();
    return box.clickedButton() == start;
}
