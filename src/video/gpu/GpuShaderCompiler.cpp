/*
 * Turns GLSL source into a blob for the device that is alive. Arguments are checked first, then
 * the profile picks the stage, which decides both the prelude and the kind of OpenGL shader. An
 * OpenGL device takes precedence and really compiles; with only the CPU device the source is
 * stored unchecked. The caller's blob is filled only on success.
 */
#include "GpuShaderCompiler.h"

#include "CpuDevice.h"
#include "GlDevice.h"
#include "GlState_p.h"

#include <cstring>

namespace {
// Every vertex shader goes through kvpClip: the layer negates clip y when it renders into a
// texture, so that texture row 0 is the top as in the rest of the system.
const char kVertexPrelude[] = "#version 330 core\n"
                              "uniform float kvpFlipY;\n"
                              "vec4 kvpClip(vec4 p) { return vec4(p.x, p.y * kvpFlipY, p.z, p.w); }\n"
                              "#line 1\n";
// The #line directive restarts the numbering, so line numbers in the compiler's log count from the
// caller's source and not from the prelude.
const char kPixelPrelude[] = "#version 330 core\n"
                             "#line 1\n";
} // namespace

GpuResult gpuCompileShader(const QByteArray &source, const char *entryPoint, const char *profile,
                           GpuRef<GpuBlob> *byteCode, QString *errors)
{
    if (errors)
        errors->clear();
    // A null byteCode fails with *errors left empty. Past this point the output is null until a
    // blob is complete, so a failure never leaves an older one there.
    if (!byteCode)
        return GpuCode::InvalidArgument;
    *byteCode = nullptr;
    if (!entryPoint || std::strcmp(entryPoint, "main") != 0 || !profile) {
        if (errors)
            *errors = QStringLiteral("entry point must be \"main\"");
        return GpuCode::InvalidArgument;
    }
    GpuShaderStage stage;
    if (std::strcmp(profile, "vs_5_0") == 0) {
        stage = GpuShaderStage::Vertex;
    } else if (std::strcmp(profile, "ps_5_0") == 0) {
        stage = GpuShaderStage::Pixel;
    } else {
        if (errors)
            *errors = QStringLiteral("unknown profile %1").arg(QString::fromLatin1(profile));
        return GpuCode::InvalidArgument;
    }
    GlDevice *device = GlDevice::instance();
    if (!device && CpuDevice::instance()) {
        // The CPU back end runs the desk's pixel programs itself: it keeps the source only.
        auto blob = GpuRef<GpuBlob>::adopt(new GpuBlob);
        blob->m_stage = stage;
        blob->m_source = source;
        *byteCode = blob;
        return GpuCode::Ok;
    }
    // The context must be current before any of the OpenGL calls below.
    if (!device || !device->makeCurrent()) {
        if (errors)
            *errors = QStringLiteral("no graphics device to compile on");
        return GpuCode::Fail;
    }
    auto *gl = device->state().gl;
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
        // At least one zero byte, so that a reported log length of 0 still reads as an empty
        // string.
        QByteArray log(qMax(logLength, 1), '\0');
        gl->glGetShaderInfoLog(shader, log.size(), nullptr, log.data());
        // No blob owns the shader object yet, so it is deleted here.
        gl->glDeleteShader(shader);
        if (errors)
            *errors = QString::fromUtf8(log.constData()).trimmed();
        return GpuCode::Fail;
    }
    auto blob = GpuRef<GpuBlob>::adopt(new GpuBlob);
    blob->m_stage = stage;
    blob->m_source = source;
    blob->m_shader = shader;
    // A blob is not a device child, so it takes its own reference to keep the device alive along
    // with the shader object.
    blob->m_deviceRef = GpuRef<GpuDevice>::share(device);
    *byteCode = blob;
    return GpuCode::Ok;
}
