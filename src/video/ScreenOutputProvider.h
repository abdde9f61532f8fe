#pragma once
// The displays as Qt's screens show them (X11, Wayland). The output name Qt reports (HDMI-1,
// DP-2, eDP-1, ...) gives the connector; the monitor's model name, or that output name when the
// model is unknown, gives the display name. A project stores this pair (with the monitor's own
// details and its geometry) to find its display again, so both rules stay as they are.

#include "OutputProvider.h"

#include <QRect>

class ScreenOutputProvider : public OutputProvider
{
    Q_OBJECT
public:
    // What the listing needs to know of one screen; tests describe screens Qt cannot make.
    struct ScreenRecord
    {
        QString name;  // QScreen::name()
        QString model; // QScreen::model()
        QRect geometry;
        QScreen *screen = nullptr;
        int desktop = 0;      // screens of one desktop share a coordinate space (virtual siblings)
        QString manufacturer; // QScreen::manufacturer()
        QString serialNumber; // QScreen::serialNumber()
    };

    ScreenOutputProvider();

    QList<OutputInfo> availableOutputs() const override;

    // "HDMI", "DisplayPort", "Internal Display", "DVI", "VGA", "SDI", "USB-C" or "Other".
    static QString connectorForOutputName(const QString &outputName);
    static QString displayNameFor(const QString &outputName, const QString &model);
    // One record per screen with a valid geometry; a mirror of a screen listed before (the same
    // geometry on the same desktop) is left out.
    static QList<OutputInfo> outputsFor(const QList<ScreenRecord> &screens);
    // The application's screens now, in Qt's order.
    static QList<ScreenRecord> currentScreens();
};
