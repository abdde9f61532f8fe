#pragma once
// The aspect ratio texts of the output dialogs. Each rule has its own place: the display list
// names the common ratios and reduces the rest, the project media check names them and keeps
// the rest as the file has it, and the custom size editors always reduce.

#include <QSize>
#include <QString>

namespace RatioText {

// "16:9", "4:3" or "1:1" within 1 % of the ratio, else w:h reduced; "—" for no size.
QString forDisplay(QSize size);
// The same named ratios, else the unreduced "w:h"; "—" for no size.
QString forMedia(QSize size);
// w:h reduced by their greatest common divisor; `none` when either is not positive.
QString reduced(int width, int height, const QString &none);

} // namespace RatioText
