/*
 * Builds one OpenGL device for the process and hands out the textures, views, shaders, samplers,
 * buffers and swap chains that belong to it. create() runs initialise(), which makes the context,
 * tests its version, makes it current on an offscreen surface and fills the shared GpuGlState with
 * the function table and the program cache. Most factory methods check their arguments first, then
 * make the context current, then create the GL name inside a reference-counted wrapper. The
 * wrapper's destructor makes the context current again before it deletes that name. The vertex and
 * pixel shader wrappers own no GL name; their destructors remove the cached programs linked from
 * them.
 */
#include "GlDevice.h"

#include "GlState_p.h"

#include <cstring>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QThread>

#if defined(Q_OS_LINUX)
#include <dlfcn.h>
#include <link.h>
#endif

namespace {
// A plain pointer that holds no reference: it is set at the end of a successful initialise() and
// cleared by the destructor. Once the last reference is gone, the next create() therefore builds a
// new device.
GlDevice *g_instance = nullptr;

// Every vertex shader goes through kvpClip: the layer negates clip y when it renders into a
// texture, so that texture row 0 is the top as in the rest of the system.
const char kVertexPrelude[] = "#version 330 core\n"
                              "uniform float kvpFlipY;\n"
                              "vec4 kvpClip(vec4 p) { return vec4(p.x, p.y * kvpFlipY, p.z, p.w); }\n"
                              "#line 1\n";
// The #line directive restarts the numbering after the prelude, so the line numbers in a driver's
// error log match the caller's source rather than the joined text.
const char kPixelPrelude[] = "#version 330 core\n"
                             "#line 1\n";

// Mesa unloads its driver when the display connection closes at exit, while the driver's own
// allocations are still live; the leak checker then reports them from an unknown module where
// its system-library suppressions cannot reach. Keeping the loaded driver mapped costs nothing
// (it is in memory for the whole run anyway).
void pinGraphicsDriver()
{
#if defined(Q_OS_LINUX)
    // Walks the modules already mapped into the process, so it has to run after the context exists
    // and the driver has been loaded.
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *) {
            const char *name = info->dlpi_name;
            // RTLD_NOLOAD keeps dlopen from loading anything new; together with RTLD_NODELETE it
            // just marks the module already in memory as one that later dlclose calls do not
            // unmap.
            if (name && (std::strstr(name, "_dri.so") || std::strstr(name, "libgallium")))
                dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            // Zero tells dl_iterate_phdr to go on to the next module, since more than one name may
            // match.
            return 0;
        },
        nullptr);
#endif
}
} // namespace

// ---- objects ----

GlTexture2D::~GlTexture2D()
{
    // The buffer of a swap chain has no GL names of its own, so both are 0 and the context is left
    // alone.
    if ((m_texture || m_framebuffer) && glDevice()->makeCurrent()) {
        auto *gl = glDevice()->state().gl;
        if (m_framebuffer)
            gl->glDeleteFramebuffers(1, &m_framebuffer);
        if (m_texture)
            gl->glDeleteTextures(1, &m_texture);
    }
}

// Returns the cached framebuffer, or 0 when there is no texture, no current context or an
// incomplete attachment. The first successful call also leaves the new framebuffer bound to
// GL_FRAMEBUFFER, so callers bind what they need afterwards.
quint32 GlTexture2D::glFramebuffer()
{
    if (m_framebuffer || !m_texture || !glDevice()->makeCurrent())
        return m_framebuffer;
    auto *gl = glDevice()->state().gl;
    gl->glGenFramebuffers(1, &m_framebuffer);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture, 0);
    const GLenum status = gl->glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        qCWarning(lcGpu) << "GPU: framebuffer incomplete, status" << Qt::hex << status;
        // Resetting the name to 0 reports the failure to the caller and lets a later call try
        // again instead of handing out a deleted framebuffer.
        gl->glDeleteFramebuffers(1, &m_framebuffer);
        m_framebuffer = 0;
    }
    return m_framebuffer;
}

