/*
 * Carries out the immediate context's work: uploads, clears, draws and reading pixels back. Clears
 * and draws first go through bindTarget(), which makes the right surface current, binds the
 * framebuffer and reports sizes and orientation. drawBound() then turns the state held in the
 * context's members into GL state, linking a program the first time it meets a shader pair.
 * Reading back is either immediate, through readback(), or split: beginReadback() queues a copy
 * with a fence and the returned object is polled until the fence is signalled. Texture rows run
 * from the top and window rows from the bottom, which decides where images or viewports are
 * flipped.
 */
#include "GlDevice.h"
#include "GlState_p.h"
#include "GpuReadback.h"

#include <QImage>

#include <QOpenGLContext>

namespace {
// Where a render target's pixels are: a texture's framebuffer (rows counted from row 0, the
// top, so clip y is flipped) or a window's default framebuffer (bottom-up, nothing flipped).
struct BoundTarget
{
    bool ok = false;
    // Set when the swap chain cannot draw at the moment. ok stays false as well, so callers that
    // care about the difference test this first.
    bool occluded = false;
    bool window = false;
    QSize pixelSize;  // framebuffer size in pixels
    // Differs from pixelSize when a window's framebuffer is scaled; for a texture the two are
    // equal.
    QSize bufferSize; // the size the caller draws in
};

// Each early return hands back a target with ok false, and nothing may be drawn then. On success
// the framebuffer stays bound for the caller's next GL calls.
BoundTarget bindTarget(GlDevice *device, GpuRenderTargetView *view)
{
    BoundTarget bound;
    if (!view || !view->texture())
        return bound;
    auto *texture = static_cast<GlTexture2D *>(view->texture());
    if (texture->rawDevice() != device)
        return bound;
    auto *gl = device->state().gl;
    // A render target without a GL texture name is the buffer of a swap chain, so the drawing goes
    // straight to the window.
    if (texture->desc().bindFlags & GpuBind::RenderTarget && !texture->glTexture()) {
        GpuSwapChain *chain = texture->swapChain();
        if (!chain || !chain->window())
            return bound;
        if (!chain->canDraw()) {
            bound.occluded = true;
            return bound;
        }
        if (!device->makeCurrentOn(chain->window()))
            return bound;
        // The number is asked for after the window is made current, since the default framebuffer
        // depends on the current surface and is not 0 on every platform.
        gl->glBindFramebuffer(GL_FRAMEBUFFER, device->glContext()->defaultFramebufferObject());
        bound.window = true;
        bound.pixelSize = chain->framebufferPixelSize();
        bound.bufferSize = chain->bufferSize();
        bound.ok = bound.pixelSize.isValid() && !bound.pixelSize.isEmpty();
        return bound;
    }
    if (!device->makeCurrent())
        return bound;
    const quint32 framebuffer = texture->glFramebuffer();
    if (!framebuffer)
        return bound;
    gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    bound.pixelSize = texture->size();
    bound.bufferSize = texture->size();
    bound.ok = true;
    return bound;
}
} // namespace

// Clears the device's bare pointer, so getImmediateContext() makes a new context instead of
// sharing a destroyed one.
GlDeviceContext::~GlDeviceContext()
{
    if (glDevice()->m_immediate == this)
        glDevice()->m_immediate = nullptr;
}

GpuResult GlDeviceContext::updateSubresourceRect(GpuTexture2D *texture, int x, int y, int width, int height,
                                                 const void *data, int rowPitch)
{
    auto *glTexture = static_cast<GlTexture2D *>(texture);
    if (!texture || texture->rawDevice() != m_device || !glTexture->glTexture() || !data || width <= 0 ||
        height <= 0 || x < 0 || y < 0 || x + width > texture->desc().width ||
        y + height > texture->desc().height)
        return GpuCode::InvalidArgument;
    const bool rgba = texture->desc().format == GpuFormat::R8G8B8A8Unorm;
    const int bpp = rgba ? 4 : 1;
    // GL counts the row length in whole pixels, so the pitch must divide evenly. For RGBA and a
    // width of 10 the least pitch is 40; 48 passes with a row length of 12, and 42 is refused.
    if (rowPitch < width * bpp || rowPitch % bpp != 0)
        return GpuCode::InvalidArgument;
    if (!glDevice()->makeCurrent())
        return GpuCode::Fail;
    auto *gl = glDevice()->state().gl;
    gl->glBindTexture(GL_TEXTURE_2D, glTexture->glTexture());
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, rowPitch / bpp);
    gl->glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, rgba ? GL_RGBA : GL_RED, GL_UNSIGNED_BYTE,
                        data);
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return GpuCode::Ok;
}

