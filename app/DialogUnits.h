#pragma once

#include <QFont>
#include <QRect>

// Dialog units to pixels as Windows computes them: a quarter of the font's
// average character width (over A-Z a-z) across, an eighth of its height down.
class DialogUnits {
public:
    DialogUnits() = default;  // zero until made from a font
    explicit DialogUnits(const QFont& font);
    // Base units no smaller than these, so that the keyboard area of the
    // dialog (320 x 52 units) holds the 560 x 70 picture.
    DialogUnits(const QFont& font, int minBaseX, int minBaseY);
    QRect ToPixels(int x, int y, int w, int h) const;
    int X(int du) const { return (du * baseX_ + 2) / 4; }
    int Y(int du) const { return (du * baseY_ + 4) / 8; }
    int BaseX() const { return baseX_; }
    int BaseY() const { return baseY_; }

private:
    int baseX_ = 0, baseY_ = 0;
};

// "MS UI Gothic" 9 pt where installed, else the proportional IPA Gothic.
QFont DialogFont();