// GL merely flags a shader object for deletion while a program still has it attached, so programs
// already linked from this blob keep working.
GlBlob::~GlBlob()
{
    auto *device = static_cast<GlDevice *>(m_device);
    if (m_shader && device->makeCurrent())
        device->state().gl->glDeleteShader(m_shader);
}

// The program cache is keyed by shader addresses. Entries for this shader must go with it, or a
// new shader allocated at the same address would be matched with an old program.
GlVertexShader::~GlVertexShader()
{
    auto *device = static_cast<GlDevice *>(m_device);
    auto &programs = device->state().programs;
    for (auto it = programs.begin(); it != programs.end();) {
        if (it.key().first == this) {
            if (device->makeCurrent())
                device->state().gl->glDeleteProgram(it->program);
            // erase() returns the next valid iterator, so the loop advances in the other branch
            // alone; incrementing here as well would skip an entry.
            it = programs.erase(it);
        } else {
            ++it;
        }
    }
}

// The same cleanup for the second half of the key: one pixel shader may have been linked with
// several vertex shaders, so the whole cache is walked.
GlPixelShader::~GlPixelShader()
{
    auto *device = static_cast<GlDevice *>(m_device);
    auto &programs = device->state().programs;
    for (auto it = programs.begin(); it != programs.end();) {
        if (it.key().second == this) {
            if (device->makeCurrent())
                device->state().gl->glDeleteProgram(it->program);
            it = programs.erase(it);
        } else {
            ++it;
        }
    }
}

GlSamplerState::~GlSamplerState()
{
    auto *device = static_cast<GlDevice *>(m_device);
    if (m_sampler && device->makeCurrent())
        device->state().gl->glDeleteSamplers(1, &m_sampler);
}

GlInputLayout::~GlInputLayout()
{
    auto *device = static_cast<GlDevice *>(m_device);
    if (m_vertexArray && device->makeCurrent())
        device->state().gl->glDeleteVertexArrays(1, &m_vertexArray);
}

GlBuffer::~GlBuffer()
{
    auto *device = static_cast<GlDevice *>(m_device);
    if (m_buffer && device->makeCurrent())
        device->state().gl->glDeleteBuffers(1, &m_buffer);
}

// ---- device ----

GlDevice::GlDevice() : m_state(std::make_unique<GpuGlState>()) {}

// GL objects are deleted while the context can still be made current. The context is then
// destroyed before the offscreen surface it may have been using. After a failed initialise()
// m_context is null and the GL part is skipped.
GlDevice::~GlDevice()
{
    if (m_context && makeCurrent()) {
        auto *gl = m_state->gl;
        for (const GpuGlProgram &program : std::as_const(m_state->programs))
            gl->glDeleteProgram(program.program);
        if (m_state->emptyVertexArray)
            gl->glDeleteVertexArrays(1, &m_state->emptyVertexArray);
        m_context->doneCurrent();
    }
    m_state->programs.clear();
    m_context.reset();
    m_offscreen.reset();
    if (g_instance == this)
        g_instance = nullptr;
}

GlDevice *GlDevice::instance()
{
    return g_instance;
}

// The result is cleared first, so a failure leaves the caller with a null reference; the pointer
// itself must not be null. The application check comes before the thread check, which dereferences
// the application instance.
GpuResult GlDevice::create(GpuRef<GpuDevice> *device)
{
    *device = nullptr;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        qCWarning(lcGpu) << "GPU: no QGuiApplication, no OpenGL";
        return GpuCode::Unsupported;
    }
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        return GpuCode::InvalidCall;
    // One device per process: a second create shares the first, as every caller expects.
    if (g_instance) {
        *device = GpuRef<GpuDevice>::share(g_instance);
        return GpuCode::Ok;
    }
    // adopt() takes over the new object, so when initialise() fails the local reference goes out
    // of scope and the half-built device is released with it.
    auto created = GpuRef<GlDevice>::adopt(new GlDevice);
    const GpuResult result = created->initialise();
    if (gpuFailed(result))
        return result;
    *device = created;
    return GpuCode::Ok;
}

