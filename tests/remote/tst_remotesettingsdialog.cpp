// The operator's remote control dialog: it edits a settings value, shows the address to open
// with the token, and warns when the desk would listen beyond this computer.

#include "RemoteSettingsDialog.h"
#include "testenv.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// Builds the dialog from a settings value, works its controls as an operator would, and reads the
// outcome back through settings() and webAddress(). The dialog is never shown or accepted, so both
// must follow the controls at once. Controls are found by object name, type or button text, so
// renaming one in the dialog breaks these tests.
class TestRemoteSettingsDialog : public QObject
{
    Q_OBJECT

private slots:
    void showsAddressAndTokenAndEditsTheValue()
    {
        RemoteSettings settings;
        settings.httpEnabled = true;
        settings.httpPort = 9123;
        // 26 + 10 + 7 = 43 characters, the length of a generated token.
        settings.token = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG";
        RemoteSettingsDialog dialog(settings, RemoteNetworkStatus{});
        QCOMPARE(dialog.settings(), settings);
        QCOMPARE(dialog.webAddress(), QString("http://127.0.0.1:9123/#token=") + settings.token);
        QCOMPARE(dialog.findChild<QLineEdit *>("tokenEdit")->text(), settings.token);
        QCOMPARE(dialog.findChild<QLineEdit *>("webAddressEdit")->text(), dialog.webAddress());

        QPushButton *newToken = nullptr;
        for (QPushButton *button : dialog.findChildren<QPushButton *>())
            if (button->text() == "New Token")
                newToken = button;
        QVERIFY(newToken);
        newToken->click();
        QVERIFY(dialog.settings().token != settings.token);
        QCOMPARE(dialog.settings().token.size(), 43);
        // The address must carry the new token, or a copied link would be refused.
        QVERIFY(dialog.webAddress().endsWith(dialog.settings().token));
    }

    void offByDefaultAndWarnsBeyondLoopback()
    {
        RemoteSettingsDialog dialog(RemoteSettings{}, RemoteNetworkStatus{});
        QVERIFY(!dialog.settings().oscEnabled);
        QVERIFY(!dialog.settings().httpEnabled);
        // With the web remote off there is no page to open, so no address is offered.
        QVERIFY(dialog.webAddress().isEmpty());
        QCOMPARE(dialog.settings().token.size(), 43); // made when first shown, stored only on OK

        const QList<QCheckBox *> boxes = dialog.findChildren<QCheckBox *>();
        for (QCheckBox *box : boxes)
            box->setChecked(true);
        auto *address = dialog.findChild<QComboBox *>();
        // Relies on the choice for all networks being the last entry.
        address->setCurrentIndex(address->count() - 1); // every network
        QCOMPARE(dialog.settings().address, QString("0.0.0.0"));
        bool warned = false;
        // Collects over all labels, as it does not matter which one carries the warning.
        for (QLabel *label : dialog.findChildren<QLabel *>())
            warned |= label->text().contains("anyone on that network");
        QVERIFY(warned);

        // The box accepts free text; what is no address falls back to loopback.
        address->setEditText("not an address");
        QCOMPARE(dialog.settings().address, QString("127.0.0.1"));
    }
};

KVP_TEST_WIDGETS_MAIN(TestRemoteSettingsDialog)
#include "tst_remotesettingsdialog.moc"
