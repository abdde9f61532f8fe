// The custom size editors: the selector's custom display set-up and the stand-alone custom
// output format dialog.

#include "CustomDisplaySetup.h"
#include "CustomOutputFormat.h"
#include "testenv.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QtTest>

// Drives the two size editors as a user or a caller would and checks what their widgets and
// getters then report. The display set-up is tested in one long pass, in which each step starts
// from the state the last one left, so its order matters. The dialog test runs once per data row
// with a fresh dialog, setting both sizes and then closing it by each button. Both tests expect
// the aspect text to be the size reduced to lowest terms.
class TestCustomFormat : public QObject
{
    Q_OBJECT
private slots:
    void displaySetup();
    void outputFormatDialog_data();
    void outputFormatDialog();
};

void TestCustomFormat::displaySetup()
{
    CustomDisplaySetup setup;
    auto *grid = qobject_cast<QGridLayout *>(setup.layout());
    QVERIFY(grid);
    QCOMPARE(grid->contentsMargins(), QMargins(8, 6, 8, 6));
    QCOMPARE(grid->horizontalSpacing(), 6);
    QCOMPARE(grid->verticalSpacing(), 4);
    QCOMPARE(qobject_cast<QLabel *>(grid->itemAtPosition(0, 0)->widget())->text(),
             QStringLiteral("Horizontal size"));
    QCOMPARE(qobject_cast<QLabel *>(grid->itemAtPosition(1, 2)->widget())->text(), QStringLiteral("pixels"));
    QCOMPARE(qobject_cast<QLabel *>(grid->itemAtPosition(2, 0)->widget())->text(),
             QStringLiteral("Aspect ratio"));
    QCOMPARE(setup.horizontalSpinBox()->minimum(), 1);
    QCOMPARE(setup.horizontalSpinBox()->maximum(), 16384);
    QCOMPARE(setup.horizontalSize(), 1920);
    QCOMPARE(setup.verticalSize(), 1080);
    QCOMPARE(setup.aspectText(), QStringLiteral("16:9"));
    QCOMPARE(setup.selectedOutputIndex(), -1);

    QSignalSpy changed(&setup, &CustomDisplaySetup::changed);
    QSignalSpy interacted(&setup, &CustomDisplaySetup::interacted);
    QString aspectWhenChanged;
    // Samples the text while the signal is being delivered. Reading it after setValue() returned
    // could not show whether the label or the signal came first.
    connect(&setup, &CustomDisplaySetup::changed, this,
            [&setup, &aspectWhenChanged] { aspectWhenChanged = setup.aspectText(); });
    // 1920 x 1200 divided by the common factor 240 gives 8:5.
    setup.verticalSpinBox()->setValue(1200);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(aspectWhenChanged, QStringLiteral("8:5")); // updated before the signal
    QCOMPARE(interacted.size(), 0);                     // a value set by the program is no interaction

    // A press anywhere on it, children included, counts; the event still reaches the child.
    setup.show();
    // The clicks below need a shown window, and the arrow's position is taken from the laid-out
    // width.
    QVERIFY(QTest::qWaitForWindowExposed(&setup));
    QSpinBox *vertical = setup.verticalSpinBox();
    QTest::mouseClick(vertical, Qt::LeftButton, {}, QPoint(vertical->width() - 4, 4)); // its up arrow
    QTest::mouseClick(setup.aspectLabel(), Qt::LeftButton);
    // The point (1, 1) lies inside the 8 and 6 pixel margins, so this press hits the set-up itself
    // and no child.
    QTest::mousePress(&setup, Qt::LeftButton, {}, QPoint(1, 1));
    QCOMPARE(interacted.size(), 3);
    QCOMPARE(vertical->value(), 1201);

    // The display chooser lists the displays by index.
    OutputInfo a, b;
    a.connector = QStringLiteral("HDMI");
    a.size = QSize(1920, 1080);
    b.connector = QStringLiteral("SDI");
    b.displayName = QStringLiteral("Booth");
    setup.setOutputs({a, b});
    QCOMPARE(setup.displayChooser()->count(), 2);
    // Without a display name the entry is built from connector and size; the second output has a
    // name, which is shown alone.
    QCOMPARE(setup.displayChooser()->itemText(0), QStringLiteral("HDMI - 1920 × 1080"));
    QCOMPARE(setup.displayChooser()->itemText(1), QStringLiteral("Booth"));
    QCOMPARE(setup.selectedOutputIndex(), 0);
    setup.setSelectedOutputIndex(1);
    QCOMPARE(setup.selectedOutputIndex(), 1);
    setup.setSelectedOutputIndex(7); // not listed: unchanged
    QCOMPARE(setup.selectedOutputIndex(), 1);
}

void TestCustomFormat::outputFormatDialog_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("aspect");
    QTest::newRow("initial 1920 x 1080") << QSize(1920, 1080) << "16:9";
    // The common factor is 40: 2560 / 40 = 64 and 1080 / 40 = 27.
    QTest::newRow("2560 x 1080") << QSize(2560, 1080) << "64:27";
    QTest::newRow("1280 x 1024") << QSize(1280, 1024) << "5:4";
    // With no common factor the sizes must come through unreduced.
    QTest::newRow("prime sizes") << QSize(1021, 769) << "1021:769";
}

void TestCustomFormat::outputFormatDialog()
{
    QFETCH(QSize, size);
    QFETCH(QString, aspect);
    CustomOutputFormat dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Custom Output Format"));
    QCOMPARE(dialog.size(), QSize(420, 220));
    QCOMPARE(dialog.aspectRatioText(), QStringLiteral("16:9"));
    dialog.horizontalSpinBox()->setValue(size.width());
    dialog.verticalSpinBox()->setValue(size.height());
    QCOMPARE(dialog.aspectRatioText(), aspect);
    QCOMPARE(dialog.horizontalSize(), size.width());
    QCOMPARE(dialog.verticalSize(), size.height());

    auto *ok = dialog.findChild<QPushButton *>(QStringLiteral("okButton"));
    QVERIFY(ok->isDefault());
    dialog.show();
    // click() runs the button's handlers before it returns, so the result can be read at once
    // without an event loop.
    ok->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    dialog.show();
    // Cancel comes second because Rejected is 0, the same as a new dialog's result; after
    // Accepted, a 0 means something.
    dialog.findChild<QPushButton *>(QStringLiteral("cancelButton"))->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

KVP_TEST_WIDGETS_MAIN(TestCustomFormat)
#include "tst_customformat.moc"
