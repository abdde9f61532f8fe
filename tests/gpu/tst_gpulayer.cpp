// The graphics layer on its own: textures, rendering into textures, the compiler, swap chains.

#include "backendfixture.h"
#include "GpuDevice.h"
#include "GpuDeviceContext.h"
#include "GpuPipeline.h"
#include "GpuReadback.h"
#include "GpuSurfaceWindow.h"
#include "GpuSwapChain.h"
#include "gputesthelpers.h"
#include "testenv.h"

#include <QtTest>

// Runs the graphics layer through one back end at a time and checks what comes out: pixels read
// back, result codes, log lines and reference counts. A device, a context and a one-texture copy
// pipeline are made once and shared by the tests. drawCopy() binds them for a target, the caller
// draws three vertices, and gpuReadback() or the swap chain's captured image shows the result.
// Some expectations differ by back end, since the CPU one goes by the program named and OpenGL by
// the source. The last test releases the shared objects.
Q_LOGGING_CATEGORY(lcPipelineTest, "kvp.test.gpupipeline", QtDebugMsg)

namespace {
// Calls a function that is declared nowhere, so OpenGL fails to compile it. It declares no texture
// either, which is why the CPU back end refuses it as a Present shader when the shader is made.
const char kBrokenShader[] = "void main() { undefinedCall(); }";
// Declares one texture, which fits GpuProgram::Present but neither Blend nor Convert on the CPU
// back end.
const char kCopyPixel[] = R"(
in vec2 uv;
out vec4 fragColor;
uniform sampler2D source;
void main() { fragColor = texture(source, uv); }
)";
// Declares two textures, which fits GpuProgram::Blend; named Present, it compiles on the CPU back
// end but no shader can be made from it.
const char kMixPixel[] = R"(
in vec2 uv;
out vec4 fragColor;
uniform sampler2D first;
uniform sampler2D second;
layout(std140) uniform Mix { float progress; };
void main() { fragColor = mix(texture(first, uv), texture(second, uv), progress); }
)";
} // namespace

// Qt Test runs the private slots in the order declared here, after initTestCase().
// unavailableBackEndsFailCleanly() has to stay last: it drops the device and pipeline that
// initTestCase() makes only once.
class TestGpuLayer : public QObject
{
    Q_OBJECT
public:
    explicit TestGpuLayer(GpuBackendChoice backend) : m_backend(backend) {}

private slots:
    void initTestCase();
    void uploadAndRenderStayUpright();
    void planeUploadHonoursRowPitch();
    void compilerReportsErrors();
    void programsTheBackEndCannotRunAreRefusedWhenMade_data();
    void programsTheBackEndCannotRunAreRefusedWhenMade();
    void pipelineCreationLogsAndCleansUp_data();
    void pipelineCreationLogsAndCleansUp();
    void referencesKeepObjectsAlive();
    void hiddenSwapChainSkipsThenPresents();
    void drawWithoutPipelineFails();
    void unavailableBackEndsFailCleanly();

private:
    // Fills m_vs, m_ps and m_sampler; false if a stage fails to compile or an object cannot be
    // made.
    bool makeCopyPipeline();
    GpuRef<GpuTexture2D> rgbaTexture(const QImage &image, bool renderTarget);
    void drawCopy(GpuRenderTargetView *target, GpuTexture2D *source, QSize viewport);

    const GpuBackendChoice m_backend;
    // Declared before the objects made from it, so it is the last of these references to be
    // released when the test object is destroyed.
    GpuRef<GpuDevice> m_device;
    GpuRef<GpuDeviceContext> m_context;
    GpuRef<GpuVertexShader> m_vs;
    GpuRef<GpuPixelShader> m_ps;
    GpuRef<GpuSamplerState> m_sampler;
};

void TestGpuLayer::initTestCase()
{
    GPU_TEST_CREATE_DEVICE(m_backend, &m_device, &m_context);
    QVERIFY(m_device && m_context);
    QVERIFY(makeCopyPipeline());
}

