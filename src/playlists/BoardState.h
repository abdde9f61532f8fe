#pragma once
// One board as a plain value: what a project file records of it and what a clone copies. A
// board gives its state and can be set up from one; the project reader and writer work on
// these values, so they can be tested without any widget.
//
// Thread: a plain value, safe to copy between threads.

#include "PadContent.h"
#include "Playlist.h"

#include <QColor>
#include <QList>
#include <QString>

// The content of the grid pad at one cell (both 0-based).
struct PadCell
{
    int row = 0;
    int column = 0;
    PadContent content;

    friend bool operator==(const PadCell &, const PadCell &) = default;
};

struct BoardState
{
    // Grid bounds of a board: a 16 x 16 wall is already more than an operator can read at once.
    static constexpr int MaxGridRows = 16;
    static constexpr int MaxGridColumns = 16;

    QString name;                              // the board's tab text
    QColor color = PadContent::defaultColor(); // board colour, also its tab's text colour
    int rows = 1;                              // grid size; a board applies its own bounds
    int columns = 1;
    QList<PadCell> pads;       // grid pads by cell; cells left out stay empty
    QList<Playlist> playlists; // in the board's order (playlist n is n - 1)
    PadContent emergency;      // the off-grid emergency pad
    PadContent colorBars;      // the off-grid colour-bar pad

    // The content at a cell, or null when the state names no pad there (the first one wins).
    const PadContent *padAt(int row, int column) const;
    // Sets (or adds) the content of a cell.
    void setPad(int row, int column, const PadContent &content);

    friend bool operator==(const BoardState &, const BoardState &) = default;
};
