// Draws the desk's built-in pictures and writes them as JPEG files into the folder given:
//   emergency.jpg  1920 x 1080, the slate the emergency pads cut to
//   colorbars.jpg  3960 x 2160, SMPTE-style 75 % colour bars with PLUGE
// The output is deterministic for a given Qt version and font set (DejaVu Sans).

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

// Start of cell index when length pixels are split into count cells, rounded to the nearest pixel
// by adding half of count before dividing. The product is taken in long long so that it cannot
// overflow int. For seven bars over 3960 pixels, edge 1 is 3963 / 7 = 566 and edge 2 is 7923 / 7 =
// 1131, so the bars are 566 and 565 wide. Index equal to count gives length exactly.
int edge(int index, int count, int length)
{
    return static_cast<int>((static_cast<long long>(index) * length + count / 2) / count);
}

// Bars left to right over the full width, each an equal share.
void drawBarRow(QPainter &p, int width, int top, int height, const QList<QColor> &colours)
{
    for (int i = 0; i < colours.size(); ++i) {
        // Each bar's right edge is computed just as the next one's left edge, so rounding leaves
        // neither gaps nor overlaps.
        const int left = edge(i, int(colours.size()), width);
        const int right = edge(i + 1, int(colours.size()), width);
        p.fillRect(left, top, right - left, height, colours.at(i));
    }
}

QImage colourBars()
{
    const int width = 3960;
    const int height = 2160;
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);

    const int top = height * 2 / 3;
    const int middle = height / 12;
    // Taken as the remainder, so the three rows always add up to the full height: 1440 + 180 + 540
    // = 2160.
    const int bottom = height - top - middle;

    // 75 % bars: grey, yellow, cyan, green, magenta, red, blue.
    const int v = 191;
    drawBarRow(p, width, 0, top,
               {QColor(v, v, v), QColor(v, v, 0), QColor(0, v, v), QColor(0, v, 0), QColor(v, 0, v),
                QColor(v, 0, 0), QColor(0, 0, v)});
    // Reverse blue bars under the chroma bars.
    drawBarRow(p, width, top, middle,
               {QColor(0, 0, v), QColor(19, 19, 19), QColor(v, 0, v), QColor(19, 19, 19), QColor(0, v, v),
                QColor(19, 19, 19), QColor(v, v, v)});

    // Bottom row: -I, 100 % white, +Q, black, then PLUGE (below black, black, above black), black.
    const int y = top + middle;
    const int quarter = width * 5 / 28; // the first four cells share the width of five bars
    const QColor black(19, 19, 19);
    // The black laid down first serves as the fourth cell and as everything right of the PLUGE
    // strips, so neither has a rectangle of its own.
    p.fillRect(0, y, width, bottom, black);
    p.fillRect(0, y, quarter, bottom, QColor(0, 33, 76));
    p.fillRect(quarter, y, quarter, bottom, QColor(255, 255, 255));
    p.fillRect(2 * quarter, y, quarter, bottom, QColor(50, 0, 106));
    // PLUGE sits under the sixth bar, from 2829 to 3394. A third of those 565 pixels is 188, and
    // the one left over stays black.
    const int plugeLeft = edge(5, 7, width);
    const int plugeWidth = (edge(6, 7, width) - plugeLeft) / 3;
    p.fillRect(plugeLeft, y, plugeWidth, bottom, QColor(9, 9, 9));
    p.fillRect(plugeLeft + plugeWidth, y, plugeWidth, bottom, black);
    p.fillRect(plugeLeft + 2 * plugeWidth, y, plugeWidth, bottom, QColor(29, 29, 29));
    // The painter must let go of the image before it is returned, as p is still alive at that
    // point.
    p.end();
    return image;
}

// Fills the band dark and lays slanted yellow stripes over it. The clip cuts the stripes off at
// the band's ends, and save() and restore() keep that clip from affecting later drawing.
void drawHazardBand(QPainter &p, const QRect &band)
{
    p.save();
    p.setClipRect(band);
    p.fillRect(band, QColor(20, 20, 20));
    const int stripe = band.height();
    QPainterPath stripes;
    // Starts and ends two stripe widths outside the band so that the slant leaves no bare corner.
    // Stepping by two widths keeps dark and yellow equally wide.
    for (int x = band.left() - 2 * stripe; x < band.right() + 2 * stripe; x += 2 * stripe) {
        QPolygonF slant;
        // QRect::bottom() is the last row inside, 89 for the top band, so 1 is added to reach the
        // true lower edge. Each stripe then shifts 90 across over 90 up, which is 45 degrees.
        slant << QPointF(x, band.bottom() + 1) << QPointF(x + stripe, band.top())
              << QPointF(x + 2 * stripe, band.top()) << QPointF(x + stripe, band.bottom() + 1);
        stripes.addPolygon(slant);
    }
    p.fillPath(stripes, QColor(255, 196, 0));
    p.restore();
}

