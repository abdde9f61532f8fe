// The "Screen Output" dialog: its form, the aspect texts, the project media check, the display
// list and its selection, the custom display, restoring a choice, closing the output, displays
// that change while it is open, and (under two screens) a real choice put on the air.

#include "BoardSelector.h"
#include "BroadcastSelector.h"
#include "CustomDisplaySetup.h"
#include "fakeoutputprovider.h"
#include "fixtures.h"
#include "gputesthelpers.h"
#include "OutputWindow.h"
#include "pad.h"
#include "RatioText.h"
#include "SoundBoard.h"
#include "testenv.h"
#include "videotesthelpers.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

using OutputTest::FakeOutputProvider;
using OutputTest::output;

namespace {

// Answers the next message box that opens inside the dialog's nested loop.
void answerNextMessageBox(QMessageBox::StandardButton button, QStringList *seen)
{
    // Parented to the application rather than to a dialog, so it runs on whichever event loop is
    // active, including that of the message box itself. Call this before the click that opens the
    // box: that click returns only once the box is answered.
    auto *poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, button, seen] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // Null both when no modal widget is active and when the active one is not a message box,
        // so the timer simply tries again 10 ms later.
        if (!box)
            return;
        // Stopped before the click so that one call answers one box. The deletion is deferred
        // because this lambda still runs from the timer's own signal; deleting the timer here
        // would destroy the captures in use.
        poll->stop();
        poll->deleteLater();
        *seen << box->windowTitle() + QStringLiteral(": ") + box->text();
        // The box must offer the requested standard button, as button() gives null for one it does
        // not have. The text is recorded before this, while the box is still open.
        box->button(button)->click();
    });
    poll->start();
}

// The result is handed over to the dialog as its owner. A test that wants to change the displays
// later has to keep the raw pointer before it moves the provider in.
std::unique_ptr<FakeOutputProvider> fake(QList<OutputInfo> outputs)
{
    return std::make_unique<FakeOutputProvider>(std::move(outputs));
}

// Entries differ in name only: index 0 becomes "Display 1", index 1 "Display 2", all on HDMI and
// on the same real screen. Having a screen is what makes them selectable. A count of 0 gives an
// empty list.
QList<OutputInfo> displays(int count)
{
    QList<OutputInfo> list;
    for (int i = 0; i < count; ++i)
        list << output(QStringLiteral("HDMI"), QStringLiteral("Display %1").arg(i + 1), QSize(1920, 1080),
                       QGuiApplication::primaryScreen());
    return list;
}

// The display buttons as the dialog lists them (in list order). Call after a refresh only once
// the replaced widgets are deleted.
QList<QRadioButton *> displayButtons(const BroadcastSelector &dialog)
{
    QList<QRadioButton *> buttons;
    for (QRadioButton *button : dialog.findChildren<QRadioButton *>()) {
        // The adaptation buttons and the custom button are radio buttons too; the property tells
        // the display buttons apart. Its presence is tested and not its value, since the first
        // display has index 0, which would read as false.
        if (button->property("outputIndex").isValid())
            buttons << button;
    }
    return buttons;
}

// Gives null when the dialog has no such button, which the test without a provider relies on. A
// button lacking the property yields an invalid variant, and that converts to false.
QRadioButton *customButton(const BroadcastSelector &dialog)
{
    for (QRadioButton *button : dialog.findChildren<QRadioButton *>()) {
        if (button->property("customOutput").toBool())
            return button;
    }
    return nullptr;
}

CustomDisplaySetup *customSetup(const BroadcastSelector &dialog)
{
    return dialog.findChild<CustomDisplaySetup *>();
}

// Looks up by object name and gives null for an unknown one. The callers use the result at once,
// so the names in the tests must be kept equal to those the dialog sets.
QRadioButton *adaptationButton(const BroadcastSelector &dialog, const char *name)
{
    return dialog.findChild<QRadioButton *>(QLatin1String(name));
}

QString labelText(const BroadcastSelector &dialog, const char *name)
{
    const QLabel *label = dialog.findChild<QLabel *>(QLatin1String(name));
    // The substitute text turns a missing label into a failed comparison that can be read in the
    // test log, instead of a null access.
    return label ? label->text() : QStringLiteral("<no label>");
}

} // namespace

// Drives the dialog through its public methods and through child widgets found by object name,
// type or property. The tests build their own dialogs, mostly on a fake provider, so no choice
// carries over from one to the next; what they share is the media written once by initTestCase.
// Only the last test needs two real screens and a GPU device.
class TestBroadcastSelector : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this before the other slots, and none of them runs if it fails. A slot ending
    // in _data supplies the rows for the slot of the same name and is not a test of its own.
    void initTestCase();
    void form();
    void aspectTexts_data();
    void aspectTexts();
    void mediaCheck_data();
    void mediaCheck();
    void displayList_data();
    void displayList();
    void withoutProviderOrDisplays();
    void selectionReading();
    void customDisplay();
    void restoreSelection();
    void adaptationAppliesLive();
    void closeOutput_data();
    void closeOutput();
    void displaysChangeWhileOpen();
    void deferredMoveBelongsToTheDialog();
    void secondScreenOnAir();

