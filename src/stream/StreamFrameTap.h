#pragma once
// Takes the program pictures off the GPU for the stream. Each program frame (the texture the
// output window has just drawn) is copied to memory by the graphics back end in its own time
// (gpuBeginReadback); the copy is collected once it is done, a frame or a few milliseconds
// later, so neither the program picture nor the GUI ever waits for the GPU. A frame that
// arrives while every copy is still in flight is not taken (counted).
//
// Thread: GUI thread, on the shared device's context, like every GPU user of the desk.

#include "gpu/GpuDevice.h"
#include "gpu/GpuDeviceContext.h"
#include "gpu/GpuReadback.h"
#include "GpuVideoFrame.h"

#include <QImage>
#include <QObject>

#include <array>

class QTimer;

class StreamFrameTap : public QObject
{
    Q_OBJECT
public:
    StreamFrameTap(GpuRef<GpuDevice> device, QObject *parent = nullptr);
    ~StreamFrameTap() override;

    // Taking pictures at all: off, frames pass by untouched and pending copies are dropped.
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    quint64 skippedFrames() const { return m_skippedFrames; }

public slots:
    // Connected to GpuOutput::screenFrameReady.
    void takeFrame(const GpuVideoFrame &frame);

signals:
    // An RGBA8888 copy of a program frame; presentedNs is the steady clock when the frame left
    // the program engine, sources what the frame shows (GpuVideoFrame::sources).
    void pictureReady(const QImage &picture, qint64 presentedNs, const GpuPictureSources &sources);

private:
    struct Slot
    {
        GpuRef<GpuPendingReadback> copy;
        qint64 presentedNs = 0;
        GpuPictureSources sources{};
        quint64 order = 0;
    };

    void collect();
    void releaseSlots();

    GpuRef<GpuDevice> m_device;
    GpuRef<GpuDeviceContext> m_context;
    std::array<Slot, 3> m_slots{};
    QTimer *m_pollTimer = nullptr;
    bool m_enabled = false;
    quint64 m_nextOrder = 1;
    quint64 m_skippedFrames = 0;
};
