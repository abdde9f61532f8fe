// The bus only carries pads; a bare QObject stands in for the widget.
#include "UniversalComponents.h"

class pad : public QObject
{
};

#include "AsRunLog.h"
#include "DataFolder.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <memory>

namespace {

QStringList logLines()
{
    QFile file(asRunLogFilePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The message part of each entry, checking the fixed fields on the way.
QStringList loggedMessages(const QString &expectedType = QStringLiteral("Info"))
{
    static const QRegularExpression entry(
        QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d\\t\\[(\\w+)\\]\\t(.*)$"));
    QStringList messages;
    for (const QString &line : logLines()) {
        const QRegularExpressionMatch match = entry.match(line);
        if (!match.hasMatch() || match.captured(1) != expectedType)
            return {QStringLiteral("<malformed: %1>").arg(line)};
        messages << match.captured(2);
    }
    return messages;
}

} // namespace

class TestAsRunLog : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QDir(dataFolderPath()).removeRecursively(); // also proves the writer makes the folder
    }

    void entryStaysOneLine_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("stored");
        QTest::newRow("plain") << "PLAYING | Single Pad | /clips/intro.mp4"
                               << "PLAYING | Single Pad | /clips/intro.mp4";
        QTest::newRow("tab and bars kept") << "a\tb | c"
                                           << "a\tb | c";
        QTest::newRow("line feed") << "/clips/a\nb.mp4"
                                   << "/clips/a\\nb.mp4";
        QTest::newRow("carriage return") << "/clips/a\rb.mp4"
                                         << "/clips/a\\rb.mp4";
        QTest::newRow("backslash") << "C:\\clips\\n.mp4"
                                   << "C:\\\\clips\\\\n.mp4";
        QTest::newRow("forged entry") << "x.mp4\n05/03/2025 14:07:09\t[Info]\tENDED | Single Pad | x.mp4"
                                      << "x.mp4\\n05/03/2025 14:07:09\t[Info]\tENDED | Single Pad | x.mp4";
        QTest::newRow("unicode") << "/clips/Überraschung – 東京.mp4"
                                 << "/clips/Überraschung – 東京.mp4";
    }
    void entryStaysOneLine()
    {
        QFETCH(QString, message);
        QFETCH(QString, stored);
        logInfo(message);
        QCOMPARE(loggedMessages(), QStringList{stored});
    }

    void warningsAndAppending()
    {
        logInfo("first");
        logWarning("Video file missing \"/clips/gone.mp4\"");
        const QStringList lines = logLines();
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).endsWith("\t[Info]\tfirst"));
        QVERIFY(lines.at(1).endsWith("\t[Warning]\tVideo file missing \"/clips/gone.mp4\""));
    }

    void busEventsAreLogged()
    {
        attachToUniversalComponents(nullptr); // harmless
        UniversalComponents bus;
        attachToUniversalComponents(&bus);
        pad single;
        bus.inputClick(&single, "/clips/a.mp4", UniversalSourceLabel::SinglePad, SingleContent, DeckA, 1000,
                       Unknown);
        bus.inputDeckAFinished();
        bus.inputStop();
        auto playlistPad = std::make_unique<pad>();
        bus.inputClick(playlistPad.get(), "/clips/first.mp4", UniversalSourceLabel::Playlist,
                       PlaylistSequence, DeckAB, 0, Unknown);
        playlistPad.reset(); // the pad goes away while its playlist is on air
        bus.inputStop();
        QCOMPARE(loggedMessages(),
                 (QStringList{"PLAYING | Single Pad | /clips/a.mp4", "ENDED | Single Pad | /clips/a.mp4",
                              "STOPPED | Single Pad | /clips/a.mp4",
                              "PLAYING | Playlist | /clips/first.mp4",
                              "STOPPED | Playlist | /clips/first.mp4"}));
    }

    void unwritableFileIsReportedOnce()
    {
        // A folder where the file should be: the open fails even for root.
        QVERIFY(QDir().mkpath(asRunLogFilePath()));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^ASRUNLOG: cannot open .* for writing"));
        QTest::failOnWarning(QRegularExpression("ASRUNLOG"));
        logInfo("lost 1");
        logInfo("lost 2"); // no second warning
        QVERIFY(QDir(asRunLogFilePath()).removeRecursively());
        logInfo("kept");
        QCOMPARE(loggedMessages(), QStringList{"kept"});

        // After a success, the next outage is reported again.
        QVERIFY(QFile::remove(asRunLogFilePath()));
        QVERIFY(QDir().mkpath(asRunLogFilePath()));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^ASRUNLOG: cannot open"));
        logInfo("lost 3"); // failOnWarning still armed: only the expected warning may come
        QVERIFY(QDir(asRunLogFilePath()).removeRecursively());
    }
};

KVP_TEST_GUILESS_MAIN(TestAsRunLog)
#include "tst_asrunlog.moc"
