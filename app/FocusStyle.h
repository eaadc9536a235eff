#pragma once

#include <QProxyStyle>

// The style we ship, with the focused control plain to see: a solid frame
// in the highlight colour around it. Fusion alone draws the focused Exit
// button like the unfocused default button and a faint trackbar frame.
class FocusStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
};