// Compiles both stages, then makes the shaders and the sampler, stopping at the first failure, so
// the text logged belongs to the stage that failed. The program is Present because the CPU back
// end refuses the same pixel source under Custom.
bool TestGpuLayer::makeCopyPipeline()
{
    GpuRef<GpuBlob> vs, ps;
    QString errors;
    if (gpuFailed(m_device->compileShader(kGpuFullScreenTriangleVertexShader, "main", "vs_5_0",
                                          GpuProgram::Present, &vs, &errors)) ||
        gpuFailed(m_device->compileShader(kCopyPixel, "main", "ps_5_0", GpuProgram::Present, &ps, &errors))) {
        qWarning() << errors;
        return false;
    }
    return gpuSucceeded(m_device->createVertexShader(vs.get(), &m_vs)) &&
           gpuSucceeded(m_device->createPixelShader(ps.get(), &m_ps)) &&
           gpuSucceeded(m_device->createSamplerState(GpuSamplerDesc{}, &m_sampler));
}

// Makes a texture of the image's size and uploads its pixels in the same call. Returns a null
// reference on failure, so callers can test the result itself.
GpuRef<GpuTexture2D> TestGpuLayer::rgbaTexture(const QImage &image, bool renderTarget)
{
    GpuTextureDesc desc;
    desc.width = image.width();
    desc.height = image.height();
    desc.bindFlags = GpuBind::ShaderResource | (renderTarget ? GpuBind::RenderTarget : 0);
    // Passes the image's real row stride, which may be longer than width times pixel size because
    // QImage pads its rows.
    const GpuSubresourceData data{image.constBits(), int(image.bytesPerLine())};
    GpuRef<GpuTexture2D> texture;
    if (gpuFailed(m_device->createTexture2D(desc, image.isNull() ? nullptr : &data, &texture)))
        return {};
    return texture;
}

// Clears the target and binds the whole copy pipeline, but leaves draw() to the caller, because
// the result expected of it varies: Ok on a texture or a visible window, Occluded on a hidden one.
void TestGpuLayer::drawCopy(GpuRenderTargetView *target, GpuTexture2D *source, QSize viewport)
{
    // This reference ends with the function, before the caller draws, so the draw relies on the
    // context keeping the view it was given.
    GpuRef<GpuShaderResourceView> view;
    QVERIFY(gpuSucceeded(m_device->createShaderResourceView(source, &view)));
    const float black[4] = {0, 0, 0, 1};
    // The clear covers the whole target and not just the viewport; the quarter-size test needs
    // that to find black outside the picture.
    m_context->clearRenderTargetView(target, black);
    m_context->omSetRenderTargets(target);
    m_context->rsSetViewports(GpuViewport{0, 0, float(viewport.width()), float(viewport.height()), 0, 1});
    m_context->vsSetShader(m_vs.get());
    m_context->psSetShader(m_ps.get());
    GpuShaderResourceView *v = view.get();
    m_context->psSetShaderResources(0, 1, &v);
    GpuSamplerState *s = m_sampler.get();
    m_context->psSetSamplers(0, 1, &s);
    // No vertex data is bound: the full-screen triangle comes from the vertex shader, hence no
    // input layout and draw(3, 0) in the callers.
    m_context->iaSetInputLayout(nullptr);
    m_context->iaSetPrimitiveTopology(GpuTopology::TriangleList);
}