GpuResult GlDevice::initialise()
{
    m_context = std::make_unique<QOpenGLContext>();
    m_context->setFormat(surfaceFormat());
    if (!m_context->create()) {
        qCWarning(lcGpu) << "GPU: no OpenGL context could be created";
        m_context.reset();
        return GpuCode::Unsupported;
    }
    // A driver may grant a different format from the one requested, so the actual one is tested.
    // Pairs compare by major version first: 3.2 is refused, while 3.3 and 4.0 pass. OpenGL ES is
    // refused whatever its version.
    const QSurfaceFormat got = m_context->format();
    if (got.renderableType() != QSurfaceFormat::OpenGL || got.version() < qMakePair(3, 3)) {
        qCWarning(lcGpu) << "GPU: OpenGL 3.3 is not available, got" << got.majorVersion()
                         << got.minorVersion();
        m_context.reset();
        return GpuCode::Unsupported;
    }
    // The surface takes the format the context really got, not the one asked for, so that the two
    // are compatible when makeCurrent() pairs them.
    m_offscreen = std::make_unique<QOffscreenSurface>();
    m_offscreen->setFormat(got);
    m_offscreen->create();
    if (!m_offscreen->isValid() || !m_context->makeCurrent(m_offscreen.get())) {
        qCWarning(lcGpu) << "GPU: the offscreen surface cannot be made current";
        m_context.reset();
        m_offscreen.reset();
        return GpuCode::Fail;
    }
    m_state->gl = m_context->extraFunctions();
    pinGraphicsDriver();
    auto *gl = m_state->gl;
    // A core profile context refuses to draw without a vertex array bound. This one has no
    // attributes and serves draws that have no input layout.
    gl->glGenVertexArrays(1, &m_state->emptyVertexArray);
    gl->glDisable(GL_DEPTH_TEST);
    gl->glDisable(GL_CULL_FACE);
    gl->glDisable(GL_BLEND);
    // Published after the last step that can fail, so instance() does not return a device without
    // a working context.
    g_instance = this;
    m_renderer = QString::fromUtf8(reinterpret_cast<const char *>(gl->glGetString(GL_RENDERER)));
    qCDebug(lcGpu).noquote() << "GPU: OpenGL device created:" << m_renderer
                             << reinterpret_cast<const char *>(gl->glGetString(GL_VERSION));
    return GpuCode::Ok;
}

QOpenGLContext *GlDevice::glContext() const
{
    return m_context.get();
}

GpuGlState &GlDevice::state()
{
    return *m_state;
}

// Keeps whatever surface the context is already current on, which avoids needless switches between
// a window and the offscreen surface. Work on a window's default framebuffer needs makeCurrentOn()
// instead, because that framebuffer belongs to the surface.
bool GlDevice::makeCurrent()
{
    if (!m_context)
        return false;
    if (QOpenGLContext::currentContext() == m_context.get() && m_context->surface())
        return true;
    return m_context->makeCurrent(m_offscreen.get());
}

bool GlDevice::makeCurrentOn(QSurface *surface)
{
    if (!m_context || !surface)
        return false;
    if (QOpenGLContext::currentContext() == m_context.get() && m_context->surface() == surface)
        return true;
    return m_context->makeCurrent(surface);
}

// To be called before a surface is destroyed: it moves the context to the offscreen surface if the
// going one is current. Otherwise makeCurrent() would see a current context and keep using the
// dead surface.
void GlDevice::surfaceGoing(QSurface *surface)
{
    if (m_context && QOpenGLContext::currentContext() == m_context.get() && m_context->surface() == surface)
        m_context->makeCurrent(m_offscreen.get());
}

// The device keeps a bare pointer and the callers own the context between them. The context's
// destructor clears that pointer, so a request after the last release takes the creating branch
// again.
GpuResult GlDevice::getImmediateContext(GpuRef<GpuDeviceContext> *context)
{
    if (!context)
        return GpuCode::InvalidArgument;
    if (m_immediate) {
        *context = GpuRef<GpuDeviceContext>::share(m_immediate);
    } else {
        m_immediate = new GlDeviceContext(this);
        *context = GpuRef<GpuDeviceContext>::adopt(m_immediate);
    }
    return GpuCode::Ok;
}

