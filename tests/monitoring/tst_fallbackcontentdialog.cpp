// The fallback content dialog over the real settings store (isolated per test run): what it
// shows, and that only "OK" stores and hands on the choice.

#include "DataFolder.h"
#include "FallbackContentDialog.h"
#include "Settings.h"

#include "testenv.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

// Each case compares up to three places that must agree: the text in the dialog, the stored
// setting and the fallbackContentApplied signal. The dialog is never opened on screen; its methods
// and buttons are called directly.
class TestFallbackContentDialog : public QObject
{
    Q_OBJECT
private:
    // The object names are part of what is tested: findChild() gives null for an unknown name, so
    // a button renamed in the dialog must be renamed in these tests too.
    static QPushButton *button(FallbackContentDialog &dialog, const char *name)
    {
        return dialog.findChild<QPushButton *>(QLatin1String(name));
    }
    // Puts a function that answers at once in place of the file dialog, which would otherwise
    // block the test. An empty path plays the part of a cancelled dialog. The dialog keeps the
    // lambda, so filterSeen must stay valid for as long as a choice can still be made.
    static void chooseFile(FallbackContentDialog &dialog, const QString &path, QString *filterSeen = nullptr)
    {
        dialog.setFileChooser([path, filterSeen](QWidget *, const QString &caption, const QString &filter) {
            // Caption and filter are joined with a bar so that one string is enough to check both.
            if (filterSeen)
                *filterSeen = caption + QLatin1Char('|') + filter;
            return path;
        });
    }

private slots:
    // Qt Test runs init() before every test function and every data row, so a setting written by
    // one case cannot leak into the next.
    void init() { writeFallbackContent(defaultFallbackContent()); }

    void freshInstallationShowsTheDefault();
    void display_data();
    void display();
    void chooseThenCancelKeepsTheSetting();
    void cancelledFileDialogChangesNothing();
    void resetThenOkStoresTheDefault();
    void chosenFileIsStoredAndApplied();
    void filterMatchesBothCases();
};

void TestFallbackContentDialog::freshInstallationShowsTheDefault()
{
    QCOMPARE(readFallbackContent(), QString(":/content/emergency"));
    FallbackContentDialog dialog;
    QCOMPARE(dialog.objectName(), QString("FallbackContentDialog"));
    QCOMPARE(dialog.windowTitle(), QString("Fallback Content"));
    QCOMPARE(dialog.minimumWidth(), 500);
    QVERIFY(dialog.contentPathEdit()->isReadOnly());
    // The default is stored as a resource path, but the field shows it as a real file in the data
    // folder, written with the platform's own separators.
    QCOMPARE(dialog.contentPathEdit()->text(),
             QDir::toNativeSeparators(QDir(dataFolderPath()).filePath("ZELT_Emergency.jpg")));
    QCOMPARE(dialog.statusLabel()->text(), QString("Default fallback content"));
    QCOMPARE(button(dialog, "setButton")->text(), QString("Set New..."));
    QCOMPARE(button(dialog, "resetButton")->text(), QString("Reset"));
    QCOMPARE(button(dialog, "okButton")->text(), QString("OK"));
    QCOMPARE(button(dialog, "cancelButton")->text(), QString("Cancel"));
}

void TestFallbackContentDialog::display_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("status");
    // With nothing stored, the message stands in the path field and the status stays empty, while
    // currentPath() must still return the empty setting and not the message.
    QTest::newRow("empty setting") << ""
                                   << "No fallback content configured"
                                   << "";
    // The status shows the last part of the path only, so a long folder name does not hide which
    // file is chosen.
    QTest::newRow("a file") << "/shows/slates/we-will-be-back.mp4"
                            << "/shows/slates/we-will-be-back.mp4"
                            << "we-will-be-back.mp4";
}

void TestFallbackContentDialog::display()
{
    QFETCH(QString, setting);
    QFETCH(QString, field);
    QFETCH(QString, status);
    // This replaces the default written by init(). It has to come before the dialog is built,
    // because the checks expect the dialog to show the stored value straight after construction.
    writeFallbackContent(setting);
    FallbackContentDialog dialog;
    QCOMPARE(dialog.currentPath(), setting);
    QCOMPARE(dialog.contentPathEdit()->text(), QDir::toNativeSeparators(field));
    QCOMPARE(dialog.statusLabel()->text(), status);
}

