/*
 * Turns the bytes of a project into a ProjectDocument and back. On the way in, readFile checks the
 * kind and size of the file and hands its bytes to read, where a Reader makes one forward pass:
 * each handler starts on a start tag, takes its attributes and walks the elements inside it. On
 * the way out, writeFile has write check the texts and build the whole XML in memory before
 * AtomicFile touches the target. Both directions must agree on the attribute names, on grid
 * positions that count from 1 in the file and from 0 in memory, and on which characters XML can
 * hold.
 */
#include "ProjectFile.h"

#include "AtomicFile.h"
#include "ProjectLogging.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QKeySequence>
#include <QMap>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <limits>

namespace ProjectFile {

namespace {

// The bits of a combined Qt key value that hold the key itself; the modifiers sit in the bits
// above. Ctrl+A is 0x04000041 and masks to 0x41, the A alone. Qt::Key_unknown lies wholly inside
// the mask, so it is still recognisable after masking.
constexpr int kNoModifiers = 0x01ffffff;

// Tested before a 64-bit value is narrowed to int, so that a number too large for int becomes a
// chosen fallback and not some other, wrapped number.
bool fits32(qint64 value)
{
    return value >= std::numeric_limits<qint32>::min() && value <= std::numeric_limits<qint32>::max();
}

// Every integer attribute: decimal, 64 bits; missing, empty or not a number gives 0.
qint64 number(const QXmlStreamAttributes &attributes, QLatin1StringView name)
{
    // toLongLong also clears `ok` when the digits exceed 64 bits, so an overflowing number reads
    // as 0 just like a missing one.
    bool ok = false;
    const qint64 value = attributes.value(name).toLongLong(&ok, 10);
    return ok ? value : 0;
}

int number32(const QXmlStreamAttributes &attributes, QLatin1StringView name)
{
    // A number outside 32 bits counts as missing: 4294967297 gives 0, where a plain cast would
    // give 1.
    const qint64 value = number(attributes, name);
    return fits32(value) ? int(value) : 0;
}

// A 1-based grid position as the 0-based one; -1 (no cell) when it does not fit. Checked before
// subtracting: the smallest 64-bit value minus one does not exist.
int cellIndex(const QXmlStreamAttributes &attributes, QLatin1StringView name)
{
    // "3" gives 2. A missing position is read as 0 and so ends up as -1 by the same subtraction. A
    // negative position stays negative ("-4" gives -5), so callers that need a cell must test for
    // less than 0, not for -1.
    const qint64 value = number(attributes, name);
    return fits32(value) && value > std::numeric_limits<qint32>::min() ? int(value - 1) : -1;
}

// A grid size as a board keeps it: a file can ask for any number, a board has 1 to `most`.
int gridSize(const QXmlStreamAttributes &attributes, QLatin1StringView name, int most)
{
    // A missing size becomes 1, and so does one that does not fit 32 bits, because number32 has
    // already made it 0; a large size that does fit becomes `most`.
    return std::clamp(number32(attributes, name), 1, most);
}

// Far deeper than any project (the desk writes four levels); the XML reader keeps every open
// element, so without a bound a file of nested tags costs many times its size in memory.
constexpr int kMaxNestingDepth = 64;

// Declared ahead because text() needs it, while the definition stands beside the checks made for
// writing. Reading and writing share this one test, so what text() lets through is what write
// accepts.
qsizetype unrepresentableAt(const QString &text);

// Qt 6.4's reader can hand on code units XML cannot store (a lone surrogate was seen in an
// attribute of a damaged file); they become U+FFFD, so a project that loads can always be saved.
QString text(const QXmlStreamAttributes &attributes, QLatin1StringView name)
{
    QString value = attributes.value(name).toString();
    // The replacement character itself passes the test, so each round leaves one bad position
    // fewer and the loop ends. The length of the text does not change.
    for (qsizetype at = unrepresentableAt(value); at >= 0; at = unrepresentableAt(value))
        value[at] = QChar::ReplacementCharacter;
    return value;
}

// An invalid colour is the result for "not given": readButton then leaves the pad's colour as it
// was. Colour names such as "red" are accepted besides the "#rrggbb" form that write produces.
QColor validColor(const QString &name)
{
    return QColor::isValidColorName(name) ? QColor::fromString(name) : QColor();
}

// Parses one document, once. All handlers share the single stream position in m_xml, so each of
// them has to leave it where its caller expects: at the element's own end tag if it walked the
// content, or still on the start tag if it read just the attributes.
class Reader
{
public:
    explicit Reader(const QByteArray &bytes) : m_xml(bytes) {}