private:
    // Holds the generated media and is removed with its contents when the test object goes.
    QTemporaryDir m_dir;
    QString m_hdVideo, m_fourThreeVideo, m_picture;
    // Created in secondScreenOnAir after its screen count check, so both stay null in a run with a
    // single screen.
    GpuRef<GpuDevice> m_device;
    GpuRef<GpuDeviceContext> m_context;
};

void TestBroadcastSelector::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_hdVideo = m_dir.filePath(QStringLiteral("hd.mp4"));
    m_fourThreeVideo = m_dir.filePath(QStringLiteral("fourthree.mp4"));
    m_picture = m_dir.filePath(QStringLiteral("still.png"));
    // The sizes fix the aspects expected later: 1920 x 1080 divided by 120 is 16:9, 1440 x 1080
    // divided by 360 is 4:3, and the picture's 640 x 480 divided by 160 is 4:3 as well.
    QVERIFY(KvpTest::makeVideo(m_hdVideo, QSize(1920, 1080), 0.2, 10, false));
    QVERIFY(KvpTest::makeVideo(m_fourThreeVideo, QSize(1440, 1080), 0.2, 10, false));
    QVERIFY(KvpTest::makeImage(m_picture, QSize(640, 480)));
    // The fake displays point at this screen, and several tests read its geometry.
    QVERIFY(QGuiApplication::primaryScreen());
}