void TestFallbackContentDialog::chooseThenCancelKeepsTheSetting()
{
    FallbackContentDialog dialog;
    QSignalSpy applied(&dialog, &FallbackContentDialog::fallbackContentApplied);
    chooseFile(dialog, "/media/clip.mov");
    // click() runs the connected slot before it returns, so the new path can be compared on the
    // next line without waiting.
    button(dialog, "setButton")->click();
    QCOMPARE(dialog.currentPath(), QString("/media/clip.mov"));
    QCOMPARE(dialog.statusLabel()->text(), QString("clip.mov"));
    button(dialog, "cancelButton")->click();
    // Cancel has to leave no trace in any of three ways: the result is Rejected, no signal was
    // sent, and the store still holds the default from init().
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(applied.count(), 0);
    QCOMPARE(readFallbackContent(), QString(":/content/emergency"));
}

void TestFallbackContentDialog::cancelledFileDialogChangesNothing()
{
    // A setting other than the default makes the case meaningful: a dialog that fell back to the
    // default on an empty choice would be noticed.
    writeFallbackContent("/media/old.png");
    FallbackContentDialog dialog;
    chooseFile(dialog, QString());
    dialog.setNewFallback();
    QCOMPARE(dialog.currentPath(), QString("/media/old.png"));
    QCOMPARE(dialog.statusLabel()->text(), QString("old.png"));
}

void TestFallbackContentDialog::resetThenOkStoresTheDefault()
{
    writeFallbackContent("/media/old.png");
    FallbackContentDialog dialog;
    QSignalSpy applied(&dialog, &FallbackContentDialog::fallbackContentApplied);
    button(dialog, "resetButton")->click();
    QCOMPARE(dialog.statusLabel()->text(), QString("Default fallback content"));
    QCOMPARE(readFallbackContent(), QString("/media/old.png")); // not before "OK"
    button(dialog, "okButton")->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(readFallbackContent(), QString(":/content/emergency"));
    QCOMPARE(applied.count(), 1);
    // The first first() picks the emission, the second its first argument, which is the path
    // handed on to the listeners.
    QCOMPARE(applied.first().first().toString(), QString(":/content/emergency"));
}

void TestFallbackContentDialog::chosenFileIsStoredAndApplied()
{
    FallbackContentDialog dialog;
    QSignalSpy applied(&dialog, &FallbackContentDialog::fallbackContentApplied);
    QString seen;
    // The upper-case suffix shows that the path is stored and sent on exactly as chosen, without a
    // change of case.
    chooseFile(dialog, "/media/slate.JPG", &seen);
    dialog.setNewFallback();
    QVERIFY(seen.startsWith("Select Fallback Content|"));
    dialog.saveFallback();
    QCOMPARE(readFallbackContent(), QString("/media/slate.JPG"));
    QCOMPARE(applied.count(), 1);
    QCOMPARE(applied.first().first().toString(), QString("/media/slate.JPG"));
}

void TestFallbackContentDialog::filterMatchesBothCases()
{
    const QString filter = FallbackContentDialog::fileFilter();
    // Qt separates the groups of a file dialog filter with two semicolons, and each group is a
    // label followed by its patterns in brackets.
    const QStringList groups = filter.split(";;");
    QCOMPARE(groups.size(), 4);
    QVERIFY(groups.at(0).startsWith("Media files ("));
    QVERIFY(groups.at(1).startsWith("Images ("));
    QVERIFY(groups.at(2).startsWith("Videos ("));
    QCOMPARE(groups.at(3), QString("All files (*)"));
    for (const char *suffix :
         {"png", "jpg", "jpeg", "bmp", "gif", "webp", "mp4", "mov", "avi", "mkv", "m4v"}) {
        const QString lower = QStringLiteral("*.") + QLatin1String(suffix);
        // The pattern must be followed by a space or the closing bracket, so a longer suffix that
        // merely starts with the same letters does not count.
        QVERIFY2(groups.at(0).contains(lower + ' ') || groups.at(0).contains(lower + ')'), suffix);
        // contains() is case-sensitive by default, so "*.png" and "*.PNG" have to be listed
        // separately, which matters on file systems that tell the two apart.
        QVERIFY2(groups.at(0).contains(lower.toUpper()), suffix);
    }
    QVERIFY(!groups.at(1).contains("*.mp4"));
    QVERIFY(!groups.at(2).contains("*.png"));
}

KVP_TEST_WIDGETS_MAIN(TestFallbackContentDialog)
#include "tst_fallbackcontentdialog.moc"
