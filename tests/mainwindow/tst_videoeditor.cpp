// The external video editor: the dialog that stores it and the start that reports a failure.

#include "AudioEditorDialog.h"
#include "Settings.h"
#include "VideoEditorLauncher.h"

#include "testenv.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Closes the next message box that opens and hands back its title and text.
struct BoxCatcher
{
    QString title;
    QString text;
    int seen = 0;

    void arm()
    {
        QTimer::singleShot(0, qApp, [this] { poll(); });
    }
    void poll()
    {
        // The cast gives null both when no modal widget is active and when the active one is some
        // other dialog; either way the search goes on 10 ms later.
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            text = box->text();
            ++seen;
            // Ends the box's event loop, which lets the blocked click or launch call in the test
            // return.
            box->done(QMessageBox::Ok);
            return;
        }
        QTimer::singleShot(10, qApp, [this] { poll(); });
    }
};

// Asks for the key itself, because after Reset and OK the key exists while readVideoEditor() still
// compares equal to an empty string.
bool hasEditorKey()
{
    return QSettings(QStringLiteral("Orlenby"), QStringLiteral("KestruneMarlowenCoVideoPlayer"))
        .contains(QStringLiteral("Video/editor"));
}

} // namespace

class TestVideoEditor : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and each data row, so no row sees an editor stored by an
    // earlier one.
    void init() { clearVideoEditor(); }
    void dialogShowsAndStores();
    void resetThenCancelLeavesNone();
    void launchFailures_data();
    void launchFailures();
    void launchStartsEditorWithAbsolutePath();
};

void TestVideoEditor::dialogShowsAndStores()
{
    writeVideoEditor(QStringLiteral("/opt/editors/cutter"));
    AudioEditorDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Manage Video Editor"));
    QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("editorPathEdit"))->text(),
             QStringLiteral("/opt/editors/cutter"));
    // The status label carries only the last part of the path: "/opt/editors/cutter" shows as
    // "cutter".
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("statusLabel"))->text(), QStringLiteral("cutter"));

    // OK after Reset writes an empty value, which reads as no editor.
    BoxCatcher box;
    box.arm();
    dialog.findChild<QPushButton *>(QStringLiteral("resetButton"))->click();
    QCOMPARE(box.text, QStringLiteral("Video editor reset done!"));
    QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("editorPathEdit"))->text(),
             QStringLiteral("No editor configured"));
    QVERIFY(dialog.findChild<QLabel *>(QStringLiteral("statusLabel"))->text().isEmpty());
    dialog.findChild<QPushButton *>(QStringLiteral("okButton"))->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(hasEditorKey());
    QCOMPARE(readVideoEditor(), QString());
}

// Cancel does not bring back the path that Reset dropped: the key is gone afterwards, whereas OK
// after Reset leaves it present with an empty value.
void TestVideoEditor::resetThenCancelLeavesNone()
{
    writeVideoEditor(QStringLiteral("/opt/editors/cutter"));
    AudioEditorDialog dialog;
    BoxCatcher box;
    box.arm();
    dialog.findChild<QPushButton *>(QStringLiteral("resetButton"))->click();
    dialog.findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!hasEditorKey());
}

void TestVideoEditor::launchFailures_data()
{
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QString>("text");
    QTest::newRow("none configured") << QString() << "No editor configured";
    QTest::newRow("editor missing") << "/nonexistent/editor"
                                    << "Unable to start the video editor:\n/nonexistent/editor";
    // Stands for a file that exists but has no execute permission, so the start fails for another
    // reason than in the row above.
    QTest::newRow("not executable") << "/etc/hostname"
                                    << "Unable to start the video editor:\n/etc/hostname";
}

void TestVideoEditor::launchFailures()
{
    QFETCH(QString, editor);
    QFETCH(QString, text);
    // The empty row writes nothing and relies on init() having cleared the setting.
    if (!editor.isEmpty())
        writeVideoEditor(editor);
    BoxCatcher box;
    box.arm();
    QVERIFY(!openInVideoEditor(nullptr, QStringLiteral("clip.mp4")));
    // Zero here would mean the call failed without telling the user.
    QCOMPARE(box.seen, 1);
    QCOMPARE(box.title, QStringLiteral("Video Editor"));
    QCOMPARE(box.text, text);
}

// The editor gets one argument: the absolute path, so "-clip.mp4" stays a file name.
void TestVideoEditor::launchStartsEditorWithAbsolutePath()
{
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("editor.sh"));
    const QString record = dir.filePath(QStringLiteral("args.txt"));
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The script records its argument count and first argument on separate lines. arg() replaces
    // only the %1 marker, so the %s meant for printf survives.
    file.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '%1'\n").arg(record).toUtf8());
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    writeVideoEditor(script);

    // The relative name is resolved against the current directory, so this decides the expected
    // path. The clip itself is never created; the launch succeeds without it.
    QDir::setCurrent(dir.path());
    QVERIFY(openInVideoEditor(nullptr, QStringLiteral("-clip.mp4")));
    // The editor is a separate process, so its output arrives later. The shell creates the record
    // empty before printf fills it, hence the size test besides the existence test.
    QTRY_VERIFY(QFile::exists(record) && QFileInfo(record).size() > 0);
    QFile args(record);
    QVERIFY(args.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(args.readAll()), QStringLiteral("1\n%1\n").arg(dir.filePath("-clip.mp4")));
}

KVP_TEST_WIDGETS_MAIN(TestVideoEditor)
#include "tst_videoeditor.moc"
