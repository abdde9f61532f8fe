#pragma once
// The device: creates textures, views, shaders, samplers, buffers, input layouts and swap
// chains, and owns one immediate context. One device of each back end exists per process while
// any reference holds it; every GPU user shares it on the GUI thread.
//
// Two back ends stand behind this interface, each in a library of its own, chosen in one place
// (create(), in the factory library that links them both; this layer makes no OpenGL call):
// - OpenGL (GlDevice): one OpenGL 3.3 core context, the shaders compiled and run by the driver;
// - CPU (CpuDevice): pictures in memory, the desk's pixel programs run by the processor
//   (conversion with libswscale, the crossfade blend, scaling), windows presented through
//   Qt's raster path. It is the back end of machines whose OpenGL is missing or a software one.

#include "GpuResources.h"
#include "GpuResult.h"

#include <QString>
#include <QSurface>
#include <QSurfaceFormat>

class QWindow;
class GpuDeviceContext;
class GpuSwapChain;

enum class GpuBackendKind
{
    OpenGL,
    Cpu,
};

// What the operator or the environment asks for. Automatic takes OpenGL unless no context can
// be made or its renderer is a software one.
enum class GpuBackendChoice
{
    Automatic,
    OpenGL,
    Cpu,
    // No graphics at all: every creation fails (a run that only decodes).
    None,
};

// What a caller of the factory, in practice a test, asks of the platform beyond the back end.
struct GpuFactoryOptions
{
    // The platform has no OpenGL: the OpenGL back end is not tried.
    bool openGLUnavailable = false;
    // The device handed out (made or shared) lends no back buffer from its swap chains, as a
    // lost device does, until the factory hands it out again with options that say otherwise
    // (a creation without options leaves it as it is).
    bool swapChainBuffersLost = false;
};

class GpuDevice : public GpuObject
{
public:
    // Creates the device and its immediate context (D3D11CreateDevice) with the back end that the
    // environment variable KVP_GRAPHICS_BACKEND ("opengl", "cpu", "auto", "none") or else the setting
    // "Video/graphicsBackend" asks for, automatic by default; the choice and its reason go to
    // the diagnostic log. Fails with a code, never crashes (OpenGL asked for and unavailable, no
    // QGuiApplication). Thread: GUI thread.
    static GpuResult create(GpuRef<GpuDevice> *device, GpuRef<GpuDeviceContext> *context);
    static GpuResult create(GpuBackendChoice choice, GpuRef<GpuDevice> *device,
                            GpuRef<GpuDeviceContext> *context);
    static GpuResult create(GpuBackendChoice choice, const GpuFactoryOptions &options,
                            GpuRef<GpuDevice> *device, GpuRef<GpuDeviceContext> *context);
    // The choice the environment and the settings make (see create()).
    static GpuBackendChoice configuredChoice(QString *source = nullptr);
    static QString backendName(GpuBackendKind kind);

    // The surface format of the OpenGL context and of every OpenGL swap-chain window: 3.3 core,
    // RGBA 8-bit, swap interval 1.
    static QSurfaceFormat surfaceFormat();

    virtual GpuBackendKind kind() const = 0;
    // What the back end runs on, for the log ("llvmpipe (LLVM 15.0.6, 256 bits)", "CPU").
    virtual QString rendererName() const = 0;

    // The surface type of the windows this back end presents into (OpenGL, raster). A window
    // made native with another type costs the start of a driver it will not use.
    virtual QSurface::SurfaceType windowSurfaceType() const = 0;

    virtual GpuResult getImmediateContext(GpuRef<GpuDeviceContext> *context) = 0;

    // The run-time shader compiler (D3DCompile), on this device. Sources are GLSL 330 core
    // without the #version line; entry point "main", profile "vs_5_0" or "ps_5_0"; `program`
    // names what the pair computes, and a back end that cannot run it fails here with
    // Unsupported. Vertex shaders write their clip position through kvpClip(vec4), which flips
    // y when the target is a texture, so row 0 of every texture is the top of its picture.
    // Pixel shaders declare their textures as `uniform sampler2D name;` in slot order (t0, t1,
    // ...) and their constant buffers as `layout(std140) uniform Name { ... };` in slot order
    // (b0, ...). On failure *errors holds the reason (the compiler's log) and *byteCode is null.
    GpuResult compileShader(const QByteArray &source, const char *entryPoint, const char *profile,
                            GpuProgram program, GpuRef<GpuBlob> *byteCode, QString *errors);

    virtual GpuResult createTexture2D(const GpuTextureDesc &desc, const GpuSubresourceData *initialData,
                                      GpuRef<GpuTexture2D> *texture) = 0;
    virtual GpuResult createShaderResourceView(GpuTexture2D *texture,
                                               GpuRef<GpuShaderResourceView> *view) = 0;
    virtual GpuResult createRenderTargetView(GpuTexture2D *texture, GpuRef<GpuRenderTargetView> *view) = 0;
    virtual GpuResult createVertexShader(GpuBlob *byteCode, GpuRef<GpuVertexShader> *shader) = 0;
    virtual GpuResult createPixelShader(GpuBlob *byteCode, GpuRef<GpuPixelShader> *shader) = 0;
    virtual GpuResult createSamplerState(const GpuSamplerDesc &desc, GpuRef<GpuSamplerState> *sampler) = 0;
    virtual GpuResult createInputLayout(const GpuInputElementDesc *elements, int count,
                                        GpuBlob *vertexByteCode, GpuRef<GpuInputLayout> *layout) = 0;
    virtual GpuResult createBuffer(const GpuBufferDesc &desc, const void *initialData,
                                   GpuRef<GpuBuffer> *buffer) = 0;
    // Whether swap chains of this device lend their back buffer (see GpuFactoryOptions).
    bool swapChainBuffersLost() const { return m_swapChainBuffersLost; }

    // A swap chain on a native window (CreateSwapChain). A window not yet native takes the
    // surface type the back end needs; one made native already is drawn into as it is.
    virtual GpuResult createSwapChain(QWindow *window, const GpuSwapChainDesc &desc,
                                      GpuRef<GpuSwapChain> *swapChain) = 0;

protected:
    GpuDevice() = default;
    ~GpuDevice() override = default;

    // The back end's compile, after the checks of entry point and profile (*errors cleared).
    virtual GpuResult compileStage(GpuShaderStage stage, GpuProgram program, const QByteArray &source,
                                   GpuRef<GpuBlob> *byteCode, QString *errors) = 0;

private:
    bool m_swapChainBuffersLost = false; // set by the factory alone
};
