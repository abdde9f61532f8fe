/*
 * Checks the icons, pictures and style sheet compiled into the program by loading them through
 * their resource paths, and the style text given to menus. The data functions supply one row per
 * icon or picture, so a failure names the resource. The tests need a full QApplication because
 * they create widgets and set an application-wide style sheet.
 */
#include "MenuStyle.h"
#include "testenv.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QMenu>
#include <QPixmap>
#include <QToolButton>

namespace {

// Tells a drawn icon from a blank one: a fully transparent image can still have the right size. It
// stops at the first pixel that is not fully transparent, and an empty image gives false.
bool hasVisiblePixels(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
        }
    }
    return false;
}

} // namespace

class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void icons_data()
    {
        QTest::addColumn<QString>("name");
        // The list is kept by hand, so a new icon is covered only once its name is added here.
        for (const char *name :
             {"0-x",          "a-z",      "about",          "add",        "app-icon",       "board-close",
              "color-picker", "delete",   "duplicate",      "edit-Video", "expand-toolbar", "export",
              "eye",          "eye-off",  "fade-out",       "folder-open",    "import",     "loop",           "loop-white",
              "playlist-add", "plus",     "preset-manager", "remove",     "rename",         "save",
              "screen",       "settings", "settings-white", "shortcut",   "view-log",       "x",
              "x-0",          "z-a"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void icons()
    {
        QFETCH(QString, name);
        const QString path = ":/icon/" + name;
        QVERIFY(QFile::exists(path));
        // The resource path has no suffix, so the reader has to recognise the format from the
        // content.
        QCOMPARE(QImageReader(path).format(), QByteArray("svg"));
        const QIcon icon(path);
        QVERIFY(!icon.isNull());
        for (const int size : {16, 24, 38}) {
            const QPixmap pixmap = icon.pixmap(size, size);
            QCOMPARE(pixmap.size(), QSize(size, size));
            QVERIFY(hasVisiblePixels(pixmap.toImage()));
        }
        QVERIFY(!QPixmap(path).isNull()); // pads load some of them as plain pixmaps
    }

    void styleSheet()
    {
        QFile file(":/style/style.css");
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString text = QString::fromUtf8(file.readAll());
        // simplified() folds line breaks and indentation into single spaces, so only the layout of
        // the file may change freely.
        QCOMPARE(text.simplified(),
                 QString("QToolButton[objectName=\"savePresetButton\"] { image: url(:/icon/save); }"));
        // This has to come before the style sheet is set: from here on a warning, such as one
        // about a sheet that cannot be parsed, fails the test.
        QTest::failOnWarning(QRegularExpression(".*"));
        qApp->setStyleSheet(text);
        QToolButton button;
        button.setObjectName("savePresetButton");
        // The button is never shown, so polishing is forced here to make the style rule apply to
        // it.
        button.ensurePolished();
        // The sheet belongs to the whole application and would otherwise reach the widgets of
        // later tests.
        qApp->setStyleSheet(QString());
    }

    void pictures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");
        QTest::newRow("emergency") << ":/content/emergency" << QSize(1920, 1080);
        QTest::newRow("colorbars") << ":/content/colorbars" << QSize(3960, 2160);
    }
    void pictures()
    {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        QImageReader reader(path);
        QCOMPARE(reader.format(), QByteArray("jpeg"));
        const QImage image = reader.read();
        QCOMPARE(image.size(), size);
    }

    void colourBarsAreBars()
    {
        const QImage bars(":/content/colorbars");
        // Sample the middle of each top bar: grey, yellow, cyan, green, magenta, red, blue at 75 %.
        const QList<QRgb> expected{qRgb(191, 191, 191), qRgb(191, 191, 0), qRgb(0, 191, 191), qRgb(0, 191, 0),
                                   qRgb(191, 0, 191),   qRgb(191, 0, 0),   qRgb(0, 0, 191)};
        for (int i = 0; i < 7; ++i) {
            // Seven bars span the width, so the middle of bar i is at (2i + 1) / 14 of it. At 3960
            // pixels, bar 0 is sampled at x = 282 and bar 6 at x = 3677.
            const QRgb got = bars.pixel(bars.width() * (2 * i + 1) / 14, bars.height() / 3);
            // 75 % of 255 is about 191. JPEG is lossy, so each channel may be off by up to 7. The
            // message masks out alpha to print six hex digits.
            QVERIFY2(qAbs(qRed(got) - qRed(expected[i])) < 8 && qAbs(qGreen(got) - qGreen(expected[i])) < 8 &&
                         qAbs(qBlue(got) - qBlue(expected[i])) < 8,
                     qPrintable(QString("bar %1 is #%2").arg(i).arg(got & 0xffffff, 6, 16, QChar('0'))));
        }
        const QImage slate(":/content/emergency");
        const QRgb corner = slate.pixel(200, 300);
        QVERIFY(qRed(corner) > 90 && qGreen(corner) < 40 && qBlue(corner) < 40); // a red slate
    }

    void menuStyle()
    {
        // A null menu has to be accepted; the call only needs to return.
        applyMenuStyle(nullptr);
        QMenu menu;
        applyMenuStyle(&menu);
        // The whole text is compared, so a change to the menu style has to be made here too.
        QCOMPARE(menu.styleSheet(),
                 QString("QMenu {background-color:#404040;color:white;border:1px solid #606060;padding:4px;}"
                         "QMenu::item {padding:6px 30px 6px 8px;margin:2px;border-radius:4px;}"
                         "QMenu::item:selected {background-color:#505050;color:white;}QMenu::icon "
                         "{padding-left:4px;}"));
    }
};

KVP_TEST_WIDGETS_MAIN(TestResources)
#include "tst_resources.moc"
