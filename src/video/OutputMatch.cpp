#include "OutputMatch.h"

namespace {
bool knownEqual(const QString &saved, const QString &present)
{
    return saved.isEmpty() || saved == present;
}
} // namespace

OutputIdentity OutputIdentity::of(const OutputInfo &output)
{
    OutputIdentity identity;
    identity.connector = output.connector;
    identity.displayName = output.displayName;
    identity.screenName = output.screenName;
    identity.model = output.model;
    identity.manufacturer = output.manufacturer;
    identity.serialNumber = output.serialNumber;
    if (output.size.isValid())
        identity.geometry = QRect(output.position, output.size);
    return identity;
}

bool OutputIdentity::matches(const OutputInfo &output) const
{
    // Connector kind and display name were always recorded: both must be equal, even empty.
    if (connector != output.connector || displayName != output.displayName)
        return false;
    if (!knownEqual(screenName, output.screenName) || !knownEqual(model, output.model) ||
        !knownEqual(manufacturer, output.manufacturer) || !knownEqual(serialNumber, output.serialNumber))
        return false;
    return !geometry.isValid() || geometry == QRect(output.position, output.size);
}

OutputLookup findSavedOutput(const QList<OutputInfo> &present, const OutputIdentity &saved,
                             const QScreen *controlScreen)
{
    OutputLookup lookup;
    for (const OutputInfo &output : present) {
        if (!saved.matches(output))
            continue;
        ++lookup.candidates;
        lookup.output = output;
    }
    if (lookup.candidates == 0)
        return lookup;
    if (lookup.candidates > 1) {
        lookup.outcome = OutputLookup::Outcome::Ambiguous;
        lookup.output = OutputInfo();
        return lookup;
    }
    // Without its geometry the record may as well describe the desk's display after the output
    // display went: the operator chooses again rather than lose the desk under the output.
    if (controlScreen && lookup.output.screen == controlScreen && !saved.geometry.isValid()) {
        lookup.outcome = OutputLookup::Outcome::ControlDisplay;
        lookup.output = OutputInfo();
        return lookup;
    }
    lookup.outcome = OutputLookup::Outcome::Found;
    return lookup;
}
