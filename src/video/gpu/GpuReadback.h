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
