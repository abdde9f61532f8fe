#include "RemoteToken.h"

#include <QRandomGenerator>

#include <array>

namespace {
constexpr int kTokenWords = 8; // 8 x 32 bits
}

QString generateRemoteToken()
{
    std::array<quint32, kTokenWords> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char *>(words.data()), int(sizeof(words)));
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool remoteTokenMatches(const QByteArray &presented, const QByteArray &expected)
{
    if (expected.isEmpty())
        return false;
    // Every byte of `presented` is looked at, whatever its length; the length difference
    // itself only tells that the token is not of the length presented.
    unsigned difference = unsigned(presented.size() ^ expected.size());
    const qsizetype n = presented.size();
    for (qsizetype i = 0; i < n; ++i)
        difference |= unsigned(quint8(presented.at(i)) ^ quint8(expected.at(i % expected.size())));
    return difference == 0;
}
