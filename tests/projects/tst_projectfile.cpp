// The project file: round trips over board shapes and content kinds, the exact text the desk
// writes, how hand-written and damaged files read (numbers, missing attributes, unknown
// elements, line endings, malformed XML), and what the writer refuses to store.

#include "fixtures.h"
#include "ProjectFile.h"
#include "testenv.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// Drives ProjectFile in both directions: documents built in code are written and read back, and
// XML composed by hand is read and compared field by field. The helpers in the unnamed namespace
// build pads, boards, playlist entries and whole documents, so a test states just the values it is
// about. Qt Test fetches the rows that a slot ending in _data adds for the test of the same name.
// Rows and columns count from zero in memory and from one in the XML, so expected values differ by
// one from the text. The metatype declaration lets a whole ProjectDocument travel as a column of
// such a table.
Q_DECLARE_METATYPE(ProjectDocument)

namespace {

// The defaults match what the reader gives a button that names neither colour nor shortcut nor
// loop. An unknown key is written as an empty Shortcut, and an empty file leaves the FileName
// attribute out.
PadContent padWith(const QString &file, QColor color = PadContent::defaultColor(), int key = Qt::Key_unknown,
                   bool loop = false)
{
    PadContent content;
    content.filePath = file;
    content.color = color;
    content.shortcut = key;
    content.loopEnabled = loop;
    return content;
}

// Row and column are zero-based cell indices, while the position is stored as it is written. For
// example entry("/m/a.mp4", 0, 0, 1, 4000) appears in the file as Position 1, Row 1, Column 1,
// Duration 4000.
PlaylistEntry entry(const QString &path, int row, int column, int position, qint64 durationMs)
{
    return PlaylistEntry{path, row, column, position, durationMs};
}

// The board starts with no pads and no playlists; a test that wants the full grid in the state has
// to call fillGrid as well. The colour may be an invalid QColor, which writtenText uses on
// purpose.
BoardState board(const QString &name, int rows, int columns, QColor color = QColor(80, 80, 80))
{
    BoardState state;
    state.name = name;
    state.rows = rows;
    state.columns = columns;
    state.color = color;
    return state;
}

// Every cell of the grid, as a board gives its state (row-major), with `filled` put in.
void fillGrid(BoardState &state, const QList<PadCell> &filled)
{
    // Blank cells are appended, so this expects a board whose pads are still empty; a second call
    // would add the grid again. For 2 rows and 3 columns the order is (0,0), (0,1), (0,2), (1,0),
    // (1,1), (1,2).
    for (int r = 0; r < state.rows; ++r) {
        for (int c = 0; c < state.columns; ++c)
            state.pads.append(PadCell{r, c, PadContent()});
    }
    // The blank cells are all in place before any content is set, so the order of the entries in
    // the filled list need not follow the grid.
    for (const PadCell &cell : filled)
        state.setPad(cell.row, cell.column, cell.content);
}

// The board count is derived from the list, so the SoundBoards number and the boards written under
// it agree. Without an output argument the document carries no output, and no Output element is
// written.
ProjectDocument project(const QString &name, const QList<BoardState> &boards,
                        std::optional<OutputSelection> output = std::nullopt)
{
    ProjectDocument document;
    document.name = name;
    document.soundBoards = boards.size();
    document.boards = boards;
    document.output = output;
    return document;
}

// QVERIFY cannot be used here because it returns without a value, and this function returns a
// document. A failed read is therefore logged with its reason, and the caller gets the empty
// document, which its own checks then have to catch.
ProjectDocument readText(const QByteArray &xml)
{
    const ProjectFile::ReadResult result = ProjectFile::read(xml);
    if (!result.ok)
        qWarning() << "unexpected read failure:" << result.error;
    return result.document;
}

// The inside is pasted in without escaping, so a caller can place broken markup there as easily as
// good markup. SoundBoards stays 1 however many boards the inside holds.
QByteArray presetWith(const QByteArray &inside)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Preset Name=\"Hand\" SoundBoards=\"1\">\n" + inside +
           "\n</Preset>\n";
}

} // namespace

// There are no data members, so the tests share no state and one can be run alone by name. A new
// test needs its slot declared here, and a table for it must be named like the test with _data
// added.
class TestProjectFile : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void writtenText();
    void numberParsing_data();
    void numberParsing();
    void missingAttributesAndUnknownElements();
    void buttonsOutsideTheGridNameNoPad();
    void playlistNumbers();
    void shortcutsAndColours_data();
    void shortcutsAndColours();
    void bothLineEndingsRead();
    void outputGeometryRead_data();
    void outputGeometryRead();
    void hostileFuzzSeeds_data();
    void hostileFuzzSeeds();
    void malformedDocuments_data();
    void malformedDocuments();
    void unrepresentableTextsFailTheSave();
    void files();
};

