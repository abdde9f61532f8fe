#pragma once
// The OpenGL back end: one OpenGL 3.3 core context with an offscreen surface. Textures are
// texture objects (row 0 the top: the layer flips clip y when it renders into one), shaders
// GLSL compiled by the driver, swap chains the default framebuffers of OpenGL windows.
// Only the factory (GpuDevice::create) makes one; everything here runs on the GUI thread.

#include "GpuDevice.h"
#include "GpuDeviceContext.h"
#include "GpuSwapChain.h"

#include <memory>

class QOpenGLContext;
class QOffscreenSurface;
class QSurface;
struct GpuGlState;

class GlDevice final : public GpuDevice
{
public:
    // One per process: a second create shares the first. Fails with a code without a context
    // of at least 3.3 core.
    static GpuResult create(GpuRef<GpuDevice> *device);
    static GlDevice *instance();

    GpuBackendKind kind() const override { return GpuBackendKind::OpenGL; }
    QString rendererName() const override { return m_renderer; }
    QSurface::SurfaceType windowSurfaceType() const override { return QSurface::OpenGLSurface; }
    GpuResult getImmediateContext(GpuRef<GpuDeviceContext> *context) override;
    GpuResult createTexture2D(const GpuTextureDesc &desc, const GpuSubresourceData *initialData,
                              GpuRef<GpuTexture2D> *texture) override;
    GpuResult createShaderResourceView(GpuTexture2D *texture, GpuRef<GpuShaderResourceView> *view) override;
    GpuResult createRenderTargetView(GpuTexture2D *texture, GpuRef<GpuRenderTargetView> *view) override;
    GpuResult createVertexShader(GpuBlob *byteCode, GpuRef<GpuVertexShader> *shader) override;
    GpuResult createPixelShader(GpuBlob *byteCode, GpuRef<GpuPixelShader> *shader) override;
    GpuResult createSamplerState(const GpuSamplerDesc &desc, GpuRef<GpuSamplerState> *sampler) override;
    GpuResult createInputLayout(const GpuInputElementDesc *elements, int count, GpuBlob *vertexByteCode,
                                GpuRef<GpuInputLayout> *layout) override;
    GpuResult createBuffer(const GpuBufferDesc &desc, const void *initialData,
                           GpuRef<GpuBuffer> *buffer) override;
    GpuResult createSwapChain(QWindow *window, const GpuSwapChainDesc &desc,
                              GpuRef<GpuSwapChain> *swapChain) override;

    // The back end's own use: the context, made current on the offscreen surface unless a
    // surface is current already (OpenGL objects do not care which surface is current).
    QOpenGLContext *glContext() const;
    bool makeCurrent();
    bool makeCurrentOn(QSurface *surface);
    void surfaceGoing(QSurface *surface);
    GpuGlState &state();

protected:
    GpuResult compileStage(GpuShaderStage stage, GpuProgram program, const QByteArray &source,
                           GpuRef<GpuBlob> *byteCode, QString *errors) override;

private:
    GlDevice();
    ~GlDevice() override;
    GpuResult initialise();

    std::unique_ptr<QOpenGLContext> m_context;
    std::unique_ptr<QOffscreenSurface> m_offscreen;
    std::unique_ptr<GpuGlState> m_state;
    QString m_renderer;
    GpuDeviceContext *m_immediate = nullptr; // owned by its references; clears itself
    friend class GlDeviceContext;
};

// A shader object the driver compiled.
class GlBlob final : public GpuBlob
{
public:
    GlBlob(GlDevice *device, GpuShaderStage stage, GpuProgram program, const QByteArray &source,
           quint32 shader)
        : GpuBlob(device, stage, program, source), m_shader(shader)
    {
    }
    ~GlBlob() override;
    quint32 glShader() const { return m_shader; }

private:
    quint32 m_shader;
};

class GlTexture2D final : public GpuTexture2D
{
public:
    GlTexture2D(GlDevice *device, const GpuTextureDesc &desc) : GpuTexture2D(device, desc) {}
    ~GlTexture2D() override;
    // 0 for the buffer of a swap chain.
    quint32 glTexture() const { return m_texture; }
    quint32 glFramebuffer(); // created on first use, kept with the texture
    GlDevice *glDevice() const { return static_cast<GlDevice *>(m_device); }

    quint32 m_texture = 0;
    quint32 m_framebuffer = 0;
};

class GlVertexShader final : public GpuVertexShader
{
public:
    GlVertexShader(GlDevice *device, GpuBlob *blob) : GpuVertexShader(device, blob) {}
    ~GlVertexShader() override;
};

class GlPixelShader final : public GpuPixelShader
{
public:
    GlPixelShader(GlDevice *device, GpuBlob *blob) : GpuPixelShader(device, blob) {}
    ~GlPixelShader() override;
};

class GlSamplerState final : public GpuSamplerState
{
public:
    explicit GlSamplerState(GlDevice *device) : GpuSamplerState(device) {}
    ~GlSamplerState() override;
    quint32 m_sampler = 0;
};

class GlInputLayout final : public GpuInputLayout
{
public:
    explicit GlInputLayout(GlDevice *device) : GpuInputLayout(device) {}
    ~GlInputLayout() override;
    void addElement(const GpuInputElementDesc &element) { m_elements.append(element); }
    quint32 m_vertexArray = 0;
};

class GlBuffer final : public GpuBuffer
{
public:
    GlBuffer(GlDevice *device, const GpuBufferDesc &desc) : GpuBuffer(device, desc) {}
    ~GlBuffer() override;
    QByteArray &shadow() { return m_shadow; }
    quint32 m_buffer = 0;
};

class GlDeviceContext final : public GpuDeviceContext
{
public:
    explicit GlDeviceContext(GlDevice *device) : GpuDeviceContext(device) {}
    ~GlDeviceContext() override;
    GpuResult updateSubresourceRect(GpuTexture2D *texture, int x, int y, int width, int height,
                                    const void *data, int rowPitch) override;
    void clearRenderTargetView(GpuRenderTargetView *target, const float rgba[4]) override;
    GpuResult readback(GpuTexture2D *texture, QImage *image) override;
    GpuResult beginReadback(GpuTexture2D *texture, GpuRef<GpuPendingReadback> *pending) override;
    void finish() override;

protected:
    GpuResult drawBound(int vertexCount, int startVertex) override;
    void bufferWritten(GpuBuffer *buffer) override;

private:
    GlDevice *glDevice() const { return static_cast<GlDevice *>(m_device); }
};

class GlSwapChain final : public GpuSwapChain
{
public:
    GlSwapChain(GlDevice *device, QWindow *window, const GpuSwapChainDesc &desc);
    ~GlSwapChain() override;

protected:
    GpuResult presentBackBuffer() override;
};
