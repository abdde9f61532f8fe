/*
 * Turns the operator's text into a StreamAddress or a message saying why not. parse takes one of
 * two routes by origin: a path from the file dialog goes through checkRecording, while typed text
 * passes a character check, the scheme list in protocolOf, checkNetwork and, for SRT,
 * splitSrtOptions. m_protocol is set only after the checks of its route have passed, which is what
 * keeps a refused address invalid. The remaining methods derive what FFmpeg needs from the stored
 * result.
 */
#include "StreamAddress.h"

#include "SecretRedaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("StreamAddress", text);
}

// Compares exactly, so the scheme must arrive in lower case. None doubles as the refusal that
// parse tests for.
StreamAddress::Protocol protocolOf(const QString &scheme)
{
    if (scheme == QLatin1String("srt"))
        return StreamAddress::Protocol::Srt;
    if (scheme == QLatin1String("rtmp"))
        return StreamAddress::Protocol::Rtmp;
    if (scheme == QLatin1String("rtmps"))
        return StreamAddress::Protocol::Rtmps;
    if (scheme == QLatin1String("udp"))
        return StreamAddress::Protocol::Udp;
    return StreamAddress::Protocol::None;
}

bool hasControlOrSpace(const QString &text)
{
    for (QChar c : text) {
        // Below 0x21 lie the control characters and the space, and 0x7f is DEL. Characters beyond
        // ASCII, the no-break space among them, pass this test.
        if (c.unicode() < 0x21 || c.unicode() == 0x7f)
            return true;
    }
    return false;
}

// Returns false in every case, so a check can report and refuse in one return statement; a null
// error just loses the message.
bool fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

bool checkNetwork(const QString &text, StreamAddress::Protocol protocol, QString *error)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return fail(error, tr("The address is malformed: a host is missing or the address holds characters "
                              "that are not allowed."));
    if (!url.fragment().isEmpty())
        return fail(error, tr("The address is malformed: it has a \"#\" part."));
    // -1 stands for "no port written", which keeps it apart from a written 0. An RTMP address
    // without a port passes with -1 and one with port 0 is refused; SRT and UDP refuse both.
    const int port = url.port(-1);
    const bool needsPort = protocol == StreamAddress::Protocol::Srt || protocol == StreamAddress::Protocol::Udp;
    if (needsPort && port <= 0)
        return fail(error, tr("The address needs a port, as in srt://host:9000 or udp://host:5000."));
    if (port == 0)
        return fail(error, tr("Port 0 cannot be used."));
    if (protocol == StreamAddress::Protocol::Rtmp || protocol == StreamAddress::Protocol::Rtmps) {
        const QString path = url.path();
        // A lone "/" has size 1 and counts as no application name; "/a" is the shortest path
        // accepted. A missing stream key is not refused.
        if (path.size() < 2 || !path.startsWith(QLatin1Char('/')))
            return fail(error, tr("An RTMP address needs an application name, as in rtmp://host/live/streamkey."));
        if (url.hasQuery())
            return fail(error, tr("An RTMP address takes no \"?\" options."));
    } else if (!url.path().isEmpty() && url.path() != QLatin1String("/")) {
        return fail(error, tr("An SRT or UDP address has no path, only host, port and \"?\" options."));
    }
    if (!url.userInfo().isEmpty() && protocol != StreamAddress::Protocol::Rtmp
        && protocol != StreamAddress::Protocol::Rtmps)
        return fail(error, tr("Only RTMP addresses may hold a user name and password."));
    return true;
}

// *matroska is written only for .mkv, so the caller must start it at false, as the member's
// initialiser does. It may already be true when a later check refuses the path.
bool checkRecording(const QString &text, QString *error, bool *matroska)
{
    const QFileInfo info(text);
    if (!info.isAbsolute())
        return fail(error, tr("A recording needs a full file path."));
    // Case does not matter and only the last suffix counts: "SHOW.TS" passes, and "a.mkv.ts" is
    // taken as MPEG-TS.
    const QString suffix = info.suffix().toLower();
    if (suffix == QLatin1String("mkv"))
        *matroska = true;
    else if (suffix != QLatin1String("ts") && suffix != QLatin1String("m2ts"))
        return fail(error, tr("A recording is written as MPEG-TS (.ts, .m2ts) or Matroska (.mkv)."));
    if (!info.absoluteDir().exists())
        return fail(error, tr("The folder of the recording does not exist."));
    // An existing regular file is no obstacle; a folder or device under that name is.
    if (info.exists() && !info.isFile())
        return fail(error, tr("The recording path is not a file."));
    return true;
}