void TestProjectFile::roundTrip_data()
{
    QTest::addColumn<ProjectDocument>("document");

    QTest::newRow("no board") << project("_BlankProject", {});
    // The lambda is called on the spot, because filling a grid takes statements and a table row
    // takes one expression.
    QTest::newRow("one empty board") << [] {
        BoardState b = board("Board 1", 1, 1);
        fillGrid(b, {});
        return project("Show", {b});
    }();
    // The last pad has no file but does have a colour, a key and the loop flag: these must survive
    // even though no FileName is written for it. The cells left blank have to come back too.
    QTest::newRow("media pads of every kind") << [] {
        BoardState b = board("Jingles", 3, 4, QColor("#12abef"));
        fillGrid(b, {{0, 0, padWith("/media/clip.mp4", QColor("#ff0000"), Qt::Key_F5, true)},
                     {0, 3, padWith("/media/sound.wav", QColor("#00ff00"), Qt::Key_A)},
                     {1, 1, padWith("/media/still.png", QColor("#0000ff"), Qt::Key_Space)},
                     {2, 3, padWith("", QColor("#abcdef"), Qt::Key_7, true)}});
        return project("Show", {b});
    }();
    // The second of the three playlists is empty and is not written, while the third keeps its
    // number. The reader has to put an empty playlist back at index 1, or the third would move up
    // to second place.
    QTest::newRow("two boards with playlists and a gap") << [] {
        BoardState first = board("Opening", 2, 2, QColor("#ffffff"));
        fillGrid(first,
                 {{0, 0, padWith("/m/a.mp4")}, {0, 1, padWith("/m/b.png")}, {1, 0, padWith("/m/c.wav")}});
        Playlist one;
        one.crossfade = 1500;
        one.entries = {entry("/m/a.mp4", 0, 0, 1, 12000), entry("/m/b.png", 0, 1, 2, 3000)};
        Playlist three;
        three.crossfade = 0;
        three.entries = {entry("/m/c.wav", 1, 0, 1, 5000)};
        first.playlists = {one, Playlist(), three};
        BoardState second = board("Closing", 1, 2, QColor("#000000"));
        fillGrid(second, {{0, 1, padWith("/m/d.mp4")}});
        return project("Gala", {first, second});
    }();
    // An entry's cell is not checked against the grid, unlike a button's: row 9, column 9 survives
    // on a board of one cell. The durations are the other extremes: 0 must stay 0 rather than turn
    // into the default of 5000, and 2 to the power of 40 needs more than 32 bits.
    QTest::newRow("entries whose cells are gone, long and empty items") << [] {
        BoardState b = board("B", 1, 1);
        fillGrid(b, {{0, 0, padWith("/m/a.mp4")}});
        Playlist p;
        p.crossfade = 250;
        p.entries = {entry("/m/gone.mp4", 9, 9, 1, 0), entry("", 0, 0, 2, Q_INT64_C(1) << 40)};
        b.playlists = {p};
        return project("Show", {b});
    }();
    QTest::newRow("output selected") << [] {
        BoardState b = board("B", 1, 1);
        fillGrid(b, {});
        return project("Show", {b}, OutputSelection{"HDMI-1", "DELL U2720Q", "1920x1080 50p", "Fit"});
    }();
    // The negative X is that of a display to the left of the desktop's origin, and the ampersand
    // in the serial number has to be escaped on writing and restored on reading.
    QTest::newRow("output with the monitor's details") << [] {
        BoardState b = board("B", 1, 1);
        fillGrid(b, {});
        OutputSelection output{"Other", "screen", "1280x720", "Fit"};
        output.screenName = "screen";
        output.model = "U2720Q";
        output.manufacturer = "DEL";
        output.serialNumber = "CN 0&1";
        output.geometry = QRect(-1280, 0, 1280, 720);
        return project("Show", {b}, output);
    }();
    // An XML parser turns a raw tab, line feed or carriage return inside an attribute into a
    // space, so the writer has to use character references for them, or the file name would come
    // back changed. The emoji lie outside the 16-bit range and take two QChars each; a proper pair
    // like this must pass, unlike the lone half in unrepresentableTextsFailTheSave.
    QTest::newRow("markup, line breaks and other scripts in texts") << [] {
        BoardState b = board(QStringLiteral("<Bühne & \"Saal\"> 舞台 🎬"), 1, 2);
        fillGrid(b, {{0, 0, padWith(QStringLiteral("/m/a&b <c> \"d\" 'e'.mp4"))},
                     {0, 1, padWith(QStringLiteral("/m/line\nbreak\ttab\rreturn 🎵.wav"))}});
        Playlist p;
        p.entries = {entry(QStringLiteral("/m/line\nbreak\ttab\rreturn 🎵.wav"), 0, 1, 1, 5000)};
        b.playlists = {p};
        return project(QStringLiteral("Fête"), {b}, OutputSelection{"DP-2", "<&>", "", ""});
    }();
}

void TestProjectFile::roundTrip()
{
    QFETCH(ProjectDocument, document);
    QByteArray bytes;
    QVERIFY(ProjectFile::write(document, &bytes));
    const ProjectFile::ReadResult result = ProjectFile::read(bytes);
    QVERIFY2(result.ok, qPrintable(result.error));
    // Playlists without entries are not written, so trailing ones do not come back.
    ProjectDocument expected = document;
    // The stripping goes from the back and stops at the first playlist that has entries, so gaps
    // in the middle stay in the expectation: one, empty, three remains as it is, while one, empty
    // would become just one. The emptiness check comes first because constLast needs an element.
    for (BoardState &b : expected.boards) {
        while (!b.playlists.isEmpty() && b.playlists.constLast().entries.isEmpty())
            b.playlists.removeLast();
    }
    QCOMPARE(result.document, expected);
}

