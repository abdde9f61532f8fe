#include "GpuReadback.h"

#include "GpuDeviceContext.h"

GpuResult gpuReadback(GpuDeviceContext *context, GpuTexture2D *texture, QImage *image)
{
    if (!context || !texture || !image)
        return GpuCode::InvalidArgument;
    *image = QImage();
    return context->readback(texture, image);
}
