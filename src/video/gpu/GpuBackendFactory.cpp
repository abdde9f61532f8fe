// The one place that chooses the graphics back end, and the only code that knows them both.

#include "CpuDevice.h"
#include "GlDevice.h"

#include <QCoreApplication>
#include <QSettings>

namespace {
// Asked before the setting: a valid value here decides alone, and the setting is then not read.
const char kEnvironmentVariable[] = "KVP_GRAPHICS_BACKEND";
const char kSettingKey[] = "Video/graphicsBackend";

// Case and surrounding blanks do not matter: " OpenGL " gives OpenGL. An unknown word returns
// false and leaves *choice as it was, so a caller can go on to its next source.
bool parseChoice(const QString &text, GpuBackendChoice *choice)
{
    const QString value = text.trimmed().toLower();
    if (value == QLatin1String("opengl") || value == QLatin1String("gl"))
        *choice = GpuBackendChoice::OpenGL;
    else if (value == QLatin1String("cpu") || value == QLatin1String("software"))
        *choice = GpuBackendChoice::Cpu;
    else if (value == QLatin1String("auto") || value == QLatin1String("automatic"))
        *choice = GpuBackendChoice::Automatic;
    else if (value == QLatin1String("none"))
        *choice = GpuBackendChoice::None;
    else
        return false;
    return true;
}

// Mesa's renderers that draw on the processor: OpenGL there costs more than the CPU back end.
bool isSoftwareRenderer(const QString &renderer)
{
    // The words below are in lower case, so the name is lowered first; "llvmpipe (LLVM 15.0.6, 256
    // bits)" matches by its first word.
    const QString r = renderer.toLower();
    return r.contains(QLatin1String("llvmpipe")) || r.contains(QLatin1String("softpipe")) ||
           r.contains(QLatin1String("software rasterizer")) || r.contains(QLatin1String("swrast"));
}

// Last step of each successful path: `created` must hold a device. The result is that of fetching
// the context, so a device alone does not count as success.
GpuResult finish(GpuRef<GpuDevice> created, GpuRef<GpuDevice> *device, GpuRef<GpuDeviceContext> *context)
{
    *device = created;
    return created->getImmediateContext(context);
}

GpuResult createCpu(const QString &reason, GpuRef<GpuDevice> *device, GpuRef<GpuDeviceContext> *context)
{
    // Asked before create(), while the answer still tells whether a CPU device was alive. Only the
    // first creation is logged, not each later caller that shares the device.
    const bool fresh = !CpuDevice::instance();
    GpuRef<GpuDevice> created;
    const GpuResult result = CpuDevice::create(&created);
    if (gpuFailed(result))
        return result;
    if (fresh)
        qCInfo(lcGpu).noquote() << "GPU: graphics back end CPU:" << reason;
    return finish(created, device, context);
}
GpuResult createDevice(GpuBackendChoice choice, bool openGLUnavailable, GpuRef<GpuDevice> *device,
                       GpuRef<GpuDeviceContext> *context)
{
    *device = nullptr;
    *context = nullptr;
    // Where the choice came from, for the log lines only; it does not influence which back end is
    // taken.
    QString source;
    if (choice == GpuBackendChoice::Automatic)
        choice = GpuDevice::configuredChoice(&source);
    else
        source = QStringLiteral("asked for by the caller");

    // One device of the process: what is alive already serves whoever lets the factory choose.
    if (choice == GpuBackendChoice::Automatic) {
        // OpenGL is looked up first, so it wins when devices of both back ends are alive. A forced
        // choice skips this block: asking for Cpu while an OpenGL device lives gives a CPU device
        // beside it.
        GpuDevice *alive = GlDevice::instance();
        if (!alive)
            alive = CpuDevice::instance();
        if (alive)
            return finish(GpuRef<GpuDevice>::share(alive), device, context);
    }
    if (choice == GpuBackendChoice::None) {
        qCInfo(lcGpu).noquote() << "GPU: no graphics back end (" + source + ")";
        return GpuCode::Unsupported;
    }
    if (choice == GpuBackendChoice::Cpu)
        return createCpu(QStringLiteral("forced (%1)").arg(source), device, context);

    const bool fresh = !GlDevice::instance();
    GpuRef<GpuDevice> gl;
    // A platform declared without OpenGL yields the same kind of failure as a real attempt, so
    // both take the paths below: a warning and an error when forced, the CPU back end when
    // automatic.
    const GpuResult result = openGLUnavailable ? GpuResult(GpuCode::Unsupported) : GlDevice::create(&gl);
    // Forced OpenGL never falls back to the CPU. It also accepts a software renderer, since that
    // test comes only after this branch.
    if (choice == GpuBackendChoice::OpenGL) {
        if (gpuFailed(result)) {
            qCWarning(lcGpu).noquote() << "GPU: graphics back end OpenGL forced (" + source +
                                              "), but no OpenGL context could be made:"
                                       << gpuResultText(result);
            return result;
        }
        if (fresh)
            qCInfo(lcGpu).noquote() << "GPU: graphics back end OpenGL: forced (" + source + "), renderer"
                                    << gl->rendererName();
        return finish(gl, device, context);
    }
    // Automatic.
    if (gpuFailed(result))
        return createCpu(QStringLiteral("no OpenGL context could be made (%1)").arg(gpuResultText(result)),
                         device, context);
    // The OpenGL device has to exist before its renderer can be named. When it is turned down,
    // `gl` drops its reference on return.
    if (isSoftwareRenderer(gl->rendererName()))
        return createCpu(QStringLiteral("the OpenGL renderer is a software one (%1)").arg(gl->rendererName()),
                         device, context);
    if (fresh)
        qCInfo(lcGpu).noquote() << "GPU: graphics back end OpenGL: renderer" << gl->rendererName();
    return finish(gl, device, context);
}
} // namespace