GpuResult GlDevice::createTexture2D(const GpuTextureDesc &desc, const GpuSubresourceData *initialData,
                                    GpuRef<GpuTexture2D> *texture)
{
    if (!texture)
        return GpuCode::InvalidArgument;
    *texture = nullptr;
    if (!gpuTextureRequestValid(desc, initialData))
        return GpuCode::InvalidArgument;
    if (!makeCurrent())
        return GpuCode::Fail;
    auto *gl = m_state->gl;
    auto created = GpuRef<GlTexture2D>::adopt(new GlTexture2D(this, desc));
    gl->glGenTextures(1, &created->m_texture);
    gl->glBindTexture(GL_TEXTURE_2D, created->m_texture);
    // Only level 0 is ever given storage. Without this limit GL would expect a full mip chain
    // whenever a mipmap filter is used and treat the texture as incomplete.
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const bool rgba = desc.format == GpuFormat::R8G8B8A8Unorm;
    // The count is bounded because glGetError can keep reporting an error, for instance after a
    // context is lost, and an open loop would then hang.
    for (int i = 0; i < 16 && gl->glGetError() != GL_NO_ERROR; ++i) {
        // Drop errors left by others, so the check below speaks of this texture.
    }
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // GL wants the row length in pixels, not bytes: an RGBA pitch of 256 bytes becomes 64 pixels.
    // Zero means rows are as wide as the texture, which suits storage created without data.
    const int rowPixels = initialData ? initialData->rowPitch / gpuBytesPerPixel(desc.format) : 0;
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, rowPixels);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, rgba ? GL_RGBA8 : GL_R8, desc.width, desc.height, 0,
                     rgba ? GL_RGBA : GL_RED, GL_UNSIGNED_BYTE, initialData ? initialData->data : nullptr);
    // Unpack settings belong to the context, not the texture, so the row length is put back to 0
    // for later uploads that expect tightly packed rows.
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    const GLenum error = gl->glGetError();
    if (error != GL_NO_ERROR) {
        qCWarning(lcGpu) << "GPU: texture storage failed, GL error" << Qt::hex << error;
        return error == GL_OUT_OF_MEMORY ? GpuCode::OutOfMemory : GpuCode::Fail;
    }
    *texture = created;
    return GpuCode::Ok;
}

// The texture must belong to this device, have a GL name and have been created for shader use. The
// name test turns away the buffers of swap chains, which cannot be sampled.
GpuResult GlDevice::createShaderResourceView(GpuTexture2D *texture, GpuRef<GpuShaderResourceView> *view)
{
    if (!view)
        return GpuCode::InvalidArgument;
    *view = nullptr;
    auto *glTexture = static_cast<GlTexture2D *>(texture);
    if (!texture || texture->rawDevice() != this || !glTexture->glTexture() ||
        !(texture->desc().bindFlags & GpuBind::ShaderResource))
        return GpuCode::InvalidArgument;
    *view = GpuRef<GpuShaderResourceView>::adopt(new GpuShaderResourceView(this, texture));
    return GpuCode::Ok;
}

GpuResult GlDevice::createRenderTargetView(GpuTexture2D *texture, GpuRef<GpuRenderTargetView> *view)
{
    if (!view)
        return GpuCode::InvalidArgument;
    *view = nullptr;
    if (!texture || texture->rawDevice() != this || !(texture->desc().bindFlags & GpuBind::RenderTarget))
        return GpuCode::InvalidArgument;
    // A swap chain's buffer is drawn through the window's framebuffer and needs no object here.
    // For other textures the framebuffer is built now, so an unusable one fails at view creation
    // rather than at the first draw.
    if (!texture->swapChain()) {
        if (texture->desc().format != GpuFormat::R8G8B8A8Unorm ||
            !static_cast<GlTexture2D *>(texture)->glFramebuffer())
            return GpuCode::InvalidArgument;
    }
    *view = GpuRef<GpuRenderTargetView>::adopt(new GpuRenderTargetView(this, texture));
    return GpuCode::Ok;
}

