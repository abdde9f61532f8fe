#pragma once
// One connection's worth of encoding and sending: H.264 (libx264 where FFmpeg has it, else the
// best H.264 encoder it has) and AAC, muxed as MPEG-TS, FLV or Matroska and written to the
// address. Each call to writeFrame encodes one frame period of the stream: one picture, already
// in the stream's size and format (StreamPictureConverter), and its sound. Timestamps count frames and
// samples, so they step by exactly one frame period whatever the wall clock does; both start
// later by the sound encoder's delay, so that neither is ever below zero.
//
// Thread: one worker thread owns an instance from open to close. Blocking calls (connecting,
// writing to a slow network) return early once the interrupt callback asks them to.

#include "StreamAddress.h"

#include <QSize>
#include <QString>

#include <functional>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct AVAudioFifo;

class StreamEncoder
{
public:
    struct Config
    {
        QSize size{1920, 1080};
        int frameRate = 30;
        int videoBitrateKbps = 6000;
        int keyframeIntervalFrames = 30;
        QByteArray preset = "veryfast";
        QByteArray tune = "zerolatency";
        int audioBitrateKbps = 160;
        int sampleRate = 48000;
    };
    // True when blocking work must stop (the stream is being stopped).
    using Interrupt = std::function<bool()>;

    StreamEncoder() = default;
    ~StreamEncoder();
    StreamEncoder(const StreamEncoder &) = delete;
    StreamEncoder &operator=(const StreamEncoder &) = delete;

    // Connects (or creates the file) and writes the header. On failure *error says why, with
    // the address's secrets hidden.
    bool open(const StreamAddress &address, const Config &config, Interrupt interrupt, QString *error);
    bool isOpen() const { return m_format != nullptr; }
    // One frame period: `picture` (the stream's size, YUV 4:2:0; null is black) and `frames`
    // frames of interleaved stereo float sound. The picture is copied by the encoder.
    bool writeFrame(const AVFrame *picture, const float *audio, int frames, QString *error);
    // Flushes the encoders and writes the trailer when `finish`, then closes everything.
    void close(bool finish);

    // Bytes handed to the connection so far.
    qint64 bytesWritten() const;
    QString videoEncoderName() const;

private:
    bool openVideo(const Config &config, QString *error);
    bool openAudio(const Config &config, QString *error);
    bool encode(AVCodecContext *codec, AVStream *stream, AVFrame *frame, QString *error);
    bool drainAudio(bool flush, QString *error);
    QString ffmpegError(int code) const;

    StreamAddress m_address;
    Interrupt m_interrupt;
    AVFormatContext *m_format = nullptr;
    AVCodecContext *m_video = nullptr;
    AVCodecContext *m_audio = nullptr;
    AVStream *m_videoStream = nullptr;
    AVStream *m_audioStream = nullptr;
    AVFrame *m_videoFrame = nullptr;
    AVFrame *m_audioFrame = nullptr;
    AVPacket *m_packet = nullptr;
    AVAudioFifo *m_audioFifo = nullptr;
    bool m_headerWritten = false;
    bool m_interleave = true;
    qint64 m_videoPts = 0;
    qint64 m_audioPts = 0;
    // Added to every packet, in its stream's time base: the sound encoder's delay.
    qint64 m_videoOffset = 0;
    qint64 m_audioOffset = 0;
    qint64 m_lastBytes = 0;
};
