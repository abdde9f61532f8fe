/*
 * Turns the chosen program and preview device ids into the devices to play on, and keeps them
 * right as devices come and go. A timer polls the device list; a changed list or a new choice
 * leads to resolve(), which signals when a resulting device differs from the one before. Choices
 * are kept while their device is absent, so a device that returns is taken up again at the next
 * poll that lists it. An empty result means the default device for the program but silence for the
 * preview.
 */
#include "SoundDeviceRouting.h"

#include <QMediaDevices>

Q_LOGGING_CATEGORY(lcSoundDevices, "kvp.sounddevices", QtDebugMsg)

namespace {

QString nameOf(const QAudioDevice &device)
{
    return device.isNull() ? QStringLiteral("the system's default device") : device.description();
}

} // namespace

SoundDeviceRouting::SoundDeviceRouting(QObject *parent, DeviceLister lister)
    : QObject(parent), m_lister(std::move(lister))
{
    if (!m_lister)
        m_lister = [] { return QMediaDevices::audioOutputs(); };
    // The first list is the baseline for poll(), so devices present at the start are not reported
    // as added.
    m_devices = m_lister();
    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &SoundDeviceRouting::poll);
    m_poll.start();
}

bool SoundDeviceRouting::isListed(const QByteArray &id) const
{
    return !listed(id).isNull();
}

// Null stands both for an empty choice and for an id that is not in the list; resolve() tells the
// two apart by looking at the choice itself.
QAudioDevice SoundDeviceRouting::listed(const QByteArray &id) const
{
    if (id.isEmpty())
        return {};
    for (const QAudioDevice &device : m_devices)
        if (device.id() == id)
            return device;
    return {};
}

void SoundDeviceRouting::setProgramChoice(const QByteArray &id)
{
    m_programChoice = id;
    resolve();
}

void SoundDeviceRouting::setPreviewChoice(const QByteArray &id)
{
    m_previewChoice = id;
    resolve();
}

void SoundDeviceRouting::poll()
{
    const QList<QAudioDevice> now = m_lister();
    QList<QByteArray> before, after;
    for (const QAudioDevice &device : std::as_const(m_devices))
        before << device.id();
    for (const QAudioDevice &device : now)
        after << device.id();
    // The ids are compared in order, so a mere reordering also counts as a change and is
    // announced, though with no device logged as added or gone.
    if (before == after)
        return;
    for (const QAudioDevice &device : std::as_const(m_devices))
        if (!after.contains(device.id()))
            qCWarning(lcSoundDevices).noquote()
                << "SOUND DEVICE LEFT:" << device.description() << device.id();
    for (const QAudioDevice &device : now)
        if (!before.contains(device.id()))
            qCInfo(lcSoundDevices).noquote() << "SOUND DEVICE ADDED:" << device.description() << device.id();
    // The new list must be in place before resolve(), which looks devices up in it, and before
    // listeners to devicesChanged() ask about it.
    m_devices = now;
    resolve();
    emit devicesChanged();
}

void SoundDeviceRouting::resolve()
{
    const QAudioDevice program = listed(m_programChoice);
    // Compares the resulting devices, not the choices: going from no choice to an absent device
    // leaves the result null, so nothing is logged or signalled.
    if (program.id() != m_programDevice.id()) {
        if (!m_programChoice.isEmpty() && program.isNull()) {
            // The show goes on: the default device, or the silent clock when there is none.
            if (m_devices.isEmpty())
                qCWarning(lcSoundDevices).noquote()
                    << "PROGRAM SOUND: the chosen device is absent and no device is left;"
                    << "playing on the silent clock";
            else
                qCWarning(lcSoundDevices).noquote()
                    << "PROGRAM SOUND: the chosen device is absent; playing on" << nameOf(program);
        } else {
            qCInfo(lcSoundDevices).noquote() << "PROGRAM SOUND: playing on" << nameOf(program);
        }
        // Stored before the signal, so a slot that sets a choice again compares against the new
        // device and does not announce the same change twice.
        m_programDevice = program;
        emit programDeviceChanged(program);
    }
    const QAudioDevice preview = listed(m_previewChoice);
    if (preview.id() != m_previewDevice.id()) {
        if (!m_previewChoice.isEmpty() && preview.isNull())
            qCWarning(lcSoundDevices).noquote()
                << "PREVIEW SOUND: the chosen device is absent; the preview is silent";
        else if (preview.isNull())
            qCInfo(lcSoundDevices).noquote() << "PREVIEW SOUND: silent";
        else
            qCInfo(lcSoundDevices).noquote() << "PREVIEW SOUND: playing on" << preview.description();
        m_previewDevice = preview;
        emit previewDeviceChanged(preview);
    }
}
