#pragma once
// The device: one OpenGL 3.3 core context with an offscreen surface, shared by every GPU user
// of the process on the GUI thread. It creates textures, views, shaders, samplers, buffers,
// input layouts and swap chains, and owns one immediate context.

#include "GpuResources.h"
#include "GpuResult.h"

#include <QSurfaceFormat>

#include <memory>

class QOpenGLContext;
class QOffscreenSurface;
class QSurface;
class QWindow;
class GpuDeviceContext;
class GpuSwapChain;
struct GpuGlState;

class GpuDevice final : public GpuObject
{
public:
    // Creates the device and its immediate context (D3D11CreateDevice). Fails with a code, never
    // crashes, when there is no OpenGL 3.3 core (no driver, a platform without OpenGL) or no
    // QGuiApplication. Thread: GUI thread.
    static GpuResult create(GpuRef<GpuDevice> *device, GpuRef<GpuDeviceContext> *context);

    // For tests: make every later create() fail as if the platform had no OpenGL.
    static void setOpenGLDisabledForTesting(bool disabled);

    // The one device of the process while any reference holds it (the run-time compiler uses it).
    static GpuDevice *instance();
    // The surface format of the context and of every swap-chain window: 3.3 core, RGBA 8-bit,
    // swap interval 1.
    static QSurfaceFormat surfaceFormat();

    GpuResult getImmediateContext(GpuRef<GpuDeviceContext> *context);

    GpuResult createTexture2D(const GpuTextureDesc &desc, const GpuSubresourceData *initialData,
                              GpuRef<GpuTexture2D> *texture);
    GpuResult createShaderResourceView(GpuTexture2D *texture, GpuRef<GpuShaderResourceView> *view);
    GpuResult createRenderTargetView(GpuTexture2D *texture, GpuRef<GpuRenderTargetView> *view);
    GpuResult createVertexShader(GpuBlob *byteCode, GpuRef<GpuVertexShader> *shader);
    GpuResult createPixelShader(GpuBlob *byteCode, GpuRef<GpuPixelShader> *shader);
    GpuResult createSamplerState(const GpuSamplerDesc &desc, GpuRef<GpuSamplerState> *sampler);
    GpuResult createInputLayout(const GpuInputElementDesc *elements, int count, GpuBlob *vertexByteCode,
                                GpuRef<GpuInputLayout> *layout);
    GpuResult createBuffer(const GpuBufferDesc &desc, const void *initialData, GpuRef<GpuBuffer> *buffer);
    // A swap chain on a native window (CreateSwapChain). The window becomes an OpenGL surface
    // window if it is not one yet; it must not have been made native with another surface type.
    GpuResult createSwapChain(QWindow *window, const GpuSwapChainDesc &desc, GpuRef<GpuSwapChain> *swapChain);

    // The layer's own use: the context, made current on the offscreen surface unless a surface is
    // current already (OpenGL objects do not care which surface is current).
    QOpenGLContext *glContext() const;
    bool makeCurrent();
    bool makeCurrentOn(QSurface *surface);
    void surfaceGoing(QSurface *surface);
    GpuGlState &state();

private:
    GpuDevice();
    ~GpuDevice() override;
    GpuResult initialise();

    std::unique_ptr<QOpenGLContext> m_context;
    std::unique_ptr<QOffscreenSurface> m_offscreen;
    std::unique_ptr<GpuGlState> m_state;
    GpuDeviceContext *m_immediate = nullptr; // owned by its references; clears itself
    friend class GpuDeviceContext;
};