    // Looks for a Preset at whatever depth it stands, and fills the document as it goes. The
    // result counts only once the stream has ended without an error, which is why `ok` is set
    // last.
    ReadResult run()
    {
        ReadResult result;
        result.document.hasPreset = false;
        // atEnd() is also true after an error, so malformed input ends this loop and the ones
        // nested in it.
        while (!m_xml.atEnd()) {
            if (next() == QXmlStreamReader::StartElement && m_xml.name() == QLatin1String("Preset"))
                readPreset(result.document);
        }
        // Malformed XML, a premature end and the nesting error raised in next() all arrive here.
        // The boards read so far are discarded; the blank document has hasPreset true by default,
        // so callers must look at `ok` first.
        if (m_xml.hasError()) {
            result.error = m_xml.errorString();
            result.document = ProjectDocument();
            return result;
        }
        result.ok = true;
        return result;
    }

private:
    void readPreset(ProjectDocument &document)
    {
        // Taken before the next token is read, since the stream offers only the attributes of the
        // tag it stands on. The other handlers begin the same way.
        const QXmlStreamAttributes attributes = m_xml.attributes();
        document.hasPreset = true;
        document.name = text(attributes, QLatin1StringView("Name"));
        document.soundBoards = number(attributes, QLatin1StringView("SoundBoards"));
        qCDebug(lcProjects).noquote()
            << ">>> XML Preset:" << document.name << "boards:" << document.soundBoards;
        // A later project in the same document replaces the boards of an earlier one.
        document.boards.clear();
        // readBoard runs up to the Board's end tag, hence true. readOutput takes attributes alone,
        // so the end tag of Output is still to come and false lets the walk count it. If several
        // Output elements are present, the last one wins.
        forEachStartInside([this, &document] {
            if (m_xml.name() == QLatin1String("Board")) {
                document.boards.append(readBoard());
                return true;
            }
            if (m_xml.name() == QLatin1String("Output"))
                document.output = readOutput();
            return false;
        });
    }

    OutputSelection readOutput()
    {
        const QXmlStreamAttributes attributes = m_xml.attributes();
        // The four texts are matched by position to the first members of OutputSelection.
        // Reordering those members would swap the values without a compile error, as they are all
        // strings.
        OutputSelection output{text(attributes, QLatin1StringView("Connector")),
                               text(attributes, QLatin1StringView("DisplayName")),
                               text(attributes, QLatin1StringView("Format")),
                               text(attributes, QLatin1StringView("Adaptation"))};
        output.screenName = text(attributes, QLatin1StringView("ScreenName"));
        output.model = text(attributes, QLatin1StringView("Model"));
        output.manufacturer = text(attributes, QLatin1StringView("Manufacturer"));
        output.serialNumber = text(attributes, QLatin1StringView("SerialNumber"));
        // All four or none: a part of a geometry describes no display. Desktops span far less than
        // the bound, which keeps the rectangle's arithmetic inside int.
        constexpr qint64 kGeometryBound = 1 << 20;
        const QLatin1StringView geometryNames[] = {QLatin1StringView("X"), QLatin1StringView("Y"),
                                                   QLatin1StringView("Width"), QLatin1StringView("Height")};
        int values[4] = {};
        // Once one of the four values fails, `complete` stays false and the geometry is dropped as
        // a whole. The bound itself is excluded: 1048575 is accepted, 1048576 is not.
        bool complete = true;
        for (int i = 0; i < 4; ++i) {
            bool ok = false;
            const qint64 value = attributes.value(geometryNames[i]).toLongLong(&ok, 10);
            complete = complete && ok && value > -kGeometryBound && value < kGeometryBound;
            values[i] = complete ? int(value) : 0;
        }
        // X and Y may be negative, as for a display to the left of the main one, but a size must
        // be positive. Otherwise the rectangle keeps its invalid default, which write leaves out
        // again.
        if (complete && values[2] > 0 && values[3] > 0)
            output.geometry = QRect(values[0], values[1], values[2], values[3]);
        return output;
    }