QImage emergencySlate()
{
    const int width = 1920;
    const int height = 1080;
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    p.fillRect(image.rect(), QColor(150, 0, 0));
    // The radius of 1152 exceeds the 1101 or so from centre to corner, so the colour is still
    // changing when it reaches the corners.
    QRadialGradient glow(width / 2.0, height / 2.0, width * 0.6);
    glow.setColorAt(0, QColor(200, 16, 16));
    glow.setColorAt(1, QColor(110, 0, 0));
    p.fillRect(image.rect(), glow);

    const int bandHeight = 90;
    drawHazardBand(p, QRect(0, 0, width, bandHeight));
    drawHazardBand(p, QRect(0, height - bandHeight, width, bandHeight));

    // Warning triangle.
    const QPointF apex(width / 2.0, 160);
    const double side = 300;
    QPolygonF triangle;
    // 0.87 is close to half the square root of 3, which makes the triangle nearly equilateral. Its
    // base lies at 160 + 261 = 421.
    triangle << apex << QPointF(apex.x() + side / 2, apex.y() + side * 0.87)
             << QPointF(apex.x() - side / 2, apex.y() + side * 0.87);
    p.setPen(QPen(QColor(20, 20, 20), 14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(255, 196, 0));
    p.drawPolygon(triangle);
    // Without this the mark and its dot would also get the 14 pixel outline.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(20, 20, 20));
    p.drawRoundedRect(QRectF(apex.x() - 17, apex.y() + 80, 34, 120), 12, 12);
    // The dot spans 372 to 412, below the bar's end at 360 and just above the inner edge of the
    // outline at 414.
    p.drawEllipse(QPointF(apex.x(), apex.y() + 232), 20, 20);

    QFont title(QStringLiteral("DejaVu Sans"));
    title.setBold(true);
    // Sizes are set in pixels, not points, so the text does not scale with the screen's
    // resolution.
    title.setPixelSize(190);
    title.setLetterSpacing(QFont::AbsoluteSpacing, 8);
    p.setFont(title);
    p.setPen(QColor(0, 0, 0, 120));
    // The half-transparent shadow goes first, 6 pixels right and down, so that the white text
    // covers it.
    p.drawText(QRect(6, 500, width, 230), Qt::AlignCenter, QStringLiteral("EMERGENCY"));
    p.setPen(Qt::white);
    p.drawText(QRect(0, 494, width, 230), Qt::AlignCenter, QStringLiteral("EMERGENCY"));

    QFont subtitle(QStringLiteral("DejaVu Sans"));
    subtitle.setBold(true);
    subtitle.setPixelSize(64);
    subtitle.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    p.setFont(subtitle);
    p.drawText(QRect(0, 740, width, 90), Qt::AlignCenter, QStringLiteral("PLEASE STAND BY"));

    QFont note(QStringLiteral("DejaVu Sans"));
    note.setPixelSize(36);
    p.setFont(note);
    p.setPen(QColor(255, 220, 220));
    p.drawText(QRect(0, 840, width, 60), Qt::AlignCenter,
               QStringLiteral("The programme will resume as soon as possible"));
    p.end();
    return image;
}

bool save(const QImage &image, const QDir &folder, const QString &name, int quality)
{
    const QString path = folder.filePath(name);
    if (!image.save(path, "JPEG", quality)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s %dx%d\n", qPrintable(path), image.width(), image.height());
    return true;
}

} // namespace

// Exit codes: 0 when both pictures are written, 1 when the folder or a file cannot be written, 2
// for wrong usage.
int main(int argc, char **argv)
{
    // Qt needs the application object before fonts can be used. It also removes the options it
    // knows from argc, so the count below sees only the rest.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_pictures <output folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    if (!folder.exists() && !QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    // The && stops at the first failure: if the slate cannot be saved, the bars are not even
    // drawn.
    const bool ok = save(emergencySlate(), folder, QStringLiteral("emergency.jpg"), 90) &&
                    save(colourBars(), folder, QStringLiteral("colorbars.jpg"), 92);
    return ok ? 0 : 1;
}
