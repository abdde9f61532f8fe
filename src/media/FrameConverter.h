#pragma once
// Turns decoded pictures into QVideoFrames in the layouts the desk's GPU converter reads:
// YUV420P, NV12, P016 (10-bit 4:2:0 and deeper), BGRX/RGBX. Anything else, and every full-range
// or non-BT.709 source, goes through libswscale so the frame leaves in BT.709 limited range,
// the one formula downstream applies. A picture the file asks to show turned (a phone held
// upright) leaves turned. Used by one decode thread; not thread-safe.

#include <QVideoFrame>

#include <memory>

class FramePool;
struct AVFrame;
struct SwsContext;

class FrameConverter
{
public:
    FrameConverter();
    ~FrameConverter();
    FrameConverter(const FrameConverter &) = delete;
    FrameConverter &operator=(const FrameConverter &) = delete;

    // An invalid frame when the picture cannot be converted (reason in *error). The picture
    // is turned clockwise by rotationDegrees (0, 90, 180 or 270) so it stands upright.
    QVideoFrame convert(const AVFrame *frame, int rotationDegrees, QString *error);

    // Makes memory ready, off this thread, for the first count upright pictures like the
    // description (format, size and colour fields of a picture still to come): the first
    // write into new memory costs a page fault per 4 KiB, 20 ms for a 4K picture.
    void warm(const AVFrame *description, int count);

private:
    QVideoFrame convertUpright(const AVFrame *frame, QString *error);
    // Formats are AVPixelFormat values; midFormat is the RGB step when twoSteps.
    void prepareScalers(const AVFrame *frame, int inFormat, int midFormat, int outFormat, int matrix,
                        bool fullRange, bool rgb, bool twoSteps);

    std::shared_ptr<FramePool> m_pool;
    SwsContext *m_sws = nullptr;
    SwsContext *m_sws2 = nullptr; // second step when the colour matrix changes
    AVFrame *m_intermediate = nullptr;
    int m_key[8] = {};
};