// Checks orientation in three steps: a plain upload read back, a stretched render, and a render
// into part of the target. The plain upload comes first, so a later failure points at rendering
// and not at upload or readback.
void TestGpuLayer::uploadAndRenderStayUpright()
{
    const QImage picture = GpuTest::quadrantImage(QSize(64, 36));
    GpuRef<GpuTexture2D> source = rgbaTexture(picture, false);
    QVERIFY(source);
    QImage back;
    QVERIFY(gpuSucceeded(gpuReadback(m_context.get(), source.get(), &back)));
    // Nothing is scaled here, so the images must be equal pixel for pixel; the rendered ones below
    // are only checked for their quadrants.
    QCOMPARE(back, picture);

    // Rendered into a texture of another size: stretched, still upright.
    GpuRef<GpuTexture2D> target;
    GpuTextureDesc desc;
    // 64x36 becomes 128x96, twice as wide but 2.67 times as high, so the two axes are scaled by
    // different factors.
    desc.width = 128;
    desc.height = 96;
    desc.bindFlags = GpuBind::ShaderResource | GpuBind::RenderTarget;
    QVERIFY(gpuSucceeded(m_device->createTexture2D(desc, nullptr, &target)));
    GpuRef<GpuRenderTargetView> rtv;
    QVERIFY(gpuSucceeded(m_device->createRenderTargetView(target.get(), &rtv)));
    drawCopy(rtv.get(), source.get(), QSize(128, 96));
    QCOMPARE(m_context->draw(3, 0), GpuCode::Ok);
    QVERIFY(gpuSucceeded(gpuReadback(m_context.get(), target.get(), &back)));
    QVERIFY2(GpuTest::isQuadrantPicture(back), "render into a texture flipped or mirrored the picture");

    // A viewport on the top-left quarter of the target: the picture lands there, rows top-down.
    drawCopy(rtv.get(), source.get(), QSize(64, 48));
    QCOMPARE(m_context->draw(3, 0), GpuCode::Ok);
    QVERIFY(gpuSucceeded(gpuReadback(m_context.get(), target.get(), &back)));
    // If the viewport were counted from the bottom, the picture would land in rows 48 to 95 and
    // this crop would miss it.
    QVERIFY(GpuTest::isQuadrantPicture(back.copy(0, 0, 64, 48)));
    // (100, 80) lies outside the 64x48 viewport. The first draw had filled it with picture, so
    // black proves both the new clear and the viewport's limit.
    QVERIFY(GpuTest::near(back.pixelColor(100, 80), Qt::black));
}