void TestProjectFile::writtenText()
{
    // The board's colour is left invalid; the text below expects it to be written as #ffffff.
    BoardState b = board("Board 1", 1, 2, QColor());
    // Two conversions show in the first pad: Ctrl+F5 is written as plain F5, because the file
    // stores the key without its modifiers, and the colour comes out in lower case.
    b.pads = {
        PadCell{0, 0,
                padWith("/m/a.mp4", QColor("#FF8000"), int(Qt::Key_F5) | int(Qt::ControlModifier), true)},
        PadCell{0, 1, padWith("")}};
    // The loop flag and the shortcut are set here, yet the expected Playlist element has neither,
    // so the format does not carry them. Standing at index 1, the playlist gets Number 2, and the
    // empty one before it leaves no element.
    Playlist p;
    p.crossfade = 800;
    p.loop = true;
    p.shortcut = Qt::Key_P;
    p.entries = {entry("/m/a.mp4", 0, 0, 1, 4000)};
    b.playlists = {Playlist(), p};
    QByteArray bytes;
    QVERIFY(ProjectFile::write(project("Show 1", {b}, OutputSelection{"HDMI-1", "Screen", "Auto", "Fill"}),
                               &bytes));
    // The comparison is byte for byte, so indentation, attribute order and the final line break
    // all count as part of the format. The second button has no FileName since its path is empty,
    // and the output shows no geometry or monitor details since none were set.
    const QByteArray expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<Preset Name=\"Show 1\" SoundBoards=\"1\">\n"
        "    <Board Name=\"Board 1\" Rows=\"1\" Columns=\"2\" Color=\"#ffffff\">\n"
        "        <Button Row=\"1\" Column=\"1\" FileName=\"/m/a.mp4\" Color=\"#ff8000\" "
        "Shortcut=\"F5\" Loop=\"1\"/>\n"
        "        <Button Row=\"1\" Column=\"2\" Color=\"#505050\" Shortcut=\"\" Loop=\"0\"/>\n"
        "        <Playlist Number=\"2\" Crossfade=\"800\">\n"
        "            <Entry Position=\"1\" Row=\"1\" Column=\"1\" FileName=\"/m/a.mp4\" "
        "Duration=\"4000\"/>\n"
        "        </Playlist>\n"
        "    </Board>\n"
        "    <Output Connector=\"HDMI-1\" DisplayName=\"Screen\" Format=\"Auto\" "
        "Adaptation=\"Fill\"/>\n"
        "</Preset>\n";
    QCOMPARE(bytes, expected);

    // The same buffer is passed again and must hold just the second document afterwards, so a
    // write replaces the contents instead of appending. A project without boards becomes one
    // self-closed element.
    QVERIFY(ProjectFile::write(project("_BlankProject", {}), &bytes));
    QCOMPARE(bytes, QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                               "<Preset Name=\"_BlankProject\" SoundBoards=\"0\"/>\n"));
}

// The last column is the value expected in memory, not the one in the text. It is 64 bits wide
// because durations are, and the other attributes are widened to it for the comparison.
void TestProjectFile::numberParsing_data()
{
    QTest::addColumn<QString>("attribute");
    QTest::addColumn<QString>("value"); // "(missing)" leaves the attribute out
    QTest::addColumn<qint64>("read");

    QTest::newRow("Rows plain") << "Rows"
                                << "4" << qint64(4);
    QTest::newRow("Rows missing") << "Rows"
                                  << "(missing)" << qint64(1);
    QTest::newRow("Rows empty") << "Rows"
                                << "" << qint64(1);
    QTest::newRow("Rows not a number") << "Rows"
                                       << "four" << qint64(1);
    // Numbers are read as decimal; taking the prefix into account would give 16 rows here.
    QTest::newRow("Rows hexadecimal") << "Rows"
                                      << "0x10" << qint64(1);
    // This is 2 to the power of 32 plus 4, so cutting it to 32 bits would yield a believable 4
    // rows. It must count as unreadable and give the smallest grid instead.
    QTest::newRow("Rows beyond 32 bits") << "Rows"
                                         << "4294967300" << qint64(1);
    QTest::newRow("Rows beyond 64 bits") << "Rows"
                                         << "99999999999999999999" << qint64(1);
    QTest::newRow("Rows negative") << "Rows"
                                   << "-3" << qint64(1);
    // A number that fits 32 bits but exceeds the bound is lowered to the bound, whereas one that
    // does not fit falls back to 1. Compare 2147483647 below with 4294967300 above.
    QTest::newRow("Rows above the board's bound") << "Rows"
                                                  << "17" << qint64(BoardState::MaxGridRows);
    QTest::newRow("Rows largest 32 bits") << "Rows"
                                          << "2147483647" << qint64(BoardState::MaxGridRows);
    // One more than the largest 32-bit value does not fit and reads as 0; the next row shows that
    // 2147483647 itself is kept.
    QTest::newRow("Crossfade beyond 32 bits") << "Crossfade"
                                              << "2147483648" << qint64(0);
    QTest::newRow("Crossfade largest") << "Crossfade"
                                       << "2147483647" << qint64(2147483647);
    QTest::newRow("Position") << "Position"
                              << "7" << qint64(7);
    QTest::newRow("Position beyond 32 bits") << "Position"
                                             << "-2147483649" << qint64(0);
    QTest::newRow("Row counted from one") << "Row"
                                          << "3" << qint64(2);
    // Zero in the file becomes -1 in memory, the value for no cell. A missing or unreadable Row
    // ends up at the same -1.
    QTest::newRow("Row zero") << "Row"
                              << "0" << qint64(-1);
    QTest::newRow("Row missing") << "Row"
                                 << "(missing)" << qint64(-1);
    // Cut to 32 bits this would be 1, which names the first row, so the entry would point at a
    // real cell. It has to read as no cell.
    QTest::newRow("Row beyond 32 bits") << "Row"
                                        << "4294967297" << qint64(-1);
    // Subtracting one from the smallest 32-bit number in 32-bit arithmetic would overflow, so this
    // checks that low values end at -1.
    QTest::newRow("Row smallest 32 bits") << "Row"
                                          << "-2147483648" << qint64(-1); // no wrap-around
    QTest::newRow("Row smallest 64 bits") << "Row"
                                          << "-9223372036854775808" << qint64(-1);
    // Nine billion milliseconds are about 104 days and do not fit 32 bits, so this value would be
    // damaged if the duration passed through an int anywhere.
    QTest::newRow("Duration 64 bits") << "Duration"
                                      << "9000000000" << qint64(9000000000);
    QTest::newRow("Duration missing") << "Duration"
                                      << "(missing)" << qint64(5000);
    QTest::newRow("Duration empty") << "Duration"
                                    << "" << qint64(5000);
    // The fallbacks for a duration differ: a missing, empty or negative one becomes 5000, but text
    // that is no number becomes 0.
    QTest::newRow("Duration not a number") << "Duration"
                                           << "long" << qint64(0);
    QTest::newRow("Duration negative") << "Duration"
                                       << "-20" << qint64(5000);
    // Loop is read as a number and then as a flag: 2 counts as on. The last row does not fit 32
    // bits, reads as 0 and so means off.
    QTest::newRow("Loop two") << "Loop"
                              << "2" << qint64(1);
    QTest::newRow("Loop zero") << "Loop"
                               << "0" << qint64(0);
    QTest::newRow("Loop beyond 32 bits") << "Loop"
                                         << "4294967296" << qint64(0);
}

