/*
 * Builds shader pairs for the video objects and carries out their textured draws. Pipeline
 * creation runs compile, create and log for the vertex stage, then for the pixel stage, then makes
 * the optional sampler, and every failure leaves through one exit that empties the caller's refs.
 * Drawing is separate: it takes the finished objects, sets the context's state from them and
 * releases the texture slots afterwards.
 */
#include "GpuPipeline.h"

namespace {
QString line(const GpuPipelineLog &log, const char *text)
{
    return QString::fromUtf8(log.prefix) + QString::fromUtf8(text);
}

// log.category has to be set by the caller, because its default is null and the logging macro
// calls it.
void warn(const GpuPipelineLog &log, const char *text, const QString &detail)
{
    if (detail.isEmpty())
        qCWarning(log.category).noquote() << line(log, text);
    else
        qCWarning(log.category).noquote() << line(log, text) << detail;
    if (log.failed)
        qCWarning(log.category).noquote() << line(log, log.failed);
}

void note(const GpuPipelineLog &log, const char *text)
{
    if (text)
        qCDebug(log.category).noquote() << line(log, text);
}
} // namespace

bool gpuCreateShaderPipeline(GpuDevice &device, const GpuPipelineLog &log, GpuProgram program,
                             const char *vertexSource, const char *pixelSource,
                             GpuRef<GpuVertexShader> *vertexShader, GpuRef<GpuPixelShader> *pixelShader,
                             GpuRef<GpuSamplerState> *sampler, GpuRef<GpuBlob> *vertexByteCode)
{
    // Shaders made before the failing step are dropped too. If the pixel shader fails to compile,
    // the vertex shader is reset as well, so the caller holds either the whole pipeline or
    // nothing.
    const auto fail = [&](const char *text, const QString &detail) {
        warn(log, text, detail);
        vertexShader->reset();
        pixelShader->reset();
        if (sampler)
            sampler->reset();
        if (vertexByteCode)
            vertexByteCode->reset();
        return false;
    };
    QString errors;
    GpuRef<GpuBlob> vsBlob;
    if (gpuFailed(device.compileShader(vertexSource, "main", "vs_5_0", program, &vsBlob, &errors)))
        return fail(log.vertexCompileFailed, errors);
    GpuResult result = device.createVertexShader(vsBlob.get(), vertexShader);
    if (gpuFailed(result))
        return fail(log.vertexCreateFailed, gpuResultText(result));
    note(log, log.vertexCreated);
    GpuRef<GpuBlob> psBlob;
    if (gpuFailed(device.compileShader(pixelSource, "main", "ps_5_0", program, &psBlob, &errors)))
        return fail(log.pixelCompileFailed, errors);
    result = device.createPixelShader(psBlob.get(), pixelShader);
    if (gpuFailed(result))
        return fail(log.pixelCreateFailed, gpuResultText(result));
    note(log, log.pixelCreated);
    if (sampler) {
        result = device.createSamplerState(GpuSamplerDesc{}, sampler);
        if (gpuFailed(result))
            return fail(log.samplerCreateFailed, gpuResultText(result));
        note(log, log.samplerCreated);
    }
    // Handed over only after the last step that can fail.
    if (vertexByteCode)
        *vertexByteCode = std::move(vsBlob);
    return true;
}

GpuResult gpuDrawTextured(GpuDeviceContext &context, const GpuTexturedDraw &draw, int vertexCount)
{
    if (draw.clearRgba)
        context.clearRenderTargetView(draw.target, draw.clearRgba);
    context.omSetRenderTargets(draw.target);
    GpuViewport viewport;
    viewport.width = float(draw.size.width());
    viewport.height = float(draw.size.height());
    context.rsSetViewports(viewport);
    context.iaSetPrimitiveTopology(GpuTopology::TriangleList);
    context.vsSetShader(draw.vertexShader);
    context.psSetShader(draw.pixelShader);
    context.psSetSamplers(0, 1, &draw.sampler);
    const int viewCount = int(draw.views.size());
    context.psSetShaderResources(0, viewCount, draw.views.data());
    // With no buffers given, the slots keep what an earlier draw bound there.
    if (!draw.constantBuffers.empty())
        context.psSetConstantBuffers(0, int(draw.constantBuffers.size()), draw.constantBuffers.data());
    const GpuResult result = context.draw(vertexCount, 0);
    // A null array empties the slots just used. The draw's result was taken before, so a failed or
    // occluded draw unbinds its views too.
    context.psSetShaderResources(0, viewCount, nullptr);
    return result;
}

GpuResult gpuDrawFullScreenTriangle(GpuDeviceContext &context, const GpuTexturedDraw &draw)
{
    context.iaSetInputLayout(nullptr);
    return gpuDrawTextured(context, draw, 3);
}
