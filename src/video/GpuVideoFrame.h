#pragma once
// The picture that travels between all video objects: a counted reference to an RGBA 8-bit
// texture on the shared device, and its size. Producers overwrite their texture with the next
// frame, so receivers use it at once.

#include "gpu/GpuResources.h"

#include <QMetaType>
#include <QSize>

struct GpuVideoFrame
{
    GpuRef<GpuTexture2D> texture;
    QSize size;

    bool isValid() const { return texture && size.isValid() && !size.isEmpty(); }
};

Q_DECLARE_METATYPE(GpuVideoFrame)
