#pragma once
// What the saving child process writes, version after version, and how the test recognises a
// complete version: every version is a different, self-describing document, so a torn or
// mixed file can never pass for one.

#include <QByteArray>
#include <QRegularExpression>

namespace SavePayload {

inline QByteArray version(int n)
{
    // 0.5 to 2.5 MB: long enough that a kill often lands inside a write.
    const int lines = 8000 + (n * 7919) % 32000;
    QByteArray doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset Name=\"v" + QByteArray::number(n) + "\">\n";
    const QByteArray line = "    <Board Name=\"v" + QByteArray::number(n) + "\" Rows=\"4\" Columns=\"4\"/>\n";
    doc += line.repeated(lines);
    doc += "</Preset>\n";
    return doc;
}

// The version a file holds, or -1 when it is not exactly one complete version.
inline int versionOf(const QByteArray &bytes)
{
    static const QRegularExpression head(QStringLiteral("<Preset Name=\"v(\\d+)\">"));
    const auto match = head.match(QString::fromLatin1(bytes.left(120)));
    if (!match.hasMatch())
        return -1;
    const int n = match.captured(1).toInt();
    return bytes == version(n) ? n : -1;
}

} // namespace SavePayload