void TestProjectFile::numberParsing()
{
    QFETCH(QString, attribute);
    QFETCH(QString, value);
    QFETCH(qint64, read);

    // One document per attribute under test; the others hold plain values.
    QMap<QString, QString> values{{"Rows", "2"},        {"Columns", "2"}, {"Crossfade", "100"},
                                  {"Position", "1"},    {"Row", "1"},     {"Column", "1"},
                                  {"Duration", "1000"}, {"Loop", "1"},    {"Number", "1"}};
    // This replaces one plain value, so a deviation in the result can come from the attribute
    // under test alone.
    values[attribute] = value;
    // The leading space is part of the returned text because the placeholders in the template
    // stand directly after one another. A missing attribute gives an empty string, which leaves no
    // trace, whereas an empty value still writes the attribute with nothing between its quotes.
    const auto attr = [&values](const QString &name) {
        return values[name] == QLatin1String("(missing)")
                   ? QString()
                   : QStringLiteral(" %1=\"%2\"").arg(name, values[name]);
    };
    // Row exists on both Button and Entry. The tested value goes to the entry, and the button
    // stays in row 1, column 1, so that padAt(0, 0) has a pad for the Loop rows to look at.
    const bool entryAttribute = attribute == "Position" || attribute == "Duration" || attribute == "Row";
    const QString xml =
        QStringLiteral(
            "<Board Name=\"B\"%1%2><Button Row=\"1\" Column=\"1\" FileName=\"/a.mp4\"%3/>"
            "<Playlist Number=\"1\"%4><Entry FileName=\"/a.mp4\"%5%6%7 Column=\"1\"/></Playlist></Board>")
            .arg(attr("Rows"), attr("Columns"), attr("Loop"), attr("Crossfade"), attr("Position"),
                 entryAttribute && attribute == "Row" ? attr("Row") : QStringLiteral(" Row=\"1\""),
                 attr("Duration"));
    const ProjectDocument document = readText(presetWith(xml.toUtf8()));
    QCOMPARE(document.boards.size(), 1);
    const BoardState &b = document.boards.first();
    QCOMPARE(b.playlists.size(), 1);
    QCOMPARE(b.playlists.first().entries.size(), 1);
    const PlaylistEntry &e = b.playlists.first().entries.first();
    // An attribute without a branch below leaves this at 0, so a new kind of row in the table
    // needs its own branch, or it compares 0 with the expected number.
    qint64 actual = 0;
    if (attribute == "Rows")
        actual = b.rows;
    else if (attribute == "Crossfade")
        actual = b.playlists.first().crossfade;
    else if (attribute == "Position")
        actual = e.position;
    else if (attribute == "Row")
        actual = e.row;
    else if (attribute == "Duration")
        actual = e.duration;
    else if (attribute == "Loop")
        actual = b.padAt(0, 0) && b.padAt(0, 0)->loopEnabled ? 1 : 0;
    QCOMPARE(actual, read);
}

