// Safe mode as the main window sees it: the remote control the operator turned on stays off.

#include "DeskRemoteControl.h"
#include "MainWindow.h"
#include "RemoteService.h"
#include "RemoteSettings.h"
#include "scripteddeck.h"
#include "testenv.h"

#include <QSettings>
#include <QTcpServer>
#include <QtTest>

// Builds a real MainWindow for each row over scripted decks and compares the HTTP listening state
// with the row's flag.
class TestSafeMode : public QObject
{
    Q_OBJECT

private slots:
    void remoteControl_data()
    {
        QTest::addColumn<bool>("safeMode");
        QTest::newRow("normal start follows the settings") << false;
        QTest::newRow("safe mode keeps it off") << true;
    }

    void remoteControl()
    {
        QFETCH(bool, safeMode);
        QSettings("Orlenby", "KestruneMarlowenCoVideoPlayer").clear();
        // Port 0 makes the system choose a free port. The probe has to be closed before the window
        // is built, because the service needs that same port.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        RemoteSettings settings;
        // Enabled in both rows, so a service that stays silent in the second row can only be due
        // to remoteControlOff.
        settings.httpEnabled = true;
        settings.httpPort = probe.serverPort();
        probe.close();
        writeRemoteSettings(settings);

        // Declared before the window so that it outlives the decks, which hold its address.
        QStringList deckCalls;
        MainWindowServices services;
        services.crossfaderBackends.createPlayer = [&deckCalls](QObject *parent) {
            return new ScriptedDeck(&deckCalls, parent);
        };
        services.crossfaderBackends.clock = [] { return qint64(0); };
        services.remoteControlOff = safeMode;
        MainWindow window(nullptr, services);
        QCOMPARE(window.remoteControl()->service()->status().httpListening, !safeMode);
    }
};

KVP_TEST_WIDGETS_MAIN(TestSafeMode)
#include "tst_safemode.moc"
