#pragma once
// The immediate context: the state of one draw and the calls that change it, in the order the
// callers make them. Nothing waits for the GPU here (no glFinish, no readback).

#include "GpuResources.h"
#include "GpuResult.h"

#include <array>

class GpuDeviceContext final : public GpuDeviceChild
{
public:
    static constexpr int kSlots = 4;

    // Writes the whole of subresource 0 of a texture, rows top-down and rowPitch bytes apart.
    GpuResult updateSubresource(GpuTexture2D *texture, const void *data, int rowPitch);
    // A rectangle of the texture (the layer's own use; sizes in pixels, rows top-down).
    GpuResult updateSubresourceRect(GpuTexture2D *texture, int x, int y, int width, int height,
                                    const void *data, int rowPitch);
    // Write-discard mapping of a dynamic buffer: the memory is the caller's until unmap.
    GpuResult map(GpuBuffer *buffer, GpuMapType type, GpuMappedSubresource *mapped);
    void unmap(GpuBuffer *buffer);

    // One target or none (nullptr unbinds).
    void omSetRenderTargets(GpuRenderTargetView *target);
    void clearRenderTargetView(GpuRenderTargetView *target, const float rgba[4]);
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

    // Drops every binding (ClearState).
    void clearState();

private:
    friend class GpuDevice;
    explicit GpuDeviceContext(GpuDevice *device);
    ~GpuDeviceContext() override;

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