void TestBroadcastSelector::form()
{
    // Declared before the dialog, which is given its address, so that it is destroyed after the
    // dialog. It holds no board, hence the "nothing visual" texts below.
    BoardSelector boards;
    BroadcastSelector dialog(&boards, fake(displays(1)), nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Screen Output"));
    QCOMPARE(dialog.minimumWidth(), 450);
    QCOMPARE(labelText(dialog, "descriptionLabel"),
             QStringLiteral("Set up your video output display and options"));
    QCOMPARE(dialog.findChild<QGroupBox *>(QStringLiteral("zeltFormatGroup"))->title(),
             QStringLiteral("ZELT media files format"));
    QCOMPARE(dialog.findChild<QGroupBox *>(QStringLiteral("outputScreenGroup"))->title(),
             QStringLiteral("Select output"));
    QCOMPARE(dialog.findChild<QGroupBox *>(QStringLiteral("adaptationGroup"))->title(),
             QStringLiteral("Display adaptation"));
    QVERIFY(dialog.findChild<QWidget *>(QStringLiteral("outputDisplayContainer")));
    const std::pair<const char *, const char *> buttons[] = {{"refreshButton", "Refresh"},
                                                             {"removeOutputButton", "Close Output"},
                                                             {"cancelButton", "Cancel"},
                                                             {"applyButton", "Apply"}};
    for (const auto &[name, text] : buttons)
        QCOMPARE(dialog.findChild<QPushButton *>(QLatin1String(name))->text(), QLatin1String(text));
    const std::pair<const char *, QString> adaptations[] = {
        {"ioEqualRadioButton", OutputAdaptation::DirectIO},
        {"fitToOutputRadioButton", OutputAdaptation::FitToOutput},
        {"adaptHorizontalRadioButton", OutputAdaptation::AdaptHorizontally},
        {"adaptVerticalRadioButton", OutputAdaptation::AdaptVertically}};
    for (const auto &[name, text] : adaptations)
        QCOMPARE(adaptationButton(dialog, name)->text(), text);
    // Read before anything is clicked: this is the choice a new dialog starts with.
    QCOMPARE(dialog.selectedAdaptation(), OutputAdaptation::DirectIO);
    // An empty project: nothing visual to judge.
    QCOMPARE(labelText(dialog, "zeltResolutionLabel"), QStringLiteral("Resolution: —"));
    QCOMPARE(labelText(dialog, "zeltAspectLabel"), QStringLiteral("Format ZELT: —"));
    QCOMPARE(labelText(dialog, "zeltSourceLabel"), QStringLiteral("Source: No visual content detected"));

    QPushButton *apply = dialog.findChild<QPushButton *>(QStringLiteral("applyButton"));
    dialog.show();
    // Accepting comes first on purpose. A new QDialog already reports Rejected, so the check after
    // Cancel means something only because the result was Accepted just before.
    apply->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Accepting hid the dialog, so it is shown again for the second button.
    dialog.show();
    dialog.findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

// Three rules turn a size into a ratio text, and they differ where a size is no common ratio: a
// display's is reduced, a medium's is left as it is, and a custom size is reduced exactly without
// being rounded to a near ratio.
void TestBroadcastSelector::aspectTexts_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("text");
    // 1366 / 768 is 1.7786 and 16 / 9 is 1.7778, about 0.05 % apart, so the text is the common
    // ratio and not the exact 683:384.
    QTest::newRow("display 1366 x 768 within 1 % of 16:9") << "display" << QSize(1366, 768) << "16:9";
    QTest::newRow("media 1366 x 768 within 1 % of 16:9") << "media" << QSize(1366, 768) << "16:9";
    // The greatest common divisor of 1280 and 1024 is 256, giving 5:4. The media rule in the next
    // row keeps the plain numbers for the same size.
    QTest::newRow("display 1280 x 1024 reduced") << "display" << QSize(1280, 1024) << "5:4";
    QTest::newRow("media 1280 x 1024 unreduced") << "media" << QSize(1280, 1024) << "1280:1024";
    QTest::newRow("display 1024 x 768") << "display" << QSize(1024, 768) << "4:3";
    QTest::newRow("media 1000 x 1000") << "media" << QSize(1000, 1000) << "1:1";
    // Both sides divide by 40: 2560 / 40 = 64 and 1080 / 40 = 27.
    QTest::newRow("display 2560 x 1080 reduced") << "display" << QSize(2560, 1080) << "64:27";
    // A default QSize is -1 x -1 and invalid, while 0 x 0 counts as valid for QSize although it is
    // empty. The two rows make sure that both kinds end in a dash instead of a division by zero or
    // a nonsense ratio.
    QTest::newRow("display without size") << "display" << QSize() << "—";
    QTest::newRow("media of zero size") << "media" << QSize(0, 0) << "—";
    QTest::newRow("custom 2560 x 1080") << "custom" << QSize(2560, 1080) << "64:27";
    QTest::newRow("custom 3840 x 2160") << "custom" << QSize(3840, 2160) << "16:9";
    // Only the common divisor 2 is taken out: 1366 / 2 = 683 and 768 / 2 = 384. The display rule
    // calls the same size 16:9.
    QTest::newRow("custom 1366 x 768 exact") << "custom" << QSize(1366, 768) << "683:384";
}

void TestBroadcastSelector::aspectTexts()
{
    QFETCH(QString, rule);
    QFETCH(QSize, size);
    QFETCH(QString, text);
    if (rule == QLatin1String("display")) {
        // The rule is checked on its own first, then through the button text, so a failure tells
        // whether the rule or its use in the list is at fault.
        QCOMPARE(RatioText::forDisplay(size), text);
        if (size.isValid()) // and as the display list shows it
            QVERIFY(BroadcastSelector::outputButtonText(output("DVI", "D", size, nullptr)).contains(text));
    } else if (rule == QLatin1String("media")) {
        QCOMPARE(RatioText::forMedia(size), text);
    } else {
        CustomDisplaySetup setup;
        // The spy has to exist before the size is set, or the signal would be missed. At least one
        // signal is asked for, not an exact number, which leaves the set-up free to report a
        // change in several steps.
        QSignalSpy changed(&setup, &CustomDisplaySetup::changed);
        setup.setCustomSize(size);
        QCOMPARE(setup.aspectLabel()->text(), text);
        QVERIFY(changed.size() >= 1);
    }
}

void TestBroadcastSelector::mediaCheck_data()
{
    QTest::addColumn<QStringList>("files"); // on the pads of one board, in row-major order
    QTest::addColumn<QString>("aspect");
    QTest::addColumn<QStringList>("sourceParts");
    QTest::addColumn<bool>("warning");
    // The expected texts are the label's rich text, colour included: orange marks a part with
    // mixed aspects, green one without. %1 takes the wording.
    const QString orange = QStringLiteral("<span style=\"color:orange;\"><b>%1</b></span>");
    const QString green = QStringLiteral("<span style=\"color:green;\"><b>%1</b></span>");
    // Two videos of different aspect make the project mixed and bring the red warning. The image
    // part is judged separately and stays green with "None".
    QTest::newRow("1920 x 1080 then 1440 x 1080 videos: mixed")
        << QStringList{"hd", "fourthree"} << orange.arg("Format ZELT: MIXED")
        << QStringList{orange.arg("⚠ Video:") + "<br>&nbsp;&nbsp;16:9 (1920 x 1080) - 4:3 (1440 x 1080)",
                       green.arg("✓ Image:") + "<br>&nbsp;&nbsp;None"}
        << true;
    // The 4:3 picture does not count against the 16:9 videos, so the project is compatible. The
    // same video on two pads is listed twice: entries stand for pads, not for distinct files.
    QTest::newRow("16:9 videos with a 4:3 picture: compatible")
        << QStringList{"hd", "still", "hd"} << green.arg("Format ZELT: COMPATIBLE")
        << QStringList{green.arg("✓ Video:") + "<br>&nbsp;&nbsp;16:9 (1920 x 1080) - 16:9 (1920 x 1080)",
                       green.arg("✓ Image:") + "<br>&nbsp;&nbsp;4:3 (640 x 480)"}
        << false;
}

void TestBroadcastSelector::mediaCheck()
{
    QFETCH(QStringList, files);
    QFETCH(QString, aspect);
    QFETCH(QStringList, sourceParts);
    QFETCH(bool, warning);
    BoardSelector boards;
    SoundBoard *board = boards.addBoard(QStringLiteral("Show"));
    // One row with a column for each file, so that the order of the names is the order in which
    // the pads are read. The grid must be large enough before padAt() is asked for a pad.
    board->ensureGridSize(1, int(files.size()));
    for (int i = 0; i < files.size(); ++i) {
        // Any name other than "hd" and "fourthree" stands for the picture; the rows write "still".
        const QString path = files[i] == "hd"          ? m_hdVideo
                             : files[i] == "fourthree" ? m_fourThreeVideo
                                                       : m_picture;
        board->padAt(0, i)->loadMedia(path);
    }
    // Loading goes on after loadMedia() returns, and a pad has no valid content size until it is
    // done. The dialog judges the project while it is being constructed, so it may be built only
    // after all pads are ready.
    for (int i = 0; i < files.size(); ++i)
        QTRY_VERIFY_WITH_TIMEOUT(board->padAt(0, i)->contentSize().isValid(), 15000);

    BroadcastSelector dialog(&boards, fake(displays(1)), nullptr);
    QCOMPARE(labelText(dialog, "zeltAspectLabel"), aspect);
    const QString source = labelText(dialog, "zeltSourceLabel");
    // Compared whole, so order, separators and the absence of a warning are checked too. The
    // warning follows the image part after the same blank line that separates the parts.
    QCOMPARE(source,
             sourceParts.join("<br><br>") +
                 (warning ? QStringLiteral("<br><br><span style=\"color:red;\"><b>⚠ Some visual content "
                                           "may require crop or resize.</b></span>")
                          : QString()));
    QCOMPARE(labelText(dialog, "zeltResolutionLabel"), QStringLiteral("Resolution: 1920 × 1080"));
    // An unset variable reads as an empty string, and then no picture is saved. Only the mixed row
    // saves one.
    const QString shots = QString::fromLocal8Bit(qgetenv("KVP_SCREENSHOT_DIR"));
    if (!shots.isEmpty() && warning) {
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.grab().save(shots + QStringLiteral("/broadcastselector-mixed.png"));
    }

    // Refresh reads the project again: emptied pads count no more.
    for (int i = 0; i < files.size(); ++i)
        board->padAt(0, i)->clearContent();
    // The labels are read directly after the click: unlike loading, clearing a pad needs no wait.
    dialog.findChild<QPushButton *>(QStringLiteral("refreshButton"))->click();
    QCOMPARE(labelText(dialog, "zeltSourceLabel"), QStringLiteral("Source: No visual content detected"));
}

void TestBroadcastSelector::displayList_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("scrolls");
    // With buttons 48 high, as checked below, one row gives 1 x 48 + 4 = 52 and three give 3 x 48
    // + 4 = 148. From the fourth display on the height stays at 148 and the scroll bar appears.
    QTest::newRow("one") << 1 << 52 << false;
    QTest::newRow("three") << 3 << 148 << false;
    QTest::newRow("four: three rows show") << 4 << 148 << true;
    QTest::newRow("six") << 6 << 148 << true;
}

