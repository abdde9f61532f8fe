#include "StreamFrameTap.h"

#include "StreamLog.h"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QTimer>

#include <chrono>

namespace {
qint64 steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

StreamFrameTap::StreamFrameTap(GpuRef<GpuDevice> device, QObject *parent)
    : QObject(parent), m_device(std::move(device)), m_pollTimer(new QTimer(this))
{
    // A still picture produces one program frame and then none: its copy is still collected.
    m_pollTimer->setInterval(4);
    connect(m_pollTimer, &QTimer::timeout, this, &StreamFrameTap::collect);
}

StreamFrameTap::~StreamFrameTap()
{
    releaseSlots();
}

void StreamFrameTap::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    if (!enabled) {
        m_pollTimer->stop();
        releaseSlots();
    }
}

void StreamFrameTap::releaseSlots()
{
    if (!m_device || !m_device->makeCurrent())
        return;
    QOpenGLExtraFunctions *gl = m_device->glContext()->extraFunctions();
    for (Slot &slot : m_slots) {
        if (slot.fence)
            gl->glDeleteSync(static_cast<GLsync>(slot.fence));
        if (slot.buffer)
            gl->glDeleteBuffers(1, &slot.buffer);
        slot = Slot();
    }
}

void StreamFrameTap::takeFrame(const GpuVideoFrame &frame)
{
    if (!m_enabled || !frame.isValid() || !m_device || !frame.texture->glTexture())
        return;
    collect();
    Slot *free = nullptr;
    for (Slot &slot : m_slots) {
        if (!slot.fence) {
            free = &slot;
            break;
        }
    }
    if (!free) {
        ++m_skippedFrames;
        return;
    }
    const quint32 framebuffer = frame.texture->glFramebuffer();
    if (!framebuffer || !m_device->makeCurrent())
        return;
    QOpenGLExtraFunctions *gl = m_device->glContext()->extraFunctions();
    const QSize size = frame.texture->size();
    if (!free->buffer)
        gl->glGenBuffers(1, &free->buffer);
    gl->glBindBuffer(GL_PIXEL_PACK_BUFFER, free->buffer);
    if (free->size != size)
        gl->glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(size.width()) * size.height() * 4, nullptr,
                         GL_STREAM_READ);
    GLint previousRead = 0;
    gl->glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl->glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // Into the bound pixel buffer: the call returns at once, the GPU copies in its own time.
    gl->glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previousRead));
    gl->glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    free->fence = gl->glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    gl->glFlush();
    free->size = size;
    free->presentedNs = steadyNowNs();
    free->order = m_nextOrder++;
    if (!m_pollTimer->isActive())
        m_pollTimer->start();
}

void StreamFrameTap::collect()
{
    if (!m_device || !m_device->makeCurrent())
        return;
    QOpenGLExtraFunctions *gl = m_device->glContext()->extraFunctions();
    for (;;) {
        // Oldest first, so pictures leave in the order the program showed them.
        Slot *oldest = nullptr;
        for (Slot &slot : m_slots) {
            if (slot.fence && (!oldest || slot.order < oldest->order))
                oldest = &slot;
        }
        if (!oldest) {
            m_pollTimer->stop();
            return;
        }
        const GLenum status = gl->glClientWaitSync(static_cast<GLsync>(oldest->fence), 0, 0);
        if (status != GL_ALREADY_SIGNALED && status != GL_CONDITION_SATISFIED && status != GL_WAIT_FAILED)
            return;
        gl->glDeleteSync(static_cast<GLsync>(oldest->fence));
        oldest->fence = nullptr;
        if (status == GL_WAIT_FAILED)
            continue;
        const qsizetype bytes = qsizetype(oldest->size.width()) * oldest->size.height() * 4;
        gl->glBindBuffer(GL_PIXEL_PACK_BUFFER, oldest->buffer);
        const void *data = gl->glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, bytes, GL_MAP_READ_BIT);
        if (data) {
            QImage picture(oldest->size, QImage::Format_RGBA8888);
            if (!picture.isNull() && picture.bytesPerLine() == oldest->size.width() * 4)
                memcpy(picture.bits(), data, size_t(bytes));
            gl->glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
            gl->glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
            // Textures keep row 0 at the top, so the copy is upright as it is.
            if (!picture.isNull())
                emit pictureReady(picture, oldest->presentedNs);
        } else {
            gl->glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
            qCWarning(lcStream) << "STREAM: program picture could not be read back from the GPU";
        }
    }
}
