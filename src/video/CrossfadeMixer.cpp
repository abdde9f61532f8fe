/*
 * Blends two textures into a third with one full-screen draw and hands the result on as a
 * GpuVideoFrame. render() drives it all: it makes shaders, sampler and constant buffer if they are
 * missing, uploads progress, refreshes the input views, fits the target to current.size, then
 * draws. A step that fails ends the call with an empty frame, and what was already made stays for
 * the next try. The resources belong to one device, so setDevice() drops them whenever device or
 * context changes.
 */
#include "CrossfadeMixer.h"

#include "gpu/GpuPipeline.h"

#include <algorithm>

Q_LOGGING_CATEGORY(lcCrossfadeMixer, "kvp.video.crossfademixer", QtDebugMsg)

namespace {
// Over the full-screen triangle: lerp(a, b, saturate(progress)).
const char kMixPixelShader[] = R"(
in vec2 uv;
out vec4 fragColor;
uniform sampler2D textureA;
uniform sampler2D textureB;
layout(std140) uniform MixConstants
{
    float progress;
    vec3 padding;
};
void main()
{
    vec4 a = texture(textureA, uv);
    vec4 b = texture(textureB, uv);
    fragColor = mix(a, b, clamp(progress, 0.0, 1.0));
}
)";

// CPU side of the uniform block. The shader reads only progress, in the first four bytes; the
// three padding floats fill up the rest: 4 + 3 * 4 = 16.
struct MixConstants
{
    float progress;
    float padding[3];
};
// ensureSamplerAndBuffer() takes the buffer size from this struct, so a field added without
// adjusting the padding stops the build here.
static_assert(sizeof(MixConstants) == 16);
} // namespace

CrossfadeMixer::CrossfadeMixer(GpuRef<GpuDevice> device, GpuRef<GpuDeviceContext> context)
    : m_device(std::move(device)), m_context(std::move(context))
{
}

CrossfadeMixer::~CrossfadeMixer()
{
    // The context is shared and may outlive the mixer, so the two input slots and the render
    // target are cleared of what the mixer's draws bound. A mixer built without a context has
    // nothing to unbind.
    if (m_context) {
        GpuShaderResourceView *none[2] = {nullptr, nullptr};
        m_context->psSetShaderResources(0, 2, none);
        m_context->omSetRenderTargets(nullptr);
    }
}

void CrossfadeMixer::setDevice(GpuRef<GpuDevice> device, GpuRef<GpuDeviceContext> context)
{
    // Setting the same pair again is free: shaders and textures are kept. A change in either one
    // discards everything, and the next render() builds it anew.
    if (device == m_device && context == m_context)
        return;
    releaseTarget();
    m_currentView.reset();
    m_nextView.reset();
    m_vertexShader.reset();
    m_pixelShader.reset();
    m_sampler.reset();
    m_constants.reset();
    m_device = std::move(device);
    m_context = std::move(context);
}

void CrossfadeMixer::releaseTarget()
{
    // A frame returned earlier holds its own reference to the mix texture, so that texture lives
    // on until its receivers let go. The next render() makes new views and a new target.
    m_currentView.reset();
    m_nextView.reset();
    m_mixTarget.reset();
    m_mixTexture.reset();
}

bool CrossfadeMixer::ensureShaders()
{
    // Both are tested, so half a pair does not count as ready. No failure is remembered: while
    // either is null, each render() tries again.
    if (m_vertexShader && m_pixelShader)
        return true;
    // The program has one crossfader, so compiling once per mixer is compiling once per process;
    // a process-wide cache would keep the device alive past the application object.
    const GpuPipelineLog log{.category = lcCrossfadeMixer,
                             .prefix = "CROSSFADER: ",
                             .vertexCompileFailed = "vertex shader compile error:",
                             .vertexCreateFailed = "vertex shader compile error:",
                             .pixelCompileFailed = "pixel shader compile error:",
                             .pixelCreateFailed = "pixel shader compile error:"};
    if (!gpuCreateShaderPipeline(*m_device, log, GpuProgram::Blend, kGpuFullScreenTriangleVertexShader,
                                 kMixPixelShader, &m_vertexShader, &m_pixelShader))
        return false;
    qCDebug(lcCrossfadeMixer) << "CROSSFADER: GPU mix shaders ready";
    return true;
}