void TestBroadcastSelector::displayList()
{
    QFETCH(int, count);
    QFETCH(int, height);
    QFETCH(bool, scrolls);
    // The dialog accepts a null board selector; the list does not depend on a project.
    BroadcastSelector dialog(nullptr, fake(displays(count)), nullptr);
    dialog.show();
    // Heights and scroll bar visibility are meaningful only once the window is shown and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *scroll = dialog.findChild<QScrollArea *>();
    QVERIFY(scroll);
    QCOMPARE(scroll->height(), height);
    QCOMPARE(scroll->frameShape(), QFrame::NoFrame);
    QCOMPARE(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // Retried, because the scroll bar may appear a little after the window is exposed.
    QTRY_COMPARE(scroll->verticalScrollBar()->isVisible(), scrolls);
    const QList<QRadioButton *> buttons = displayButtons(dialog);
    QCOMPARE(buttons.size(), count);
    for (int i = 0; i < count; ++i) {
        // The stored index is the position in the provider's list, which is how a checked button
        // leads back to its display.
        QCOMPARE(buttons[i]->property("outputIndex").toInt(), i);
        QCOMPARE(buttons[i]->height(), 48);
        QCOMPARE(buttons[i]->text(),
                 QStringLiteral("Display %1 - 1920 × 1080 | 16:9\nConnected: can be selected as output")
                     .arg(i + 1));
    }
    // The first display is chosen from the start when there is one; the custom choice is the start
    // only for an empty list.
    QVERIFY(buttons.first()->isChecked());
    QVERIFY(!customButton(dialog)->isChecked());
    QVERIFY(dialog.findChildren<QLabel *>().size() > 0);
    QCOMPARE(customButton(dialog)->text(), QStringLiteral("Custom display"));

    // The name falls back to the connector; a display without size shows a dash.
    QCOMPARE(BroadcastSelector::outputButtonText(output("SDI", "", QSize(1280, 1024), nullptr)),
             QStringLiteral("SDI - 1280 × 1024 | 5:4\nConnected: can be selected as output"));
    QCOMPARE(BroadcastSelector::outputButtonText(output("VGA", "Old", QSize(), nullptr)),
             QStringLiteral("Old | —\nConnected: can be selected as output"));
}

void TestBroadcastSelector::withoutProviderOrDisplays()
{
    {
        // No provider at all differs from a provider that finds nothing. Here the custom choice is
        // missing as well, and the reading methods must answer with empty values instead of
        // reaching for a button or a display.
        BroadcastSelector dialog(nullptr, nullptr, nullptr);
        bool shown = false;
        for (const QLabel *label : dialog.findChildren<QLabel *>())
            shown |= label->text() == QStringLiteral("⚠ Output detection is not available");
        QVERIFY(shown);
        QVERIFY(!customButton(dialog));
        QVERIFY(!dialog.hasValidSelection());
        QVERIFY(dialog.selectedOutput().isEmpty());
        QVERIFY(dialog.selectedFormat().isEmpty());
        QVERIFY(!dialog.isCustomOutput());
        QVERIFY(dialog.findOutput(QStringLiteral("HDMI"), QStringLiteral("Display 1")).isEmpty());
    }
    BroadcastSelector dialog(nullptr, fake({}), nullptr);
    // With an empty list the custom button exists and is the only choice left, so it is checked.
    // Its format can be read although there is no display to put it on.
    QVERIFY(customButton(dialog)->isChecked());
    QVERIFY(dialog.isCustomOutput());
    QVERIFY(!dialog.hasValidSelection()); // no display to carry it
    QCOMPARE(dialog.selectedFormat(), QStringLiteral("1920x1080"));
}

void TestBroadcastSelector::selectionReading()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    // It keeps a valid screen, so that the refusal further down can come from the connected flag
    // alone. The entry before it is the opposite case, with no screen.
    OutputInfo disconnected = output("DVI", "Old", QSize(1024, 768), screen);
    disconnected.connected = false;
    // Listed with a stale place and size: the selection reads them again from the screen.
    const QList<OutputInfo> list = {output("HDMI", "Stage", QSize(1280, 720), screen, QPoint(5, 5)),
                                    output("DisplayPort", "Gone", QSize(1920, 1200), nullptr), disconnected,
                                    output("HDMI", "Stage", QSize(800, 600), screen)};
    BroadcastSelector dialog(nullptr, fake(list), nullptr);
    QCOMPARE(dialog.outputs().size(), 4);
    QVERIFY(dialog.hasValidSelection());
    QVERIFY(!dialog.isCustomOutput());
    // The size and position come from the live screen and replace the listed 1280 x 720 at (5, 5),
    // whereas the format text keeps the listed size. Code that uses both must not expect them to
    // agree.
    const OutputInfo chosen = dialog.selectedOutput();
    QCOMPARE(chosen.displayName, QStringLiteral("Stage"));
    QCOMPARE(chosen.size, screen->geometry().size());
    QCOMPARE(chosen.position, screen->geometry().topLeft());
    QCOMPARE(dialog.selectedFormat(), QStringLiteral("1280x720")); // the listed size

    const QList<QRadioButton *> buttons = displayButtons(dialog);
    buttons[1]->click();
    QVERIFY(!dialog.hasValidSelection()); // no screen
    // Without a screen there is nothing to read again, so the entry comes back as it was listed.
    // An invalid selection is therefore not an empty one: ask hasValidSelection() before using it.
    QCOMPARE(dialog.selectedOutput().displayName, QStringLiteral("Gone"));
    QCOMPARE(dialog.selectedFormat(), QStringLiteral("1920x1200"));
    buttons[2]->click();
    QVERIFY(!dialog.hasValidSelection()); // not connected

    // The first of equal names is found.
    QCOMPARE(dialog.findOutput(QStringLiteral("HDMI"), QStringLiteral("Stage")).size, QSize(1280, 720));
    QCOMPARE(dialog.findOutput(QStringLiteral("DisplayPort"), QStringLiteral("Gone")).size,
             QSize(1920, 1200));
    // Connector and name must match in the same entry. "HDMI" and "Gone" both occur in the list,
    // but in different displays.
    QVERIFY(dialog.findOutput(QStringLiteral("HDMI"), QStringLiteral("Gone")).isEmpty());
}