void TestGpuLayer::planeUploadHonoursRowPitch()
{
    // Rows 7 bytes wide, 10 bytes apart; the padding must never reach the texture.
    const int w = 7, h = 5, pitch = 10;
    // The padding is filled with 0xEE, 238 in decimal. The largest real value is 4 * 40 + 6 = 166,
    // so a padding byte that reached the texture could not pass for a pixel. Row 2, for example,
    // starts at byte 20 and holds 80 to 86.
    QByteArray bytes(pitch * h, char(0xEE));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            bytes[y * pitch + x] = char(y * 40 + x);
    GpuTextureDesc desc;
    desc.width = w;
    desc.height = h;
    desc.format = GpuFormat::R8Unorm;
    GpuRef<GpuTexture2D> plane;
    QVERIFY(gpuSucceeded(m_device->createTexture2D(desc, nullptr, &plane)));
    QVERIFY(gpuSucceeded(m_context->updateSubresource(plane.get(), bytes.constData(), pitch)));
    QImage back;
    QVERIFY(gpuSucceeded(gpuReadback(m_context.get(), plane.get(), &back)));
    // A single-channel texture comes back as an 8-bit grey image, so each byte below can be
    // compared directly with the one uploaded.
    QCOMPARE(back.format(), QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            QCOMPARE(int(back.constScanLine(y)[x]), y * 40 + x);
    // A pitch shorter than a row is refused, not read past.
    QCOMPARE(m_context->updateSubresource(plane.get(), bytes.constData(), w - 1), GpuCode::InvalidArgument);
}

// Covers a refused source first, then a profile and an entry point that are refused on both back
// ends even though kCopyPixel itself is valid. The blob has to stay null through all three calls.
void TestGpuLayer::compilerReportsErrors()
{
    GpuRef<GpuBlob> blob;
    QString errors;
    const GpuResult bad =
        m_device->compileShader(kBrokenShader, "main", "ps_5_0", GpuProgram::Custom, &blob, &errors);
    QVERIFY(gpuFailed(bad));
    QVERIFY(!blob);
    QVERIFY(!errors.isEmpty());
    // The CPU back end runs no source: it refuses the program, the driver the source.
    QCOMPARE(gpuResultText(bad), m_backend == GpuBackendChoice::Cpu ? QStringLiteral("0x887a0004")
                                                                    : QStringLiteral("0x80004005"));
    QCOMPARE(m_device->compileShader(kCopyPixel, "main", "gs_5_0", GpuProgram::Present, &blob, &errors),
             GpuCode::InvalidArgument);
    QCOMPARE(m_device->compileShader(kCopyPixel, "entry", "ps_5_0", GpuProgram::Present, &blob, &errors),
             GpuCode::InvalidArgument);
    QVERIFY(!blob);
}

// Each row pairs a source with the program it claims to be. For a program it knows, the CPU back
// end lets any of these sources compile and compares the declared textures only when the shader is
// made, hence two result columns.
void TestGpuLayer::programsTheBackEndCannotRunAreRefusedWhenMade_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<GpuProgram>("program");
    QTest::addColumn<GpuResult>("compiled"); // on the CPU; OpenGL compiles every row
    QTest::addColumn<GpuResult>("made");     // on the CPU, once compiled
    // A one-texture shader of the caller's own is not a copy to the CPU back end.
    QTest::newRow("custom copy") << QByteArray(kCopyPixel) << GpuProgram::Custom << GpuCode::Unsupported
                                 << GpuCode::Ok;
    QTest::newRow("present") << QByteArray(kCopyPixel) << GpuProgram::Present << GpuCode::Ok << GpuCode::Ok;
    QTest::newRow("blend") << QByteArray(kMixPixel) << GpuProgram::Blend << GpuCode::Ok << GpuCode::Ok;
    // The textures the source declares are not those of the program named.
    QTest::newRow("blend of one texture")
        << QByteArray(kCopyPixel) << GpuProgram::Blend << GpuCode::Ok << GpuCode::Unsupported;
    QTest::newRow("convert of one texture")
        << QByteArray(kCopyPixel) << GpuProgram::Convert << GpuCode::Ok << GpuCode::Unsupported;
    // Too many textures are refused as well as too few.
    QTest::newRow("present of two") << QByteArray(kMixPixel) << GpuProgram::Present << GpuCode::Ok
                                    << GpuCode::Unsupported;
}

// Compiles, then makes the shader, and checks each step against the row. On OpenGL both steps must
// succeed whatever the row says.
void TestGpuLayer::programsTheBackEndCannotRunAreRefusedWhenMade()
{
    QFETCH(QByteArray, source);
    QFETCH(GpuProgram, program);
    QFETCH(GpuResult, compiled);
    QFETCH(GpuResult, made);
    const bool cpu = m_backend == GpuBackendChoice::Cpu;
    GpuTest::LogCapture log;
    GpuRef<GpuBlob> blob;
    QString errors;
    const GpuResult compileResult =
        m_device->compileShader(source, "main", "ps_5_0", program, &blob, &errors);
    QCOMPARE(compileResult, cpu ? compiled : GpuCode::Ok);
    // Reached only for a custom program on the CPU back end. There is no blob to go on with, so
    // the row's "made" value is not used.
    if (gpuFailed(compileResult)) {
        QVERIFY(!blob);
        QVERIFY(errors.contains(QStringLiteral("CPU")));
        return;
    }
    // The blob carries the program's name on to createPixelShader(), which is given nothing else
    // to go by.
    QCOMPARE(blob->program(), program);
    GpuRef<GpuPixelShader> shader;
    QCOMPARE(m_device->createPixelShader(blob.get(), &shader), cpu ? made : GpuCode::Ok);
    QCOMPARE(bool(shader), gpuSucceeded(cpu ? made : GpuCode::Ok));
    // A refusal is logged exactly once, and a shader that could be made logs no such line.
    QCOMPARE(log.count(QStringLiteral("GPU: the CPU back end cannot run this pixel shader")),
             cpu && gpuFailed(made) ? 1 : 0);
}