GpuBackendChoice GpuDevice::configuredChoice(QString *source)
{
    GpuBackendChoice choice = GpuBackendChoice::Automatic;
    const QString fromEnvironment = qEnvironmentVariable(kEnvironmentVariable);
    if (!fromEnvironment.isEmpty()) {
        // "auto" is a valid answer too: with KVP_GRAPHICS_BACKEND=auto and the setting at "cpu",
        // the result is Automatic. An unknown word only warns and lets the setting decide.
        if (parseChoice(fromEnvironment, &choice)) {
            if (source)
                *source = QStringLiteral("%1=%2").arg(QLatin1String(kEnvironmentVariable), fromEnvironment);
            return choice;
        }
        qCWarning(lcGpu).noquote() << "GPU: unknown graphics back end in" << kEnvironmentVariable << "="
                                   << fromEnvironment << "(opengl, cpu, auto or none): ignored";
    }
    // A default-constructed QSettings finds its storage through the organization name, so without
    // an application or that name the setting is passed over.
    if (QCoreApplication::instance() && !QCoreApplication::organizationName().isEmpty()) {
        const QString fromSetting = QSettings().value(QLatin1String(kSettingKey)).toString();
        if (!fromSetting.isEmpty()) {
            if (parseChoice(fromSetting, &choice)) {
                if (source)
                    *source = QStringLiteral("setting %1=%2").arg(QLatin1String(kSettingKey), fromSetting);
                return choice;
            }
            qCWarning(lcGpu).noquote() << "GPU: unknown graphics back end in the setting" << kSettingKey
                                       << "=" << fromSetting << "(opengl, cpu, auto or none): ignored";
        }
    }
    if (source)
        *source = QStringLiteral("automatic");
    return GpuBackendChoice::Automatic;
}

GpuResult GpuDevice::create(GpuRef<GpuDevice> *device, GpuRef<GpuDeviceContext> *context)
{
    return create(configuredChoice(), device, context);
}

GpuResult GpuDevice::create(GpuBackendChoice choice, GpuRef<GpuDevice> *device,
                            GpuRef<GpuDeviceContext> *context)
{
    // Checked here because createDevice() clears both outputs through these pointers before
    // anything else.
    if (!device || !context)
        return GpuCode::InvalidArgument;
    return createDevice(choice, false, device, context);
}

GpuResult GpuDevice::create(GpuBackendChoice choice, const GpuFactoryOptions &options,
                            GpuRef<GpuDevice> *device, GpuRef<GpuDeviceContext> *context)
{
    if (!device || !context)
        return GpuCode::InvalidArgument;
    const GpuResult result = createDevice(choice, options.openGLUnavailable, device, context);
    // Written on each success, also with the default false, which is how a later creation ends a
    // simulated loss. On a shared device it reaches the swap chains that exist already, as they
    // ask the device at each getBuffer().
    if (gpuSucceeded(result))
        (*device)->m_swapChainBuffersLost = options.swapChainBuffersLost;
    return result;
}
