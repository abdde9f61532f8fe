#pragma once
// The displays that can carry the program output. The broadcast selector asks a provider for
// the list each time it refreshes; the provider also says when a display goes away, so the
// output window can leave it before anything draws to it.
//
// Thread: GUI thread only (Qt's screens live there). availableOutputs() reads the displays as
// they are now and keeps nothing between calls; it must not block, show anything or change the
// desktop. Every record it returns has connected == true, a valid size and, in real providers,
// a screen.

#include "OutputInfo.h"

#include <QList>
#include <QLoggingCategory>
#include <QObject>

#include <memory>

class QScreen;

Q_DECLARE_LOGGING_CATEGORY(lcOutputProvider)

class OutputProvider : public QObject
{
    Q_OBJECT
public:
    ~OutputProvider() override;

    // The displays present now, each listed once, in the platform's order.
    virtual QList<OutputInfo> availableOutputs() const = 0;

signals:
    // A display is going away. Emitted while `screen` still exists, before Qt moves the windows
    // that were on it elsewhere: a receiver that showed something there hides it now.
    void screenRemoved(QScreen *screen);
    // A display came, went or changed its geometry; a list read before is out of date.
    void outputsChanged();

protected:
    OutputProvider() = default;
};

// The provider of this platform (the one built on Qt's screens), or null when there is no GUI
// application to ask; callers then treat output detection as unavailable.
std::unique_ptr<OutputProvider> createOutputProvider();
