#pragma once
// What a pad holds, decided from the file's content type. Kept free of widgets so the
// play-state bus and the engines can carry it; the pad class exposes it as pad::MediaType.

#include <QMetaType>
#include <QtGlobal>

enum PadMediaType : qint32
{
    Unknown = 0,
    Video = 1,
    Audio = 2,
    Image = 3, // a still picture
};

class QMimeType;

// What a file of this content type holds. Besides the "video/", "audio/" and "image/" types,
// the containers that carry video under other names (Matroska is "application/x-matroska",
// MXF "application/mxf", Ogg "application/ogg", ...) count as video; the one table the pad
// and the media probe share.
PadMediaType padMediaTypeOf(const QMimeType &mime);

// `pad*` travels through widget-free libraries where the pad class is incomplete. Qt 6 must
// then be told not to inspect the pointee: connecting a functor to a signal carrying `pad*`
// otherwise needs the complete class. Every translation unit that sees `pad*` in a signal
// includes this header (the pad class does, for its MediaType), so they all agree. The bus
// registers the type at run time, so signal spies and queued calls can carry it.
class pad;
Q_DECLARE_OPAQUE_POINTER(pad *)
Q_DECLARE_METATYPE(pad *)