GpuResult GlDevice::compileStage(GpuShaderStage stage, GpuProgram program, const QByteArray &source,
                                 GpuRef<GpuBlob> *byteCode, QString *errors)
{
    // The driver runs whatever the source says: every program is the source's own.
    if (!makeCurrent()) {
        *errors = QStringLiteral("the OpenGL context cannot be made current");
        return GpuCode::Fail;
    }
    auto *gl = m_state->gl;
    // The prelude goes to the driver but not into the blob, which receives the source as the
    // caller wrote it.
    const QByteArray full = (stage == GpuShaderStage::Vertex ? kVertexPrelude : kPixelPrelude) + source;
    const GLuint shader =
        gl->glCreateShader(stage == GpuShaderStage::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    const char *text = full.constData();
    const GLint length = GLint(full.size());
    gl->glShaderSource(shader, 1, &text, &length);
    gl->glCompileShader(shader);
    GLint compiled = 0;
    gl->glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (!compiled) {
        GLint logLength = 0;
        gl->glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &logLength);
        // The reported length includes the terminating NUL and is 0 when there is no log. At least
        // one zeroed byte is kept, so the text below is always terminated.
        QByteArray log(qMax(logLength, 1), '\0');
        gl->glGetShaderInfoLog(shader, log.size(), nullptr, log.data());
        gl->glDeleteShader(shader);
        *errors = QString::fromUtf8(log.constData()).trimmed();
        return GpuCode::Fail;
    }
    *byteCode = GpuRef<GpuBlob>::adopt(new GlBlob(this, stage, program, source, shader));
    return GpuCode::Ok;
}

// Compiles nothing: the blob already holds the driver's shader object, and linking waits until the
// first draw that pairs this shader with a pixel shader.
GpuResult GlDevice::createVertexShader(GpuBlob *byteCode, GpuRef<GpuVertexShader> *shader)
{
    if (!shader)
        return GpuCode::InvalidArgument;
    *shader = nullptr;
    if (!byteCode || byteCode->rawDevice() != this || byteCode->stage() != GpuShaderStage::Vertex)
        return GpuCode::InvalidArgument;
    *shader = GpuRef<GpuVertexShader>::adopt(new GlVertexShader(this, byteCode));
    return GpuCode::Ok;
}

GpuResult GlDevice::createPixelShader(GpuBlob *byteCode, GpuRef<GpuPixelShader> *shader)
{
    if (!shader)
        return GpuCode::InvalidArgument;
    *shader = nullptr;
    if (!byteCode || byteCode->rawDevice() != this || byteCode->stage() != GpuShaderStage::Pixel)
        return GpuCode::InvalidArgument;
    *shader = GpuRef<GpuPixelShader>::adopt(new GlPixelShader(this, byteCode));
    return GpuCode::Ok;
}

