#include "DialogUnits.h"

#include <QFontMetrics>
#include <QStringList>

#include <algorithm>

DialogUnits::DialogUnits(const QFont& font) : DialogUnits(font, 0, 0) {}

DialogUnits::DialogUnits(const QFont& font, int minBaseX, int minBaseY) {
    const QFontMetrics fm(font);
    const int letters = fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    baseX_ = std::max((letters / 26 + 1) / 2, minBaseX);
    baseY_ = std::max(fm.height(), minBaseY);
}

QRect DialogUnits::ToPixels(int x, int y, int w, int h) const {
    return {X(x), Y(y), X(x + w) - X(x), Y(y + h) - Y(y)};
}

QFont DialogFont() {
    // The first of these that is installed; naming them lets fontconfig
    // choose without Qt listing every font on the system first.
    QFont font;
    font.setFamilies({"MS UI Gothic", "IPAPGothic"});
    font.setPointSize(9);
    return font;
}
