// Figures of the GPU video path at 1080p, each the median of 100 frames, printed as
// `name value` lines. Each figure waits for the GPU to finish (glFinish) so it counts the work
// of the frame, not only its submission. The raw_* lines do the same work in plain OpenGL in
// the same run: the layer must not add to them.
//
// Per-frame debug lines are switched off here: they go to the diagnostic log in the program,
// and what is measured is the GPU path.

#include "CrossfadeMixer.h"
#include "gpu/GlDevice.h"
#include "gpu/GpuReadback.h"
#include "gpu/GpuSwapChain.h"
#include "MediaTransporter.h"
#include "OutputWindow.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QScreen>
#include <QVideoSink>
#include <QWindow>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace {
// Both median helpers average the two middle values, so this must be even, and pairedMedianMs cuts
// it into blocks of ten, so it must also be a multiple of ten to give the full count.
constexpr int kFrames = 100;
// Untimed frames at the start of each figure. They still pass through the converters and windows,
// so the frame count checks below add them to kFrames.
constexpr int kWarmup = 10;
const QSize kSize(1920, 1080);

// prepare, when given, runs before each frame outside its timing.
double medianMs(const std::function<void()> &prepare, const std::function<void()> &frame)
{
    // The warm-up runs the same prepare and frame pair as the timed loop, so first-use costs such
    // as allocations fall outside the samples.
    for (int i = 0; i < kWarmup; ++i) {
        if (prepare)
            prepare();
        frame();
    }
    std::vector<double> times;
    times.reserve(kFrames);
    QElapsedTimer timer;
    for (int i = 0; i < kFrames; ++i) {
        if (prepare)
            prepare();
        timer.start();
        frame();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    // With 100 sorted samples this is the mean of times[49] and times[50]; a few slow outliers at
    // the end do not move it.
    return (times[kFrames / 2 - 1] + times[kFrames / 2]) / 2.0;
}

// Passes an empty prepare, which the null checks in the full version skip.
double medianMs(const std::function<void()> &frame)
{
    return medianMs({}, frame);
}

// The layer and its plain-OpenGL twin, measured in alternating blocks of ten frames so that
// the load of a shared machine falls on both alike.
std::pair<double, double> pairedMedianMs(const std::function<void()> &first,
                                         const std::function<void()> &second,
                                         const std::function<void()> &beforeFirst = {},
                                         const std::function<void()> &beforeSecond = {})
{
    // Unlike prepare in medianMs, before runs once for a whole block and not before each frame. A
    // null times marks a warm-up block, whose samples are thrown away.
    auto run = [](const std::function<void()> &before, const std::function<void()> &frame, int count,
                  std::vector<double> *times) {
        if (before)
            before();
        QElapsedTimer timer;
        for (int i = 0; i < count; ++i) {
            timer.start();
            frame();
            if (times)
                times->push_back(timer.nsecsElapsed() / 1e6);
        }
    };
    run(beforeFirst, first, kWarmup, nullptr);
    run(beforeSecond, second, kWarmup, nullptr);
    std::vector<double> a, b;
    // Ten rounds of ten frames each give both sides 100 samples, taken turn about. Because the two
    // sides take turns on one OpenGL context, neither may rely on state it set in its previous
    // block.
    for (int block = 0; block < kFrames / 10; ++block) {
        run(beforeFirst, first, 10, &a);
        run(beforeSecond, second, 10, &b);
    }
    auto median = [](std::vector<double> &v) {
        std::sort(v.begin(), v.end());
        return (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2.0;
    };
    return {median(a), median(b)};
}

// Lets the window system catch up until the condition holds (10 s at most).
bool settle(const std::function<bool()> &condition)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before each round of events, so one that already holds returns
    // without processing any. It may be called many times and may have effects of its own:
    // benchCpu presents a frame in it.
    while (!condition() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more, so a condition that came true during the last round of events still counts
    // after the time limit.
    return condition();
}

void print(const char *name, double value)
{
    std::printf("%s %.3f\n", name, value);
    std::fflush(stdout);
}

// Makes the figure include the GPU's work by blocking until it is done. Other back ends are left
// alone, since the cast below holds for an OpenGL device only.
void finish(GpuDevice *anyDevice)
{
    if (anyDevice->kind() != GpuBackendKind::OpenGL)
        return;
    auto *device = static_cast<GlDevice *>(anyDevice);
    // glFinish acts on the current context, so the device's own context is made current first.
    if (device->makeCurrent())
        device->glContext()->functions()->glFinish();
}

// Fills every plane with a moving byte ramp, for 4:2:0 formats only: the planes after the first
// get half the rows. The content is the same for each frame of a format and size, but each call
// makes a separate frame, which the sink needs to see a change.
QVideoFrame testFrame(QVideoFrameFormat::PixelFormat format, QSize size = kSize)
{
    QVideoFrame frame(QVideoFrameFormat(size, format));
    frame.map(QVideoFrame::WriteOnly);
    for (int p = 0; p < frame.planeCount(); ++p) {
        const int rows = p == 0 ? size.height() : size.height() / 2;
        for (int y = 0; y < rows; ++y) {
            uchar *row = frame.bits(p) + qsizetype(y) * frame.bytesPerLine(p);
            // Runs over the whole stride, padding included, so it needs no knowledge of the sample
            // width; for P016 two neighbouring bytes make one sample. For example x = 1, y = 2 in
            // plane 1 gives 7 + 6 + 50 = 63, and larger sums wrap at 256.
            for (int x = 0; x < frame.bytesPerLine(p); ++x)
                row[x] = uchar((x * 7 + y * 3 + p * 50) & 0xFF);
        }
    }
    frame.unmap();
    return frame;
}

GLuint compile(QOpenGLExtraFunctions *gl, GLenum type, const char *source)
{
    const GLuint shader = gl->glCreateShader(type);
    gl->glShaderSource(shader, 1, &source, nullptr);
    gl->glCompileShader(shader);
    return shader;
}

GLuint link(QOpenGLExtraFunctions *gl, const char *vs, const char *fs)
{
    const GLuint program = gl->glCreateProgram();
    gl->glAttachShader(program, compile(gl, GL_VERTEX_SHADER, vs));
    gl->glAttachShader(program, compile(gl, GL_FRAGMENT_SHADER, fs));
    gl->glLinkProgram(program);
    return program;
}

// One oversized triangle covers the viewport, its corners picked by gl_VertexID, so no vertex
// buffer is needed. The flipped y puts texture coordinate (0, 0) at clip position (-1, -1), so the
// first row of the planes lands in the first row of the target texture and the picture keeps its
// row order.
const char kRawConvertVs[] = R"(#version 330 core
out vec2 uv;
void main() {
    const vec2 p[3] = vec2[3](vec2(-1.0, -1.0), vec2(-1.0, 3.0), vec2(3.0, -1.0));
    const vec2 t[3] = vec2[3](vec2(0.0, 1.0), vec2(0.0, -1.0), vec2(2.0, 1.0));
    uv = t[gl_VertexID];
    gl_Position = vec4(p[gl_VertexID].x, -p[gl_VertexID].y, 0.0, 1.0);
})";
// Limited-range BT.709 to RGB. Luma 16 comes out at about 0 and luma 235 at (235 / 255 - 0.0625) *
// 1.1643, about 1.0; the clamps catch values outside that range.
const char kRawConvertFs[] = R"(#version 330 core
in vec2 uv; out vec4 c;
uniform sampler2D texY; uniform sampler2D texU; uniform sampler2D texV;
void main() {
    float Y = 1.1643 * (texture(texY, uv).r - 0.0625);
    float U = texture(texU, uv).r - 0.5, V = texture(texV, uv).r - 0.5;
    c = vec4(clamp(Y + 1.7926 * V, 0.0, 1.0), clamp(Y - 0.2132 * U - 0.5329 * V, 0.0, 1.0),
             clamp(Y + 2.1124 * U, 0.0, 1.0), 1.0);
})";
const char kRawPresentVs[] = R"(#version 330 core
layout(location = 0) in vec2 position; layout(location = 1) in vec2 texcoord;
out vec2 uv;
void main() { uv = texcoord; gl_Position = vec4(position, 0.0, 1.0); })";
const char kRawPresentFs[] = R"(#version 330 core
in vec2 uv; out vec4 c; uniform sampler2D source;
void main() { c = texture(source, uv); })";

