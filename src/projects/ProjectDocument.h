#pragma once
// A project as plain values: what a ".tov" file holds, parsed completely before anything of it
// reaches the desk, and what the desk hands to the writer.
//
// Thread: plain values, safe to copy between threads.

#include "BoardState.h"

#include <QList>
#include <QRect>
#include <QString>

#include <optional>

// The screen output chosen by the operator, as the file records it: the display is found again
// by its connector and name, and by the details below where they were recorded, among the
// displays present when the project is loaded.
struct OutputSelection
{
    QString connector;
    QString displayName;
    QString format;     // the output format text
    QString adaptation; // the adaptation text
    // Optional: empty, or an invalid geometry, is unknown (files written before they were kept).
    QString screenName;
    QString model;
    QString manufacturer;
    QString serialNumber;
    QRect geometry;

    friend bool operator==(const OutputSelection &, const OutputSelection &) = default;
};

struct ProjectDocument
{
    QString name;           // the file's name without its last extension (logged only on reading)
    qint64 soundBoards = 0; // the number of boards as written (logged only on reading)
    // Whether the file has a project at all: only then do its boards replace the desk's (a
    // document without one reads fine and changes no board).
    bool hasPreset = true;
    // In tab order. A board read from a file names only files and settings: what is learnt about
    // the media (type, duration, picture) is learnt again by the pads. A colour that the file did
    // not give validly is left invalid, so the board keeps its own.
    QList<BoardState> boards;
    std::optional<OutputSelection> output;

    friend bool operator==(const ProjectDocument &, const ProjectDocument &) = default;
};
