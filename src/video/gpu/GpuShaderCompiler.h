#pragma once
// The run-time shader compiler (D3DCompile). Sources are GLSL 330 core without the #version
// line; the layer puts its prelude in front. Entry point "main"; profile "vs_5_0" or "ps_5_0".
//
// Vertex shaders write their clip position through kvpClip(vec4), which flips y when the
// target is a texture, so row 0 of every texture is the top of its picture.
// Pixel shaders declare their textures as `uniform sampler2D name;` in slot order (t0, t1, ...)
// and their constant buffers as `layout(std140) uniform Name { ... };` in slot order (b0, ...).

#include "GpuResources.h"
#include "GpuResult.h"

#include <QByteArray>
#include <QString>

// Compiles on the process's OpenGL device; with only the CPU back end alive it keeps the source
// (that back end recognises the desk's pixel programs by their textures). Without either
// device *errors says so. On failure *errors holds the compiler's log and the result is a failure code.
GpuResult gpuCompileShader(const QByteArray &source, const char *entryPoint, const char *profile,
                           GpuRef<GpuBlob> *byteCode, QString *errors);