// The rows depend on the back end, as each has its own way to fail at a given stage. On the CPU, a
// custom program stops the vertex stage although its source is good, as that stage compiles first.
// A broken pixel source fails in compilation on OpenGL, but only at CreatePixelShader on the CPU.
void TestGpuLayer::pipelineCreationLogsAndCleansUp_data()
{
    QTest::addColumn<QByteArray>("vertexSource");
    QTest::addColumn<QByteArray>("pixelSource");
    QTest::addColumn<GpuProgram>("program");
    QTest::addColumn<QString>("warning"); // empty: success
    QTest::newRow("both compile") << QByteArray(kGpuFullScreenTriangleVertexShader) << QByteArray(kCopyPixel)
                                  << GpuProgram::Present << QString();
    // The CPU back end runs no vertex code, and it refuses unknown pixel programs when they are
    // made rather than compiled.
    if (m_backend == GpuBackendChoice::OpenGL)
        QTest::newRow("vertex broken")
            << QByteArray(kBrokenShader) << QByteArray(kCopyPixel) << GpuProgram::Present
            << QStringLiteral("TEST: vertex shader compilation failed ");
    else
        QTest::newRow("custom program")
            << QByteArray(kGpuFullScreenTriangleVertexShader) << QByteArray(kCopyPixel) << GpuProgram::Custom
            << QStringLiteral("TEST: vertex shader compilation failed ");
    // The vertex shader was made before the pixel shader failed: it must not be left behind.
    QTest::newRow("pixel broken") << QByteArray(kGpuFullScreenTriangleVertexShader)
                                  << QByteArray(kBrokenShader) << GpuProgram::Present
                                  << (m_backend == GpuBackendChoice::OpenGL
                                          ? QStringLiteral("TEST: pixel shader compilation failed ")
                                          : QStringLiteral("TEST: CreatePixelShader failed "));
}

// Runs the shared pipeline helper with texts of the test's own and checks both its log and its
// outputs: all four objects on success, none on failure.
void TestGpuLayer::pipelineCreationLogsAndCleansUp()
{
    QFETCH(QByteArray, vertexSource);
    QFETCH(QByteArray, pixelSource);
    QFETCH(GpuProgram, program);
    QFETCH(QString, warning);
    GpuTest::LogCapture log;
    const GpuPipelineLog texts{.category = lcPipelineTest,
                               .prefix = "TEST: ",
                               .vertexCreated = "vertex shader made",
                               .samplerCreated = "sampler made",
                               .failed = "pipeline unavailable"};
    GpuRef<GpuVertexShader> vs;
    GpuRef<GpuPixelShader> ps;
    GpuRef<GpuSamplerState> sampler;
    GpuRef<GpuBlob> byteCode;
    const bool made = gpuCreateShaderPipeline(*m_device, texts, program, vertexSource.constData(),
                                              pixelSource.constData(), &vs, &ps, &sampler, &byteCode);
    // Keeps only lines with the caller's prefix, so a back end's own "GPU: " messages do not upset
    // the count of two below.
    const QStringList warnings =
        log.lines(QtWarningMsg).filter(QRegularExpression(QStringLiteral("^TEST: ")));
    if (warning.isEmpty()) {
        QVERIFY(made);
        QVERIFY(vs && ps && sampler && byteCode);
        QVERIFY(warnings.isEmpty());
        // Compares the complete debug log, so the order matters and any further debug line fails
        // the test.
        QCOMPARE(log.lines(QtDebugMsg), QStringList({"TEST: vertex shader made", "TEST: sampler made"}));
        return;
    }
    QVERIFY(!made);
    QVERIFY(!vs && !ps && !sampler && !byteCode);
    // One line gives the cause and the next the consequence.
    QCOMPARE(warnings.size(), 2);
    // The compiler's own message follows the caller's text.
    QVERIFY2(warnings[0].startsWith(warning) && warnings[0].size() > warning.size(), qPrintable(warnings[0]));
    QCOMPARE(warnings[1], QStringLiteral("TEST: pipeline unavailable"));
}