// Sends the buffer's whole CPU copy to GL, however little of it changed.
void GlDeviceContext::bufferWritten(GpuBuffer *buffer)
{
    if (buffer->rawDevice() != m_device || !glDevice()->makeCurrent())
        return;
    auto *gl = glDevice()->state().gl;
    const GLenum target =
        buffer->desc().bindFlags == GpuBind::VertexBuffer ? GL_ARRAY_BUFFER : GL_UNIFORM_BUFFER;
    gl->glBindBuffer(target, static_cast<GlBuffer *>(buffer)->m_buffer);
    // Re-specifying the whole store orphans the old one, so a draw still reading it never stalls.
    gl->glBufferData(target, buffer->desc().byteWidth, buffer->contents().constData(), GL_DYNAMIC_DRAW);
    gl->glBindBuffer(target, 0);
}

void GlDeviceContext::clearRenderTargetView(GpuRenderTargetView *target, const float rgba[4])
{
    const BoundTarget bound = bindTarget(glDevice(), target);
    if (!bound.ok)
        return;
    auto *gl = glDevice()->state().gl;
    // glClear ignores the viewport but obeys the scissor rectangle, so the test is switched off to
    // reach the entire target.
    gl->glDisable(GL_SCISSOR_TEST);
    gl->glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
    gl->glClear(GL_COLOR_BUFFER_BIT);
}

