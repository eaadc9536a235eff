#include "DialogWidgets.h"

#include <QAbstractItemView>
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

namespace {
bool IsReturn(const QKeyEvent& e) { return e.key() == Qt::Key_Return || e.key() == Qt::Key_Enter; }
}  // namespace

ElidingComboBox::ElidingComboBox(QWidget* parent) : QComboBox(parent), chooser_(this) {
    connect(this, &QComboBox::currentIndexChanged, this, [this] { update(); });
    view()->installEventFilter(&chooser_);
}

bool ElidingComboBox::ChoosingKey::eventFilter(QObject*, QEvent* event) {
    // Return chooses in the open list. On Wayland the list closes as it sees
    // the key's shortcut check, and the press itself then comes to the
    // closed list, and from there would go on to the dialog's default button.
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (IsReturn(key) && combo_->view()->isVisible()) combo_->choseAt_ = key.timestamp();
    }
    return false;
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
    const std::optional<quint64> chose = std::exchange(choseAt_, std::nullopt);
    if (IsReturn(*event) && chose == event->timestamp()) return;  // it chose in the list, and does nothing else
    // The keys that open the popup only open it; a choice there comes later.
    stepping_ = true;
    QComboBox::keyPressEvent(event);
    stepping_ = false;
}

void ElidingComboBox::showPopup() {
    if (beforePopup_) beforePopup_();
    QComboBox::showPopup();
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
