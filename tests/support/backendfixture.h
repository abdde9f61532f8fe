#pragma once
// Graphics tests run once per back end: the fixture takes the back end in its constructor and
// makes its device with it, so every case of it runs on OpenGL and on the CPU.

#include "GpuDevice.h"
#include "GpuDeviceContext.h"
#include "testenv.h"

#include <QtTest>

namespace GpuTest {

inline const char *backendName(GpuBackendChoice backend)
{
    return backend == GpuBackendChoice::Cpu ? "CPU" : "OpenGL";
}

// How far a converted colour may be from the shader's formula: the OpenGL back end computes it
// in floating point; libswscale's fixed-point tables are within 2/255.
inline int conversionTolerance(GpuBackendChoice backend)
{
    return backend == GpuBackendChoice::Cpu ? 2 : 1;
}

// Makes the device of a fixture's back end; without OpenGL the OpenGL run is skipped.
#define GPU_TEST_CREATE_DEVICE(backend, device, context)                                                     \
    do {                                                                                                     \
        qInfo("graphics back end: %s", GpuTest::backendName(backend));                                       \
        const GpuResult created = GpuDevice::create((backend), (device), (context));                         \
        if ((backend) == GpuBackendChoice::OpenGL && gpuFailed(created))                                     \
            QSKIP("no OpenGL on this machine");                                                              \
        QVERIFY(gpuSucceeded(created));                                                                      \
    } while (false)

// While it lives, the swap chains of `device` lend no back buffer, as after a lost device.
class LostSwapChainBuffers
{
public:
    explicit LostSwapChainBuffers(GpuDevice *device) : m_device(device) { handOut(true); }
    ~LostSwapChainBuffers() { handOut(false); }
    LostSwapChainBuffers(const LostSwapChainBuffers &) = delete;
    LostSwapChainBuffers &operator=(const LostSwapChainBuffers &) = delete;

private:
    void handOut(bool lost)
    {
        const GpuBackendChoice backend =
            m_device->kind() == GpuBackendKind::Cpu ? GpuBackendChoice::Cpu : GpuBackendChoice::OpenGL;
        GpuRef<GpuDevice> device;
        GpuRef<GpuDeviceContext> context;
        GpuDevice::create(backend, GpuFactoryOptions{.swapChainBuffersLost = lost}, &device, &context);
    }
    GpuDevice *m_device;
};

template <class Test> int execOnEachBackend(int argc, char **argv)
{
    int failures = 0;
    for (GpuBackendChoice backend : {GpuBackendChoice::OpenGL, GpuBackendChoice::Cpu}) {
        Test test(backend);
        failures += QTest::qExec(&test, argc, argv);
    }
    return failures;
}

} // namespace GpuTest

// KVP_TEST_*_MAIN for a fixture of the graphics back ends.
#define KVP_TEST_MAIN_ON_EACH_BACKEND(TestObject, AppClass)                                                  \
    int main(int argc, char **argv)                                                                          \
    {                                                                                                        \
        KvpTest::isolateEnvironment();                                                                       \
        AppClass app(argc, argv);                                                                            \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                             \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return GpuTest::execOnEachBackend<TestObject>(argc, argv);                                           \
    }
