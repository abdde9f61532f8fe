#pragma once
// Names pads in drag payloads. A payload is "<run token>:<pad serial>" in ASCII decimal: the
// token is drawn at random once per run, the serial once per pad, so a payload names a pad of
// this running program only, and a payload is turned back into a pad only by looking it up
// among the pads that are alive now (never by turning a number into a pointer).
//
// Thread: GUI thread only (pads are widgets).

#include <QByteArray>
#include <QtGlobal>

class pad;

namespace PadDrag {

// Enters a live pad; returns its serial (never 0).
quint64 registerPad(pad *p);
// Removes it (from the pad's destructor).
void unregisterPad(quint64 serial);
QByteArray payloadFor(quint64 serial);
// The live pad the payload names, or null for a foreign, stale or malformed payload.
pad *padFor(const QByteArray &payload);

} // namespace PadDrag