void TestBroadcastSelector::customDisplay()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const QList<OutputInfo> list = {output("HDMI", "Stage", QSize(1920, 1080), screen),
                                    output("SDI", "Booth", QSize(1280, 720), screen)};
    // Both entries lie on the same real screen, so the checks tell them apart by display name.
    BroadcastSelector dialog(nullptr, fake(list), nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QList<QRadioButton *> buttons = displayButtons(dialog);
    QRadioButton *custom = customButton(dialog);
    CustomDisplaySetup *setup = customSetup(dialog);
    QCOMPARE(setup->displayChooser()->count(), 2);

    // Checking "Custom display" takes the choice from the display buttons...
    custom->click();
    // The custom button and the display buttons have to behave as one exclusive group, so both
    // sides are checked after each change.
    QVERIFY(custom->isChecked());
    QVERIFY(!buttons[0]->isChecked() && !buttons[1]->isChecked());
    QVERIFY(dialog.isCustomOutput());
    // ...and a click on it again does not leave the dialog without a choice.
    custom->click();
    QVERIFY(custom->isChecked());
    // A display button takes it back.
    buttons[1]->click();
    QVERIFY(!custom->isChecked());
    QVERIFY(!dialog.isCustomOutput());
    QCOMPARE(dialog.selectedOutput().displayName, QStringLiteral("Booth"));

    // Working on the custom set-up chooses it.
    QTest::mouseClick(setup->horizontalSpinBox(), Qt::LeftButton);
    // A real mouse click on the spin box was enough, without a change of its value.
    QVERIFY(custom->isChecked());
    QVERIFY(!buttons[1]->isChecked());
    setup->setCustomSize(QSize(2560, 1080));
    // The index is zero-based and refers to the set-up's own display chooser, so 1 is "Booth".
    // This choice is separate from the display buttons.
    setup->setSelectedOutputIndex(1);
    QVERIFY(dialog.hasValidSelection());
    QCOMPARE(dialog.selectedFormat(), QStringLiteral("2560x1080"));
    QCOMPARE(setup->aspectText(), QStringLiteral("64:27"));
    const OutputInfo chosen = dialog.selectedOutput();
    QCOMPARE(chosen.displayName, QStringLiteral("Booth"));
    QCOMPARE(chosen.size, screen->geometry().size()); // the whole display; the size is the format only
}

