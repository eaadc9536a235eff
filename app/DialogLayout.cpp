#include "DialogLayout.h"

#include <QLabel>

#include <algorithm>

namespace {

// Our fonts run wider than the one the layout was made for; a label whose
// text would be clipped is set a little narrower instead.
void FitText(QLabel* label) {
    const int needed = label->fontMetrics().horizontalAdvance(label->text());
    if (needed <= label->width()) return;
    QFont f = label->font();
    f.setStretch(std::max(75, 100 * label->width() / needed));
    label->setFont(f);
}

}  // namespace

QWidget* DialogLayout::Place(QWidget* w, int x, int y, int width, int height) const {
    w->setGeometry(units_.ToPixels(x, y, width, height));
    return w;
}

QLabel* DialogLayout::Label(const char* text, int x, int y, int w, int h) const {
    auto* l = new QLabel(text, dialog_);
    Place(l, x, y, w, h);
    FitText(l);
    return l;
}

void DialogLayout::Named(QLabel* label, QWidget* control, const QString& name) {
    label->setBuddy(control);
    control->setAccessibleName(name);
}
