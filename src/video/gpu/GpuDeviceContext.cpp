/*
 * Turns stored pipeline state into OpenGL calls. The binding setters only keep references and
 * values; draw() and clearRenderTargetView() first go through bindTarget(), which makes the
 * context current and binds a texture's framebuffer or the window's. draw() then finds or links
 * the program of the shader pair, converts the viewport, binds resources by slot and issues the
 * triangles. Uploads take a separate path: map() lends out a buffer's shadow copy, unmap() sends
 * it, and updateSubresourceRect() writes into a texture. The function table and the program cache
 * belong to the device, so they outlast each draw.
 */
#include "GpuDeviceContext.h"

#include "GpuDevice.h"
#include "GpuGlState_p.h"
#include "GpuSwapChain.h"

#include <QOpenGLContext>

namespace {
// Where a render target's pixels are: a texture's framebuffer (rows counted from row 0, the
// top, so clip y is flipped) or a window's default framebuffer (bottom-up, nothing flipped).
struct BoundTarget
{
    // Starts false, so each early return of bindTarget() counts as a failed bind.
    bool ok = false;
    // Tells a window that is merely hidden from a real failure: draw() answers Occluded instead of
    // InvalidCall.
    bool occluded = false;
    bool window = false;
    QSize pixelSize;  // framebuffer size in pixels
    // Equal to pixelSize for a texture. For a window it may differ, and draw() scales the viewport
    // by the ratio.
    QSize bufferSize; // the size the caller draws in
};

// When ok is set, the right context is current and the framebuffer is bound, so the caller may go
// straight on with OpenGL calls.
BoundTarget bindTarget(GpuDevice *device, GpuRenderTargetView *view)
{
    BoundTarget bound;
    if (!view || !view->texture())
        return bound;
    GpuTexture2D *texture = view->texture();
    auto *gl = device->state().gl;
    // A render target without an OpenGL texture of its own is a back buffer whose pixels are the
    // window's. Once its chain is gone, swapChain() gives null and nothing is bound.
    if (texture->desc().bindFlags & GpuBind::RenderTarget && !texture->glTexture()) {
        GpuSwapChain *chain = texture->swapChain();
        if (!chain || !chain->window())
            return bound;
        // Tested before makeCurrentOn(), so the context is not moved to a window that cannot be
        // drawn.
        if (!chain->canDraw()) {
            bound.occluded = true;
            return bound;
        }
        if (!device->makeCurrentOn(chain->window()))
            return bound;
        // Qt does not promise that this is 0, and the value belongs to the current surface, so it
        // is asked for after makeCurrentOn().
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

GpuDeviceContext::GpuDeviceContext(GpuDevice *device) : GpuDeviceChild(device) {}

GpuDeviceContext::~GpuDeviceContext()
{
    clearState();
    // The device's pointer does not keep the context alive. It is cleared only if it still names
    // this context, so that another one is not forgotten.
    if (m_device->m_immediate == this)
        m_device->m_immediate = nullptr;
}

// Resets only what this object stores; OpenGL's own bindings stay as the last call left them.
void GpuDeviceContext::clearState()
{
    m_target.reset();
    m_viewport = {};
    m_layout.reset();
    m_vertexBuffer.reset();
    m_topology = GpuTopology::Undefined;
    m_vertexShader.reset();
    m_pixelShader.reset();
    for (int i = 0; i < kSlots; ++i) {
        m_views[i].reset();
        m_samplers[i].reset();
        m_constantBuffers[i].reset();
    }
}

GpuResult GpuDeviceContext::updateSubresource(GpuTexture2D *texture, const void *data, int rowPitch)
{
    if (!texture)
        return GpuCode::InvalidArgument;
    return updateSubresourceRect(texture, 0, 0, texture->desc().width, texture->desc().height, data,
                                 rowPitch);
}

GpuResult GpuDeviceContext::updateSubresourceRect(GpuTexture2D *texture, int x, int y, int width, int height,
                                                  const void *data, int rowPitch)
{
    // A back buffer has no OpenGL texture and is refused. So is a rectangle past the edge: x 60
    // with width 10 ends at 70 and fails on a texture 64 wide.
    if (!texture || !texture->glTexture() || !data || width <= 0 || height <= 0 || x < 0 || y < 0 ||
        x + width > texture->desc().width || y + height > texture->desc().height)
        return GpuCode::InvalidArgument;
    const bool rgba = texture->desc().format == GpuFormat::R8G8B8A8Unorm;
    const int bpp = rgba ? 4 : 1;
    // OpenGL takes the row length in pixels, so the pitch must divide evenly: 448 bytes of RGBA
    // are 112 pixels, and for a rectangle 100 wide the last 12 of each row are skipped.
    if (rowPitch < width * bpp || rowPitch % bpp != 0)
        return GpuCode::InvalidArgument;
    if (!m_device->makeCurrent())
        return GpuCode::Fail;
    auto *gl = m_device->state().gl;
    gl->glBindTexture(GL_TEXTURE_2D, texture->glTexture());
    // With the default alignment of 4, a one-byte format with rows of 5 bytes would be read as if
    // each row took 8.
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, rowPitch / bpp);
    gl->glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, rgba ? GL_RGBA : GL_RED, GL_UNSIGNED_BYTE,
                        data);
    // The row length is context state and would distort later uploads that expect the default of
    // 0.
    gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return GpuCode::Ok;
}

// Makes no OpenGL call, so no context has to be current; the data travels in unmap().
GpuResult GpuDeviceContext::map(GpuBuffer *buffer, GpuMapType type, GpuMappedSubresource *mapped)
{
    if (!buffer || !mapped || type != GpuMapType::WriteDiscard || buffer->m_desc.usage != GpuUsage::Dynamic ||
        !(buffer->m_desc.cpuAccessFlags & GpuCpuAccess::Write) || buffer->m_mapped)
        return GpuCode::InvalidArgument;
    buffer->m_mapped = true;
    mapped->data = buffer->m_shadow.data();
    mapped->rowPitch = buffer->m_desc.byteWidth;
    mapped->depthPitch = buffer->m_desc.byteWidth;
    return GpuCode::Ok;
}

void GpuDeviceContext::unmap(GpuBuffer *buffer)
{
    if (!buffer || !buffer->m_mapped)
        return;
    // Cleared before the context is asked for, so the buffer can be mapped again even if the
    // upload cannot take place.
    buffer->m_mapped = false;
    if (!m_device->makeCurrent())
        return;
    auto *gl = m_device->state().gl;
    const GLenum target =
        buffer->m_desc.bindFlags == GpuBind::VertexBuffer ? GL_ARRAY_BUFFER : GL_UNIFORM_BUFFER;
    gl->glBindBuffer(target, buffer->glBuffer());
    // Re-specifying the whole store orphans the old one, so a draw still reading it never stalls.
    gl->glBufferData(target, buffer->m_desc.byteWidth, buffer->m_shadow.constData(), GL_DYNAMIC_DRAW);
    gl->glBindBuffer(target, 0);
}

void GpuDeviceContext::omSetRenderTargets(GpuRenderTargetView *target)
{
    m_target = GpuRef<GpuRenderTargetView>::share(target);
}

void GpuDeviceContext::clearRenderTargetView(GpuRenderTargetView *target, const float rgba[4])
{
    // A hidden window or an unusable target is passed over silently, as this method returns no
    // result.
    const BoundTarget bound = bindTarget(m_device, target);
    if (!bound.ok)
        return;
    auto *gl = m_device->state().gl;
    // glClear() respects the scissor box but not the viewport, so with the test off the whole
    // target is cleared.
    gl->glDisable(GL_SCISSOR_TEST);
    gl->glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
    gl->glClear(GL_COLOR_BUFFER_BIT);
}

void GpuDeviceContext::rsSetViewports(const GpuViewport &viewport)
{
    m_viewport = viewport;
}

void GpuDeviceContext::iaSetInputLayout(GpuInputLayout *layout)
{
    m_layout = GpuRef<GpuInputLayout>::share(layout);
}

void GpuDeviceContext::iaSetVertexBuffers(int slot, GpuBuffer *buffer, int stride, int offset)
{
    if (slot != 0)
        return;
    m_vertexBuffer = GpuRef<GpuBuffer>::share(buffer);
    m_vertexStride = stride;
    m_vertexOffset = offset;
}

void GpuDeviceContext::iaSetPrimitiveTopology(GpuTopology topology)
{
    m_topology = topology;
}

void GpuDeviceContext::vsSetShader(GpuVertexShader *shader)
{
    m_vertexShader = GpuRef<GpuVertexShader>::share(shader);
}

void GpuDeviceContext::psSetShader(GpuPixelShader *shader)
{
    m_pixelShader = GpuRef<GpuPixelShader>::share(shader);
}

void GpuDeviceContext::psSetShaderResources(int startSlot, int count, GpuShaderResourceView *const *views)
{
    for (int i = 0; i < count && startSlot + i < kSlots; ++i)
        m_views[startSlot + i] = GpuRef<GpuShaderResourceView>::share(views ? views[i] : nullptr);
}

void GpuDeviceContext::psSetSamplers(int startSlot, int count, GpuSamplerState *const *samplers)
{
    for (int i = 0; i < count && startSlot + i < kSlots; ++i)
        m_samplers[startSlot + i] = GpuRef<GpuSamplerState>::share(samplers ? samplers[i] : nullptr);
}

void GpuDeviceContext::psSetConstantBuffers(int startSlot, int count, GpuBuffer *const *buffers)
{
    for (int i = 0; i < count && startSlot + i < kSlots; ++i)
        m_constantBuffers[startSlot + i] = GpuRef<GpuBuffer>::share(buffers ? buffers[i] : nullptr);
}

GpuResult GpuDeviceContext::draw(int vertexCount, int startVertex)
{
    if (!m_target || !m_vertexShader || !m_pixelShader || m_topology != GpuTopology::TriangleList ||
        vertexCount <= 0 || startVertex < 0)
        return GpuCode::InvalidCall;
    // Has to come before the other OpenGL calls of draw(), because it makes the context current.
    const BoundTarget bound = bindTarget(m_device, m_target.get());
    if (bound.occluded)
        return GpuCode::Occluded;
    if (!bound.ok)
        return GpuCode::InvalidCall;
    GpuGlState &state = m_device->state();
    auto *gl = state.gl;

    // The program of this shader pair, linked once.
    const auto key = qMakePair(static_cast<const GpuVertexShader *>(m_vertexShader.get()),
                               static_cast<const GpuPixelShader *>(m_pixelShader.get()));
    // The key is the pair of shader addresses, not their text, so two shader objects with the same
    // source get two programs.
    auto it = state.programs.find(key);
    if (it == state.programs.end()) {
        GpuGlProgram program;
        program.program = gl->glCreateProgram();
        gl->glAttachShader(program.program, m_vertexShader->blob()->glShader());
        gl->glAttachShader(program.program, m_pixelShader->blob()->glShader());
        gl->glLinkProgram(program.program);
        GLint linked = 0;
        gl->glGetProgramiv(program.program, GL_LINK_STATUS, &linked);
        // A failed program is deleted and not stored, so the next draw with this pair links and
        // logs again.
        if (!linked) {
            char log[1024] = {};
            gl->glGetProgramInfoLog(program.program, sizeof log - 1, nullptr, log);
            qCWarning(lcGpu) << "GPU: program link failed:" << log;
            gl->glDeleteProgram(program.program);
            return GpuCode::Fail;
        }
        // glUniform1i() writes to the program in use, so this must precede the sampler
        // assignments. They are stored in the program and need setting only once.
        gl->glUseProgram(program.program);
        // Sampler name i reads texture unit i. A name the linker removed gives location -1, which
        // glUniform1i() ignores.
        const auto &textures = m_pixelShader->textureNames();
        for (int i = 0; i < textures.size(); ++i)
            gl->glUniform1i(gl->glGetUniformLocation(program.program, textures[i].constData()), i);
        const auto &blocks = m_pixelShader->blockNames();
        for (int i = 0; i < blocks.size(); ++i) {
            const GLuint index = gl->glGetUniformBlockIndex(program.program, blocks[i].constData());
            // A block that is not active in the linked program has no index, and binding it would
            // raise an OpenGL error.
            if (index != GL_INVALID_INDEX)
                gl->glUniformBlockBinding(program.program, index, i);
        }
        program.flipLocation = gl->glGetUniformLocation(program.program, "kvpFlipY");
        it = state.programs.insert(key, program);
    }
    gl->glUseProgram(it->program);
    // Set on each draw, since one cached program may serve a window and a texture in turn.
    if (it->flipLocation >= 0)
        gl->glUniform1f(it->flipLocation, bound.window ? 1.0f : -1.0f);

    // Viewport in the caller's top-down buffer coordinates, stretched to the framebuffer.
    const double sx = double(bound.pixelSize.width()) / bound.bufferSize.width();
    const double sy = double(bound.pixelSize.height()) / bound.bufferSize.height();
    // A 1280x720 buffer on a 1920x1080 framebuffer gives a scale of 1.5, so a viewport at x 100
    // with width 200 becomes 150 and 300.
    const int vx = qRound(m_viewport.topLeftX * sx);
    const int vw = qRound(m_viewport.width * sx);
    const int vh = qRound(m_viewport.height * sy);
    // glViewport() counts y from the bottom. For the upper half of that window, top 0 and height
    // 360, vy is 1080 - 540 = 540. In a texture row 0 is the top, so the same viewport keeps vy 0.
    const int vy = bound.window
                       ? bound.pixelSize.height() - qRound((m_viewport.topLeftY + m_viewport.height) * sy)
                       : qRound(m_viewport.topLeftY * sy);
    gl->glViewport(vx, vy, vw, vh);
    gl->glDisable(GL_SCISSOR_TEST);

    // Only the slots the pixel shader declares are bound; an empty one gets texture 0 so that no
    // earlier texture shows through.
    const int textureCount = m_pixelShader->textureNames().size();
    for (int i = 0; i < textureCount && i < kSlots; ++i) {
        gl->glActiveTexture(GL_TEXTURE0 + i);
        GpuTexture2D *texture = m_views[i] ? m_views[i]->texture() : nullptr;
        gl->glBindTexture(GL_TEXTURE_2D, texture ? texture->glTexture() : 0);
        // A slot without its own sampler borrows that of slot 0, so one sampler can serve several
        // textures. With neither, sampler 0 leaves the texture's own parameters in force.
        GpuSamplerState *sampler = m_samplers[i] ? m_samplers[i].get() : m_samplers[0].get();
        gl->glBindSampler(i, sampler ? sampler->glSampler() : 0);
    }
    // updateSubresourceRect() binds its texture without choosing a unit, so unit 0 is made active
    // again.
    gl->glActiveTexture(GL_TEXTURE0);
    const int blockCount = m_pixelShader->blockNames().size();
    for (int i = 0; i < blockCount && i < kSlots; ++i)
        gl->glBindBufferBase(GL_UNIFORM_BUFFER, i,
                             m_constantBuffers[i] ? m_constantBuffers[i]->glBuffer() : 0);

    if (m_layout) {
        if (!m_vertexBuffer)
            return GpuCode::InvalidCall;
        // The vertex array records the attribute settings below, so it must be bound before them.
        gl->glBindVertexArray(m_layout->glVertexArray());
        // glVertexAttribPointer() captures the buffer bound here. The pointers are set on each
        // draw because buffer, stride and offset may have changed since the last.
        gl->glBindBuffer(GL_ARRAY_BUFFER, m_vertexBuffer->glBuffer());
        const auto &elements = m_layout->elements();
        for (int i = 0; i < elements.size(); ++i) {
            gl->glEnableVertexAttribArray(i);
            // Element i feeds attribute location i and is read as two floats. With stride 16,
            // vertex offset 0 and element offset 8, it takes bytes 8 to 15 of each vertex.
            gl->glVertexAttribPointer(
                i, 2, GL_FLOAT, GL_FALSE, m_vertexStride,
                reinterpret_cast<const void *>(qintptr(m_vertexOffset + elements[i].alignedByteOffset)));
        }
    } else {
        // A core profile context refuses to draw with no vertex array bound, even when the shader
        // reads no attributes.
        gl->glBindVertexArray(state.emptyVertexArray);
    }
    gl->glDrawArrays(GL_TRIANGLES, startVertex, vertexCount);
    // Unbinding keeps later attribute calls from changing the layout's vertex array.
    gl->glBindVertexArray(0);
    gl->glBindBuffer(GL_ARRAY_BUFFER, 0);
    return GpuCode::Ok;
}