// Unknown elements are looked through, not skipped: the button in Group and the entry in Wrapper
// both count. What matters is the enclosing board or playlist, so the entry directly under Preset
// belongs to nothing, and the button without a cell names no pad.
void TestProjectFile::missingAttributesAndUnknownElements()
{
    const ProjectDocument document = readText(presetWith(
        "<Comment>free text</Comment>\n"
        "<Board Owner=\"someone\">\n"
        "  <Button FileName=\"/no/cell.mp4\"/>\n"
        "  <Group><Button Row=\"1\" Column=\"1\" FileName=\"/in/a/group.mp4\" Extra=\"x\"/></Group>\n"
        "  <Playlist Number=\"1\"><Entry/><Wrapper><Entry FileName=\"/deep.mp4\"/></Wrapper></Playlist>\n"
        "</Board>\n"
        "<Entry FileName=\"/stray.mp4\"/>\n"
        "<?processing instruction?>"));
    QCOMPARE(document.name, QStringLiteral("Hand"));
    QCOMPARE(document.soundBoards, qint64(1));
    QCOMPARE(document.boards.size(), 1);
    const BoardState &b = document.boards.first();
    QCOMPARE(b.name, QString());
    QCOMPARE(b.rows, 1); // the smallest grid a board has
    QCOMPARE(b.columns, 1);
    QVERIFY(!b.color.isValid()); // the board keeps its own colour
    QCOMPARE(b.pads.size(), 1);
    QCOMPARE(b.pads.first().content.filePath, QStringLiteral("/in/a/group.mp4"));
    QCOMPARE(b.pads.first().content.color, PadContent::defaultColor());
    QCOMPARE(b.pads.first().content.shortcut, int(Qt::Key_unknown));
    QCOMPARE(b.playlists.size(), 1);
    // Both entries were given no cell, position or duration, so they show the fallbacks: -1 for
    // row and column, 0 for the position and 5000 for the duration.
    QCOMPARE(b.playlists.first().entries,
             (QList<PlaylistEntry>{entry("", -1, -1, 0, 5000), entry("/deep.mp4", -1, -1, 0, 5000)}));
    QVERIFY(!document.output);

    // A document without a project reads fine and holds nothing to apply.
    const ProjectFile::ReadResult none =
        ProjectFile::read("<?xml version=\"1.0\"?><Other><Board Name=\"x\"/></Other>");
    // Success means that the XML was well formed; whether it held a project is told separately by
    // hasPreset. The Board inside a foreign root is not collected.
    QVERIFY(none.ok);
    QVERIFY(!none.document.hasPreset);
    QVERIFY(none.document.boards.isEmpty());
}

// The grid has 2 rows and 3 columns, so row 2, column 3 is its last cell and becomes (1, 2). Row
// 3, column 4 and row 0 each lie one step outside.
void TestProjectFile::buttonsOutsideTheGridNameNoPad()
{
    const ProjectDocument document =
        readText(presetWith("<Board Name=\"B\" Rows=\"2\" Columns=\"3\">"
                            "<Button Row=\"2\" Column=\"3\" FileName=\"/last.mp4\"/>"
                            "<Button Row=\"3\" Column=\"1\" FileName=\"/row-beyond.mp4\"/>"
                            "<Button Row=\"1\" Column=\"4\" FileName=\"/column-beyond.mp4\"/>"
                            "<Button Row=\"0\" Column=\"1\" FileName=\"/row-zero.mp4\"/>"
                            "<Button Row=\"1\" Column=\"1\" FileName=\"/first.mp4\" Color=\"#102030\" "
                            "Shortcut=\"F1\" Loop=\"1\"/>"
                            // The same cell again changes only what it gives (the loop always).
                            "<Button Row=\"1\" Column=\"1\" Color=\"not a colour\" Shortcut=\"\"/>"
                            "</Board>"));
    const BoardState &b = document.boards.first();
    // The pads hold just the cells that valid buttons named, not all six of the grid. Two buttons
    // share the first cell and still make one pad.
    QCOMPARE(b.pads.size(), 2);
    QCOMPARE(b.padAt(1, 2)->filePath, QStringLiteral("/last.mp4"));
    const PadContent *first = b.padAt(0, 0);
    QVERIFY(first);
    // File, colour and key come from the first button for this cell: the repeat has no FileName,
    // an invalid colour and an empty shortcut, and none of these overwrites. The loop flag does
    // change, because a button without Loop sets it to off.
    QCOMPARE(first->filePath, QStringLiteral("/first.mp4"));
    QCOMPARE(first->color, QColor("#102030"));
    QCOMPARE(first->shortcut, int(Qt::Key_F1));
    QCOMPARE(first->loopEnabled, false);
}

void TestProjectFile::playlistNumbers()
{
    // The expectation has to be set before the read that causes the message, and Qt Test fails the
    // test if the message never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^>>> PLAYLIST IGNORED: number 4 on board B"));
    const ProjectDocument document = readText(presetWith(
        "<Board Name=\"B\" Rows=\"1\" Columns=\"1\">"
        "<Playlist Number=\"3\" Crossfade=\"300\"><Entry FileName=\"/three.mp4\" Position=\"1\"/></Playlist>"
        "<Playlist Number=\"0\"><Entry FileName=\"/zero.mp4\"/></Playlist>"
        "<Playlist Number=\"-2\"><Entry FileName=\"/negative.mp4\"/></Playlist>"
        "<Playlist Number=\"4\"><Entry FileName=\"/four.mp4\"/></Playlist>"
        "<Playlist Number=\"1\" Crossfade=\"100\"><Entry FileName=\"/old.mp4\"/></Playlist>"
        "<Playlist Number=\"1\" Crossfade=\"200\"><Entry FileName=\"/new.mp4\"/></Playlist>"
        "</Board>"));
    const QList<Playlist> &playlists = document.boards.first().playlists;
    // Number n lands at index n - 1, so number 3 makes the list three long although it comes first
    // in the file. Numbers 0, -2 and 4 leave nothing behind.
    QCOMPARE(playlists.size(), 3);
    // A repeated number replaces the earlier playlist as a whole: the crossfade is 200 and the
    // single entry is the new one, with nothing merged from the old.
    QCOMPARE(playlists.at(0).crossfade, 200);
    QCOMPARE(playlists.at(0).entries.size(), 1);
    QCOMPARE(playlists.at(0).entries.first().path, QStringLiteral("/new.mp4"));
    QCOMPARE(playlists.at(1), Playlist()); // the gap: an empty playlist
    QCOMPARE(playlists.at(2).crossfade, 300);
    QCOMPARE(playlists.at(2).entries.first().path, QStringLiteral("/three.mp4"));
    for (const Playlist &p : playlists) {
        QCOMPARE(p.loop, false);
        QCOMPARE(p.shortcut, int(Qt::Key_unknown));
    }
}

