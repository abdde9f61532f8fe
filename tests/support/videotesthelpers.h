#pragma once
// Shared by the video and monitoring tests: program frames made from pictures.

#include "gpu/GpuDevice.h"
#include "GpuVideoFrame.h"

#include <QImage>

namespace GpuTest {

// The picture as an RGBA frame like the converters hand on (sampled and rendered to); an
// invalid frame when the texture cannot be made.
inline GpuVideoFrame frameFromImage(GpuDevice *device, const QImage &source)
{
    const QImage image = source.convertToFormat(QImage::Format_RGBA8888);
    GpuTextureDesc desc;
    desc.width = image.width();
    desc.height = image.height();
    desc.bindFlags = GpuBind::ShaderResource | GpuBind::RenderTarget;
    const GpuSubresourceData data{image.constBits(), int(image.bytesPerLine())};
    GpuVideoFrame frame;
    if (gpuSucceeded(device->createTexture2D(desc, &data, &frame.texture)))
        frame.size = image.size();
    return frame;
}

} // namespace GpuTest
