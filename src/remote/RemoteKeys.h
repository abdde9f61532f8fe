#pragma once
// Shortcut keys as remote clients write them: the portable text of one key without modifiers
// ("A", "F1", "Space", "1"), the same text the state shows for a pad's key.

#include <QString>

// The Qt::Key a text names, or Qt::Key_unknown for an empty text, a text with modifiers, more
// than one key, or anything QKeySequence does not know.
int remoteKeyFromText(const QString &text);
// The text of a Qt::Key; empty for Qt::Key_unknown (no key).
QString remoteKeyText(int key);