// Expects both shaders to be set, as it reads them without a check. Returns Occluded when the
// window cannot be drawn now, InvalidCall for an unusable target or a layout without a vertex
// buffer, and Fail when linking fails.
GpuResult GlDeviceContext::drawBound(int vertexCount, int startVertex)
{
    const BoundTarget bound = bindTarget(glDevice(), m_target.get());
    if (bound.occluded)
        return GpuCode::Occluded;
    if (!bound.ok)
        return GpuCode::InvalidCall;
    GpuGlState &state = glDevice()->state();
    auto *gl = state.gl;

    // The program of this shader pair, linked once.
    const auto key = qMakePair(static_cast<const GpuVertexShader *>(m_vertexShader.get()),
                               static_cast<const GpuPixelShader *>(m_pixelShader.get()));
    auto it = state.programs.find(key);
    if (it == state.programs.end()) {
        GpuGlProgram program;
        program.program = gl->glCreateProgram();
        gl->glAttachShader(program.program, static_cast<const GlBlob *>(m_vertexShader->blob())->glShader());
        gl->glAttachShader(program.program, static_cast<const GlBlob *>(m_pixelShader->blob())->glShader());
        gl->glLinkProgram(program.program);
        GLint linked = 0;
        gl->glGetProgramiv(program.program, GL_LINK_STATUS, &linked);
        // A failed program is deleted and not cached, so the next draw with the same pair links
        // again and logs again.
        if (!linked) {
            char log[1024] = {};
            gl->glGetProgramInfoLog(program.program, sizeof log - 1, nullptr, log);
            qCWarning(lcGpu) << "GPU: program link failed:" << log;
            gl->glDeleteProgram(program.program);
            return GpuCode::Fail;
        }
        // glUniform1i writes to the program in use, hence the call before the loop. Texture name i
        // is tied to texture unit i once, and the value stays with the program.
        gl->glUseProgram(program.program);
        const auto &textures = m_pixelShader->textureNames();
        for (int i = 0; i < textures.size(); ++i)
            gl->glUniform1i(gl->glGetUniformLocation(program.program, textures[i].constData()), i);
        const auto &blocks = m_pixelShader->blockNames();
        for (int i = 0; i < blocks.size(); ++i) {
            const GLuint index = gl->glGetUniformBlockIndex(program.program, blocks[i].constData());
            // The linker may drop a block the shader does not use. Passing the invalid index on
            // would raise a GL error, so such a block is skipped while the others keep their
            // numbers.
            if (index != GL_INVALID_INDEX)
                gl->glUniformBlockBinding(program.program, index, i);
        }
        program.flipLocation = gl->glGetUniformLocation(program.program, "kvpFlipY");
        it = state.programs.insert(key, program);
    }
    gl->glUseProgram(it->program);
    // The location is -1 when the vertex shader makes no use of the flip. The value is set on each
    // draw because the same program may serve a window and then a texture.
    if (it->flipLocation >= 0)
        gl->glUniform1f(it->flipLocation, bound.window ? 1.0f : -1.0f);

    // Viewport in the caller's top-down buffer coordinates, stretched to the framebuffer.
    const double sx = double(bound.pixelSize.width()) / bound.bufferSize.width();
    const double sy = double(bound.pixelSize.height()) / bound.bufferSize.height();
    const int vx = qRound(m_viewport.topLeftX * sx);
    const int vw = qRound(m_viewport.width * sx);
    const int vh = qRound(m_viewport.height * sy);
    // GL measures a window's viewport from the bottom. With a 600-high buffer on 1200 pixels, sy
    // is 2; a viewport at top 100 with height 200 gives vy = 1200 - 600 = 600 and vh = 400. A
    // texture keeps the top-down value, here 200, because its clip y is flipped instead.
    const int vy = bound.window
                       ? bound.pixelSize.height() - qRound((m_viewport.topLeftY + m_viewport.height) * sy)
                       : qRound(m_viewport.topLeftY * sy);
    gl->glViewport(vx, vy, vw, vh);
    gl->glDisable(GL_SCISSOR_TEST);

    const int textureCount = m_pixelShader->textureNames().size();
    for (int i = 0; i < textureCount && i < kSlots; ++i) {
        gl->glActiveTexture(GL_TEXTURE0 + i);
        auto *texture = static_cast<GlTexture2D *>(m_views[i] ? m_views[i]->texture() : nullptr);
        gl->glBindTexture(GL_TEXTURE_2D,
                          texture && texture->rawDevice() == m_device ? texture->glTexture() : 0);
        // A slot without its own sampler falls back to the one in slot 0. If that is missing too,
        // GL sampler 0 leaves the texture's own filter and wrap settings in force.
        auto *sampler =
            static_cast<GlSamplerState *>(m_samplers[i] ? m_samplers[i].get() : m_samplers[0].get());
        gl->glBindSampler(i, sampler && sampler->rawDevice() == m_device ? sampler->m_sampler : 0);
    }
    gl->glActiveTexture(GL_TEXTURE0);
    const int blockCount = m_pixelShader->blockNames().size();
    for (int i = 0; i < blockCount && i < kSlots; ++i)
        gl->glBindBufferBase(
            GL_UNIFORM_BUFFER, i,
            m_constantBuffers[i] ? static_cast<GlBuffer *>(m_constantBuffers[i].get())->m_buffer : 0);

    if (m_layout) {
        if (!m_vertexBuffer)
            return GpuCode::InvalidCall;
        gl->glBindVertexArray(static_cast<GlInputLayout *>(m_layout.get())->m_vertexArray);
        // glVertexAttribPointer records the buffer bound at the moment of the call, so this
        // binding must come before the loop.
        gl->glBindBuffer(GL_ARRAY_BUFFER, static_cast<GlBuffer *>(m_vertexBuffer.get())->m_buffer);
        const auto &elements = m_layout->elements();
        // The position in the element list is the attribute location, so the vertex shader's
        // locations must follow the layout's order. Offsets are bytes from the start of the
        // buffer: a vertex offset of 64 and an element offset of 8 give 72.
        for (int i = 0; i < elements.size(); ++i) {
            gl->glEnableVertexAttribArray(i);
            gl->glVertexAttribPointer(
                i, 2, GL_FLOAT, GL_FALSE, m_vertexStride,
                reinterpret_cast<const void *>(qintptr(m_vertexOffset + elements[i].alignedByteOffset)));
        }
    } else {
        gl->glBindVertexArray(state.emptyVertexArray);
    }
    gl->glDrawArrays(GL_TRIANGLES, startVertex, vertexCount);
    gl->glBindVertexArray(0);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    return GpuCode::Ok;
}

