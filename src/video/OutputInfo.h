#pragma once
// One output display: what the broadcast selector lists, the project stores and the output
// window places itself on.

#include <QMetaType>
#include <QPoint>
#include <QPointer>
#include <QScreen>
#include <QSize>
#include <QString>

struct OutputInfo
{
    QString connector;        // "HDMI", "DisplayPort", "Internal Display", ...
    QString displayName;      // the monitor's own name, empty if unknown
    QSize size;               // the screen's geometry size; invalid in an empty record
    QPoint position;          // the screen geometry's top-left corner
    QPointer<QScreen> screen; // not owned; null in an empty record (and once the screen is gone)
    bool connected = false;
    // What the platform tells of the monitor itself, empty where it tells nothing. Two identical
    // monitors share connector kind and name; these (and the geometry) tell them apart.
    QString screenName; // the platform's output name (HDMI-1, DP-2, ...)
    QString model;
    QString manufacturer;
    QString serialNumber;

    bool isEmpty() const { return screen.isNull() && connector.isEmpty() && displayName.isEmpty(); }
};

Q_DECLARE_METATYPE(OutputInfo)
