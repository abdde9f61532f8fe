#pragma once
// Test isolation shared by every test executable: each run gets its own data folder
// (APPDATA) and Qt's test-mode standard paths, so no test touches the user's files.

#include <QString>
#include <QtTest>

namespace KvpTest {

// Points APPDATA at a fresh temporary folder and enables QStandardPaths test mode.
// Called before the application object exists; the folder lives until the process ends.
void isolateEnvironment();

// The temporary folder APPDATA points at.
QString appDataFolder();

} // namespace KvpTest

// Like QTEST_MAIN / QTEST_GUILESS_MAIN / QTEST_WIDGETLESS_MAIN, isolating the environment first.
#define KVP_TEST_MAIN_IMPL(TestObject, AppClass)                                                             \
    int main(int argc, char **argv)                                                                          \
    {                                                                                                        \
        KvpTest::isolateEnvironment();                                                                       \
        AppClass app(argc, argv);                                                                            \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                             \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }

#define KVP_TEST_GUILESS_MAIN(TestObject) KVP_TEST_MAIN_IMPL(TestObject, QCoreApplication)
#define KVP_TEST_GUI_MAIN(TestObject) KVP_TEST_MAIN_IMPL(TestObject, QGuiApplication)
#define KVP_TEST_WIDGETS_MAIN(TestObject) KVP_TEST_MAIN_IMPL(TestObject, QApplication)