bool CrossfadeMixer::ensureSamplerAndBuffer()
{
    // Sampler and buffer are checked separately: if the sampler was made and the buffer failed,
    // the next call makes just the buffer.
    if (!m_sampler) {
        const GpuResult result = m_device->createSamplerState(GpuSamplerDesc{}, &m_sampler);
        if (gpuFailed(result)) {
            qCWarning(lcCrossfadeMixer).noquote()
                << "CROSSFADER: failed to create mix sampler:" << gpuResultText(result);
            return false;
        }
        qCDebug(lcCrossfadeMixer) << "CROSSFADER: GPU mix sampler ready";
    }
    if (!m_constants) {
        GpuBufferDesc desc;
        desc.byteWidth = sizeof(MixConstants);
        // Dynamic with CPU write access goes together with the WriteDiscard map in render(), which
        // rewrites the buffer for each blend.
        desc.usage = GpuUsage::Dynamic;
        desc.bindFlags = GpuBind::ConstantBuffer;
        desc.cpuAccessFlags = GpuCpuAccess::Write;
        const GpuResult result = m_device->createBuffer(desc, nullptr, &m_constants);
        if (gpuFailed(result)) {
            qCWarning(lcCrossfadeMixer).noquote()
                << "CROSSFADER: failed to create mix constant buffer:" << gpuResultText(result);
            return false;
        }
        qCDebug(lcCrossfadeMixer) << "CROSSFADER: GPU mix constant buffer ready";
    }
    return true;
}

bool CrossfadeMixer::ensureTarget(QSize size)
{
    // Texture and target view are reused until the size changes, so a crossfade between frames of
    // constant size allocates nothing here.
    if (m_mixTexture && m_mixTarget && m_mixTexture->size() == size)
        return true;
    m_mixTarget.reset();
    m_mixTexture.reset();
    GpuTextureDesc desc;
    desc.width = size.width();
    desc.height = size.height();
    desc.format = GpuFormat::R8G8B8A8Unorm;
    desc.bindFlags = GpuBind::ShaderResource | GpuBind::RenderTarget;
    GpuResult result = m_device->createTexture2D(desc, nullptr, &m_mixTexture);
    if (gpuFailed(result)) {
        qCWarning(lcCrossfadeMixer).noquote()
            << "CROSSFADER: failed to create mix texture:" << gpuResultText(result);
        return false;
    }
    result = m_device->createRenderTargetView(m_mixTexture.get(), &m_mixTarget);
    if (gpuFailed(result)) {
        qCWarning(lcCrossfadeMixer).noquote()
            << "CROSSFADER: failed to create mix render target:" << gpuResultText(result);
        // Without a view the texture can't be drawn into; dropping it keeps mixTexture() from
        // handing out a picture that was never rendered.
        m_mixTexture.reset();
        return false;
    }
    qCDebug(lcCrossfadeMixer) << "CROSSFADER: mix render target ready";
    qCDebug(lcCrossfadeMixer) << "CROSSFADER: mix texture created:" << size;
    return true;
}

