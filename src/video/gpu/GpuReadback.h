#pragma once
// Readback of a texture or a back buffer to a QImage, rows top-down. It waits for the GPU:
// for tests and diagnostics only, never on the frame path.

#include "GpuResources.h"
#include "GpuResult.h"

#include <QImage>

class GpuDeviceContext;

// RGBA textures and back buffers give QImage::Format_RGBA8888, one-channel planes
// QImage::Format_Grayscale8.
GpuResult gpuReadback(GpuDeviceContext *context, GpuTexture2D *texture, QImage *image);

// A copy of an RGBA texture on its way to memory: the GPU copies in its own time, so neither the
// caller nor the frame path waits. Thread: the device's (GUI) thread.
class GpuPendingReadback : public GpuObject
{
public:
    // True once the copy is done: *picture then holds it (RGBA8888, rows top-down), or a null
    // image when the copy failed. False while the GPU is still at it; never blocks.
    virtual bool poll(QImage *picture) = 0;
};

// Starts such a copy of an RGBA texture (not a back buffer).
GpuResult gpuBeginReadback(GpuDeviceContext *context, GpuTexture2D *texture,
                           GpuRef<GpuPendingReadback> *pending);