void TestBroadcastSelector::restoreSelection()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const QList<OutputInfo> list = {output("HDMI", "Stage", QSize(1920, 1080), screen),
                                    output("SDI", "Booth", QSize(1280, 720), screen)};
    BroadcastSelector dialog(nullptr, fake(list), nullptr);
    // Counts what restoring reports: a restored adaptation is announced just as a clicked one is,
    // but an unknown name must stay silent.
    QSignalSpy adaptations(&dialog, &BroadcastSelector::adaptationChanged);

    // An older adaptation name checks nothing; the initial choice stays.
    dialog.restoreSelection(list[1], QStringLiteral("1280x720"), OutputAdaptation::ExtendHorizontally);
    // Display and adaptation are restored independently: the unknown adaptation name does not stop
    // the display from being chosen.
    QCOMPARE(dialog.selectedOutput().displayName, QStringLiteral("Booth"));
    QCOMPARE(dialog.selectedAdaptation(), OutputAdaptation::DirectIO);
    int checked = 0;
    for (const QRadioButton *button :
         dialog.findChild<QGroupBox *>("adaptationGroup")->findChildren<QRadioButton *>())
        checked += button->isChecked() ? 1 : 0;
    // Exactly one button stays checked. Zero would mean that the unknown name had cleared the
    // group.
    QCOMPARE(checked, 1);
    QCOMPARE(adaptations.size(), 0);

    // A display no longer present leaves the display choice as it is.
    dialog.restoreSelection(output("DVI", "Elsewhere", QSize(800, 600), nullptr), QString(),
                            OutputAdaptation::AdaptVertically);
    QCOMPARE(dialog.selectedOutput().displayName, QStringLiteral("Booth"));
    // The reverse case: the display is not found, yet the adaptation is still applied and
    // announced once.
    QCOMPARE(dialog.selectedAdaptation(), OutputAdaptation::AdaptVertically);
    QCOMPARE(adaptations.size(), 1);

    // A custom output comes back as one: its display and its size.
    dialog.restoreCustomSelection(list[0], QStringLiteral("3840x2160"), OutputAdaptation::FitToOutput);
    QVERIFY(dialog.isCustomOutput());
    QCOMPARE(dialog.selectedOutput().displayName, QStringLiteral("Stage"));
    QCOMPARE(dialog.selectedFormat(), QStringLiteral("3840x2160"));
    QCOMPARE(dialog.selectedAdaptation(), OutputAdaptation::FitToOutput);
    // Restoring a plain display also leaves the custom mode. The format then comes from the listed
    // 1920 x 1080 and no longer from the custom 3840 x 2160.
    dialog.restoreSelection(list[0], QString(), QString());
    QVERIFY(!dialog.isCustomOutput());
    QCOMPARE(dialog.selectedFormat(), QStringLiteral("1920x1080"));
}

void TestBroadcastSelector::adaptationAppliesLive()
{
    BroadcastSelector dialog(nullptr, fake(displays(1)), nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QSignalSpy adaptations(&dialog, &BroadcastSelector::adaptationChanged);
    // Starts capturing before the clicks, so that their log lines are included.
    GpuTest::LogCapture log;
    adaptationButton(dialog, "fitToOutputRadioButton")->click();
    adaptationButton(dialog, "adaptHorizontalRadioButton")->click();
    // Each click changes two radio buttons, one going off and one coming on. Two signals for two
    // clicks show that the button going off is not reported.
    QCOMPARE(adaptations.size(), 2);
    QCOMPARE(adaptations[0].first().toString(), OutputAdaptation::FitToOutput);
    QCOMPARE(adaptations[1].first().toString(), OutputAdaptation::AdaptHorizontally);
    QCOMPARE(log.count(QStringLiteral("BROADCAST ADAPTATION: Fit to Output")), 1);
}

void TestBroadcastSelector::closeOutput_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("Cancel keeps the dialog open") << false;
    QTest::newRow("Yes closes the output") << true;
}

