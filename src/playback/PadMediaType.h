#pragma once
// What a pad holds, decided from the file's content type. Kept free of widgets so the
// play-state bus and the engines can carry it; the pad class exposes it as pad::MediaType.

#include <QtGlobal>

enum PadMediaType : qint32 {
    Unknown = 0,
    Video = 1,
    Audio = 2,
    Image = 3, // a still picture
};
