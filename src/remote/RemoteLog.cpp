/*
 * Defines the logging category and makes peer-chosen text fit for one log line. remoteLogText
 * walks the text by code point, has escaped() turn each into its printed form, and stops at the
 * length limit. The byte version decodes a bounded prefix and hands it on.
 */
#include "RemoteLog.h"

Q_LOGGING_CATEGORY(lcRemote, "kvp.remote", QtDebugMsg)

namespace {

bool needsEscape(char32_t code)
{
    if (code < 0x20 || (code >= 0x7f && code < 0xa0))
        return true;
    switch (QChar::category(code)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate: // a lone half of a pair
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

QString escaped(char32_t code)
{
    // These come before the needsEscape test, which would write a line feed as \x0a and let a
    // backslash through unchanged.
    switch (code) {
    case '\n':
        return QStringLiteral("\\n");
    case '\r':
        return QStringLiteral("\\r");
    case '\t':
        return QStringLiteral("\\t");
    case '\\':
        return QStringLiteral("\\\\");
    default:
        break;
    }
    if (!needsEscape(code))
        return QString::fromUcs4(&code, 1);
    if (code < 0x100)
        return QStringLiteral("\\x%1").arg(uint(code), 2, 16, QLatin1Char('0'));
    return QStringLiteral("\\u{%1}").arg(uint(code), 4, 16, QLatin1Char('0'));
}

} // namespace

QString remoteLogText(const QString &text, int maxChars)
{
    QString out;
    out.reserve(qMin<qsizetype>(text.size(), maxChars) + 3);
    for (qsizetype i = 0; i < text.size();) {
        char32_t code = text.at(i).unicode();
        qsizetype units = 1;
        // A lone surrogate fails this test, stays one unit and is escaped by its category.
        if (QChar::isHighSurrogate(code) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            units = 2;
        }
        const QString piece = escaped(code);
        // Whole pieces only, so no escape is split: with a limit of 5, "abcd" and a line feed give
        // "abcd...".
        if (out.size() + piece.size() > maxChars) {
            out += QLatin1String("...");
            break;
        }
        out += piece;
        i += units;
    }
    return out;
}

QString remoteLogText(const QByteArray &bytes, int maxChars)
{
    // Cut first: a forged header may be kilobytes long.
    return remoteLogText(QString::fromUtf8(bytes.left(qsizetype(maxChars) * 4 + 4)), maxChars);
}