    BoardState readBoard()
    {
        const QXmlStreamAttributes attributes = m_xml.attributes();
        BoardState board;
        board.name = text(attributes, QLatin1StringView("Name"));
        // The grid the board will have (a Button outside it names no pad), so that what is read
        // is what a save writes back.
        board.rows = gridSize(attributes, QLatin1StringView("Rows"), BoardState::MaxGridRows);
        board.columns = gridSize(attributes, QLatin1StringView("Columns"), BoardState::MaxGridColumns);
        board.color = validColor(text(attributes, QLatin1StringView("Color")));
        const int gridRows = board.rows;
        const int gridColumns = board.columns;
        // Maps a cell to its index in board.pads, so a repeated Button finds its pad without a
        // search. It holds an index and not a pointer, because appending to the list may move its
        // elements.
        QHash<qint64, qsizetype> cellSlot;

        // A Button is handled by its attributes, so its end tag is left to the walk. A Playlist is
        // consumed whole, so a Button inside one does not become a pad.
        forEachStartInside([&] {
            if (m_xml.name() == QLatin1String("Button")) {
                readButton(board, gridRows, gridColumns, cellSlot);
                return false;
            }
            if (m_xml.name() == QLatin1String("Playlist")) {
                readPlaylist(board);
                return true;
            }
            return false;
        });
        return board;
    }

    void readButton(BoardState &board, int gridRows, int gridColumns, QHash<qint64, qsizetype> &cellSlot)
    {
        const QXmlStreamAttributes attributes = m_xml.attributes();
        const int row = cellIndex(attributes, QLatin1StringView("Row"));
        const int column = cellIndex(attributes, QLatin1StringView("Column"));
        // This check must come before the key is computed: the key is unique only while the column
        // is smaller than the number of columns.
        if (row < 0 || column < 0 || row >= gridRows || column >= gridColumns)
            return;
        // Numbers the cells row by row: with 8 columns, row 2 and column 3 give 2 * 8 + 3 = 19.
        const qint64 key = qint64(row) * gridColumns + column;
        auto slot = cellSlot.constFind(key);
        if (slot == cellSlot.cend()) {
            board.pads.append(PadCell{row, column, PadContent()});
            slot = cellSlot.insert(key, board.pads.size() - 1);
        }
        // A second Button for the same cell changes the pad again, field by field, as the first
        // did: file, colour and key only when given, loop always.
        PadContent &content = board.pads[*slot].content;
        const QString fileName = text(attributes, QLatin1StringView("FileName"));
        if (!fileName.isEmpty())
            content.filePath = fileName;
        const QColor color = validColor(text(attributes, QLatin1StringView("Color")));
        if (color.isValid())
            content.color = color;
        const QString shortcut = text(attributes, QLatin1StringView("Shortcut"));
        if (!shortcut.isEmpty()) {
            // A text that Qt cannot read as a key leaves the earlier shortcut in place, as an
            // empty one does.
            const int key = shortcutKey(shortcut);
            if (key != Qt::Key_unknown)
                content.shortcut = key;
        }
        // Any number but 0 turns looping on. A missing attribute reads as 0, so a second Button
        // without Loop turns it off again.
        content.loopEnabled = number32(attributes, QLatin1StringView("Loop")) != 0;
    }

