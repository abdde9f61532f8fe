/*
 * Turns sizes into ratio texts: the two size functions reject empty sizes, try namedRatio() and
 * differ in their fallback, while reduced() works on plain numbers.
 */
#include "RatioText.h"

#include <cmath>
#include <numeric>

namespace {
// The named ratios with a tolerance of 1 % of each.
QString namedRatio(QSize size)
{
    // Callers check positive() first, so the height is not zero here. 1366x768 gives about 1.7786,
    // close enough for 16:9.
    const double r = double(size.width()) / size.height();
    if (std::abs(r - 16.0 / 9.0) <= 0.017777777777777778)
        return QStringLiteral("16:9");
    if (std::abs(r - 4.0 / 3.0) <= 0.013333333333333332)
        return QStringLiteral("4:3");
    if (std::abs(r - 1.0) <= 0.01)
        return QStringLiteral("1:1");
    return QString();
}

bool positive(QSize size)
{
    // isValid() accepts 0, hence the further tests.
    return size.isValid() && size.width() > 0 && size.height() > 0;
}
} // namespace

namespace RatioText {

QString forDisplay(QSize size)
{
    if (!positive(size))
        return QStringLiteral("—");
    const QString named = namedRatio(size);
    // 1920x1200 is 1.6, matches no name and becomes 8:5.
    return named.isEmpty() ? reduced(size.width(), size.height(), QString()) : named;
}

QString forMedia(QSize size)
{
    if (!positive(size))
        return QStringLiteral("—");
    const QString named = namedRatio(size);
    return named.isEmpty() ? QStringLiteral("%1:%2").arg(size.width()).arg(size.height()) : named;
}

QString reduced(int width, int height, const QString &none)
{
    if (width <= 0 || height <= 0)
        return none;
    const int divisor = std::gcd(width, height);
    return QStringLiteral("%1:%2").arg(width / divisor).arg(height / divisor);
}

} // namespace RatioText
