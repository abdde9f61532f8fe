/*
 * Converts between key codes and their portable text, accepting only one plain key; both
 * directions treat 0 and Key_unknown as no key.
 */
#include "RemoteKeys.h"

#include <QKeySequence>

namespace {
constexpr int kMaxKeyTextLength = 32;
}

int remoteKeyFromText(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > kMaxKeyTextLength)
        return Qt::Key_unknown;
    const QKeySequence sequence = QKeySequence::fromString(trimmed, QKeySequence::PortableText);
    // "A, B" parses to two chords and is turned down here; "Ctrl+A" is one chord and falls to the
    // modifier test below.
    if (sequence.count() != 1)
        return Qt::Key_unknown;
    const QKeyCombination combination = sequence[0];
    if (combination.keyboardModifiers() != Qt::NoModifier)
        return Qt::Key_unknown;
    const int key = combination.key();
    // QKeySequence maps text it does not know to 0 or Key_unknown.
    if (key == 0 || key == Qt::Key_unknown)
        return Qt::Key_unknown;
    return key;
}

QString remoteKeyText(int key)
{
    if (key == Qt::Key_unknown || key == 0)
        return {};
    return QKeySequence(key).toString(QKeySequence::PortableText);
}
