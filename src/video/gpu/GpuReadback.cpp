/*
 * Checks the arguments of both kinds of readback and empties the caller's output before the
 * context's back end takes over.
 */
#include "GpuReadback.h"

#include "GpuDeviceContext.h"

GpuResult gpuReadback(GpuDeviceContext *context, GpuTexture2D *texture, QImage *image)
{
    if (!context || !texture || !image)
        return GpuCode::InvalidArgument;
    *image = QImage();
    return context->readback(texture, image);
}

GpuResult gpuBeginReadback(GpuDeviceContext *context, GpuTexture2D *texture,
                           GpuRef<GpuPendingReadback> *pending)
{
    // The null tests come first because the later ones dereference texture. A rejected call leaves
    // *pending as it was.
    if (!context || !texture || !pending || texture->swapChain() ||
        texture->desc().format != GpuFormat::R8G8B8A8Unorm)
        return GpuCode::InvalidArgument;
    *pending = nullptr;
    return context->beginReadback(texture, pending);
}
