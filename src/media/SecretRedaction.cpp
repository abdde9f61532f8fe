#include "SecretRedaction.h"

#include <QRegularExpression>

namespace {

struct Patterns
{
    // scheme://user:password@host: the password goes.
    QRegularExpression userInfo{QStringLiteral(R"(([a-z][a-z0-9+.\-]*://[^/\s:@?#]*):[^@\s/?#]*@)"),
                                QRegularExpression::CaseInsensitiveOption};
    // ?passphrase=..., &streamid=..., also FFmpeg's "-option value" spelled as option=value.
    QRegularExpression option{
        QStringLiteral(R"((\b(?:passphrase|streamid|stream_id|password|passwd|pass|pwd|key|streamkey|stream_key|)"
                       R"(token|auth|secret|sig|signature|playpath|rtmp_playpath|conn|rtmp_conn)=)[^&\s'"]*)"),
        QRegularExpression::CaseInsensitiveOption};
    // rtmp://host/app/KEY...: everything after the application name is the stream key.
    QRegularExpression rtmpKey{QStringLiteral(R"((rtmp[a-z]*://[^/\s'"]+/[^/\s'"?]+/)[^\s'"]+)"),
                               QRegularExpression::CaseInsensitiveOption};
};

// Each thread matches with its own compiled patterns, so the FFmpeg log callback can run on any
// of FFmpeg's threads without sharing state.
const Patterns &patterns()
{
    thread_local const Patterns p;
    return p;
}

} // namespace

QString redactSecrets(const QString &text)
{
    if (!text.contains(QLatin1Char('=')) && !text.contains(QLatin1String("://")))
        return text;
    const Patterns &p = patterns();
    const QString hidden = QString::fromLatin1(kRedactedText);
    QString result = text;
    result.replace(p.userInfo, QStringLiteral("\\1:") + hidden + QLatin1Char('@'));
    result.replace(p.rtmpKey, QStringLiteral("\\1") + hidden);
    result.replace(p.option, QStringLiteral("\\1") + hidden);
    return result;
}

QByteArray redactSecrets(const QByteArray &text)
{
    if (!text.contains('=') && !text.contains("://"))
        return text;
    return redactSecrets(QString::fromUtf8(text)).toUtf8();
}
