// The stream settings dialog: the secret stays in its masked field and out of the address
// field, the value comes back as it went in, and OK is refused for an address the stream
// would refuse.

#include "StreamSettingsDialog.h"

#include "testenv.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

// The dialogs here are never shown: setValue() fills them, and the inner widgets are found by
// object name, so renaming addressEdit, secretEdit or errorLabel in the dialog breaks these cases.
class TestStreamSettingsDialog : public QObject
{
    Q_OBJECT
private slots:
    void secretIsMaskedAndRoundTrips_data();
    void secretIsMaskedAndRoundTrips();
    void okRefusesABadAddress();
};

void TestStreamSettingsDialog::secretIsMaskedAndRoundTrips_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("recording");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("secret");
    // The stream key is the last path segment, so the split falls at the last slash: app stays in
    // the shown address and sk-123 moves to the secret field.
    QTest::newRow("rtmp key") << "rtmp://live.example.com/app/sk-123" << false << "rtmp://live.example.com/app"
                              << "sk-123";
    // Only the passphrase leaves the query, together with the & before it; latency=200000 stays in
    // view.
    QTest::newRow("srt passphrase") << "srt://127.0.0.1:9000?latency=200000&passphrase=abcdefghijk" << false
                                    << "srt://127.0.0.1:9000?latency=200000" << "abcdefghijk";
    QTest::newRow("udp") << "udp://239.0.0.1:5000" << false << "udp://239.0.0.1:5000" << "";
    QTest::newRow("recording") << "/tmp/show.mkv" << true << "/tmp/show.mkv" << "";
    // joinAddress() builds this address, so the row checks that splitting undoes joining, whatever
    // escaping lies between. The secret has 17 characters, among them %, & and #, which would
    // change the meaning of a query if they went in raw.
    QTest::newRow("srt passphrase of any printable character")
        << StreamSettingsDialog::joinAddress(StreamSettingsDialog::Srt, "srt://127.0.0.1:9000?latency=200000",
                                             "p%&?#= +;/\\\"'<>~x")
        << false << "srt://127.0.0.1:9000?latency=200000"
        << "p%&?#= +;/\\\"'<>~x";
}

void TestStreamSettingsDialog::secretIsMaskedAndRoundTrips()
{
    QFETCH(QString, address);
    QFETCH(bool, recording);
    QFETCH(QString, shown);
    QFETCH(QString, secret);
    QWidget parent;
    StreamSettingsDialog dialog(&parent);
    StreamSettings s;
    s.address = address;
    s.recording = recording;
    s.size = QSize(1280, 720);
    s.frameRate = 50;
    s.videoBitrateKbps = 8000;
    s.keyframeIntervalMs = 2000;
    s.preset = QStringLiteral("faster");
    s.audioBitrateKbps = 192;
    dialog.setValue(s);
    auto *addressEdit = dialog.findChild<QLineEdit *>(QStringLiteral("addressEdit"));
    auto *secretEdit = dialog.findChild<QLineEdit *>(QStringLiteral("secretEdit"));
    QVERIFY(addressEdit && secretEdit);
    QCOMPARE(addressEdit->text(), shown);
    QCOMPARE(secretEdit->text(), secret);
    QCOMPARE(secretEdit->echoMode(), QLineEdit::Password);
    QCOMPARE(addressEdit->isReadOnly(), recording);
    QCOMPARE(dialog.value(), s);
}

void TestStreamSettingsDialog::okRefusesABadAddress()
{
    QWidget parent;
    StreamSettingsDialog dialog(&parent);
    StreamSettings s;
    s.address = QStringLiteral("http://example.com/");
    dialog.setValue(s);
    dialog.accept();
    // Rejected is also the result of a QDialog that nobody has closed, so this shows only that
    // accept() did not go through; the label has to show that the refusal was reported.
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    auto *error = dialog.findChild<QLabel *>(QStringLiteral("errorLabel"));
    // isHidden() and not isVisible(): inside a dialog that is not shown, isVisible() is false even
    // for a label that was switched on.
    QVERIFY(error && !error->isHidden());
    QVERIFY(error->text().contains(QLatin1String("not supported")));

    // An RTMP address typed while SRT is chosen does not pass either.
    s.address = QStringLiteral("srt://127.0.0.1:9000");
    dialog.setValue(s);
    dialog.findChild<QLineEdit *>(QStringLiteral("addressEdit"))->setText(QStringLiteral("rtmp://h/app"));
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));

    // SRT takes passphrases of 10 to 79 characters; the dialog says so rather than failing later.
    dialog.findChild<QLineEdit *>(QStringLiteral("addressEdit"))->setText(QStringLiteral("srt://127.0.0.1:9001"));
    // Eight characters, two below the minimum; the address is valid by now, so the secret is what
    // gets refused.
    dialog.findChild<QLineEdit *>(QStringLiteral("secretEdit"))->setText(QStringLiteral("short&=#"));
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY2(error->text().contains(QLatin1String("10 to 79")), qPrintable(error->text()));

    // An empty secret counts as no passphrase, not as one that is too short, so the address comes
    // back without that parameter.
    dialog.findChild<QLineEdit *>(QStringLiteral("secretEdit"))->clear();
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.value().address, QStringLiteral("srt://127.0.0.1:9001"));
}

KVP_TEST_WIDGETS_MAIN(TestStreamSettingsDialog)
#include "tst_streamsettingsdialog.moc"