// Takes the SRT options that may hold any printable character out of the URL, decoded.
bool splitSrtOptions(const QString &text, QByteArray *url, QList<QPair<QByteArray, QByteArray>> *options,
                     QString *error)
{
    QUrl parsed(text, QUrl::StrictMode);
    QUrlQuery query(parsed);
    for (const char *name : {"passphrase", "streamid"}) {
        const QString key = QLatin1String(name);
        if (!query.hasQueryItem(key))
            continue;
        // Decoded before it is measured, so "%41" counts as one byte, while "é" counts as two in
        // UTF-8. The limits of 10 and 79 below apply to these bytes.
        const QByteArray value = query.queryItemValue(key, QUrl::FullyDecoded).toUtf8();
        // Removes every copy of the key although only the first value was read, so neither a
        // duplicate nor an empty option is left in the URL.
        query.removeAllQueryItems(key);
        if (value.isEmpty())
            continue;
        if (key == QLatin1String("passphrase") && (value.size() < StreamAddress::kMinSrtPassphraseBytes ||
                                                   value.size() > StreamAddress::kMaxSrtPassphraseBytes))
            return fail(error, tr("An SRT passphrase has %1 to %2 characters; this one has %3.")
                                   .arg(StreamAddress::kMinSrtPassphraseBytes)
                                   .arg(StreamAddress::kMaxSrtPassphraseBytes)
                                   .arg(value.size()));
        options->append({QByteArray(name), value});
    }
    // The options not taken out go back into the URL, still encoded. *url is written only when
    // nothing was refused.
    parsed.setQuery(query);
    *url = parsed.toString(QUrl::FullyEncoded).toUtf8();
    return true;
}

} // namespace

StreamAddress StreamAddress::parse(const QString &text, Origin origin, QString *error)
{
    StreamAddress address;
    if (text.isEmpty()) {
        fail(error, tr("No address is set."));
        return address;
    }
    // This route comes before the character check, so a recording path may hold spaces.
    if (origin == Origin::FileDialog) {
        if (!checkRecording(text, error, &address.m_matroska))
            return address;
        address.m_protocol = Protocol::File;
        address.m_text = text;
        return address;
    }
    if (hasControlOrSpace(text)) {
        fail(error, tr("The address is malformed: it holds spaces or control characters."));
        return address;
    }
    const int schemeEnd = text.indexOf(QLatin1String("://"));
    // indexOf gives -1 without "://" and 0 when the text begins with it; both leave the scheme
    // empty and end in a refusal. Lower-casing lets "SRT" match "srt".
    const QString scheme = schemeEnd > 0 ? text.left(schemeEnd).toLower() : QString();
    const Protocol protocol = protocolOf(scheme);
    if (protocol == Protocol::None) {
        // Tested first because a path beginning with "/" has no scheme either and would otherwise
        // be reported as malformed.
        if (scheme == QLatin1String("file") || text.startsWith(QLatin1Char('/')))
            fail(error, tr("A recording file is chosen with \"Record to file...\", not typed as an address."));
        else if (schemeEnd <= 0)
            fail(error, tr("The address is malformed: it must begin with srt://, rtmp://, rtmps:// or udp://."));
        else
            fail(error, tr("The protocol \"%1\" is not supported: use srt://, rtmp://, rtmps:// or udp://.")
                            .arg(redactSecrets(scheme)));
        return address;
    }
    if (!checkNetwork(text, protocol, error))
        return address;
    if (protocol == Protocol::Srt) {
        if (!splitSrtOptions(text, &address.m_url, &address.m_options, error))
            return address;
    } else {
        // Taken from the typed text and not from a parsed QUrl, so nothing in a stream key is
        // re-encoded.
        address.m_url = text.toUtf8();
    }
    address.m_protocol = protocol;
    address.m_text = text;
    return address;
}

QString StreamAddress::redacted() const
{
    return redactSecrets(m_text);
}

const char *StreamAddress::muxerName() const
{
    switch (m_protocol) {
    case Protocol::Rtmp:
    case Protocol::Rtmps:
        return "flv";
    case Protocol::File:
        return m_matroska ? "matroska" : "mpegts";
    // SRT and UDP both carry MPEG-TS. An invalid address ends here as well, so the muxer name does
    // not tell whether the address is usable; isValid() does.
    default:
        return "mpegts";
    }
}

const char *StreamAddress::protocolWhitelist() const
{
    // FFmpeg applies the list to nested protocols too, so the layers underneath must be named:
    // RTMP opens TCP, and RTMPS opens TLS, which opens TCP.
    switch (m_protocol) {
    case Protocol::Srt:
        return "srt";
    case Protocol::Rtmp:
        return "rtmp,tcp";
    case Protocol::Rtmps:
        return "rtmps,tls,tcp";
    case Protocol::Udp:
        return "udp";
    case Protocol::File:
        return "file";
    default:
        return "";
    }
}

QByteArray StreamAddress::ffmpegUrl() const
{
    // With the prefix FFmpeg takes the rest as a path, so a colon in a file name is not read as a
    // protocol. m_url stays empty for recordings, which is why the path is built from m_text, in
    // the file system's own encoding.
    if (m_protocol == Protocol::File)
        return "file:" + QFile::encodeName(m_text);
    return m_url;
}
