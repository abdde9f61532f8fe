#pragma once
// Turns a program picture (RGBA) into the stream's picture: fitted into the stream's size with
// its own aspect ratio and black borders, in BT.709 video-range 4:2:0. Done once per new
// program picture; a repeated picture reuses the result, which the encoder copies.
//
// Thread: one thread at a time (the stream's clock thread).

#include <QImage>
#include <QSize>

#include <memory>

struct AVFrame;
struct SwsContext;

struct AVFrameDeleter
{
    void operator()(AVFrame *frame) const;
};
using AVFramePtr = std::unique_ptr<AVFrame, AVFrameDeleter>;
// A new reference to the same picture (no copy of its pixels).
AVFramePtr shareFrame(const AVFrame *frame);

class StreamPictureConverter
{
public:
    explicit StreamPictureConverter(QSize size);
    ~StreamPictureConverter();
    StreamPictureConverter(const StreamPictureConverter &) = delete;
    StreamPictureConverter &operator=(const StreamPictureConverter &) = delete;

    // A null picture gives black. Null only when memory runs out.
    AVFramePtr convert(const QImage &picture);

private:
    QSize m_size;
    SwsContext *m_scaler = nullptr;
};