// An empty text in the first two columns means that the attribute is present but empty, which
// gives the unknown key or the default pad colour.
void TestProjectFile::shortcutsAndColours_data()
{
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<QString>("color");
    QTest::addColumn<int>("key");
    QTest::addColumn<QColor>("padColor");

    const QColor plain = PadContent::defaultColor();
    QTest::newRow("function key") << "F5"
                                  << "#ff0000" << int(Qt::Key_F5) << QColor(255, 0, 0);
    QTest::newRow("letter") << "Q"
                            << "" << int(Qt::Key_Q) << plain;
    QTest::newRow("comma") << ","
                           << "" << int(Qt::Key_Comma) << plain;
    QTest::newRow("with modifiers: the key alone") << "Ctrl+Shift+F5"
                                                   << "" << int(Qt::Key_F5) << plain;
    // The keypad is treated as a modifier like Ctrl and Shift, so the pad gets the ordinary 7.
    QTest::newRow("keypad") << "Num+7"
                            << "" << int(Qt::Key_7) << plain;
    QTest::newRow("unreadable") << "NoSuchKey"
                                << "" << int(Qt::Key_unknown) << plain;
    QTest::newRow("modifier only") << "Ctrl+"
                                   << "" << int(Qt::Key_unknown) << plain;
    QTest::newRow("named colour") << ""
                                  << "navy" << int(Qt::Key_unknown) << QColor(0, 0, 128);
    QTest::newRow("short hex colour") << ""
                                      << "#fff" << int(Qt::Key_unknown) << QColor(255, 255, 255);
    // Five digits are not a length that QColor accepts after the hash sign, so the pad keeps its
    // default.
    QTest::newRow("invalid colour") << ""
                                    << "#12345" << int(Qt::Key_unknown) << plain;
}

void TestProjectFile::shortcutsAndColours()
{
    QFETCH(QString, shortcut);
    QFETCH(QString, color);
    QFETCH(int, key);
    QFETCH(QColor, padColor);
    // The shortcut is escaped because key names may include characters such as & or <, which would
    // otherwise break the attribute.
    const QString xml = QStringLiteral("<Board Rows=\"1\" Columns=\"1\"><Button Row=\"1\" Column=\"1\" "
                                       "FileName=\"/a.mp4\" Shortcut=\"%1\" Color=\"%2\"/></Board>")
                            .arg(shortcut.toHtmlEscaped(), color);
    const ProjectDocument document = readText(presetWith(xml.toUtf8()));
    const PadContent *content = document.boards.first().padAt(0, 0);
    QVERIFY(content);
    QCOMPARE(content->shortcut, key);
    QCOMPARE(content->color, padColor);
    // The text made for a key must lead back to that key, or a shortcut would change on saving.
    // The unknown key is left out, as it is stored as an empty text.
    if (key != Qt::Key_unknown)
        QCOMPARE(ProjectFile::shortcutKey(ProjectFile::shortcutText(key)), key);
}

void TestProjectFile::bothLineEndingsRead()
{
    const QByteArray unix = presetWith("<Board Name=\"B\" Rows=\"2\" Columns=\"2\">\n"
                                       "    <Button Row=\"1\" Column=\"2\" FileName=\"/a.mp4\" Loop=\"1\"/>\n"
                                       "</Board>\n<Output Connector=\"HDMI-1\" DisplayName=\"TV\"/>");
    // The second text is derived from the first, so the two differ in their line breaks and
    // nowhere else.
    QByteArray windows = unix;
    windows.replace("\n", "\r\n");
    const ProjectDocument fromUnix = readText(unix);
    // Two failed reads would both give an empty document and compare equal, so the contents of the
    // first are checked before the comparison.
    QCOMPARE(fromUnix.boards.size(), 1);
    QCOMPARE(fromUnix.boards.first().padAt(0, 1)->filePath, QStringLiteral("/a.mp4"));
    QCOMPARE(readText(windows), fromUnix);
}

