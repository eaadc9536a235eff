/*
 * Lets the base style draw first and then paints a frame over the focused widget; for the
 * keyboard's focus rectangle, the frame replaces the base drawing.
 */
#include "FocusStyle.h"

#include <QPainter>
#include <QStyleOption>
#include <QWidget>

namespace {

void FocusFrame(const QStyleOption* option, QPainter* painter, const QWidget* widget) {
    // The widget is asked as well as the option, and its rectangle is what gets framed, so without
    // a widget nothing is drawn.
    if (!(option->state & QStyle::State_HasFocus) || !widget || !widget->hasFocus()) return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(QPen(option->palette.color(QPalette::Highlight), 2));
    painter->setBrush(Qt::NoBrush);
    // The 2-pixel pen straddles the line, so the rectangle moves in by one. In a widget 100 wide
    // the sides lie at x = 1 and x = 99 and cover columns 0-1 and 98-99; unmoved, half of the line
    // would be cut off.
    painter->drawRect(widget->rect().adjusted(1, 1, -1, -1));
    painter->restore();
}

}  // namespace

void FocusStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
    // The base goes first, or it would paint over the frame.
    QProxyStyle::drawControl(element, option, painter, widget);
    if (element == CE_PushButton || element == CE_CheckBox) FocusFrame(option, painter, widget);
}

void FocusStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                    const QWidget* widget) const {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if (control == CC_Slider || control == CC_ComboBox) FocusFrame(option, painter, widget);
}

void FocusStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const {
    // The keyboard asks for a focus frame of its own: ours, as elsewhere.
    if (element == PE_FrameFocusRect && widget && widget->inherits("CKeyWnd")) {
        FocusFrame(option, painter, widget);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (element == PE_PanelLineEdit) FocusFrame(option, painter, widget);
}