// Allocates storage without content, so later uploads can use glTexSubImage2D and need not
// allocate again. The texture stays bound to the active unit.
GLuint rawTexture(QOpenGLExtraFunctions *gl, GLenum internal, GLenum format, QSize size)
{
    GLuint texture = 0;
    gl->glGenTextures(1, &texture);
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    // Only level 0 exists; capping the levels here keeps the texture complete without mipmaps.
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl->glTexImage2D(GL_TEXTURE_2D, 0, internal, size.width(), size.height(), 0, format, GL_UNSIGNED_BYTE,
                     nullptr);
    return texture;
}

// The OpenGL back end, with its plain-OpenGL twins.
int benchOpenGL()
{
    // Declared first so that these references are released last, after the converters, the mixer
    // and the window that work with the device.
    GpuRef<GpuDevice> sharedDevice;
    GpuRef<GpuDeviceContext> context;
    if (gpuFailed(GpuDevice::create(GpuBackendChoice::OpenGL, &sharedDevice, &context))) {
        std::fprintf(stderr, "gpu_bench: no OpenGL device\n");
        return 1;
    }
    // The cast rests on the device having been asked for as OpenGL above.
    GlDevice *device = static_cast<GlDevice *>(sharedDevice.get());
    MediaTransporter transporter(nullptr, sharedDevice, context);
    QVideoSink sink;
    transporter.setVideoSink(&sink);
    GpuVideoFrame converted;
    // Keeps the newest converted picture. The code further down reads converted straight after
    // setVideoFrame, so the signal has to arrive within that call.
    QObject::connect(&transporter, &MediaTransporter::gpuVideoFrameReady, &transporter,
                     [&converted](GpuVideoFrame frame) { converted = frame; });

    // Two frames of each format in turn: the sink ignores the same frame set twice.
    const QVideoFrame yuv = testFrame(QVideoFrameFormat::Format_YUV420P);
    const QVideoFrame nv12 = testFrame(QVideoFrameFormat::Format_NV12);
    const QVideoFrame yuvFrames[2] = {yuv, testFrame(QVideoFrameFormat::Format_YUV420P)};
    const QVideoFrame nv12Frames[2] = {nv12, testFrame(QVideoFrameFormat::Format_NV12)};
    // The pre-increment with & 1 picks frame 1, then 0, then 1 and so on. turn serves every format
    // on the sink; rawTurn is separate so that each side of the pair alternates by itself.
    int turn = 0, rawTurn = 0;
    // The baseline for the check after the conversions, as the counter is shared by all converters
    // and is not reset here.
    const quint64 before = MediaTransporter::frameCounter();

    // Plain OpenGL: the same three uploads and the same draw into an RGBA texture.
    device->makeCurrent();
    auto *gl = device->glContext()->extraFunctions();
    // 4:2:0 chroma: 960 x 540 for the 1920 x 1080 picture.
    const QSize chroma(kSize.width() / 2, kSize.height() / 2);
    const GLuint planes[3] = {rawTexture(gl, GL_R8, GL_RED, kSize), rawTexture(gl, GL_R8, GL_RED, chroma),
                              rawTexture(gl, GL_R8, GL_RED, chroma)};
    const GLuint output = rawTexture(gl, GL_RGBA8, GL_RGBA, kSize);
    GLuint framebuffer = 0, emptyArray = 0;
    gl->glGenFramebuffers(1, &framebuffer);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, output, 0);
    // The conversion draw has no vertex attributes, but a core profile context still refuses to
    // draw without a vertex array bound.
    gl->glGenVertexArrays(1, &emptyArray);
    const GLuint convertProgram = link(gl, kRawConvertVs, kRawConvertFs);
    gl->glUseProgram(convertProgram);
    // The sampler units are stored in the program, so setting them once is enough; they match the
    // order of planes.
    gl->glUniform1i(gl->glGetUniformLocation(convertProgram, "texY"), 0);
    gl->glUniform1i(gl->glGetUniformLocation(convertProgram, "texU"), 1);
    gl->glUniform1i(gl->glGetUniformLocation(convertProgram, "texV"), 2);
    auto rawConvert = [&] {
        // A copy is needed because map() is not const; the copy shares the picture data, so no
        // pixels are duplicated.
        QVideoFrame mapped(yuvFrames[++rawTurn & 1]);
        device->makeCurrent();
        mapped.map(QVideoFrame::ReadOnly);
        gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (int p = 0; p < 3; ++p) {
            gl->glBindTexture(GL_TEXTURE_2D, planes[p]);
            // The row length counts pixels, and with one byte per pixel that equals the stride in
            // bytes. This skips any padding at the row ends, and the alignment of 1 above keeps
            // OpenGL from adding its own.
            gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, mapped.bytesPerLine(p));
            const QSize s = p ? chroma : kSize;
            gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, s.width(), s.height(), GL_RED, GL_UNSIGNED_BYTE,
                                mapped.bits(p));
        }
        // The row length stays with the context, which the layer uses too, so it goes back to 0,
        // meaning tightly packed rows.
        gl->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        mapped.unmap();
        // The layer draws in this context between the raw blocks, so target, viewport, program and
        // bindings are all set again for each frame.
        gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        gl->glViewport(0, 0, kSize.width(), kSize.height());
        gl->glClearColor(0, 0, 0, 1);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        gl->glUseProgram(convertProgram);
        for (int p = 0; p < 3; ++p) {
            gl->glActiveTexture(GL_TEXTURE0 + p);
            gl->glBindTexture(GL_TEXTURE_2D, planes[p]);
            // A sampler object left on a unit would override the filter and wrap settings of the
            // texture itself.
            gl->glBindSampler(p, 0);
        }
        // The last pass of the loop leaves unit 2 active; bindings made after this go to unit 0
        // again.
        gl->glActiveTexture(GL_TEXTURE0);
        gl->glBindVertexArray(emptyArray);
        gl->glDrawArrays(GL_TRIANGLES, 0, 3);
        gl->glFinish();
    };
    // Both sides include mapping, upload, draw and the wait for the GPU, so their difference is
    // the cost of the layer.
    const auto [convertMs, rawConvertMs] = pairedMedianMs(
        [&] {
            sink.setVideoFrame(yuvFrames[++turn & 1]);
            finish(device);
        },
        rawConvert);
    print("convert_yuv420p_ms", convertMs);
    print("convert_nv12_ms", medianMs([&] {
              sink.setVideoFrame(nv12Frames[++turn & 1]);
              finish(device);
          }));
    print("raw_convert_ms", rawConvertMs);
    // 110 frames of YUV420P and 110 of NV12 make 220. The raw side bypasses the converter and adds
    // none; the P016 frames come after this check.
    if (MediaTransporter::frameCounter() - before != quint64(2 * kWarmup + 2 * kFrames)) {
        std::fprintf(stderr, "gpu_bench: frames were not converted\n");
        return 1;
    }
    // A 4K 10-bit picture as HEVC Main 10 brings it: the P016 path, upload and conversion.
    {
        const QSize uhd(3840, 2160);
        // Two planes of 16-bit samples, 2160 and 1080 rows, so about eight times the bytes of the
        // 1080p 8-bit frames.
        const QVideoFrame p016Frames[2] = {testFrame(QVideoFrameFormat::Format_P016, uhd),
                                           testFrame(QVideoFrameFormat::Format_P016, uhd)};
        print("upload_p016_4k_ms", medianMs([&] {
                  sink.setVideoFrame(p016Frames[++turn & 1]);
                  finish(device);
              }));
    }
    device->makeCurrent();
    // These calls act on whatever context is current, hence the makeCurrent before them.
    // emptyArray is kept until the end of the function.
    gl->glDeleteProgram(convertProgram);
    gl->glDeleteFramebuffers(1, &framebuffer);
    gl->glDeleteTextures(3, planes);
    gl->glDeleteTextures(1, &output);
    gl->glBindFramebuffer(GL_FRAMEBUFFER, 0);

    // libswscale on the processor, the same frame to RGBA.
    {
        // Source and target have the same size, so the work is colour conversion without scaling.
        SwsContext *sws =
            sws_getContext(kSize.width(), kSize.height(), AV_PIX_FMT_YUV420P, kSize.width(), kSize.height(),
                           AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        QImage rgba(kSize, QImage::Format_RGBA8888);
        // The frame stays mapped for the whole measurement because src points into it; mapping is
        // therefore not part of this figure, unlike the raw conversion.
        QVideoFrame mapped(yuv);
        mapped.map(QVideoFrame::ReadOnly);
        const uint8_t *src[4] = {mapped.bits(0), mapped.bits(1), mapped.bits(2), nullptr};
        const int srcStride[4] = {mapped.bytesPerLine(0), mapped.bytesPerLine(1), mapped.bytesPerLine(2), 0};
        // RGBA is packed, so only the first plane and stride are used.
        uint8_t *dst[4] = {rgba.bits(), nullptr, nullptr, nullptr};
        const int dstStride[4] = {int(rgba.bytesPerLine()), 0, 0, 0};
        int rows = 0;
        print("swscale_ms",
              medianMs([&] { rows = sws_scale(sws, src, srcStride, 0, kSize.height(), dst, dstStride); }));
        mapped.unmap();
        sws_freeContext(sws);
        // sws_scale returns the height of the slice it wrote, 1080 for the whole picture; anything
        // else makes the figure meaningless.
        if (rows != kSize.height()) {
            std::fprintf(stderr, "gpu_bench: swscale converted %d rows\n", rows);
            return 1;
        }
    }

    // Two decoded pictures blended by the mix pipeline.
    sink.setVideoFrame(yuvFrames[++turn & 1]);
    // Taken over now as a source for the mix, readback and present figures; this sink gets no
    // further frames.
    const GpuVideoFrame deckA = converted;
    // Deck B has a converter and sink of its own, so its picture does not replace the one held for
    // deck A.
    MediaTransporter deckBConverter(nullptr, sharedDevice, context);
    GpuVideoFrame deckB;
    QObject::connect(&deckBConverter, &MediaTransporter::gpuVideoFrameReady, &deckBConverter,
                     [&deckB](GpuVideoFrame frame) { deckB = frame; });
    QVideoSink sinkB;
    deckBConverter.setVideoSink(&sinkB);
    sinkB.setVideoFrame(nv12);
    CrossfadeMixer mixer(sharedDevice, context);
    float progress = 0.0f;
    print("mix_ms", medianMs([&] {
              // Moves the blend on by a hundredth per frame and starts again at 0 once it has
              // reached the end, so the 110 frames sweep the whole crossfade and not one fixed
              // mix.
              progress = progress >= 1.0f ? 0.0f : progress + 0.01f;
              mixer.render(deckA, deckB, progress);
              finish(device);
          }));

    print("readback_ms", medianMs([&] {
              // A fresh image for each frame, so its allocation is counted with the transfer.
              QImage image;
              gpuReadback(context.get(), deckA.texture.get(), &image);
          }));

    // Draw and present into a 1920 x 1080 output window, and the same in plain OpenGL into a
    // plain window of that size.
    QScreen *screen = QGuiApplication::primaryScreen();
    OutputWindow window;
    OutputInfo info;
    info.screen = screen;
    info.size = kSize;
    window.setOutput(info, QStringLiteral("1080p"), OutputAdaptation::FitToOutput);
    window.setGeometry(QRect(screen->geometry().topLeft(), kSize));
    QWindow plain;
    plain.setSurfaceType(QSurface::OpenGLSurface);
    // The device's context is made current on this window later, which needs a surface of a
    // compatible format.
    plain.setFormat(GpuDevice::surfaceFormat());
    plain.setFlags(Qt::Tool | Qt::FramelessWindowHint);
    plain.setGeometry(QRect(screen->geometry().topLeft(), kSize));
    plain.show();
    QElapsedTimer wait;
    wait.start();
    // Both windows must have been visible once before anything is timed. A picture is offered on
    // every pass, since presentedFrames() can only rise when there is something to present.
    while ((window.presentedFrames() == 0 || !plain.isExposed()) && wait.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        window.setGpuFrame(deckA);
    }
    if (window.presentedFrames() == 0 || !plain.isExposed()) {
        std::fprintf(stderr, "gpu_bench: the windows never became visible\n");
        return 1;
    }
    QOpenGLContext *glContext = device->glContext();
    // Needed before the setup calls below; gl belongs to this same context, so its function
    // pointers stay valid on another surface.
    glContext->makeCurrent(&plain);
    const GLuint presentProgram = link(gl, kRawPresentVs, kRawPresentFs);
    GLuint quadArray = 0, buffer = 0;
    gl->glGenVertexArrays(1, &quadArray);
    gl->glGenBuffers(1, &buffer);
    // Two triangles, six vertices of x, y, u, v. The first is (-1, 1) with (0, 0), so the
    // texture's first row appears at the top of the window.
    const float quad[24] = {-1, 1, 0, 0, 1, 1, 1, 0, -1, -1, 0, 1, 1, 1, 1, 0, 1, -1, 1, 1, -1, -1, 0, 1};
    // Leaves out the frames presented while waiting for the windows.
    const int presentedBefore = window.presentedFrames();
    const auto [presentMs, rawPresentMs] = pairedMedianMs(
        [&] {
            window.setGpuFrame(deckA);
            finish(device);
        },
        [&] {
            // The layer's block made the context current on its own surface, so the raw side
            // claims it back before drawing.
            glContext->makeCurrent(&plain);
            // The window's framebuffer need not be number 0; Qt reports the right one for the
            // current surface.
            gl->glBindFramebuffer(GL_FRAMEBUFFER, glContext->defaultFramebufferObject());
            gl->glViewport(0, 0, kSize.width(), kSize.height());
            gl->glClearColor(0, 0, 0, 1);
            gl->glClear(GL_COLOR_BUFFER_BIT);
            gl->glBindBuffer(GL_ARRAY_BUFFER, buffer);
            gl->glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_DYNAMIC_DRAW);
            gl->glBindVertexArray(quadArray);
            gl->glEnableVertexAttribArray(0);
            gl->glEnableVertexAttribArray(1);
            // Each vertex is 16 bytes: the position at offset 0 and the texture coordinate at
            // offset 8.
            gl->glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
            gl->glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void *>(8));
            gl->glUseProgram(presentProgram);
            gl->glActiveTexture(GL_TEXTURE0);
            // Samples the very texture the layer presents, so both sides draw the same picture.
            // The cast holds because deckA came from the OpenGL device.
            gl->glBindTexture(GL_TEXTURE_2D, static_cast<GlTexture2D *>(deckA.texture.get())->glTexture());
            gl->glBindSampler(0, 0);
            gl->glDrawArrays(GL_TRIANGLES, 0, 6);
            glContext->swapBuffers(&plain);
            gl->glFinish();
        },
        // One window on the screen at a time: a covered window would present less.
        [&] {
            // Runs before each block, outside the timing, and waits for both halves of the change:
            // this window drawable and the other one gone.
            plain.hide();
            window.show();
            settle([&] { return window.swapChain()->canDraw() && !plain.isExposed(); });
        },
        [&] {
            window.hide();
            plain.show();
            settle([&] { return plain.isExposed() && !window.swapChain()->canDraw(); });
        });
    print("present_ms", presentMs);
    print("raw_present_ms", rawPresentMs);
    // The first side runs 10 warm-up and 100 timed frames, so the window must have presented
    // exactly 110; a skipped frame would have cost less and pulled the median down.
    if (window.presentedFrames() - presentedBefore != kWarmup + kFrames) {
        std::fprintf(stderr, "gpu_bench: %d of %d frames presented\n",
                     window.presentedFrames() - presentedBefore, kWarmup + kFrames);
        return 1;
    }
    glContext->makeCurrent(&plain);
    gl->glDeleteProgram(presentProgram);
    gl->glDeleteBuffers(1, &buffer);
    gl->glDeleteVertexArrays(1, &quadArray);
    gl->glDeleteVertexArrays(1, &emptyArray);
    // Must come while plain still exists, as it is a local destroyed on return, and after the
    // deletions above, which use the context on it.
    device->surfaceGoing(&plain);
    return 0;
}