// Blocks until the GPU has completed everything submitted so far.
void GlDeviceContext::finish()
{
    if (glDevice()->makeCurrent())
        glDevice()->state().gl->glFinish();
}

// Reads synchronously: glReadPixels into client memory waits for the drawing before it. The image
// is assigned on success alone and is left untouched on an error.
GpuResult GlDeviceContext::readback(GpuTexture2D *texture, QImage *image)
{
    GlDevice *device = glDevice();
    if (texture->rawDevice() != device)
        return GpuCode::InvalidArgument;
    auto *gl = device->state().gl;
    auto *glTexture = static_cast<GlTexture2D *>(texture);
    if (!glTexture->glTexture()) {
        GpuSwapChain *chain = texture->swapChain();
        if (!chain || !chain->canDraw() || !device->makeCurrentOn(chain->window()))
            return GpuCode::InvalidCall;
        const QSize size = chain->framebufferPixelSize();
        QImage result(size, QImage::Format_RGBA8888);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, device->glContext()->defaultFramebufferObject());
        gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
        gl->glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        gl->glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, result.bits());
        // A window's framebuffer counts rows from the bottom.
        *image = result.mirrored(false, true);
        return GpuCode::Ok;
    }
    if (!device->makeCurrent())
        return GpuCode::Fail;
    const bool rgba = texture->desc().format == GpuFormat::R8G8B8A8Unorm;
    QImage result(texture->size(), rgba ? QImage::Format_RGBA8888 : QImage::Format_Grayscale8);
    // A temporary framebuffer is used, so a texture that was never a render target, including a
    // single-channel one, can be read without keeping an object for it.
    GLuint framebuffer = 0;
    gl->glGenFramebuffers(1, &framebuffer);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, glTexture->glTexture(),
                               0);
    GpuResult code = GpuCode::Ok;
    if (gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // QImage pads its rows to four bytes, and the row length makes GL follow that. A grey
        // image 5 pixels wide has 8 bytes per line, so GL steps 8 pixels per row.
        gl->glPixelStorei(GL_PACK_ROW_LENGTH, result.bytesPerLine() / (rgba ? 4 : 1));
        gl->glReadPixels(0, 0, result.width(), result.height(), rgba ? GL_RGBA : GL_RED, GL_UNSIGNED_BYTE,
                         result.bits());
        gl->glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        *image = result;
    } else {
        code = GpuCode::Fail;
    }
    gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl->glDeleteFramebuffers(1, &framebuffer);
    return code;
}

