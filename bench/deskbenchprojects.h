#pragma once
// The project figures of desk_bench (deskbenchprojects.cpp).

// Prints project_load_100_ms and project_load_100_max_ms; returns 0, or 1 when the desk could not
// be measured. Needs the application object (a QApplication) and a display.
int runProjectLoad();
// The instant-start figures (deskbenchinstant.cpp).
int runInstantStart();