    void readPlaylist(BoardState &board)
    {
        const QXmlStreamAttributes attributes = m_xml.attributes();
        const int n = number32(attributes, QLatin1StringView("Number"));
        // A missing or unreadable Number is 0 and is skipped without a log line; only a number
        // above the limit is reported.
        if (n < 1 || n > MaxPlaylists) {
            if (n > MaxPlaylists)
                qCWarning(lcProjects).noquote()
                    << ">>> PLAYLIST IGNORED: number" << n << "on board" << board.name << "(a board has"
                    << MaxPlaylists << "playlists)";
            // The content has to be read even when it is dropped: readBoard treats the playlist as
            // consumed, so stopping early would put its depth count out and let it see what is
            // inside.
            forEachStartInside([] { return false; }); // skipped through next(), which counts the depth
            return;
        }
        // The list is filled up so that playlist n sits at index n - 1. A file with only number 3
        // gives two empty playlists before it; write skips those but still numbers by position, so
        // it stays number 3.
        while (board.playlists.size() < n)
            board.playlists.append(Playlist());
        Playlist &playlist = board.playlists[n - 1];
        // A repeated Playlist with the same number replaces the entries of the earlier one, unlike
        // a repeated Button, which is merged field by field.
        playlist.entries.clear();
        playlist.crossfade = number32(attributes, QLatin1StringView("Crossfade"));
        forEachStartInside([this, &playlist] {
            if (m_xml.name() == QLatin1String("Entry"))
                playlist.entries.append(readEntry());
            return false;
        });
    }

    // Unlike a pad, an entry is kept when its position lies outside the grid. Row "40" becomes 39
    // and is written back as 40, and a missing row becomes -1 and is written as 0.
    PlaylistEntry readEntry()
    {
        const QXmlStreamAttributes attributes = m_xml.attributes();
        PlaylistEntry entry;
        entry.path = text(attributes, QLatin1StringView("FileName"));
        entry.row = cellIndex(attributes, QLatin1StringView("Row"));
        entry.column = cellIndex(attributes, QLatin1StringView("Column"));
        entry.position = number32(attributes, QLatin1StringView("Position"));
        // Missing or empty: the default; negative (a damaged or forged file): the default too.
        entry.duration = attributes.value(QLatin1StringView("Duration")).isEmpty()
                             ? DefaultEntryDurationMs
                             : number(attributes, QLatin1StringView("Duration"));
        if (entry.duration < 0)
            entry.duration = DefaultEntryDurationMs;
        return entry;
    }

    // Reads up to the end tag of the element just started. `onStart` sees every start tag inside
    // it, at any depth, and returns whether it consumed that element up to its own end tag.
    template <typename OnStart> void forEachStartInside(OnStart onStart)
    {
        // Counts the open elements from the one just started. With an element that `onStart`
        // leaves open, depth goes from 1 to 2 and its end tag brings it back to 1; one consumed by
        // `onStart` changes nothing here, as its end tag has already been read. The enclosing
        // element's own end tag gives 0. After an error the loop stops with depth above 0, and
        // run() reports the failure.
        int depth = 1;
        while (depth > 0 && !m_xml.atEnd()) {
            switch (next()) {
            case QXmlStreamReader::StartElement:
                if (!onStart())
                    ++depth;
                break;
            case QXmlStreamReader::EndElement:
                --depth;
                break;
            default:
                break;
            }
        }
    }

    // Every token is read here, so the nesting bound holds whichever part of the reader asks.
    QXmlStreamReader::TokenType next()
    {
        // Level 64 is still accepted and level 65 raises the error. Calling m_xml.readNext() or
        // skipCurrentElement() elsewhere would bypass this count and unbalance it.
        const QXmlStreamReader::TokenType token = m_xml.readNext();
        if (token == QXmlStreamReader::StartElement && ++m_depth > kMaxNestingDepth)
            m_xml.raiseError(
                QStringLiteral("The elements are nested more than %1 levels deep.").arg(kMaxNestingDepth));
        else if (token == QXmlStreamReader::EndElement)
            --m_depth;
        // Asked again instead of returning `token`: raiseError makes the current token invalid, so
        // callers do not handle the element that was too deep.
        return m_xml.tokenType();
    }

