#pragma once
// The CPU back end: every texture is a picture in memory, and the context carries out the three
// programs the desk draws with, as their callers name them when they compile (GpuProgram):
// - Convert: BT.709 limited-range YUV 4:2:0 to RGBA (libswscale);
// - Blend: the crossfade, lerp(a, b, progress) (a vectorised blend);
// - Present: the picture scaled into the quad or the full-screen triangle (bilinear, by Qt's
//   raster engine).
// It runs no shader source: a Custom program is refused when it is compiled, and a pixel shader
// whose textures do not fit its program when it is made.
// Swap chains flush their back buffer through the window's QBackingStore (shared memory on X11);
// since the raster path has no vertical sync, presents are paced at the screen's refresh rate.
// Only the factory (GpuDevice::create) makes one. Objects are made and the context is called on
// the GUI thread; the pixel work (uploads, clears, draws, flushes) runs on the context's render
// thread in call order, as a GPU runs what the driver submitted, so the GUI thread only records
// it. Pixels of a texture are touched by the render thread alone, or by the GUI thread while
// the render thread waits (readback, size changes).

#include "GpuDevice.h"
#include "GpuDeviceContext.h"
#include "GpuSwapChain.h"

#include "CpuRenderThread.h"

#include <QColor>
#include <QImage>

#include <memory>
#include <mutex>
#include <vector>

class QBackingStore;
class CpuScalerCache;
class CpuSurfaceWatch;

class CpuDevice final : public GpuDevice
{
public:
    // One per process while referenced: a second create shares the first.
    static GpuResult create(GpuRef<GpuDevice> *device);
    static CpuDevice *instance();

    GpuBackendKind kind() const override { return GpuBackendKind::Cpu; }
    QString rendererName() const override { return QStringLiteral("CPU"); }
    QSurface::SurfaceType windowSurfaceType() const override { return QSurface::RasterSurface; }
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

protected:
    GpuResult compileStage(GpuShaderStage stage, GpuProgram program, const QByteArray &source,
                           GpuRef<GpuBlob> *byteCode, QString *errors) override;

private:
    CpuDevice() = default;
    ~CpuDevice() override;
    GpuDeviceContext *m_immediate = nullptr; // owned by its references; clears itself
    friend class CpuDeviceContext;
};

// Pixels in memory: RGBA textures as QImage::Format_RGBA8888, planes as Format_Grayscale8.
class CpuTexture2D final : public GpuTexture2D
{
public:
    CpuTexture2D(CpuDevice *device, const GpuTextureDesc &desc);
    // Render thread (or GUI thread while it waits).
    QImage &pixels() { return m_pixels; }
    // Storage of the texture's size (GUI thread, the render thread waiting), or of `size` (the
    // render thread: a swap chain's buffer after a present handed its pixels over).
    void ensureStorage();
    void ensureStorage(QSize size);

private:
    QImage m_pixels;
};

class CpuVertexShader final : public GpuVertexShader
{
public:
    CpuVertexShader(CpuDevice *device, GpuBlob *blob) : GpuVertexShader(device, blob) {}
};

// The source is kept only to see which textures and blocks a pixel shader declares.
class CpuBlob final : public GpuBlob
{
public:
    CpuBlob(CpuDevice *device, GpuShaderStage stage, GpuProgram program, const QByteArray &source)
        : GpuBlob(device, stage, program, source)
    {
    }
};

class CpuPixelShader final : public GpuPixelShader
{
public:
    CpuPixelShader(CpuDevice *device, GpuBlob *blob) : GpuPixelShader(device, blob) {}
    GpuProgram program() const { return m_blob->program(); }
    // Whether the textures and constant blocks the source declares are those of its program.
    bool fitsProgram() const;
};

class CpuSamplerState final : public GpuSamplerState
{
public:
    explicit CpuSamplerState(CpuDevice *device) : GpuSamplerState(device) {}
};

class CpuInputLayout final : public GpuInputLayout
{
public:
    explicit CpuInputLayout(CpuDevice *device) : GpuInputLayout(device) {}
    void addElement(const GpuInputElementDesc &element) { m_elements.append(element); }
};

