/*
 * Converts between OSC datagrams and OscMessage, leaving the wire format to liblo. Decoding turns
 * away empty packets, bundles and non-OSC data before liblo parses them, then copies path, type
 * tags and arguments out, so the result does not depend on the buffer or on liblo's memory.
 * Encoding picks the liblo call from each QVariant's type and gives up with an empty array at the
 * first failure.
 */
#include "OscCodec.h"

#include <lo/lo_lowlevel.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

namespace {

// liblo messages must be released with lo_message_free, not delete. Holding them in a unique_ptr
// with this deleter covers the early returns in both functions below.
struct LoMessageFree
{
    void operator()(lo_message message) const { lo_message_free(message); }
};
using LoMessage = std::unique_ptr<std::remove_pointer_t<lo_message>, LoMessageFree>;

// No byte swapping is needed, since lo_message_deserialise has already put the arguments in host
// order. T must be trivially copyable, and `raw` must have sizeof(T) readable bytes.
template <typename T> T readValue(const char *raw)
{
    T value;
    std::memcpy(&value, raw, sizeof(T));
    return value;
}

} // namespace

bool decodeOscMessage(const QByteArray &datagram, OscMessage *message, QString *error)
{
    if (datagram.isEmpty()) {
        *error = QStringLiteral("empty packet");
        return false;
    }
    if (datagram.startsWith("#bundle")) {
        *error = QStringLiteral("OSC bundles are not accepted; send single messages");
        return false;
    }
    if (datagram.at(0) != '/') {
        *error = QStringLiteral("not an OSC message");
        return false;
    }
    // liblo takes a writable buffer; it never keeps it.
    QByteArray buffer = datagram;
    int result = 0;
    LoMessage decoded(lo_message_deserialise(buffer.data(), size_t(buffer.size()), &result));
    if (!decoded) {
        *error = QStringLiteral("malformed OSC message (liblo error %1)").arg(result);
        return false;
    }
    // This pointer leads into `buffer`, not into the decoded message, so the path is copied into a
    // QByteArray before the buffer goes away.
    const char *path = lo_get_path(buffer.data(), buffer.size());
    if (!path) {
        *error = QStringLiteral("malformed OSC address");
        return false;
    }
    message->path = QByteArray(path);
    const char *types = lo_message_get_types(decoded.get());
    message->types = QByteArray(types ? types : "");
    message->args.clear();
    lo_arg **argv = lo_message_get_argv(decoded.get());
    const int argc = lo_message_get_argc(decoded.get());
    // The loop below uses one index for both the tags and argv, so the two lengths must agree
    // first.
    if (argc != message->types.size()) {
        *error = QStringLiteral("malformed OSC arguments");
        return false;
    }
    for (int i = 0; i < argc; ++i) {
        // liblo's arguments sit at OSC's four-byte alignment, not at lo_arg's: copy them out
        // rather than read them through the union.
        const auto *raw = reinterpret_cast<const char *>(argv[i]);
        // The QVariant types stored here are the ones intArg and boardArg switch on: tag 'i'
        // arrives as Int, 'h' as LongLong, and 'f' stays a Float.
        switch (message->types.at(i)) {
        case LO_INT32:
            message->args.append(int(readValue<qint32>(raw)));
            break;
        case LO_INT64:
            message->args.append(qlonglong(readValue<qint64>(raw)));
            break;
        case LO_FLOAT:
            message->args.append(readValue<float>(raw));
            break;
        case LO_DOUBLE:
            message->args.append(readValue<double>(raw));
            break;
        case LO_STRING:
        case LO_SYMBOL:
            message->args.append(QString::fromUtf8(raw));
            break;
        // Tags such as 'b' (blob) or 'T' (true) end here. The path, the tags and any earlier
        // arguments are already stored by then, so the message must not be used after a false
        // return.
        default:
            *error = QStringLiteral("OSC argument type '%1' is not used by this desk")
                         .arg(QLatin1Char(message->types.at(i)));
            return false;
        }
    }
    return true;
}

QByteArray encodeOscMessage(const QByteArray &path, const QList<QVariant> &args)
{
    LoMessage message(lo_message_new());
    if (!message)
        return {};
    for (const QVariant &arg : args) {
        int added = 0;
        switch (arg.typeId()) {
        case QMetaType::Int:
            added = lo_message_add_int32(message.get(), arg.toInt());
            break;
        case QMetaType::LongLong:
            added = lo_message_add_int64(message.get(), arg.toLongLong());
            break;
        case QMetaType::Float:
            added = lo_message_add_float(message.get(), arg.toFloat());
            break;
        case QMetaType::Double:
            added = lo_message_add_double(message.get(), arg.toDouble());
            break;
        case QMetaType::QString:
            // The UTF-8 temporary lives until the end of this statement, which is enough because
            // liblo copies the string.
            added = lo_message_add_string(message.get(), arg.toString().toUtf8().constData());
            break;
        default:
            return {};
        }
        // Going on without the failed argument would move the later ones into the wrong positions.
        if (added != 0)
            return {};
    }
    size_t size = 0;
    // Given no destination, liblo allocates the buffer itself and the caller owns it, hence the
    // free() after the copy below.
    void *bytes = lo_message_serialise(message.get(), path.constData(), nullptr, &size);
    if (!bytes)
        return {};
    QByteArray encoded(static_cast<const char *>(bytes), qsizetype(size));
    std::free(bytes);
    return encoded;
}
