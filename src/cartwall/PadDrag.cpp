/*
 * Turns a pad into a short text payload and back through one process-wide table keyed by serial.
 * Registering hands out the serial, the payload joins it to the run's token, and the lookup checks
 * both parts before it reads the table, so a pad has to be registered before its payload can
 * resolve.
 */
#include "PadDrag.h"

#include <QHash>
#include <QList>
#include <QRandomGenerator>

namespace {

struct Registry
{
    quint64 token = 0;
    quint64 nextSerial = 1;
    QHash<quint64, pad *> pads;
};

Registry &registry()
{
    static Registry r = [] {
        Registry created;
        // Never 0, so an empty or zeroed payload cannot match.
        while (created.token == 0)
            created.token = QRandomGenerator::system()->generate64();
        return created;
    }();
    return r;
}

} // namespace

namespace PadDrag {

quint64 registerPad(pad *p)
{
    Registry &r = registry();
    // The counter only goes up, so the payload of a removed pad finds no entry rather than a newer
    // pad.
    const quint64 serial = r.nextSerial++;
    r.pads.insert(serial, p);
    return serial;
}

void unregisterPad(quint64 serial)
{
    registry().pads.remove(serial);
}

QByteArray payloadFor(quint64 serial)
{
    return QByteArray::number(registry().token) + ':' + QByteArray::number(serial);
}

pad *padFor(const QByteArray &payload)
{
    const QList<QByteArray> parts = payload.trimmed().split(':');
    if (parts.size() != 2)
        return nullptr;
    bool tokenOk = false;
    bool serialOk = false;
    const quint64 token = parts.at(0).toULongLong(&tokenOk, 10);
    const quint64 serial = parts.at(1).toULongLong(&serialOk, 10);
    const Registry &r = registry();
    if (!tokenOk || !serialOk || token != r.token)
        return nullptr;
    return r.pads.value(serial, nullptr);
}

} // namespace PadDrag
