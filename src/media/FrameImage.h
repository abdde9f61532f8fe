#pragma once
// A still QImage of a video frame the engine delivered, converted with libswscale: about ten
// times faster than QVideoFrame::toImage() at 1080p, which matters when a board of probes
// converts a hundred frames on the GUI thread. Honours the frame's colour space and range.
//
// Thread: any. Returns a null image for layouts it does not know (the caller may fall back to
// QVideoFrame::toImage()).

#include <QImage>

class QVideoFrame;

namespace MediaFrames {

// An RGB32 image that owns its pixels.
QImage toImage(const QVideoFrame &frame);

} // namespace MediaFrames
