#pragma once
// Whether the desk has anything to show itself on, decided before Qt tries: without a display
// Qt's platform plugin ends the process with a fatal message that only the diagnostic log would
// see, and the terminal would show nothing but "Aborted".

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Empty when a display may be there (Qt still finds out for sure); else one sentence for the
// terminal saying what is missing and what to do. arguments as main receives them.
QString missingDisplayReason(const QStringList &arguments, const QProcessEnvironment &environment);
