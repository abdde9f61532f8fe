#pragma once
// Descriptions passed to the device and the context. Values follow the Direct3D/DXGI
// enumerations the rest of the system names (format 28 is RGBA 8-bit, 61 one-channel 8-bit).

#include <limits>
#include <QtGlobal>

enum class GpuFormat : quint32
{
    Unknown = 0,
    R32G32Float = 16,
    R8G8B8A8Unorm = 28,
    R8Unorm = 61,
};

namespace GpuBind {
constexpr quint32 VertexBuffer = 0x1;
constexpr quint32 ConstantBuffer = 0x4;
constexpr quint32 ShaderResource = 0x8;
constexpr quint32 RenderTarget = 0x20;
} // namespace GpuBind

enum class GpuUsage : quint32
{
    Default = 0,
    Dynamic = 2,
};

namespace GpuCpuAccess {
constexpr quint32 None = 0;
constexpr quint32 Write = 0x10000;
} // namespace GpuCpuAccess

struct GpuTextureDesc
{
    int width = 0;
    int height = 0;
    int mipLevels = 1;
    int arraySize = 1;
    GpuFormat format = GpuFormat::R8G8B8A8Unorm;
    int sampleCount = 1;
    int sampleQuality = 0;
    GpuUsage usage = GpuUsage::Default;
    quint32 bindFlags = GpuBind::ShaderResource;
    quint32 cpuAccessFlags = GpuCpuAccess::None;
    quint32 miscFlags = 0;
};

// Initial data of a texture: rows top-down, rowPitch bytes apart.
struct GpuSubresourceData
{
    const void *data = nullptr;
    int rowPitch = 0;
};

// Bytes of one pixel of a texture format the layer offers; 0 for any other.
int gpuBytesPerPixel(GpuFormat format);
// Whether every back end makes a texture of `desc`, filled from `initialData` when given: one
// level, one layer, one sample, a format of the layer's, 1 to 16384 pixels a side, and rows at
// least a row of pixels long and whole pixels apart.
bool gpuTextureRequestValid(const GpuTextureDesc &desc, const GpuSubresourceData *initialData);

struct GpuBufferDesc
{
    int byteWidth = 0;
    GpuUsage usage = GpuUsage::Dynamic;
    quint32 bindFlags = GpuBind::VertexBuffer;
    quint32 cpuAccessFlags = GpuCpuAccess::Write;
};

enum class GpuFilter : quint32
{
    MinMagMipLinear = 0x15,
};

enum class GpuAddressMode : quint32
{
    Clamp = 3,
};

enum class GpuComparison : quint32
{
    Never = 1,
};

struct GpuSamplerDesc
{
    GpuFilter filter = GpuFilter::MinMagMipLinear;
    GpuAddressMode addressU = GpuAddressMode::Clamp;
    GpuAddressMode addressV = GpuAddressMode::Clamp;
    GpuAddressMode addressW = GpuAddressMode::Clamp;
    float mipLodBias = 0.0f;
    int maxAnisotropy = 0;
    GpuComparison comparison = GpuComparison::Never;
    float borderColor[4] = {0, 0, 0, 0};
    float minLod = 0.0f;
    float maxLod = std::numeric_limits<float>::max();
};

// One vertex attribute. Element i of a layout feeds the vertex shader input at location i.
struct GpuInputElementDesc
{
    const char *semanticName = nullptr;
    int semanticIndex = 0;
    GpuFormat format = GpuFormat::R32G32Float;
    int inputSlot = 0;
    int alignedByteOffset = 0;
};

struct GpuViewport
{
    float topLeftX = 0;
    float topLeftY = 0;
    float width = 0;
    float height = 0;
    float minDepth = 0;
    float maxDepth = 1;
};

enum class GpuTopology : quint32
{
    Undefined = 0,
    TriangleList = 4,
};

enum class GpuMapType : quint32
{
    WriteDiscard = 4,
};

struct GpuMappedSubresource
{
    void *data = nullptr;
    int rowPitch = 0;
    int depthPitch = 0;
};

struct GpuSwapChainDesc
{
    int width = 0;
    int height = 0;
    GpuFormat format = GpuFormat::R8G8B8A8Unorm;
    int sampleCount = 1;
    int sampleQuality = 0;
    quint32 bufferUsage = 0x20; // render-target output
    int bufferCount = 2;
    bool windowed = true;
    quint32 swapEffect = 4; // flip-discard
    quint32 flags = 0;
};