// Follows the reference counts through a view that outlives the caller's own reference to its
// texture, then through a device reference obtained from that texture.
void TestGpuLayer::referencesKeepObjectsAlive()
{
    GpuRef<GpuTexture2D> texture = rgbaTexture(GpuTest::quadrantImage(QSize(8, 8)), false);
    QCOMPARE(texture->refCount(), 1);
    GpuRef<GpuShaderResourceView> view;
    QVERIFY(gpuSucceeded(m_device->createShaderResourceView(texture.get(), &view)));
    QCOMPARE(texture->refCount(), 2);
    // A bare pointer adds no reference; it stays valid after the reset only because the view still
    // holds the texture.
    GpuTexture2D *raw = texture.get();
    texture.reset();
    QCOMPARE(view->texture(), raw); // still there, held by the view
    QCOMPARE(raw->refCount(), 1);
    // GetDevice adds a reference to the device.
    const int before = m_device->refCount();
    {
        // The inner scope ends this reference, so the count can be checked both with it and after
        // it.
        GpuRef<GpuDevice> d = raw->device();
        QCOMPARE(d.get(), m_device.get());
        QCOMPARE(m_device->refCount(), before + 1);
    }
    QCOMPARE(m_device->refCount(), before);
}

// Takes one window through hidden, shown and hidden again with the same swap chain and render
// target view, so nothing has to be made anew when the window appears.
void TestGpuLayer::hiddenSwapChainSkipsThenPresents()
{
    GpuSurfaceWindow window;
    window.setObjectName(QStringLiteral("hiddenSurface"));
    window.resize(96, 54);
    GpuSwapChainDesc desc;
    desc.width = 96;
    desc.height = 54;
    GpuRef<GpuSwapChain> chain;
    QVERIFY(gpuSucceeded(m_device->createSwapChain(&window, desc, &chain)));
    // Without the capture there would be no lastPresentedImage() to check further down.
    chain->setCaptureOnPresent(true);
    GpuRef<GpuTexture2D> backBuffer;
    QVERIFY(gpuSucceeded(chain->getBuffer(0, &backBuffer)));
    GpuRef<GpuRenderTargetView> rtv;
    QVERIFY(gpuSucceeded(m_device->createRenderTargetView(backBuffer.get(), &rtv)));
    GpuRef<GpuTexture2D> source = rgbaTexture(GpuTest::quadrantImage(QSize(64, 36)), false);

    GpuTest::LogCapture log;
    // Several frames, because a message logged for each frame would pass a single round.
    for (int i = 0; i < 3; ++i) {
        drawCopy(rtv.get(), source.get(), QSize(96, 54));
        QCOMPARE(m_context->draw(3, 0), GpuCode::Occluded);
        QCOMPARE(chain->present(1, 0), GpuCode::Occluded);
    }
    QCOMPARE(log.count(QStringLiteral("not exposed")), 1);
    QCOMPARE(chain->presentedCount(), 0);

    window.show();
    // The window system exposes the window through the event loop, some time after show(), so this
    // polls instead of checking once.
    QTRY_VERIFY_WITH_TIMEOUT(chain->canDraw(), 10000);
    drawCopy(rtv.get(), source.get(), QSize(96, 54));
    QCOMPARE(m_context->draw(3, 0), GpuCode::Ok);
    QCOMPARE(chain->present(1, 0), GpuCode::Ok);
    QCOMPARE(chain->presentedCount(), 1);
    QVERIFY2(GpuTest::isQuadrantPicture(chain->lastPresentedImage()), "presentation flipped the picture");
    // Covers the hidden frames too: skipping them is no cause for a warning.
    QVERIFY(log.lines(QtWarningMsg).isEmpty());

    // Hidden again: skipped again, and said again once.
    window.hide();
    QTRY_VERIFY_WITH_TIMEOUT(!chain->canDraw(), 10000);
    QCOMPARE(chain->present(1, 0), GpuCode::Occluded);
    QCOMPARE(chain->present(1, 0), GpuCode::Occluded);
    // The capture has run since before the first frame, so this is the total: one message for each
    // hidden spell, not one for each skipped present.
    QCOMPARE(log.count(QStringLiteral("not exposed")), 2);
}

