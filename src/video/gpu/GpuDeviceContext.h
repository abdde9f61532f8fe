#pragma once
// The immediate context: the state of one draw and the calls that change it, in the order the
// callers make them. Binding is the same for every back end; what writes pixels (uploads,
// clears, draws, readback) is the back end's. Nothing waits for the GPU on the frame path.

#include "GpuResources.h"
#include "GpuResult.h"

#include <array>

class QImage;
class GpuPendingReadback;

class GpuDeviceContext : public GpuDeviceChild
{
public:
    static constexpr int kSlots = 4;

    // Writes the whole of subresource 0 of a texture, rows top-down and rowPitch bytes apart.
    GpuResult updateSubresource(GpuTexture2D *texture, const void *data, int rowPitch);
    // A rectangle of the texture (sizes in pixels, rows top-down).
    virtual GpuResult updateSubresourceRect(GpuTexture2D *texture, int x, int y, int width, int height,
                                            const void *data, int rowPitch) = 0;
    // Write-discard mapping of a dynamic buffer: the memory is the caller's until unmap.
    GpuResult map(GpuBuffer *buffer, GpuMapType type, GpuMappedSubresource *mapped);
    void unmap(GpuBuffer *buffer);

    // One target or none (nullptr unbinds).
    void omSetRenderTargets(GpuRenderTargetView *target);
    virtual void clearRenderTargetView(GpuRenderTargetView *target, const float rgba[4]) = 0;
    void rsSetViewports(const GpuViewport &viewport);
    void iaSetInputLayout(GpuInputLayout *layout);
    void iaSetVertexBuffers(int slot, GpuBuffer *buffer, int stride, int offset);
    void iaSetPrimitiveTopology(GpuTopology topology);
    void vsSetShader(GpuVertexShader *shader);
    void psSetShader(GpuPixelShader *shader);
    // Null views empty their slots.
    void psSetShaderResources(int startSlot, int count, GpuShaderResourceView *const *views);
    void psSetSamplers(int startSlot, int count, GpuSamplerState *const *samplers);
    void psSetConstantBuffers(int startSlot, int count, GpuBuffer *const *buffers);
    // Draws with the bound state. Fails with InvalidCall when something it needs is missing, and
    // returns Occluded (a success) without drawing into a window that cannot be seen.
    GpuResult draw(int vertexCount, int startVertex);

    // Tests and diagnostics (waits for the GPU): RGBA textures and back buffers give
    // QImage::Format_RGBA8888, one-channel planes QImage::Format_Grayscale8, rows top-down.
    virtual GpuResult readback(GpuTexture2D *texture, QImage *image) = 0;
    // The frame path's copy of an RGBA texture to memory, collected later (gpuBeginReadback).
    virtual GpuResult beginReadback(GpuTexture2D *texture, GpuRef<GpuPendingReadback> *pending) = 0;
    // Tests and benchmarks: returns once every call made so far has been carried out, presents
    // included (glFinish). Never on the frame path.
    virtual void finish() = 0;

    // Drops every binding (ClearState).
    void clearState();

protected:
    explicit GpuDeviceContext(GpuDevice *device) : GpuDeviceChild(device) {}
    ~GpuDeviceContext() override;

    // The back end's draw, after the checks every back end shares.
    virtual GpuResult drawBound(int vertexCount, int startVertex) = 0;
    // The back end's copy of a buffer after Unmap.
    virtual void bufferWritten(GpuBuffer *buffer) = 0;
    static QByteArray &bufferShadow(GpuBuffer *buffer) { return buffer->m_shadow; }

    GpuRef<GpuRenderTargetView> m_target;
    GpuViewport m_viewport;
    GpuRef<GpuInputLayout> m_layout;
    GpuRef<GpuBuffer> m_vertexBuffer;
    int m_vertexStride = 0;
    int m_vertexOffset = 0;
    GpuTopology m_topology = GpuTopology::Undefined;
    GpuRef<GpuVertexShader> m_vertexShader;
    GpuRef<GpuPixelShader> m_pixelShader;
    std::array<GpuRef<GpuShaderResourceView>, kSlots> m_views;
    std::array<GpuRef<GpuSamplerState>, kSlots> m_samplers;
    std::array<GpuRef<GpuBuffer>, kSlots> m_constantBuffers;
};
