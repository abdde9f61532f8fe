#include "GpuReadback.h"

#include "GpuDevice.h"
#include "GpuDeviceContext.h"
#include "GpuGlState_p.h"
#include "GpuSwapChain.h"

#include <QOpenGLContext>

GpuResult gpuReadback(GpuDeviceContext *context, GpuTexture2D *texture, QImage *image)
{
    if (!context || !texture || !image)
        return GpuCode::InvalidArgument;
    *image = QImage();
    GpuRef<GpuDevice> device = context->device();
    auto *gl = device->state().gl;
    if (!texture->glTexture()) {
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
    GLuint framebuffer = 0;
    gl->glGenFramebuffers(1, &framebuffer);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->glTexture(), 0);
    GpuResult result_code = GpuCode::Ok;
    if (gl->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
        gl->glPixelStorei(GL_PACK_ROW_LENGTH, result.bytesPerLine() / (rgba ? 4 : 1));
        gl->glReadPixels(0, 0, result.width(), result.height(), rgba ? GL_RGBA : GL_RED, GL_UNSIGNED_BYTE,
                         result.bits());
        gl->glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        *image = result;
    } else {
        result_code = GpuCode::Fail;
    }
    gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl->glDeleteFramebuffers(1, &framebuffer);
    return result_code;
}
