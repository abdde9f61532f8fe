#pragma once
// Turns the decoded frames of one playback deck into an RGBA texture on the GPU, and uploads
// still pictures to the same kind of texture. The first converter of the process creates the
// shared device and immediate context; a converter given them uses them.

#include "gpu/GpuDevice.h"
#include "gpu/GpuDeviceContext.h"
#include "GpuVideoFrame.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <QVideoSink>

Q_DECLARE_LOGGING_CATEGORY(lcMediaTransporter)

// The planes of one mapped frame as the converter reads them: the mapped memory of each plane,
// its bytes per line and the number of bytes mapped for it.
struct VideoFramePlanes
{
    QVideoFrameFormat::PixelFormat format = QVideoFrameFormat::Format_Invalid;
    QSize size;
    int planeCount = 0;
    const uchar *data[3] = {nullptr, nullptr, nullptr};
    int bytesPerLine[3] = {0, 0, 0};
    qsizetype mappedBytes[3] = {0, 0, 0};
};

class MediaTransporter : public QObject
{
    Q_OBJECT
public:
    // With both device and context given the converter shares them; otherwise it creates them.
    // Either way it builds its conversion pipeline. Thread: GUI thread.
    explicit MediaTransporter(QObject *parent = nullptr, GpuRef<GpuDevice> device = {},
                              GpuRef<GpuDeviceContext> context = {});
    ~MediaTransporter() override;

    GpuRef<GpuDevice> d3dDevice() const { return m_d3dDevice; }
    GpuRef<GpuDeviceContext> d3dContext() const { return m_d3dContext; }
    bool hasPipeline() const;

    // Listens to this sink's videoFrameChanged (not owned). The same sink again changes nothing.
    void setVideoSink(QVideoSink *sink);
    QVideoSink *videoSink() const { return m_videoSink.data(); }

    // Uploads a still picture; true and a frame on success.
    bool loadImage(const QString &path);
    // Releases the textures of the content (planes, output texture); pipeline and device stay.
    void clean();

    // The frame path after mapping: validates and uploads the planes, converts and emits.
    // Public so the checks on plane sizes can be exercised with hand-made planes.
    bool convertPlanes(const VideoFramePlanes &planes);

    // Process-wide count of converted frames (the "FRAME #" of the log).
    static quint64 frameCounter();

public slots:
    // One decoded frame (the sink's videoFrameChanged). Invalid frames are ignored.
    void onVideoFrameChanged(const QVideoFrame &frame);

signals:
    void gpuVideoFrameReady(GpuVideoFrame frame);

private:
    void createPipeline();
    bool ensureGpuTexture(QSize size);
    bool ensurePlaneTextures(QSize size);
    void releasePlanes();
    bool uploadPlanes(const VideoFramePlanes &planes);
    // NV12 (sampleBytes 1) or P016 (2): the Y plane and the interleaved U,V plane, checked and
    // uploaded as three 8-bit planes.
    bool uploadSemiPlanar(const VideoFramePlanes &planes, int sampleBytes);
    bool uploadPackedFrame(const VideoFramePlanes &planes);
    bool drawConversion(QSize size);
    void emitFrame(QSize size);

    QPointer<QVideoSink> m_videoSink;
    QMetaObject::Connection m_sinkConnection;
    GpuRef<GpuDevice> m_d3dDevice;
    GpuRef<GpuDeviceContext> m_d3dContext;
    GpuRef<GpuTexture2D> m_outputTexture;
    GpuRef<GpuRenderTargetView> m_outputTarget;
    GpuRef<GpuTexture2D> m_planeY, m_planeU, m_planeV;
    GpuRef<GpuShaderResourceView> m_viewY, m_viewU, m_viewV;
    GpuRef<GpuVertexShader> m_vertexShader;
    GpuRef<GpuPixelShader> m_pixelShader;
    GpuRef<GpuSamplerState> m_sampler;
    QSize m_planeSize;
    // Buffers the de-interleaving and 16-to-8-bit copies reuse from frame to frame.
    QByteArray m_bufferY, m_bufferU, m_bufferV;
};