GpuVideoFrame CrossfadeMixer::render(const GpuVideoFrame &current, const GpuVideoFrame &next, float progress)
{
    if (!m_device) {
        qCWarning(lcCrossfadeMixer) << "CROSSFADER: D3D11 device is null";
        return {};
    }
    if (!m_context) {
        qCWarning(lcCrossfadeMixer) << "CROSSFADER: D3D11 context is null";
        return {};
    }
    if (!ensureShaders() || !ensureSamplerAndBuffer())
        return {};

    GpuMappedSubresource mapped;
    // WriteDiscard gives up the old contents, so the whole struct is written below, padding
    // included.
    GpuResult result = m_context->map(m_constants.get(), GpuMapType::WriteDiscard, &mapped);
    if (gpuFailed(result)) {
        qCWarning(lcCrossfadeMixer).noquote()
            << "CROSSFADER: failed to map mix constant buffer:" << gpuResultText(result);
        return {};
    }
    // 1.3 becomes 1.0 and -0.2 becomes 0.0. NaN passes through std::clamp, as both of its
    // comparisons are false, hence the extra test that follows.
    MixConstants constants{std::clamp(progress, 0.0f, 1.0f), {0.0f, 0.0f, 0.0f}};
    if (progress != progress) // NaN: show the current deck
        constants.progress = 0.0f;
    memcpy(mapped.data, &constants, sizeof constants);
    m_context->unmap(m_constants.get());

    // QSize counts 0 x 720 as valid, so isEmpty() is needed as well to keep a zero-sized target
    // from being requested.
    if (!current.texture || !current.size.isValid() || current.size.isEmpty())
        return {};
    // Without a next texture both inputs sample current, and mixing a picture with itself gives
    // the same picture at any progress. The size of next is not consulted: both are sampled with
    // the same uv, so a smaller next is stretched to current's frame.
    const GpuVideoFrame &other = next.texture ? next : current;
    // The decks hand the same textures frame after frame: views are made again only when a
    // texture changes.
    const bool newCurrent = !m_currentView || m_currentView->texture() != current.texture.get();
    const bool newNext = !m_nextView || m_nextView->texture() != other.texture.get();
    if (newCurrent) {
        // Cleared before the attempt, so after a failure the view is null and the next render()
        // tries again instead of drawing the previous texture.
        m_currentView.reset();
        result = m_device->createShaderResourceView(current.texture.get(), &m_currentView);
        if (gpuFailed(result)) {
            qCWarning(lcCrossfadeMixer).noquote()
                << "CROSSFADER: failed to create CURRENT SRV:" << gpuResultText(result);
            return {};
        }
    }
    if (newNext) {
        m_nextView.reset();
        result = m_device->createShaderResourceView(other.texture.get(), &m_nextView);
        if (gpuFailed(result)) {
            qCWarning(lcCrossfadeMixer).noquote()
                << "CROSSFADER: failed to create NEXT SRV:" << gpuResultText(result);
            return {};
        }
    }
    if (newCurrent || newNext)
        qCDebug(lcCrossfadeMixer) << "CROSSFADER: CURRENT/NEXT SRV ready";
    if (!ensureTarget(current.size))
        return {};

    // The order matters: index 0 is textureA (weight 1 - progress), index 1 is textureB (weight
    // progress). Swapped, the fade would run backwards.
    GpuShaderResourceView *const views[2] = {m_currentView.get(), m_nextView.get()};
    GpuBuffer *const constantBuffers[1] = {m_constants.get()};
    result = gpuDrawFullScreenTriangle(*m_context, {.target = m_mixTarget.get(),
                                                    .size = current.size,
                                                    .vertexShader = m_vertexShader.get(),
                                                    .pixelShader = m_pixelShader.get(),
                                                    .sampler = m_sampler.get(),
                                                    .views = views,
                                                    .constantBuffers = constantBuffers});
    if (gpuFailed(result)) {
        qCWarning(lcCrossfadeMixer).noquote() << "CROSSFADER: mix draw failed:" << gpuResultText(result);
        return {};
    }
    // Sources {7, 0} and {9, 0} give {7, 9}; progress plays no part in it. The frame shares
    // m_mixTexture rather than copying it.
    return GpuVideoFrame{m_mixTexture, current.size, GpuVideoFrame::mixedSources(current.sources, next.sources)};
}