// A display's geometry is all four numbers or unknown (files of earlier versions have none).
void TestProjectFile::outputGeometryRead_data()
{
    // A null QRect stands for an unknown geometry. The attributes are raw text that the test
    // pastes into the Output element.
    QTest::addColumn<QByteArray>("attributes");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("none") << QByteArray() << QRect();
    QTest::newRow("all four") << QByteArray("X=\"1920\" Y=\"-5\" Width=\"1280\" Height=\"720\"")
                              << QRect(1920, -5, 1280, 720);
    QTest::newRow("no height") << QByteArray("X=\"0\" Y=\"0\" Width=\"1280\"") << QRect();
    QTest::newRow("not a number") << QByteArray("X=\"a\" Y=\"0\" Width=\"1280\" Height=\"720\"") << QRect();
    QTest::newRow("empty size") << QByteArray("X=\"0\" Y=\"0\" Width=\"0\" Height=\"720\"") << QRect();
    // The right edge would be the sum of two numbers near 2 to the power of 31, which a 32-bit
    // coordinate cannot hold, so the geometry is dropped although each number can be read by
    // itself.
    QTest::newRow("beyond any desktop")
        << QByteArray("X=\"2147483647\" Y=\"0\" Width=\"2147483647\" Height=\"720\"") << QRect();
}

void TestProjectFile::outputGeometryRead()
{
    QFETCH(QByteArray, attributes);
    QFETCH(QRect, geometry);
    const ProjectDocument document =
        readText(presetWith("<Output Connector=\"Other\" DisplayName=\"screen\" " + attributes + "/>"));
    // A bad geometry must not cost the rest of the selection: the output is still there with its
    // display name.
    QVERIFY(document.output);
    QCOMPARE(document.output->geometry, geometry);
    QCOMPARE(document.output->displayName, QStringLiteral("screen"));
}

// Small files that once read into projects no save could finish (a grid of 2^31 rows the writer
// walked cell by cell), that overflowed on reading, or that cost memory in proportion to their
// nesting. The fuzz target starts from the same files.
void TestProjectFile::hostileFuzzSeeds_data()
{
    // The rows, columns and pad files are compared just for seeds that read; a row that expects a
    // failure fills them with zeros and an empty list.
    QTest::addColumn<QString>("seed");
    QTest::addColumn<bool>("reads");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QStringList>("padFiles");

    // The casts to int give the values the exact type of their columns, which Qt Test checks when
    // a row is filled. The huge numbers must come out as the largest grid a board allows.
    QTest::newRow("grid of 2^31 rows and columns")
        << "huge-grid.tov" << true << int(BoardState::MaxGridRows) << int(BoardState::MaxGridColumns)
        << QStringList{"/last.mp4"};
    QTest::newRow("smallest 64-bit numbers")
        << "smallest-numbers.tov" << true << 1 << 1 << QStringList{"/first.mp4"};
    QTest::newRow("nesting at the bound")
        << "nesting-at-the-limit.tov" << true << 1 << 1 << QStringList{"/nested.mp4"};
    QTest::newRow("nesting beyond the bound") << "deep-nesting.tov" << false << 0 << 0 << QStringList();
}

void TestProjectFile::hostileFuzzSeeds()
{
    QFETCH(QString, seed);
    QFETCH(bool, reads);
    QFETCH(int, rows);
    QFETCH(int, columns);
    QFETCH(QStringList, padFiles);

    // KVP_FUZZ_SEEDS has to be a string literal naming the folder, since it is joined to the slash
    // at compile time. A seed that cannot be opened fails the test with its path instead of
    // passing as malformed.
    QFile file(QStringLiteral(KVP_FUZZ_SEEDS "/") + seed);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const ProjectFile::ReadResult result = ProjectFile::read(file.readAll());
    QCOMPARE(result.ok, reads);
    if (!reads) {
        QVERIFY(result.error.contains(QStringLiteral("nested")));
        QCOMPARE(result.document, ProjectDocument());
        return;
    }
    QCOMPARE(result.document.boards.size(), 1);
    const BoardState &b = result.document.boards.first();
    QCOMPARE(b.rows, rows);
    QCOMPARE(b.columns, columns);
    QStringList files;
    for (const PadCell &cell : b.pads)
        files << cell.content.filePath;
    QCOMPARE(files, padFiles);
    // Coordinates are one less than the numbers in the file, and -1 is the lowest result allowed.
    // A smaller or wrapped value here would mean that the conversion overflowed.
    for (const Playlist &playlist : b.playlists) {
        for (const PlaylistEntry &e : playlist.entries)
            QVERIFY(e.row >= -1 && e.column >= -1);
    }

    // What was read saves, and a save after loading that changes nothing.
    QByteArray written;
    // The written text is not compared with the seed, because reading already brought its numbers
    // into range. Stability starts with the first save: reading that text and writing it again
    // must give the same bytes.
    QVERIFY(ProjectFile::write(result.document, &written));
    QByteArray rewritten;
    QVERIFY(ProjectFile::write(ProjectFile::read(written).document, &rewritten));
    QCOMPARE(rewritten, written);
}

void TestProjectFile::malformedDocuments_data()
{
    QTest::addColumn<QByteArray>("bytes");
    BoardState b = board("B", 2, 2);
    fillGrid(b, {{0, 0, padWith("/a.mp4")}});
    QByteArray good;
    // The broken variants below are cut from real writer output, so they follow the format if it
    // changes. Two boards make the text long enough that a cut at two thirds falls well inside it.
    ProjectFile::write(project("Show", {b, b}), &good);

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not XML") << QByteArray("this is not a project");
    QTest::newRow("cut short") << good.left(good.size() * 2 / 3);
    QTest::newRow("no end tag") << good.left(good.lastIndexOf("</Preset>"));
    QTest::newRow("two roots") << good + "<Preset/>";
    QTest::newRow("mismatched tags") << presetWith("<Board></Button>");
    // XML 1.0 does not allow the character U+0001 in a document, so the parser must reject it even
    // inside a quoted attribute.
    QTest::newRow("bad character") << presetWith("<Board Name=\"a\x01\"/>");
    // Just five entity names are predefined in XML, and a document has to declare any other before
    // using it.
    QTest::newRow("undefined entity") << presetWith("<Board Name=\"&show;\"/>");
}

