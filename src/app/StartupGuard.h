#pragma once
// Guards a run of the desk: notes that it is running, prepares the crash report, and after a
// run that did not end cleanly asks what to open. The clean end removes the note.
//
// GUI thread; constructed after the application object and the diagnostic log exist.

#include "Recovery.h"
#include "RunningNote.h"

#include <QString>

class StartupGuard
{
public:
    StartupGuard(const QString &dataFolder, const QString &logPath);

    // Takes the note, installs the crash report and asks the questions that apply (none on an
    // ordinary start). safeModeAsked: --safe-mode was given.
    StartPlan begin(bool safeModeAsked);

    // The clean end of the run: the crash report's handlers go and the note is removed.
    void end();

private:
    QString m_dataFolder;
    QString m_logPath;
    RunningNote m_note;
};
