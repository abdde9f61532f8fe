#pragma once
// Finding a saved output display again among those present now. Two identical monitors (or the
// screens of one virtual X server) share connector kind and name, so a display is recognised by
// everything that was known of it: names, the monitor's model, manufacturer and serial number,
// and its geometry. A guess could put the full-screen output over the desk and take away the
// operator's clicks, so the look-up refuses to guess: a saved record that fits several displays,
// or that fits only the display the desk is on without its geometry to confirm it, finds none.
//
// Thread: plain values and functions, GUI thread (they read QScreen pointers, never call them).

#include "OutputInfo.h"

#include <QList>
#include <QMetaType>
#include <QRect>
#include <QString>

// What a project records of its output display. An empty text or an invalid geometry is
// unknown (files written before these were recorded) and matches anything.
struct OutputIdentity
{
    QString connector;
    QString displayName;
    QString screenName;
    QString model;
    QString manufacturer;
    QString serialNumber;
    QRect geometry;

    static OutputIdentity of(const OutputInfo &output);
    // Every known detail equals the display's.
    bool matches(const OutputInfo &output) const;
};

struct OutputLookup
{
    enum class Outcome
    {
        Found,          // `output` is the saved display
        NotPresent,     // no display fits the record
        Ambiguous,      // several fit it (`candidates` of them)
        ControlDisplay, // only the desk's own display fits, and the record cannot confirm it
    };
    Outcome outcome = Outcome::NotPresent;
    OutputInfo output;
    int candidates = 0;
};

Q_DECLARE_METATYPE(OutputIdentity)

// `controlScreen` is the screen of the desk's main window (null: unknown, no display is one).
OutputLookup findSavedOutput(const QList<OutputInfo> &present, const OutputIdentity &saved,
                             const QScreen *controlScreen);