GpuResult GlDevice::createSamplerState(const GpuSamplerDesc &desc, GpuRef<GpuSamplerState> *sampler)
{
    if (!sampler)
        return GpuCode::InvalidArgument;
    *sampler = nullptr;
    // One sampler kind is supported, linear filtering with clamped addressing. Other requests are
    // refused rather than silently given a different look; just the LOD range is taken from the
    // description.
    if (desc.filter != GpuFilter::MinMagMipLinear || desc.addressU != GpuAddressMode::Clamp ||
        desc.addressV != GpuAddressMode::Clamp || desc.addressW != GpuAddressMode::Clamp)
        return GpuCode::InvalidArgument;
    if (!makeCurrent())
        return GpuCode::Fail;
    auto *gl = m_state->gl;
    auto created = GpuRef<GlSamplerState>::adopt(new GlSamplerState(this));
    gl->glGenSamplers(1, &created->m_sampler);
    const GLuint s = created->m_sampler;
    // Single-mip textures: the mip part of the filter has nothing to choose between.
    gl->glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glSamplerParameteri(s, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glSamplerParameteri(s, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl->glSamplerParameteri(s, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    gl->glSamplerParameterf(s, GL_TEXTURE_MIN_LOD, desc.minLod);
    gl->glSamplerParameterf(s, GL_TEXTURE_MAX_LOD, desc.maxLod);
    *sampler = created;
    return GpuCode::Ok;
}

GpuResult GlDevice::createInputLayout(const GpuInputElementDesc *elements, int count, GpuBlob *vertexByteCode,
                                      GpuRef<GpuInputLayout> *layout)
{
    if (!layout)
        return GpuCode::InvalidArgument;
    *layout = nullptr;
    if (!elements || count <= 0 || count > 8 || !vertexByteCode ||
        vertexByteCode->stage() != GpuShaderStage::Vertex)
        return GpuCode::InvalidArgument;
    // Each element is a pair of floats from slot 0. drawBound() relies on this when it declares
    // two GL_FLOAT components per attribute and binds a single vertex buffer.
    for (int i = 0; i < count; ++i) {
        if (elements[i].format != GpuFormat::R32G32Float || elements[i].inputSlot != 0 ||
            elements[i].alignedByteOffset < 0)
            return GpuCode::InvalidArgument;
    }
    if (!makeCurrent())
        return GpuCode::Fail;
    auto created = GpuRef<GlInputLayout>::adopt(new GlInputLayout(this));
    for (int i = 0; i < count; ++i)
        created->addElement(elements[i]);
    m_state->gl->glGenVertexArrays(1, &created->m_vertexArray);
    *layout = created;
    return GpuCode::Ok;
}

GpuResult GlDevice::createBuffer(const GpuBufferDesc &desc, const void *initialData,
                                 GpuRef<GpuBuffer> *buffer)
{
    if (!buffer)
        return GpuCode::InvalidArgument;
    *buffer = nullptr;
    // Compared for equality, not tested as bits, so a buffer has exactly one role and later writes
    // can tell its GL target from the flags.
    const bool vertex = desc.bindFlags == GpuBind::VertexBuffer;
    const bool constant = desc.bindFlags == GpuBind::ConstantBuffer;
    // Constant buffers come in whole 16-byte units: 32 bytes are accepted, 20 are refused.
    if (desc.byteWidth <= 0 || (!vertex && !constant) || (constant && desc.byteWidth % 16 != 0))
        return GpuCode::InvalidArgument;
    if (!makeCurrent())
        return GpuCode::Fail;
    auto *gl = m_state->gl;
    auto created = GpuRef<GlBuffer>::adopt(new GlBuffer(this, desc));
    // The CPU copy starts as zeros, so a buffer created without data has defined contents. When
    // data is given it must hold at least byteWidth bytes.
    created->shadow() = QByteArray(desc.byteWidth, '\0');
    if (initialData)
        memcpy(created->shadow().data(), initialData, desc.byteWidth);
    const GLenum target = vertex ? GL_ARRAY_BUFFER : GL_UNIFORM_BUFFER;
    gl->glGenBuffers(1, &created->m_buffer);
    gl->glBindBuffer(target, created->m_buffer);
    gl->glBufferData(target, desc.byteWidth, created->shadow().constData(), GL_DYNAMIC_DRAW);
    gl->glBindBuffer(target, 0);
    *buffer = created;
    return GpuCode::Ok;
}

GpuResult GlDevice::createSwapChain(QWindow *window, const GpuSwapChainDesc &desc,
                                    GpuRef<GpuSwapChain> *swapChain)
{
    if (!swapChain)
        return GpuCode::InvalidArgument;
    *swapChain = nullptr;
    if (!window || desc.width <= 0 || desc.height <= 0 || desc.format != GpuFormat::R8G8B8A8Unorm ||
        desc.bufferCount < 1 || desc.sampleCount != 1)
        return GpuCode::InvalidArgument;
    // The surface type has to be chosen before the platform window exists. A window that already
    // has a handle with another type is refused; one without gets the type and the context's own
    // format, so the context can be made current on it.
    if (window->surfaceType() != QSurface::OpenGLSurface) {
        if (window->handle())
            return GpuCode::InvalidArgument;
        window->setSurfaceType(QSurface::OpenGLSurface);
        window->setFormat(m_context->format());
    }
    *swapChain = GpuRef<GpuSwapChain>::adopt(new GlSwapChain(this, window, desc));
    return GpuCode::Ok;
}
