/*
 * Finds and replaces pad contents by cell, searching the list from its start.
 */
#include "BoardState.h"

const PadContent *BoardState::padAt(int row, int column) const
{
    for (const PadCell &cell : pads) {
        if (cell.row == row && cell.column == column)
            return &cell.content;
    }
    // A pointer returned above points into `pads` and is valid only until that list changes.
    return nullptr;
}

void BoardState::setPad(int row, int column, const PadContent &content)
{
    for (PadCell &cell : pads) {
        if (cell.row == row && cell.column == column) {
            cell.content = content;
            return;
        }
    }
    // The temporary cell copies the content before the list grows, so a content obtained from
    // padAt() can be passed in.
    pads.append(PadCell{row, column, content});
}
