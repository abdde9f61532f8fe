#pragma once
// What the video objects build and draw alike: a vertex/pixel shader pair (and its sampler)
// made with every failure logged in the caller's own words, and one draw of textures into a
// target, the full-screen triangle most of them draw included.

#include "GpuDevice.h"
#include "GpuDeviceContext.h"

#include <QLoggingCategory>
#include <QSize>
#include <span>

// One full-screen triangle from the vertex number alone, no vertex buffer or input layout:
// vertex 0 clip (-1, -1) uv (0, 1); vertex 1 clip (-1, 3) uv (0, -1); vertex 2 clip (3, -1)
// uv (2, 1). The visible square maps to uv 0..1 with v = 0 at the top of the picture.
inline constexpr char kGpuFullScreenTriangleVertexShader[] = R"(
out vec2 uv;
void main()
{
    const vec2 positions[3] = vec2[3](vec2(-1.0, -1.0), vec2(-1.0, 3.0), vec2(3.0, -1.0));
    const vec2 texcoords[3] = vec2[3](vec2(0.0, 1.0), vec2(0.0, -1.0), vec2(2.0, 1.0));
    uv = texcoords[gl_VertexID];
    gl_Position = kvpClip(vec4(positions[gl_VertexID], 0.0, 1.0));
}
)";

// The picture unchanged: the presentation pass of the output window and of the PGM monitor.
inline constexpr char kGpuPassThroughPixelShader[] = R"(
in vec2 uv;
out vec4 fragColor;
uniform sampler2D sourceTexture;
void main()
{
    fragColor = texture(sourceTexture, uv);
}
)";

// The function Q_DECLARE_LOGGING_CATEGORY declares.
using GpuLogCategory = const QLoggingCategory &(*)();

// The lines a pipeline's creation writes: in the caller's category, each text after the
// caller's prefix ("PGMMONITOR: "). A compile failure is followed by the compiler's message
// (when there is one), a creation failure by the result code. Null success texts write nothing.
struct GpuPipelineLog
{
    GpuLogCategory category = nullptr;
    const char *prefix = "";
    const char *vertexCompileFailed = "vertex shader compilation failed";
    const char *vertexCreateFailed = "CreateVertexShader failed";
    const char *pixelCompileFailed = "pixel shader compilation failed";
    const char *pixelCreateFailed = "CreatePixelShader failed";
    const char *samplerCreateFailed = "CreateSamplerState failed";
    const char *vertexCreated = nullptr;
    const char *pixelCreated = nullptr;
    const char *samplerCreated = nullptr;
    // A second warning after any failure (null: none).
    const char *failed = nullptr;
};

// Compiles on the device (entry "main", profiles vs_5_0 / ps_5_0; `program` names what the pair
// computes, see GpuProgram) and creates the vertex shader, then the
// pixel shader, then, when sampler is given, the linear clamped sampler. On a failure it logs,
// drops everything it made and returns false. vertexByteCode, when given, receives the vertex
// shader's byte code (an input layout is made against it). Thread: the device's (GUI) thread.
bool gpuCreateShaderPipeline(GpuDevice &device, const GpuPipelineLog &log, GpuProgram program,
                             const char *vertexSource, const char *pixelSource,
                             GpuRef<GpuVertexShader> *vertexShader, GpuRef<GpuPixelShader> *pixelShader,
                             GpuRef<GpuSamplerState> *sampler = nullptr,
                             GpuRef<GpuBlob> *vertexByteCode = nullptr);

// One draw of textures into a target, the viewport covering (0, 0, size).
struct GpuTexturedDraw
{
    GpuRenderTargetView *target = nullptr;
    QSize size;
    GpuVertexShader *vertexShader = nullptr;
    GpuPixelShader *pixelShader = nullptr;
    GpuSamplerState *sampler = nullptr;                 // slot 0
    std::span<GpuShaderResourceView *const> views = {}; // from slot 0
    std::span<GpuBuffer *const> constantBuffers = {};   // from slot 0
    const float *clearRgba = nullptr;                   // the target is cleared to it first
};

// Binds target, viewport, shaders, sampler, views and constant buffers, draws vertexCount
// vertices as a triangle list and empties the views' slots again, so that their textures can be
// rewritten before the next draw. The input layout and vertex buffer are the caller's to bind.
// Returns the draw's result (Occluded: nothing drawn into a window that cannot be seen).
GpuResult gpuDrawTextured(GpuDeviceContext &context, const GpuTexturedDraw &draw, int vertexCount);

// The same with kGpuFullScreenTriangleVertexShader's triangle: no input layout, three vertices.
GpuResult gpuDrawFullScreenTriangle(GpuDeviceContext &context, const GpuTexturedDraw &draw);
