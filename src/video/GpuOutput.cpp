/*
 * Passes each usable frame from setInput() to two signals, first the screen, then PGM, and keeps
 * the latest for currentFrame(). The device and context are held and logged, but play no part in
 * forwarding.
 */
#include "GpuOutput.h"

Q_LOGGING_CATEGORY(lcGpuOutput, "kvp.video.gpuoutput", QtDebugMsg)
// A line for every frame: off unless asked for (rule "kvp.frames.*=true", see the README).
namespace {
Q_LOGGING_CATEGORY(lcGpuOutputFrames, "kvp.frames.gpuoutput", QtInfoMsg)
}

GpuOutput::GpuOutput(QObject *parent, GpuRef<GpuDevice> device, GpuRef<GpuDeviceContext> context)
    : QObject(parent), m_d3dDevice(std::move(device)), m_d3dContext(std::move(context))
{
    // Queued connections can carry a GpuVideoFrame only once its type is registered.
    qRegisterMetaType<GpuVideoFrame>();
    qCDebug(lcGpuOutput) << "GPUOUTPUT: NEW CONSTRUCTOR";
    qCDebug(lcGpuOutput) << "GPUOUTPUT: shared D3D11 device ="
                         << static_cast<const void *>(m_d3dDevice.get());
    qCDebug(lcGpuOutput) << "GPUOUTPUT: shared D3D11 context ="
                         << static_cast<const void *>(m_d3dContext.get());
}

GpuOutput::~GpuOutput() = default;

void GpuOutput::setScreenWindow(QObject *window)
{
    // Held in a QPointer, so it turns null by itself when the window is destroyed.
    m_screenWindow = window;
    qCDebug(lcGpuOutput) << "GPUOUTPUT: screen window =" << static_cast<const void *>(window);
}

void GpuOutput::setInput(GpuVideoFrame frame)
{
    if (!frame.texture || !frame.size.isValid())
        return;
    // Stored before the signals go out, so a slot that calls currentFrame() already gets the new
    // frame.
    m_currentFrame = std::move(frame);
    if (m_screenWindow)
        qCDebug(lcGpuOutputFrames) << "GPUOUTPUT: screen window ready for GPU frame";
    qCDebug(lcGpuOutputFrames) << "GPUOUTPUT: frame received" << m_currentFrame.size;
    emit screenFrameReady(m_currentFrame);
    qCDebug(lcGpuOutputFrames) << "GPUOUTPUT: screen output";
    emit pgmFrameReady(m_currentFrame);
    qCDebug(lcGpuOutputFrames) << "GPUOUTPUT: PGM output";
}