// The CPU back end: the same figures with the suffix "_cpu". Its work runs on its render thread,
// so each figure waits for that (finish) and counts the recording on the GUI thread and the
// pixel work alike. Its swap chains flush at most once a refresh, so each presented frame here
// comes a refresh after the last, as on air, and the figure is the draw and the flush into the
// window.
int benchCpu()
{
    // Released last, after everything below that works with them.
    GpuRef<GpuDevice> device;
    GpuRef<GpuDeviceContext> context;
    if (gpuFailed(GpuDevice::create(GpuBackendChoice::Cpu, &device, &context))) {
        std::fprintf(stderr, "gpu_bench: no CPU device\n");
        return 1;
    }
    MediaTransporter transporter(nullptr, device, context);
    QVideoSink sink;
    transporter.setVideoSink(&sink);
    GpuVideoFrame converted;
    QObject::connect(&transporter, &MediaTransporter::gpuVideoFrameReady, &transporter,
                     [&converted](GpuVideoFrame frame) { converted = frame; });
    const QVideoFrame yuvFrames[2] = {testFrame(QVideoFrameFormat::Format_YUV420P),
                                      testFrame(QVideoFrameFormat::Format_YUV420P)};
    const QVideoFrame nv12Frames[2] = {testFrame(QVideoFrameFormat::Format_NV12),
                                       testFrame(QVideoFrameFormat::Format_NV12)};
    int turn = 0;
    const quint64 before = MediaTransporter::frameCounter();
    // Waiting on the context here replaces finish(), which does nothing for a device that is not
    // OpenGL.
    print("convert_yuv420p_ms_cpu", medianMs([&] {
              sink.setVideoFrame(yuvFrames[++turn & 1]);
              context->finish();
          }));
    print("convert_nv12_ms_cpu", medianMs([&] {
              sink.setVideoFrame(nv12Frames[++turn & 1]);
              context->finish();
          }));
    {
        const QSize uhd(3840, 2160);
        const QVideoFrame p016Frames[2] = {testFrame(QVideoFrameFormat::Format_P016, uhd),
                                           testFrame(QVideoFrameFormat::Format_P016, uhd)};
        print("upload_p016_4k_ms_cpu", medianMs([&] {
                  sink.setVideoFrame(p016Frames[++turn & 1]);
                  context->finish();
              }));
    }
    // Three formats of 110 frames make 330, as the P016 frames fall before this check here. The
    // picture must be valid as well as counted.
    if (MediaTransporter::frameCounter() - before != quint64(3 * (kWarmup + kFrames)) ||
        !converted.isValid()) {
        std::fprintf(stderr, "gpu_bench: frames were not converted on the CPU\n");
        return 1;
    }

    sink.setVideoFrame(yuvFrames[++turn & 1]);
    // There is no finish() after these two conversions; work still queued for them falls into the
    // warm-up of the mix figure.
    const GpuVideoFrame deckA = converted;
    MediaTransporter deckBConverter(nullptr, device, context);
    GpuVideoFrame deckB;
    QObject::connect(&deckBConverter, &MediaTransporter::gpuVideoFrameReady, &deckBConverter,
                     [&deckB](GpuVideoFrame frame) { deckB = frame; });
    QVideoSink sinkB;
    deckBConverter.setVideoSink(&sinkB);
    sinkB.setVideoFrame(nv12Frames[0]);
    CrossfadeMixer mixer(device, context);
    float progress = 0.0f;
    GpuVideoFrame mixed;
    print("mix_ms_cpu", medianMs([&] {
              progress = progress >= 1.0f ? 0.0f : progress + 0.01f;
              // Kept outside the lambda so that the result is still held while finish() waits for
              // its pixels.
              mixed = mixer.render(deckA, deckB, progress);
              context->finish();
          }));
    print("readback_ms_cpu", medianMs([&] {
              QImage image;
              gpuReadback(context.get(), deckA.texture.get(), &image);
          }));

    QScreen *screen = QGuiApplication::primaryScreen();
    OutputWindow window;
    OutputInfo info;
    info.screen = screen;
    info.size = kSize;
    window.setOutput(info, QStringLiteral("1080p"), OutputAdaptation::FitToOutput);
    window.setGeometry(QRect(screen->geometry().topLeft(), kSize));
    // The condition itself presents: each test offers the picture again until the window has shown
    // one, for up to 10 s.
    if (!settle([&] {
            window.setGpuFrame(deckA);
            return window.presentedFrames() > 0;
        })) {
        std::fprintf(stderr, "gpu_bench: the CPU output window never became visible\n");
        return 1;
    }
    // The refresh period in whole milliseconds plus one, so it never falls short: 60 Hz gives 16 +
    // 1 = 17 ms and 144 Hz gives 6 + 1 = 7 ms. A reported rate of 1 or less is taken as 60 Hz.
    const int intervalMs =
        qMax(1, int(1000.0 / (screen->refreshRate() > 1 ? screen->refreshRate() : 60.0)) + 1);
    QElapsedTimer sinceLast;
    sinceLast.start();
    const int presentedBefore = window.presentedFrames();
    print("present_ms_cpu", medianMs(
                                [&] {
                                    // Waits out the refresh in prepare, so the pause is not timed.
                                    // Events are handled meanwhile to keep the window live.
                                    while (sinceLast.elapsed() < intervalMs)
                                        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                                },
                                [&] {
                                    window.setGpuFrame(deckA);
                                    context->finish();
                                    // Restarted after the work is finished, so the next frame
                                    // comes a full interval after this one ended.
                                    sinceLast.start();
                                }));
    // With the pacing above each of the 110 frames should reach the window; if one did not, the
    // figure would mix draws with skips.
    if (window.presentedFrames() - presentedBefore != kWarmup + kFrames) {
        std::fprintf(stderr, "gpu_bench: %d of %d frames presented on the CPU\n",
                     window.presentedFrames() - presentedBefore, kWarmup + kFrames);
        return 1;
    }
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    // Set before the application and the devices exist, so that no debug line of theirs is written
    // in a timed frame.
    QLoggingCategory::setFilterRules(QStringLiteral("kvp.*.debug=false"));
    QApplication app(argc, argv);
    // Both results are stored before they are combined, so a failure of OpenGL does not keep the
    // CPU figures from being printed; either failure makes the exit code 1.
    const int openGL = benchOpenGL();
    const int cpu = benchCpu();
    return openGL || cpu ? 1 : 0;
}
