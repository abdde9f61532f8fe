#pragma once
// What the desk needs from this platform before its window opens.

#include <QString>

class QCoreApplication;

// The style sheets name Windows fonts ("Consolas", "Segoe UI"); Debian's DejaVu fonts stand in
// for them, so the sheets stay as written. Call once the application object exists.
void installFontSubstitutions();

// SIGTERM and SIGINT end the event loop as a quit would (no question, no save), so the desk
// shuts down through its normal path: engine joined, output window closed, log flushed.
// Call once, with the application object; the handlers stay for the life of the process.
void quitOnTerminationSignals(QCoreApplication *app);

// Writes the built-in colour-bar and emergency pictures into the data folder under
// "ZELT_Colorbars_4K.jpg" and "ZELT_Emergency.jpg" where they are missing, so colour bars and
// the emergency cut work from the first run. Each file appears whole or not at all; failures
// are logged. Returns whether both files exist afterwards.
bool extractBuiltInPictures(const QString &dataFolder);
