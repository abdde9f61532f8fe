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
// A signal seen while a box runs its own loop before the main loop (a start-up question, a
// project that fails to load) ends that loop, and every later one at once; the main loop
// itself must then not be entered: see terminationRequested().
void quitOnTerminationSignals(QCoreApplication *app);

// Whether a termination signal has been seen (on the GUI thread, by the handler's notifier).
// QCoreApplication::exec() forgets an exit() made before it runs, so start-up checks this
// before entering the main loop.
bool terminationRequested();

// Writes the built-in colour-bar and emergency pictures into the data folder under
// "ZELT_Colorbars_4K.jpg" and "ZELT_Emergency.jpg" where they are missing, so colour bars and
// the emergency cut work from the first run. Each file appears whole or not at all; failures
// are logged. Returns whether both files exist afterwards.
bool extractBuiltInPictures(const QString &dataFolder);
