// The desk on a machine whose OpenGL does not work: the xcb platform's OpenGL integration
// switched off (QT_XCB_GL_INTEGRATION=none), so that context creation fails for real while
// windows still show. Left to choose, the desk starts on the CPU back end, says so in its
// diagnostic log, and shows its start picture on the program output.

#include "testenv.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {
// The text of the run's diagnostic log below the data folder (empty until it exists).
QByteArray diagnosticLog(const QString &appData)
{
    QDirIterator it(appData, {QStringLiteral("ZELT_debug_*.log")}, QDir::Files, QDirIterator::Subdirectories);
    if (!it.hasNext())
        return {};
    QFile file(it.next());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
} // namespace

class TestDeskWithoutOpenGL : public QObject
{
    Q_OBJECT

private slots:
    void startsOnCpu()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("needs an X display");
        QTemporaryDir appData;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"KVP_GRAPHICS_BACKEND", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY"})
            env.remove(name);
        env.insert("QT_XCB_GL_INTEGRATION", "none");
        env.insert("APPDATA", appData.path());
        env.insert("QT_LOGGING_RULES", "kvp.frames.gpuoutput=true"); // the frame it waits for is logged
        QProcess desk;
        desk.setProcessEnvironment(env);
        desk.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        desk.start(KVP_DESK_BINARY, {});
        QVERIFY(desk.waitForStarted(10000));

        // Up to the first program frame on the output window: the start picture.
        QByteArray log;
        QElapsedTimer waited;
        waited.start();
        while (!log.contains("GPUOUTPUT: frame received") && waited.elapsed() < 60000 &&
               desk.state() == QProcess::Running) {
            desk.waitForFinished(100);
            log = diagnosticLog(appData.path());
        }
        QVERIFY2(desk.state() == QProcess::Running, log.right(4000).constData());
        QVERIFY2(log.contains("GPU: graphics back end CPU: no OpenGL context could be made"),
                 log.left(20000).constData());
        QVERIFY2(log.contains("GPUOUTPUT: frame received"), log.right(4000).constData());
        QVERIFY2(!log.contains("D3D11CreateDevice failed"), log.constData());
        QVERIFY2(!log.contains("[CRITICAL]") && !log.contains("[FATAL]"), log.constData());

        desk.terminate();
        QVERIFY(desk.waitForFinished(30000));
        QCOMPARE(desk.exitStatus(), QProcess::NormalExit);
        QCOMPARE(desk.exitCode(), 0);
    }
};

KVP_TEST_GUILESS_MAIN(TestDeskWithoutOpenGL)
#include "tst_deskwithoutopengl.moc"