// Follows the question asked before the output is closed, once refused and once confirmed. Closing
// is only requested by a signal; the dialog leaves the work to whoever is connected.
void TestBroadcastSelector::closeOutput()
{
    QFETCH(bool, confirm);
    BroadcastSelector dialog(nullptr, fake(displays(1)), nullptr);
    QSignalSpy disconnects(&dialog, &BroadcastSelector::disconnectOutputRequested);
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QStringList seen;
    // Must be armed before the click, which blocks in the message box until it is answered. After
    // that click "seen" is filled and the checks can follow directly.
    answerNextMessageBox(confirm ? QMessageBox::Yes : QMessageBox::Cancel, &seen);
    dialog.findChild<QPushButton *>(QStringLiteral("removeOutputButton"))->click();
    QCOMPARE(seen, QStringList{QStringLiteral("Remove Output: Are you sure to close the screen output ?")});
    QCOMPARE(disconnects.size(), confirm ? 1 : 0);
    QCOMPARE(dialog.isVisible(), !confirm);
    QCOMPARE(finished.size(), confirm ? 1 : 0);
    // The dialog ends as rejected even though the user confirmed, so a caller cannot learn of the
    // closing from the result and needs the disconnect signal.
    if (confirm)
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

void TestBroadcastSelector::displaysChangeWhileOpen()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    auto provider = fake({output("HDMI", "Stage", QSize(1920, 1080), screen),
                          output("SDI", "Booth", QSize(1280, 720), screen)});
    // Taken before the provider is moved into the dialog. The dialog owns it from then on, so this
    // pointer may be used only while the dialog lives.
    FakeOutputProvider *displaysNow = provider.get();
    BroadcastSelector dialog(nullptr, std::move(provider), nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    displayButtons(dialog)[1]->click();

    // The chosen display is unplugged: it is no valid choice any more, and says so.
    displaysNow->unplug(screen);
    QVERIFY(!dialog.hasValidSelection());
    // The entry itself remains, but its screen is null, so nothing can go on using a screen that
    // is gone.
    QVERIFY(!dialog.selectedOutput().screen);
    // The button keeps its place at index 1: unplugging changes its text, and the list is rebuilt
    // only by Refresh.
    QVERIFY(displayButtons(dialog)[1]->text().endsWith(
        QStringLiteral("Disconnected: press Refresh to list the displays again")));

    // "Refresh" lists what is there now; the old buttons play no part while they wait for
    // their deletion.
    displaysNow->setOutputs({output("DisplayPort", "New", QSize(2560, 1440), screen)});
    dialog.findChild<QPushButton *>(QStringLiteral("refreshButton"))->click();
    QCOMPARE(dialog.outputs().size(), 1);
    // The list shrank from two to one while index 1 was chosen. The selection has to start again
    // at the first display instead of keeping an index past the end.
    QVERIFY(dialog.hasValidSelection());
    QCOMPARE(dialog.selectedOutput().displayName, QStringLiteral("New"));
    QCOMPARE(dialog.selectedFormat(), QStringLiteral("2560x1440"));
    // Deletes the replaced buttons now. Until then they are still children of the dialog, and
    // displayButtons() would count them along with the new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(displayButtons(dialog).size(), 1);
    QVERIFY(displayButtons(dialog)[0]->isChecked());
    // The chooser in the custom set-up is refreshed together with the buttons, from two displays
    // to one.
    QCOMPARE(customSetup(dialog)->displayChooser()->count(), 1);
}

void TestBroadcastSelector::deferredMoveBelongsToTheDialog()
{
    // A project load makes a selector only to find a display, and drops it at once.
    for (int i = 0; i < 3; ++i)
        BroadcastSelector(nullptr, fake(displays(1)), nullptr).findOutput("HDMI", "Display 1");
    // The three dialogs were temporaries, each gone at the end of its statement. A move they had
    // queued that did not end with them would run here on a destroyed object.
    QCoreApplication::processEvents();

    BroadcastSelector dialog(nullptr, fake(displays(1)), nullptr);
    dialog.move(200, 300);
    QCoreApplication::processEvents();
    // After the pending events x is still 200 and y has gone from 300 to 200, so for a dialog that
    // lives on the deferred move does take place.
    QCOMPARE(dialog.pos(), QPoint(200, 200));
}

void TestBroadcastSelector::secondScreenOnAir()
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    // Everything after this reads a second real screen, so the test is skipped rather than failed
    // where there is only one.
    if (screens.size() < 2)
        QSKIP("needs an X server with two screens (the two-screen run of this test)");
    QVERIFY(gpuSucceeded(GpuDevice::create(&m_device, &m_context)));
    BoardSelector boards;
    // No fake provider is passed, so the list comes from the real screens. The checks below expect
    // 1920 x 1080 on the first and 1280 x 720 on the second, in that order.
    BroadcastSelector dialog(&boards, nullptr);
    const QList<OutputInfo> listed = dialog.outputs();
    QCOMPARE(listed.size(), 2);
    const QList<QRadioButton *> buttons = displayButtons(dialog);
    QCOMPARE(buttons.size(), 2);
    QVERIFY(
        buttons[0]->text().startsWith(QStringLiteral("%1 - 1920 × 1080 | 16:9").arg(listed[0].displayName)));
    QVERIFY(
        buttons[1]->text().startsWith(QStringLiteral("%1 - 1280 × 720 | 16:9").arg(listed[1].displayName)));
    QCOMPARE(buttons[1]->toolTip(), QStringLiteral("Connector: %1").arg(listed[1].connector));

    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    buttons[1]->click();
    adaptationButton(dialog, "fitToOutputRadioButton")->click();
    const QString shots = QString::fromLocal8Bit(qgetenv("KVP_SCREENSHOT_DIR"));
    if (!shots.isEmpty())
        dialog.grab().save(shots + QStringLiteral("/broadcastselector.png"));
    QVERIFY(dialog.hasValidSelection());
    const OutputInfo chosen = dialog.selectedOutput();
    // The chosen entry must lead to the very screen object that Qt reports, since the output
    // window is placed by it.
    QCOMPARE(chosen.screen.data(), screens[1]);
    QCOMPARE(dialog.selectedFormat(), QStringLiteral("1280x720"));
    dialog.findChild<QPushButton *>(QStringLiteral("applyButton"))->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    // As the main window does on Apply: the output window, on the air on the first display,
    // goes full screen on the chosen one.
    const QImage picture = GpuTest::quadrantImage(QSize(320, 180));
    const GpuVideoFrame frame = GpuTest::frameFromImage(m_device.get(), picture);
    OutputWindow window;
    window.setOutput(listed[0], QString(), OutputAdaptation::FitToOutput);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The comma expression hands in the frame again at every retry, and the retries stop once the
    // window has presented something.
    QTRY_VERIFY_WITH_TIMEOUT((window.setGpuFrame(frame), window.presentedFrames() > 0), 10000);
    // Remembered so that the later check counts only frames presented after the move to the other
    // screen.
    const int presentedOnFirst = window.presentedFrames();
    window.setOutput(chosen, dialog.selectedFormat(), dialog.selectedAdaptation());
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowHandle()->screen(), screens[1]);
    QCOMPARE(window.windowState(), Qt::WindowFullScreen);
    // Going full screen on another display can take a moment after the window is exposed, so the
    // geometry is retried.
    QTRY_COMPARE(window.geometry(), screens[1]->geometry());
    QTRY_VERIFY_WITH_TIMEOUT((window.setGpuFrame(frame), window.presentedFrames() > presentedOnFirst), 10000);
    QCOMPARE(window.outputSize(), QSize(1280, 720));

    // What the second X screen shows: the picture stretched over all of it.
    const QList<QColor> expected = GpuTest::quadrantColours(picture);
    QImage grabbed;
    // Sends the frame and grabs the screen until the corner shows the first quadrant's colour,
    // within a tolerance of 2. The last grab stays in the variable declared outside, so the checks
    // below look at the very image that passed.
    QTRY_VERIFY_WITH_TIMEOUT(
        (window.setGpuFrame(frame),
         grabbed = screens[1]->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32),
         GpuTest::near(grabbed.pixelColor(5, 5), expected[0], 2)),
        10000);
    // The 320 x 180 picture enlarged four times is exactly 1280 x 720, so nothing is cropped or
    // left as a border and each quadrant fills a quarter of the screen.
    QCOMPARE(grabbed.size(), QSize(1280, 720));
    const QList<QColor> got = GpuTest::quadrantColours(grabbed);
    for (int i = 0; i < 4; ++i)
        QVERIFY2(GpuTest::near(got[i], expected[i], 2),
                 qPrintable(got[i].name() + " vs " + expected[i].name()));
    // The remainder only produces pictures and runs when a screenshot folder is given.
    if (shots.isEmpty())
        return;
    grabbed.save(shots + QStringLiteral("/second-screen.png"));
    // For a person to look at: a test picture with digits, as the second screen shows it.
    const QString still = m_dir.filePath(QStringLiteral("testsrc.png"));
    QVERIFY(KvpTest::makeImage(still, QSize(1920, 1080)));
    const QImage testPicture(still);
    const GpuVideoFrame test = GpuTest::frameFromImage(m_device.get(), testPicture);
    // The expected colour comes from scaling the picture to the screen's size on the CPU. The
    // tolerance is wider here, 24 instead of 2, as the two ways of scaling a detailed picture need
    // not give equal pixels.
    const QColor corner = testPicture.scaled(1280, 720).pixelColor(40, 40);
    QTRY_VERIFY_WITH_TIMEOUT(
        (window.setGpuFrame(test),
         grabbed = screens[1]->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32),
         GpuTest::near(grabbed.pixelColor(40, 40), corner, 24)),
        10000);
    grabbed.save(shots + QStringLiteral("/second-screen-testsrc.png"));
}

KVP_TEST_WIDGETS_MAIN(TestBroadcastSelector)
#include "tst_broadcastselector.moc"