void TestGpuLayer::drawWithoutPipelineFails()
{
    // The context is shared, so bindings left by earlier tests must go first or this draw could
    // find a pipeline.
    m_context->clearState();
    QCOMPARE(m_context->draw(3, 0), GpuCode::InvalidCall);
    GpuTextureDesc desc;
    desc.width = 0;
    desc.height = 4;
    GpuRef<GpuTexture2D> texture;
    QCOMPARE(m_device->createTexture2D(desc, nullptr, &texture), GpuCode::InvalidArgument);
    // A plane cannot be a render target.
    desc.width = 4;
    desc.format = GpuFormat::R8Unorm;
    QVERIFY(gpuSucceeded(m_device->createTexture2D(desc, nullptr, &texture)));
    GpuRef<GpuRenderTargetView> rtv;
    QCOMPARE(m_device->createRenderTargetView(texture.get(), &rtv), GpuCode::InvalidArgument);
}

// Makes devices under conditions set by options, so the outcome does not depend on the back end
// this run was started for.
void TestGpuLayer::unavailableBackEndsFailCleanly()
{
    // With a device alive, create shares it; so release everything of this test first.
    m_vs.reset();
    m_ps.reset();
    m_sampler.reset();
    m_context.reset();
    m_device.reset();
    GpuRef<GpuDevice> device;
    GpuRef<GpuDeviceContext> context;
    // Simulates a machine without OpenGL, so the failure and the fallback can be tested where
    // OpenGL exists.
    const GpuFactoryOptions noOpenGL{.openGLUnavailable = true};
    // OpenGL asked for where there is none, or no graphics at all: a failure with a code,
    // nothing half made.
    QVERIFY(gpuFailed(GpuDevice::create(GpuBackendChoice::OpenGL, noOpenGL, &device, &context)));
    QVERIFY(!device && !context);
    QCOMPARE(GpuDevice::create(GpuBackendChoice::None, &device, &context), GpuCode::Unsupported);
    QVERIFY(!device && !context);
    // Left to choose, the factory falls back on the CPU and says why.
    GpuTest::LogCapture log;
    QVERIFY(gpuSucceeded(GpuDevice::create(GpuBackendChoice::Automatic, noOpenGL, &device, &context)));
    QCOMPARE(device->kind(), GpuBackendKind::Cpu);
    QCOMPARE(log.count(QStringLiteral("GPU: graphics back end CPU: no OpenGL context could be made")), 1);
    GpuRef<GpuBlob> blob;
    QString errors;
    // The fallback device has to be usable, not merely made.
    QVERIFY(gpuSucceeded(
        device->compileShader(kCopyPixel, "main", "ps_5_0", GpuProgram::Present, &blob, &errors)));
}

KVP_TEST_MAIN_ON_EACH_BACKEND(TestGpuLayer, QGuiApplication)
#include "tst_gpulayer.moc"
