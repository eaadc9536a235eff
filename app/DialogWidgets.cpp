#include "DialogWidgets.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QWheelEvent>

#include <utility>

ReleaseSlider::ReleaseSlider(QWidget* parent, std::function<void(QSlider*)> released)
    : QSlider(Qt::Horizontal, parent), released_(std::move(released)) {}

void ReleaseSlider::mouseReleaseEvent(QMouseEvent* event) {
    QSlider::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) released_(this);
}

SpringSlider::SpringSlider(QWidget* parent, int minimum, int middle, int maximum, std::function<void()> letGo)
    : QSlider(Qt::Horizontal, parent), middle_(middle), letGo_(std::move(letGo)) {
    setRange(minimum, maximum);
    setValue(middle);
}

void SpringSlider::SpringBack() {
    {
        const QSignalBlocker quiet(this);  // the way back is one step, letGo's
        setValue(middle_);
    }
    letGo_();
}

void SpringSlider::mouseReleaseEvent(QMouseEvent* event) {
    QSlider::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) SpringBack();
}

void SpringSlider::keyReleaseEvent(QKeyEvent* event) {
    QSlider::keyReleaseEvent(event);
    if (!event->isAutoRepeat() && value() != middle_) SpringBack();
}

void SpringSlider::wheelEvent(QWheelEvent* event) { event->ignore(); }

ElidingComboBox::ElidingComboBox(QWidget* parent) : QComboBox(parent) {
    connect(this, &QComboBox::currentIndexChanged, this, [this] { update(); });
}

void ElidingComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect text = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    const QString whole = option.currentText;
    option.currentText = fontMetrics().elidedText(whole, Qt::ElideRight, text.width());
    setToolTip(option.currentText == whole ? QString() : whole);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void ElidingComboBox::keyPressEvent(QKeyEvent* event) {
    // The keys that open the popup only open it; a choice there comes later.
    stepping_ = true;
    QComboBox::keyPressEvent(event);
    stepping_ = false;
}

void ElidingComboBox::wheelEvent(QWheelEvent* event) {
    if (!hasFocus()) {
        event->ignore();  // not for this list
        return;
    }
    stepping_ = true;
    QComboBox::wheelEvent(event);
    stepping_ = false;
}

DigitsField::DigitsField(QWidget* parent, std::function<void(QLineEdit*)> left)
    : QLineEdit(parent), left_(std::move(left)) {}

void DigitsField::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    if (!text.isEmpty() && text[0].isPrint() && !(text[0] >= '0' && text[0] <= '9')) return;  // swallowed
    QLineEdit::keyPressEvent(event);
}

void DigitsField::focusOutEvent(QFocusEvent* event) {
    if (left_) left_(this);
    QLineEdit::focusOutEvent(event);
}
