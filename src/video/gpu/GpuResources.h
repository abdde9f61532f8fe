#pragma once
// The objects a device creates, as every back end shares them. Each holds a reference to its
// device, so the back end stays usable until the last object is gone. All of them belong to
// the GUI thread. A back end derives what it needs to keep of its own (OpenGL names, pixels in
// memory); callers only ever see these classes.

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
    GpuDevice *rawDevice() const { return m_device; }

protected:
    explicit GpuDeviceChild(GpuDevice *device);
    ~GpuDeviceChild() override;
    GpuDevice *m_device;
};

class GpuTexture2D : public GpuDeviceChild
{
public:
    const GpuTextureDesc &desc() const { return m_desc; }
    QSize size() const { return QSize(m_desc.width, m_desc.height); }
    // Set for the buffer of a swap chain: drawing into it draws into that window.
    GpuSwapChain *swapChain() const { return m_swapChain; }

    // Back ends only: the buffer of a swap chain follows its chain's size and lifetime.
    void setSwapChain(GpuSwapChain *chain) { m_swapChain = chain; }
    void setSize(QSize size)
    {
        m_desc.width = size.width();
        m_desc.height = size.height();
    }

protected:
    GpuTexture2D(GpuDevice *device, const GpuTextureDesc &desc) : GpuDeviceChild(device), m_desc(desc) {}
    GpuTextureDesc m_desc;
    GpuSwapChain *m_swapChain = nullptr;
};

class GpuShaderResourceView final : public GpuDeviceChild
{
public:
    GpuShaderResourceView(GpuDevice *device, GpuTexture2D *texture)
        : GpuDeviceChild(device), m_texture(GpuRef<GpuTexture2D>::share(texture))
    {
    }
    GpuTexture2D *texture() const { return m_texture.get(); }

private:
    GpuRef<GpuTexture2D> m_texture;
};

class GpuRenderTargetView final : public GpuDeviceChild
{
public:
    GpuRenderTargetView(GpuDevice *device, GpuTexture2D *texture)
        : GpuDeviceChild(device), m_texture(GpuRef<GpuTexture2D>::share(texture))
    {
    }
    GpuTexture2D *texture() const { return m_texture.get(); }

private:
    GpuRef<GpuTexture2D> m_texture;
};

enum class GpuShaderStage
{
    Vertex,
    Pixel,
};

// What a shader pair computes, named by the caller when it compiles it. A back end that runs
// shader source (OpenGL) runs any of them; one that carries the desk's operations out itself
// (the CPU) runs the three named ones and refuses Custom when it is compiled.
enum class GpuProgram
{
    Custom,  // what the source says, nothing else
    Convert, // three planes (texY, texU, texV) of BT.709 limited-range YUV 4:2:0 to RGBA
    Blend,   // two RGBA pictures mixed by the float at the start of constant buffer 0: lerp(a, b, t)
    Present, // one RGBA picture sampled into the target (scaled, bilinear)
};

// Compiled shader "byte code" of one device: the source it came from and the program it is part
// of; a back end keeps what it compiled in its own derived blob.
class GpuBlob : public GpuDeviceChild
{
public:
    GpuShaderStage stage() const { return m_stage; }
    GpuProgram program() const { return m_program; }
    const QByteArray &source() const { return m_source; }

protected:
    GpuBlob(GpuDevice *device, GpuShaderStage stage, GpuProgram program, const QByteArray &source)
        : GpuDeviceChild(device), m_stage(stage), m_program(program), m_source(source)
    {
    }
    GpuShaderStage m_stage;
    GpuProgram m_program;
    QByteArray m_source;
};

class GpuVertexShader : public GpuDeviceChild
{
public:
    const GpuBlob *blob() const { return m_blob.get(); }

protected:
    GpuVertexShader(GpuDevice *device, GpuBlob *blob)
        : GpuDeviceChild(device), m_blob(GpuRef<GpuBlob>::share(blob))
    {
    }
    GpuRef<GpuBlob> m_blob;
};

class GpuPixelShader : public GpuDeviceChild
{
public:
    const GpuBlob *blob() const { return m_blob.get(); }
    // Names of `uniform sampler2D` declarations in source order: texture slot 0, 1, 2...
    const QVector<QByteArray> &textureNames() const { return m_textureNames; }
    // Names of uniform blocks in source order: constant-buffer slot 0, 1...
    const QVector<QByteArray> &blockNames() const { return m_blockNames; }

protected:
    GpuPixelShader(GpuDevice *device, GpuBlob *blob);
    GpuRef<GpuBlob> m_blob;
    QVector<QByteArray> m_textureNames;
    QVector<QByteArray> m_blockNames;
};

class GpuSamplerState : public GpuDeviceChild
{
protected:
    explicit GpuSamplerState(GpuDevice *device) : GpuDeviceChild(device) {}
};

class GpuInputLayout : public GpuDeviceChild
{
public:
    const QVector<GpuInputElementDesc> &elements() const { return m_elements; }

protected:
    explicit GpuInputLayout(GpuDevice *device) : GpuDeviceChild(device) {}
    QVector<GpuInputElementDesc> m_elements;
};

class GpuBuffer : public GpuDeviceChild
{
public:
    const GpuBufferDesc &desc() const { return m_desc; }
    // What Map hands out and Unmap sends on (write-discard): the whole buffer.
    const QByteArray &contents() const { return m_shadow; }

protected:
    friend class GpuDeviceContext;
    GpuBuffer(GpuDevice *device, const GpuBufferDesc &desc) : GpuDeviceChild(device), m_desc(desc) {}
    GpuBufferDesc m_desc;
    QByteArray m_shadow;
    bool m_mapped = false;
};