    QXmlStreamReader m_xml;
    // Open elements in the whole document, across all nested walks, whereas the `depth` in
    // forEachStartInside belongs to one walk.
    int m_depth = 0;
};

// Where XML 1.0 cannot hold a text: the first offending position, or -1.
qsizetype unrepresentableAt(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // A high surrogate followed by a low one is a single character beyond U+FFFF, so both
        // units are stepped over. This branch either skips the pair or returns, so a low surrogate
        // met further down is known to be unpaired.
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
                ++i;
                continue;
            }
            return i;
        }
        if (QChar::isLowSurrogate(c) || c == 0xfffe || c == 0xffff)
            return i;
        // Of the control characters below the space, XML 1.0 allows just tab, line feed and
        // carriage return.
        if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r')
            return i;
    }
    return -1;
}

// Names the first text of the document that XML cannot hold, or returns an empty string.
QString findUnrepresentable(const ProjectDocument &document)
{
    // Goes through the document's texts in the order write puts them out, so the first hit is the
    // first one in the file. A text attribute added to write needs its check here too.
    const auto bad = [](const QString &text) { return unrepresentableAt(text) >= 0; };
    if (bad(document.name))
        return QStringLiteral("the project name");
    for (qsizetype b = 0; b < document.boards.size(); ++b) {
        const BoardState &board = document.boards.at(b);
        const QString where = QStringLiteral("board %1 (\"%2\")").arg(b + 1).arg(board.name);
        // Tested before `where` is used, since that quotes the name; a board with a bad name is
        // identified by its number alone.
        if (bad(board.name))
            return QStringLiteral("board %1: its name").arg(b + 1);
        for (const PadCell &cell : board.pads) {
            if (bad(cell.content.filePath))
                return QStringLiteral("%1, row %2, column %3: the file name")
                    .arg(where)
                    .arg(cell.row + 1)
                    .arg(cell.column + 1);
        }
        for (qsizetype p = 0; p < board.playlists.size(); ++p) {
            const QList<PlaylistEntry> &entries = board.playlists.at(p).entries;
            for (qsizetype e = 0; e < entries.size(); ++e) {
                if (bad(entries.at(e).path))
                    return QStringLiteral("%1, playlist %2, entry %3 (row %4, column %5): the file name")
                        .arg(where)
                        .arg(p + 1)
                        .arg(e + 1)
                        .arg(qint64(entries.at(e).row) + 1)
                        .arg(qint64(entries.at(e).column) + 1);
            }
        }
    }
    if (document.output) {
        const OutputSelection &o = *document.output;
        if (bad(o.connector) || bad(o.displayName) || bad(o.format) || bad(o.adaptation) ||
            bad(o.screenName) || bad(o.model) || bad(o.manufacturer) || bad(o.serialNumber))
            return QStringLiteral("the output selection");
    }
    return QString();
}

// A board without a valid colour is written as white, so it reads back with a valid colour. The
// "#rrggbb" form carries no transparency.
QString colorText(const QColor &color)
{
    return color.isValid() ? color.name(QColor::HexRgb) : QStringLiteral("#ffffff");
}

} // namespace

QString shortcutText(int key)
{
    // The modifiers go first, so a value made of modifiers alone counts as no key, and Ctrl+A is
    // stored as "A".
    const int bare = key & kNoModifiers;
    if (bare == 0 || bare == Qt::Key_unknown)
        return QString();
    return QKeySequence(bare).toString(QKeySequence::PortableText);
}

int shortcutKey(const QString &text)
{
    const QKeySequence sequence = QKeySequence::fromString(text, QKeySequence::PortableText);
    if (sequence.isEmpty())
        return Qt::Key_unknown;
    // Only the first step of a sequence counts: "Ctrl+A, B" gives the key A. Qt::Key_unknown
    // passes through the mask unchanged.
    const int key = sequence[0].toCombined() & kNoModifiers;
    return key == 0 ? int(Qt::Key_unknown) : key;
}

ReadResult read(const QByteArray &bytes)
{
    return Reader(bytes).run();
}