void TestProjectFile::malformedDocuments()
{
    QFETCH(QByteArray, bytes);
    const ProjectFile::ReadResult result = ProjectFile::read(bytes);
    QVERIFY(!result.ok);
    QVERIFY(!result.error.isEmpty());
    QCOMPARE(result.document, ProjectDocument()); // nothing half-read to apply
}

// XML 1.0 has no way to hold most control characters, not even as references, so such a save has
// to fail and say where. The fine first board shows that the count in the message is that of the
// whole project.
void TestProjectFile::unrepresentableTextsFailTheSave()
{
    BoardState first = board("Fine", 1, 1);
    fillGrid(first, {{0, 0, padWith("/m/a.mp4")}});
    BoardState second = board("Second", 2, 3);
    fillGrid(second, {{1, 2, padWith(QStringLiteral("/m/bell\x07.wav"))}});
    // A recognisable content, so that the check after the failed write can tell an untouched
    // buffer from one that was cleared or partly filled.
    QByteArray bytes = "untouched";
    QString error;
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("board 2 \\(\"Second\"\\), row 2, column 3: the file name"));
    QVERIFY(!ProjectFile::write(project("Show", {first, second}), &bytes, &error));
    // Places in the message count from one, as in the file: the pad at (1, 2) of the second board
    // is reported as row 2, column 3.
    QCOMPARE(error, QStringLiteral("board 2 (\"Second\"), row 2, column 3: the file name"));
    QCOMPARE(bytes, QByteArray("untouched"));

    // An unpaired surrogate (a file name that was not valid text) in a playlist entry.
    BoardState third = board("Third", 1, 1);
    Playlist p;
    // 0xd800 is the first half of a surrogate pair. Alone it is no character and has no valid
    // UTF-8 form, so it cannot be stored.
    p.entries = {entry(QString(QChar(0xd800)), 0, 0, 1, 5000)};
    third.playlists = {p};
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("board 1 \\(\"Third\"\\), playlist 1, entry 1"));
    QVERIFY(!ProjectFile::write(project("Show", {third}), &bytes, &error));
}

void TestProjectFile::files()
{
    QTemporaryDir dir;
    BoardState b = board("B", 1, 1);
    fillGrid(b, {{0, 0, padWith("/a.mp4")}});
    const ProjectDocument document = project("Show", {b});
    const QString path = dir.filePath("Show.tov");
    QVERIFY(ProjectFile::writeFile(path, document));
    const ProjectFile::ReadResult back = ProjectFile::readFile(path);
    QVERIFY(back.ok);
    QCOMPARE(back.document, document);

    // A failed save leaves the previous file whole.
    BoardState bad = b;
    // U+0001 is what makes this name unstorable; a real tab would be saved, as the round trip
    // shows. The path is the one saved above, so the next check can tell whether the old contents
    // are still there.
    bad.name = QStringLiteral("tab\x01");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^>>> Unable to write project"));
    QVERIFY(!ProjectFile::writeFile(path, project("Show", {bad})));
    QCOMPARE(ProjectFile::readFile(path).document, document);

    // Neither a FIFO (opening it would block) nor a folder nor a missing file reads.
    const QString fifo = dir.filePath("pipe.tov");
    // Without a writer at the other end, opening this for reading would wait forever, so readFile
    // has to look at the kind of file before it opens it.
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    for (const QString &p : {fifo, dir.path(), dir.filePath("missing.tov")}) {
        // Each expectation covers one message, so it is set again for every path in the loop.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^>>> Unable to open project: "));
        QVERIFY(!ProjectFile::readFile(p).ok);
    }
    // Over the size limit: refused by its size, not read (sparse, so it costs no disk).
    const QString huge = dir.filePath("huge.tov");
    // One byte above the limit is the smallest file that must be refused. The separate tooLarge
    // flag lets a caller tell this case from other failures.
    QVERIFY(KvpTest::makeSparseFile(huge, ProjectFile::MaxFileBytes + 1));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^>>> Unable to open project: .* - the file is too large"));
    const ProjectFile::ReadResult tooLarge = ProjectFile::readFile(huge);
    QVERIFY(!tooLarge.ok);
    QVERIFY(tooLarge.tooLarge);
    QVERIFY(
        KvpTest::makeSparseFile(huge, ProjectFile::MaxFileBytes)); // the limit itself reads (as malformed)
    // The different message proves that the file got past the size check to the parser, which
    // fails because a sparse file reads as zero bytes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^>>> XML load error: "));
    QVERIFY(!ProjectFile::readFile(huge).tooLarge);
    QVERIFY(QFile::remove(huge));

    QFile broken(dir.filePath("broken.tov"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("<Preset><Board>");
    // Closing flushes the buffered bytes to disk; readFile opens the path on its own and could
    // otherwise find the file still empty.
    broken.close();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^>>> XML load error: "));
    QVERIFY(!ProjectFile::readFile(broken.fileName()).ok);
}

// The moc include has to follow, as a class with Q_OBJECT that is defined in a source file needs
// its generated code in that same file, after the class.
KVP_TEST_GUILESS_MAIN(TestProjectFile)
#include "tst_projectfile.moc"