namespace {
// A pixel buffer the texture is read into, and the fence that says when the GPU is done.
class GlPendingReadback final : public GpuPendingReadback
{
public:
    // Shares the device, so it outlives the request. The reference is a member and is released
    // after the destructor's body, when the GL names are already gone.
    GlPendingReadback(GlDevice *device, QSize size) : m_device(GpuRef<GpuDevice>::share(device)), m_size(size)
    {
    }
    ~GlPendingReadback() override
    {
        auto *device = static_cast<GlDevice *>(m_device.get());
        if ((m_fence || m_buffer) && device->makeCurrent()) {
            auto *gl = device->state().gl;
            if (m_fence)
                gl->glDeleteSync(m_fence);
            if (m_buffer)
                gl->glDeleteBuffers(1, &m_buffer);
        }
    }
    // Returns false while the GPU is still busy and true once the request is over. A null picture
    // together with true means failure, or that the result was already collected by an earlier
    // poll.
    bool poll(QImage *picture) override
    {
        auto *device = static_cast<GlDevice *>(m_device.get());
        if (!m_fence || !device->makeCurrent()) {
            *picture = QImage();
            return true;
        }
        auto *gl = device->state().gl;
        // A timeout of 0 only asks for the state and does not wait. No flush flag is needed
        // because beginReadback() has already flushed the fence to the GPU.
        const GLenum status = gl->glClientWaitSync(m_fence, 0, 0);
        if (status != GL_ALREADY_SIGNALED && status != GL_CONDITION_SATISFIED && status != GL_WAIT_FAILED)
            return false;
        // The fence goes as soon as the wait is decided, which marks the request as finished; the
        // pixel buffer stays until the destructor.
        gl->glDeleteSync(m_fence);
        m_fence = nullptr;
        *picture = QImage();
        if (status == GL_WAIT_FAILED)
            return true;
        const qsizetype bytes = qsizetype(m_size.width()) * m_size.height() * 4;
        gl->glBindBuffer(GL_PIXEL_PACK_BUFFER, m_buffer);
        if (const void *data = gl->glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, bytes, GL_MAP_READ_BIT)) {
            QImage copy(m_size, QImage::Format_RGBA8888);
            // One memcpy covers all rows, so the image must have no padding between them. Four
            // bytes per pixel already meet QImage's row alignment: a width of 5 gives 20.
            if (!copy.isNull() && copy.bytesPerLine() == m_size.width() * 4) {
                memcpy(copy.bits(), data, size_t(bytes));
                // Textures keep row 0 at the top, so the copy is upright as it is.
                *picture = copy;
            }
            gl->glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
        }
        // While a pixel pack buffer is bound, glReadPixels treats its pointer as an offset into
        // it. Leaving this bound would misdirect the next synchronous readback.
        gl->glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        return true;
    }

    GpuRef<GpuDevice> m_device;
    QSize m_size;
    GLuint m_buffer = 0;
    GLsync m_fence = nullptr;
};
} // namespace

// Starts a copy of a texture's pixels and returns without waiting for it. Swap chain buffers are
// refused, as they have no GL texture to read.
GpuResult GlDeviceContext::beginReadback(GpuTexture2D *texture, GpuRef<GpuPendingReadback> *pending)
{
    auto *glTexture = static_cast<GlTexture2D *>(texture);
    if (texture->rawDevice() != m_device || !glTexture->glTexture())
        return GpuCode::InvalidArgument;
    const quint32 framebuffer = glTexture->glFramebuffer();
    if (!framebuffer || !glDevice()->makeCurrent())
        return GpuCode::Fail;
    auto *gl = glDevice()->state().gl;
    const QSize size = texture->size();
    auto request = GpuRef<GlPendingReadback>::adopt(new GlPendingReadback(glDevice(), size));
    gl->glGenBuffers(1, &request->m_buffer);
    gl->glBindBuffer(GL_PIXEL_PACK_BUFFER, request->m_buffer);
    // Room for four bytes per pixel, the same size that poll() maps: 640 by 480 takes 1228800
    // bytes.
    gl->glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(size.width()) * size.height() * 4, nullptr,
                     GL_STREAM_READ);
    // Just the read binding is changed, and it is put back afterwards, so the framebuffer bound
    // for drawing is not disturbed.
    GLint previousRead = 0;
    gl->glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl->glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // Into the bound pixel buffer: the call returns at once, the GPU copies in its own time.
    gl->glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previousRead));
    gl->glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // Placed after the read, so its signal means the pixels have arrived in the buffer.
    request->m_fence = gl->glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Without the flush the fence could sit in the driver's queue, and polling with a zero timeout
    // might never see it signalled.
    gl->glFlush();
    *pending = request;
    return GpuCode::Ok;
}
