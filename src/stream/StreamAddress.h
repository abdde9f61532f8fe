#pragma once
// Where the stream goes, checked before anything is opened. Accepted: srt://host:port[?options],
// rtmp://host[:port]/app[/key], rtmps://..., udp://host:port[?options] (MPEG-TS), and a local
// recording file (.ts, .m2ts, .mkv) only when it was chosen in a file dialog. Anything else,
// FFmpeg's other protocols included (file:, pipe:, concat:, http:, tcp:...), is refused with a
// message for the operator.
// Thread: any (plain value).

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class StreamAddress
{
public:
    enum class Protocol
    {
        None,
        Srt,
        Rtmp,
        Rtmps,
        Udp,
        File,
    };

    enum class Origin
    {
        Typed,      // written in the address field
        FileDialog, // a recording path picked in the file dialog
    };

    // Parses and checks. On refusal the result is invalid and *error says why, in words for the
    // operator (without the secrets of the address).
    static StreamAddress parse(const QString &text, Origin origin, QString *error = nullptr);

    bool isValid() const { return m_protocol != Protocol::None; }
    Protocol protocol() const { return m_protocol; }
    bool isRecording() const { return m_protocol == Protocol::File; }
    bool isNetwork() const { return isValid() && !isRecording(); }
    // The text as given (with its secrets): for FFmpeg and the settings file only.
    const QString &text() const { return m_text; }
    // The text with its secrets hidden: for logs and the state line.
    QString redacted() const;
    // FFmpeg's muxer: "mpegts", "flv" or "matroska".
    const char *muxerName() const;
    // What FFmpeg may open for this address and nothing more ("srt", "rtmp,tcp", ...).
    const char *protocolWhitelist() const;
    // The URL handed to avio_open2 (a file path as "file:" + path). An SRT URL comes without its
    // passphrase and stream id: FFmpeg 5.1 takes option values in the URL as they stand, with
    // no percent-decoding, so these two travel as protocolOptions() instead.
    QByteArray ffmpegUrl() const;
    // Protocol options for avio_open2 beside the URL: SRT's "passphrase" and "streamid", decoded.
    // Secrets: never to be logged.
    QList<QPair<QByteArray, QByteArray>> protocolOptions() const { return m_options; }

    // SRT's limits on a passphrase, in bytes.
    static constexpr int kMinSrtPassphraseBytes = 10;
    static constexpr int kMaxSrtPassphraseBytes = 79;

private:
    Protocol m_protocol = Protocol::None;
    QString m_text;
    QByteArray m_url;
    QList<QPair<QByteArray, QByteArray>> m_options;
    bool m_matroska = false;
};
