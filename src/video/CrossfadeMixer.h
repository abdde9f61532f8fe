#pragma once
// The GPU blend of the program decks: lerp(current, next, progress) drawn into a mix texture
// the size of the current deck's frame. The crossfader owns one and calls render() after every
// deck frame and crossfade step; timing stays with the crossfader. Log lines carry the
// crossfader's prefix, since they are its story.

#include "gpu/GpuDevice.h"
#include "gpu/GpuDeviceContext.h"
#include "GpuVideoFrame.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCrossfadeMixer)

class CrossfadeMixer
{
public:
    // Resources are made on first use on this device (either may be null: render() then warns).
    CrossfadeMixer(GpuRef<GpuDevice> device = {}, GpuRef<GpuDeviceContext> context = {});
    ~CrossfadeMixer();
    CrossfadeMixer(const CrossfadeMixer &) = delete;
    CrossfadeMixer &operator=(const CrossfadeMixer &) = delete;

    void setDevice(GpuRef<GpuDevice> device, GpuRef<GpuDeviceContext> context);

    // Blends current (weight 1 - progress) with next (weight progress; an invalid next means
    // current again) into the mix texture, sized as current.size. progress is limited to 0..1.
    // Returns the mix frame, or an invalid frame when nothing could be rendered (logged).
    // Thread: GUI thread. The returned texture is overwritten by the next render.
    GpuVideoFrame render(const GpuVideoFrame &current, const GpuVideoFrame &next, float progress);

    GpuRef<GpuTexture2D> mixTexture() const { return m_mixTexture; }
    // Drops the mix texture and the views of the deck textures (shaders, sampler and buffer stay).
    void releaseTarget();

private:
    bool ensureShaders();
    bool ensureSamplerAndBuffer();
    bool ensureTarget(QSize size);

    GpuRef<GpuDevice> m_device;
    GpuRef<GpuDeviceContext> m_context;
    GpuRef<GpuVertexShader> m_vertexShader;
    GpuRef<GpuPixelShader> m_pixelShader;
    GpuRef<GpuSamplerState> m_sampler;
    GpuRef<GpuBuffer> m_constants;
    GpuRef<GpuTexture2D> m_mixTexture;
    GpuRef<GpuRenderTargetView> m_mixTarget;
    GpuRef<GpuShaderResourceView> m_currentView, m_nextView;
};
