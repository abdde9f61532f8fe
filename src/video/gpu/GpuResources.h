#pragma once
// The objects a device creates. Each holds a reference to its device, so OpenGL stays usable
// until the last object is gone. All of them belong to the GUI thread.

#include "GpuRef.h"
#include "GpuResult.h"
#include "GpuTypes.h"

#include <QByteArray>
#include <QSize>
#include <QVector>

class GpuDevice;
class GpuSwapChain;

class GpuDeviceChild : public GpuObject
{
public:
    // The device that created this object, with one added reference (GetDevice).
    GpuRef<GpuDevice> device() const;

protected:
    explicit GpuDeviceChild(GpuDevice *device);
    ~GpuDeviceChild() override;
    GpuDevice *m_device;
};

class GpuTexture2D final : public GpuDeviceChild
{
public:
    const GpuTextureDesc &desc() const { return m_desc; }
    QSize size() const { return QSize(m_desc.width, m_desc.height); }
    // Set for the buffer of a swap chain: drawing into it draws into that window.
    GpuSwapChain *swapChain() const { return m_swapChain; }

    // OpenGL names, for the layer itself.
    quint32 glTexture() const { return m_texture; }
    quint32 glFramebuffer(); // created on first use, kept with the texture

private:
    friend class GpuDevice;
    friend class GpuSwapChain;
    GpuTexture2D(GpuDevice *device, const GpuTextureDesc &desc);
    ~GpuTexture2D() override;
    GpuTextureDesc m_desc;
    quint32 m_texture = 0;
    quint32 m_framebuffer = 0;
    GpuSwapChain *m_swapChain = nullptr;
};

class GpuShaderResourceView final : public GpuDeviceChild
{
public:
    GpuTexture2D *texture() const { return m_texture.get(); }

private:
    friend class GpuDevice;
    GpuShaderResourceView(GpuDevice *device, GpuTexture2D *texture);
    GpuRef<GpuTexture2D> m_texture;
};

class GpuRenderTargetView final : public GpuDeviceChild
{
public:
    GpuTexture2D *texture() const { return m_texture.get(); }

private:
    friend class GpuDevice;
    GpuRenderTargetView(GpuDevice *device, GpuTexture2D *texture);
    GpuRef<GpuTexture2D> m_texture;
};

enum class GpuShaderStage
{
    Vertex,
    Pixel,
};

// Compiled shader "byte code": the compiled OpenGL shader object and the source it came from.
class GpuBlob final : public GpuObject
{
public:
    GpuShaderStage stage() const { return m_stage; }
    const QByteArray &source() const { return m_source; }
    quint32 glShader() const { return m_shader; }

private:
    friend class GpuDevice;
    friend GpuResult gpuCompileShader(const QByteArray &, const char *, const char *, GpuRef<GpuBlob> *,
                                      QString *);
    GpuBlob() = default;
    ~GpuBlob() override;
    GpuShaderStage m_stage = GpuShaderStage::Vertex;
    QByteArray m_source;
    quint32 m_shader = 0;
    GpuRef<GpuDevice> m_deviceRef;
};

class GpuVertexShader final : public GpuDeviceChild
{
public:
    const GpuBlob *blob() const { return m_blob.get(); }

private:
    friend class GpuDevice;
    GpuVertexShader(GpuDevice *device, GpuBlob *blob);
    ~GpuVertexShader() override;
    GpuRef<GpuBlob> m_blob;
};

class GpuPixelShader final : public GpuDeviceChild
{
public:
    const GpuBlob *blob() const { return m_blob.get(); }
    // Names of `uniform sampler2D` declarations in source order: texture slot 0, 1, 2...
    const QVector<QByteArray> &textureNames() const { return m_textureNames; }
    // Names of uniform blocks in source order: constant-buffer slot 0, 1...
    const QVector<QByteArray> &blockNames() const { return m_blockNames; }

private:
    friend class GpuDevice;
    GpuPixelShader(GpuDevice *device, GpuBlob *blob);
    ~GpuPixelShader() override;
    GpuRef<GpuBlob> m_blob;
    QVector<QByteArray> m_textureNames;
    QVector<QByteArray> m_blockNames;
};

class GpuSamplerState final : public GpuDeviceChild
{
public:
    quint32 glSampler() const { return m_sampler; }

private:
    friend class GpuDevice;
    GpuSamplerState(GpuDevice *device);
    ~GpuSamplerState() override;
    quint32 m_sampler = 0;
};

class GpuInputLayout final : public GpuDeviceChild
{
public:
    const QVector<GpuInputElementDesc> &elements() const { return m_elements; }
    quint32 glVertexArray() const { return m_vertexArray; }

private:
    friend class GpuDevice;
    GpuInputLayout(GpuDevice *device);
    ~GpuInputLayout() override;
    QVector<GpuInputElementDesc> m_elements;
    quint32 m_vertexArray = 0;
};

class GpuBuffer final : public GpuDeviceChild
{
public:
    const GpuBufferDesc &desc() const { return m_desc; }
    quint32 glBuffer() const { return m_buffer; }

private:
    friend class GpuDevice;
    friend class GpuDeviceContext;
    GpuBuffer(GpuDevice *device, const GpuBufferDesc &desc);
    ~GpuBuffer() override;
    GpuBufferDesc m_desc;
    quint32 m_buffer = 0;
    QByteArray m_shadow; // what Map hands out; Unmap sends it whole (write-discard)
    bool m_mapped = false;
};
