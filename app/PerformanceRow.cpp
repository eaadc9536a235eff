/*
 * Builds the row of controls and keeps it in step with the keyboard's note logic in both
 * directions. A control the user moves writes to the logic or the keyboard; expressionChanged
 * brings the logic's state back through ShowExpression, which blocks signals so that the two do
 * not set each other off. widgets_ and places_ run in parallel and serve to show, hide and move
 * the row as one.
 */
#include "PerformanceRow.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include "CKeyWnd.h"
#include "DialogLayout.h"
#include "DialogWidgets.h"

PerformanceRow::PerformanceRow(QWidget* dialog, const DialogLayout& layout, CKeyWnd& keyboard, QStyle* style,
                               std::function<void()> beforeSend)
    : QObject(dialog), keyboard_(keyboard), beforeSend_(std::move(beforeSend)) {
    // Build comes first, as it fills widgets_ for the loop; Connect comes last, so the starting
    // values set in Build are not sent to the note logic.
    Build(dialog, layout);
    for (QWidget* w : widgets_) {
        w->setStyle(style);
        // A click leaves the focus where it is: a key held on the keyboard
        // keeps sounding while the other hand plays a control.
        if (w->focusPolicy() != Qt::NoFocus) w->setFocusPolicy(Qt::TabFocus);
        w->hide();
    }
    Connect();
}

void PerformanceRow::Build(QWidget* dialog, const DialogLayout& layout) {
    QLabel* velocityLabel = layout.Label("Velocity", 8, 193, 28, 12);
    velocity_ = new QSlider(Qt::Horizontal, dialog);
    velocity_->setObjectName("velocity");
    velocity_->setRange(kMinVelocity, kMaxVelocity);
    velocity_->setValue(kMaxVelocity);
    layout.Place(velocity_, 36, 192, 72, 12);
    DialogLayout::Named(velocityLabel, velocity_, "Velocity");
    velocityNumber_ = layout.Label("127", 110, 193, 14, 12);
    velocityNumber_->setObjectName("velocityNumber");
    byHeight_ = new QCheckBox("By height", dialog);
    byHeight_->setObjectName("velocityByHeight");
    byHeight_->setAccessibleName("Velocity by click height");
    layout.Place(byHeight_, 128, 192, 48, 12);
    sustain_ = new QPushButton("Sustain", dialog);
    sustain_->setObjectName("sustain");
    sustain_->setAccessibleName("Sustain");
    sustain_->setCheckable(true);
    // In a dialog a push button is an auto-default one, and Enter could press it.
    sustain_->setAutoDefault(false);
    layout.Place(sustain_, 182, 191, 44, 14);
    QLabel* bendLabel = layout.Label("Bend", 236, 193, 18, 12);
    bend_ = new SpringSlider(dialog, 0, kBendCentre, kBendMax, [this] { keyboard_.BendCentre(); });
    bend_->setObjectName("pitchBend");
    layout.Place(bend_, 256, 192, 72, 12);
    DialogLayout::Named(bendLabel, bend_, "Pitch bend");
    widgets_ = {velocityLabel, velocity_, velocityNumber_, byHeight_, sustain_, bendLabel, bend_};
    // Taken once the layout has placed them all, in the order of widgets_, because SetDown pairs
    // the two by index.
    for (QWidget* w : widgets_) places_.push_back(w->pos());
}

void PerformanceRow::SetDown(int dy) {
    // Counted from the first place, not the present one, so calls do not add up: 10 and then 15
    // leaves the row 15 down.
    for (size_t i = 0; i < widgets_.size(); ++i) widgets_[i]->move(places_[i] + QPoint(0, dy));
}

void PerformanceRow::Connect() {
    connect(&keyboard_, &CKeyWnd::expressionChanged, this, [this] { ShowExpression(); });
    connect(velocity_, &QSlider::valueChanged, this, [this](int v) {
        keyboard_.Notes().SetVelocity(v);
        emit changed();
    });
    connect(byHeight_, &QCheckBox::toggled, this, [this](bool on) {
        keyboard_.Notes().SetVelocityByHeight(on);
        emit changed();
    });
    connect(sustain_, &QPushButton::toggled, this, [this](bool down) {
        // Must come before the pedal moves, as the pedal may send; the bend below keeps the same
        // order.
        beforeSend_();
        if (down)
            keyboard_.Notes().PedalDown(kPedalButton);
        else
            keyboard_.Notes().PedalUp(kPedalButton);
    });
    connect(bend_, &QSlider::valueChanged, this, [this](int v) {
        beforeSend_();
        keyboard_.BendFollow(v);
    });
}

void PerformanceRow::ShowExpression() {
    const NoteLogic& notes = keyboard_.Notes();
    const QSignalBlocker quietVelocity(velocity_), quietSustain(sustain_);
    velocity_->setValue(notes.Velocity());
    velocityNumber_->setText(QString::number(notes.Velocity()));
    // Shows only the button's own hold on the pedal, so a pedal held by something else does not
    // check it.
    sustain_->setChecked(notes.PedalHeldBy(kPedalButton));
}

void PerformanceRow::SetShown(bool shown) {
    // Kept as a flag because isVisible is also false while the window itself is hidden, and
    // KeyboardArea needs the answer for its sizes before then.
    shown_ = shown;
    for (QWidget* w : widgets_) w->setVisible(shown);
}

void PerformanceRow::SetVelocity(int velocity) {
    keyboard_.Notes().SetVelocity(velocity);
    // The slider follows with its signals blocked, so a velocity set from code does not emit
    // changed().
    ShowExpression();
}

// Goes through the check box, so its toggled handler tells the note logic and emits changed();
// setting the state it already has does nothing.
void PerformanceRow::SetVelocityByHeight(bool on) { byHeight_->setChecked(on); }