class CpuBuffer final : public GpuBuffer
{
public:
    CpuBuffer(CpuDevice *device, const GpuBufferDesc &desc) : GpuBuffer(device, desc) {}
    QByteArray &shadow() { return m_shadow; }
};

class CpuDeviceContext final : public GpuDeviceContext
{
public:
    explicit CpuDeviceContext(CpuDevice *device);
    ~CpuDeviceContext() override;
    GpuResult updateSubresourceRect(GpuTexture2D *texture, int x, int y, int width, int height,
                                    const void *data, int rowPitch) override;
    void clearRenderTargetView(GpuRenderTargetView *target, const float rgba[4]) override;
    GpuResult readback(GpuTexture2D *texture, QImage *image) override;
    GpuResult beginReadback(GpuTexture2D *texture, GpuRef<GpuPendingReadback> *pending) override;
    void finish() override;

    // What the swap chains record, after this context's own calls so far.
    void record(CpuRenderThread::Task task, qsizetype bytes = 0);
    CpuRenderThread &renderThread() { return *m_render; }
    // Returns once everything recorded so far has run (timed flushes not included).
    void waitIdle();

protected:
    GpuResult drawBound(int vertexCount, int startVertex) override;
    void bufferWritten(GpuBuffer *) override {}

private:
    // One draw as the GUI thread recorded it, for the render thread.
    struct Draw
    {
        GpuProgram program = GpuProgram::Custom;
        GpuRef<GpuTexture2D> target;
        QSize targetSize;
        QRect rect;
        GpuRef<GpuTexture2D> sources[3];
        float progress = 0.0f;
    };

    // A clear waits for the next call: a draw that covers the whole target makes it needless
    // (the conversion and the mix write every pixel; a clear of 1080p costs what they do).
    struct Clear
    {
        GpuRef<GpuTexture2D> target;
        QSize size;
        QColor colour;
    };
    void recordPendingClear();

    CpuTexture2D *ownTexture(GpuTexture2D *texture) const;
    // The texture a view renders into and the size of its pixels; null when it cannot be drawn
    // into (*occluded: a window that cannot be seen).
    CpuTexture2D *targetTexture(GpuRenderTargetView *view, QSize *size, bool *occluded) const;
    CpuTexture2D *viewTexture(int slot) const;
    // Render thread: the draw's pixel work.
    void execute(const Draw &draw);
    // The picture a texture shows scaled to `size` (itself when it has that size already).
    const QImage *scaledTo(CpuTexture2D *texture, QSize size, QImage *scratch);
    static void drawScaled(const QImage &source, QImage *target, const QRect &rect);
    // Pictures of whole-texture uploads, handed back and forth so that a frame's upload reuses
    // the memory of the one before it instead of faulting in new pages.
    QImage takeStaging(QSize size, QImage::Format format);
    void giveStaging(QImage image);

    std::unique_ptr<CpuScalerCache> m_scalers;
    QImage m_scratchA, m_scratchB, m_scratchRect; // render thread
    std::mutex m_stagingMutex;
    std::vector<QImage> m_staging;
    bool m_failureLogged = false; // render thread
    Clear m_pendingClear;         // no target: none
    // Last: it ends, running what is queued, before anything its tasks use goes.
    std::unique_ptr<CpuRenderThread> m_render;
};

class CpuSwapChain final : public GpuSwapChain
{
public:
    CpuSwapChain(CpuDevice *device, QWindow *window, const GpuSwapChainDesc &desc);
    ~CpuSwapChain() override;

protected:
    GpuResult presentBackBuffer() override;
    void buffersResized() override;

private:
    // Render thread: the picture presented last goes to the window.
    void flush(QSize windowSize, qreal devicePixelRatio);
    int frameIntervalMs() const;
    // GUI thread: nothing of this chain runs on the render thread any more, and the backing
    // store goes (the window's surface is about to go).
    void stopFlushing();

    GpuRef<CpuDeviceContext> m_context;
    CpuRenderThread *m_render;
    // Made on the GUI thread, used by the render thread, dropped on the GUI thread while it waits.
    std::unique_ptr<QBackingStore> m_store;
    std::unique_ptr<CpuSurfaceWatch> m_watch;
    // Render thread: the picture of the last present, and when the window was flushed last.
    QImage m_front;
    CpuRenderThread::Clock::time_point m_lastFlush;
};
