#pragma once
// What the PGM monitor asks to put on air. Its own type, apart from the play-state bus's
// UniversalSourceLabel: the receiver of the request decides what the content is and does not
// read the value. The monitor only ever sends Colorbars.

#include <QMetaType>
#include <QtGlobal>

enum class SourceLabel : qint32
{
    SinglePad = 0,
    Playlist = 1,
    Emergency = 2,
    Colorbars = 3,
};

Q_DECLARE_METATYPE(SourceLabel)