// `bytes` must not be null, while `error` may be. On failure `bytes` keeps what it held, because
// the XML grows in a local array that is handed over at the very end.
bool write(const ProjectDocument &document, QByteArray *bytes, QString *error)
{
    // Done before any XML is produced, so the message can name the board and cell that hold the
    // text.
    const QString unrepresentable = findUnrepresentable(document);
    if (!unrepresentable.isEmpty()) {
        qCWarning(lcProjects).noquote()
            << ">>> Unable to write project, a text cannot be stored in XML:" << unrepresentable;
        if (error)
            *error = unrepresentable;
        return false;
    }

    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter xml(&buffer);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(4);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("Preset"));
    xml.writeAttribute(QStringLiteral("Name"), document.name);
    // Counted from the list, not taken from document.soundBoards, so the written number matches
    // the boards that follow.
    xml.writeAttribute(QStringLiteral("SoundBoards"), QString::number(document.boards.size()));
    for (const BoardState &board : document.boards) {
        xml.writeStartElement(QStringLiteral("Board"));
        xml.writeAttribute(QStringLiteral("Name"), board.name);
        xml.writeAttribute(QStringLiteral("Rows"), QString::number(board.rows));
        xml.writeAttribute(QStringLiteral("Columns"), QString::number(board.columns));
        xml.writeAttribute(QStringLiteral("Color"), colorText(board.color));

        // The pads in row-major order (the last one given for a cell wins), visited by what the
        // board holds rather than cell by cell of its grid.
        QMap<std::pair<int, int>, const PadContent *> byCell;
        // The map orders by row and then by column, and a later insert for the same cell replaces
        // the earlier one. Pads outside the grid are left out, as readButton would ignore them.
        // The stored pointers lead into `document`, which does not change during the write.
        for (const PadCell &cell : board.pads) {
            if (cell.row >= 0 && cell.column >= 0 && cell.row < board.rows && cell.column < board.columns)
                byCell.insert({cell.row, cell.column}, &cell.content);
        }
        for (auto at = byCell.cbegin(); at != byCell.cend(); ++at) {
            const PadContent *content = at.value();
            xml.writeEmptyElement(QStringLiteral("Button"));
            xml.writeAttribute(QStringLiteral("Row"), QString::number(qint64(at.key().first) + 1));
            xml.writeAttribute(QStringLiteral("Column"), QString::number(qint64(at.key().second) + 1));
            if (!content->filePath.isEmpty())
                xml.writeAttribute(QStringLiteral("FileName"), content->filePath);
            xml.writeAttribute(QStringLiteral("Color"), content->color.name(QColor::HexRgb));
            // Written even when there is no key; readButton takes the empty text as no shortcut
            // given.
            xml.writeAttribute(QStringLiteral("Shortcut"), shortcutText(content->shortcut));
            xml.writeAttribute(QStringLiteral("Loop"),
                               content->loopEnabled ? QStringLiteral("1") : QStringLiteral("0"));
        }

        for (qsizetype p = 0; p < board.playlists.size(); ++p) {
            const Playlist &playlist = board.playlists.at(p);
            // An empty playlist is left out together with its crossfade.
            if (playlist.entries.isEmpty())
                continue;
            xml.writeStartElement(QStringLiteral("Playlist"));
            xml.writeAttribute(QStringLiteral("Number"), QString::number(p + 1));
            xml.writeAttribute(QStringLiteral("Crossfade"), QString::number(playlist.crossfade));
            for (const PlaylistEntry &entry : playlist.entries) {
                xml.writeEmptyElement(QStringLiteral("Entry"));
                xml.writeAttribute(QStringLiteral("Position"), QString::number(entry.position));
                // Widened before adding 1: an entry's position is not limited by the grid, and the
                // largest int plus one would overflow.
                xml.writeAttribute(QStringLiteral("Row"), QString::number(qint64(entry.row) + 1));
                xml.writeAttribute(QStringLiteral("Column"), QString::number(qint64(entry.column) + 1));
                xml.writeAttribute(QStringLiteral("FileName"), entry.path);
                xml.writeAttribute(QStringLiteral("Duration"), QString::number(entry.duration));
            }
            // Button, Entry and Output are written as empty elements and need no closing call;
            // Playlist, Board and Preset each need theirs.
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    // Has to come before Preset is closed, because the reader looks for Output only inside it.
    if (document.output) {
        xml.writeEmptyElement(QStringLiteral("Output"));
        xml.writeAttribute(QStringLiteral("Connector"), document.output->connector);
        xml.writeAttribute(QStringLiteral("DisplayName"), document.output->displayName);
        xml.writeAttribute(QStringLiteral("Format"), document.output->format);
        xml.writeAttribute(QStringLiteral("Adaptation"), document.output->adaptation);
        const OutputSelection &o = *document.output;
        const std::pair<const char *, const QString *> details[] = {{"ScreenName", &o.screenName},
                                                                    {"Model", &o.model},
                                                                    {"Manufacturer", &o.manufacturer},
                                                                    {"SerialNumber", &o.serialNumber}};
        for (const auto &[name, value] : details) {
            // Leaving out an empty detail loses nothing, since a missing attribute reads back as
            // an empty text.
            if (!value->isEmpty())
                xml.writeAttribute(QLatin1String(name), *value);
        }
        // Written as a set of four, because readOutput rejects an incomplete geometry.
        if (o.geometry.isValid()) {
            xml.writeAttribute(QStringLiteral("X"), QString::number(o.geometry.x()));
            xml.writeAttribute(QStringLiteral("Y"), QString::number(o.geometry.y()));
            xml.writeAttribute(QStringLiteral("Width"), QString::number(o.geometry.width()));
            xml.writeAttribute(QStringLiteral("Height"), QString::number(o.geometry.height()));
        }
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    // QBuffer writes straight into `out`, so after the end of the document the array is complete
    // without closing the buffer.
    if (xml.hasError()) {
        if (error)
            *error = QStringLiteral("the XML writer failed");
        return false;
    }
    *bytes = out;
    return true;
}

ReadResult readFile(const QString &path)
{
    ReadResult result;
    // Checked before opening: opening a FIFO waits for a writer, and a folder reads as nothing.
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        qCWarning(lcProjects).noquote() << ">>> Unable to open project:" << path;
        result.error = QStringLiteral("cannot open the file");
        return result;
    }
    // Judged by the size before reading, and by what is read too: the file may grow meanwhile.
    QByteArray bytes;
    // Asks for one byte more than allowed, which reveals a file that grew after the size check:
    // exactly 67108864 bytes pass, 67108865 are refused. When the size is already too large,
    // nothing is read.
    if (file.size() <= MaxFileBytes)
        bytes = file.read(MaxFileBytes + 1);
    if (file.size() > MaxFileBytes || bytes.size() > MaxFileBytes) {
        qCWarning(lcProjects).noquote()
            << ">>> Unable to open project:" << path
            << QStringLiteral("- the file is too large (%1 bytes, the limit is %2)")
                   .arg(file.size())
                   .arg(MaxFileBytes);
        result.error = QStringLiteral("the file is too large");
        result.tooLarge = true;
        return result;
    }
    // Checked before parsing: bytes cut short by a read error would otherwise be reported as
    // malformed XML, hiding the real cause.
    if (file.error() != QFile::NoError) {
        qCWarning(lcProjects).noquote() << ">>> Unable to open project:" << path << "-" << file.errorString();
        result.error = file.errorString();
        return result;
    }
    // Replaces the whole result, so on a parse failure the error text is the one from the XML
    // reader.
    result = read(bytes);
    if (!result.ok)
        qCWarning(lcProjects).noquote() << ">>> XML load error:" << result.error;
    return result;
}

bool writeFile(const QString &path, const ProjectDocument &document, QString *error)
{
    QByteArray bytes;
    // A text that cannot be stored ends the save here, before the target is touched; write has
    // then logged it and filled `error`.
    if (!write(document, &bytes, error))
        return false;
    // A local reason, so that the log has it even when the caller passes no `error`.
    QString why;
    if (!AtomicFile::write(path, bytes, &why)) {
        qCWarning(lcProjects).noquote() << ">>> Unable to write project:" << path << "-" << why;
        if (error)
            *error = why;
        return false;
    }
    return true;
}

} // namespace ProjectFile
