/*
 * Splits the window between the keyboard, the performance row and the line of sounding notes.
 * BaseSize is the common reference: whatever the window has beyond it goes to the keyboard, and
 * KeyboardSize, SetKeyboardSize and Place all reckon from that. What changes BaseSize (a new
 * range, the row or the line coming or going) must also renew the window's minimum size and place
 * everything again. Option setters hand their value to the keyboard and then call changed_.
 */
#include "KeyboardArea.h"

#include <QLabel>
#include <QWidget>

#include <algorithm>
#include <utility>

#include "CKeyWnd.h"
#include "DialogUnits.h"
#include "PerformanceRow.h"
#include "SoundingLine.h"

namespace {
// The dialog in units, and its height with the performance row under the keyboard.
constexpr int kDialogWidth = 338, kDialogHeight = 199, kPerformanceHeight = 215;
// The line that names what sounds, under the keys and the row: its height
// with its margin.
constexpr int kSoundingLineHeight = 14;

QRect PictureRect(const DialogUnits& units) { return units.ToPixels(8, 136, 320, 52); }
}  // namespace

KeyboardArea::KeyboardArea(QWidget& window, const DialogUnits& units, CKeyWnd& keyboard, PerformanceRow& row,
                           std::function<void()> changed)
    : window_(window),
      units_(units),
      keyboard_(keyboard),
      row_(row),
      changed_(std::move(changed)),
      sounding_(std::make_unique<SoundingLine>(&window)) {
    QObject::connect(&keyboard_, &CKeyWnd::soundingChanged, &window_, [this] { ShowSounding(); });
}

// Defined here, where SoundingLine is a complete type; the unique_ptr could not delete it from the
// header's forward declaration.
KeyboardArea::~KeyboardArea() = default;

QSize KeyboardArea::FirstSize(const DialogUnits& units) { return {units.X(kDialogWidth), units.Y(kDialogHeight)}; }

QSize KeyboardArea::BaseSize() const {
    // Zero for the default range. If a range needs 900 pixels where the picture has 480, the
    // window's base is 420 wider too.
    const int wider = SmallestKeyboardSize().width() - PictureRect(units_).width();
    return {units_.X(kDialogWidth) + wider,
            units_.Y((row_.Shown() ? kPerformanceHeight : kDialogHeight) + (sounding_->Shown() ? kSoundingLineHeight : 0))};
}

QSize KeyboardArea::SmallestKeyboardSize() const {
    const QSize first = PictureRect(units_).size();
    if (keyboard_.Range() == KeyRange{}) return first;
    return {std::max(first.width(), KeyboardGeometry::NaturalWidth(keyboard_.Range())), first.height()};
}

QSize KeyboardArea::KeyboardSize() const {
    // As Place will place it: a hidden window has its events to come.
    return SmallestKeyboardSize() + (window_.size() - BaseSize()).expandedTo(QSize(0, 0));
}

void KeyboardArea::SetKeyboardSize(QSize size) {
    window_.resize(BaseSize() + (size - SmallestKeyboardSize()).expandedTo(QSize(0, 0)));
}

void KeyboardArea::SetKeyRange(KeyRange range) {
    if (range == keyboard_.Range()) return;
    // Asked before SetRange, because both sizes are worked out from the range the keyboard has at
    // that moment.
    const bool smallest = KeyboardSize() == SmallestKeyboardSize();
    const QSize was = window_.size();
    keyboard_.SetRange(range);
    // The new minimum goes in before the resize: with the old, larger one still set, the window
    // could not shrink to a smaller range.
    window_.setMinimumSize(BaseSize());
    // A larger window keeps its size unless the new range needs more: at 700 wide it stays 700 for
    // a base of 600 and becomes 900 for a base of 900.
    window_.resize(smallest ? BaseSize() : was.expandedTo(BaseSize()));
    // Called outright, since a resize to the size the window already has brings no resize event.
    Place();
    changed_();
}

void KeyboardArea::SetMarkPlayed(bool on) {
    keyboard_.SetMarkPlayed(on);
    changed_();
}

void KeyboardArea::SetKeyLayout(KeyLayout layout) {
    keyboard_.SetKeyLayout(layout);
    changed_();
}

void KeyboardArea::SetNoteNaming(const NoteNaming& naming) {
    keyboard_.SetNoteNaming(naming);
    ShowSounding();
    changed_();
}

void KeyboardArea::SetSecondPart(const SecondPart& part) {
    keyboard_.SetSecondPart(part);
    changed_();
}

void KeyboardArea::SetLatch(bool on) {
    keyboard_.SetLatch(on);
    changed_();
}

void KeyboardArea::SetSoundingLine(bool on) {
    if (on == sounding_->Shown()) return;
    Regrow([&] { sounding_->SetShown(on); });
    Place();
    // ShowSounding does nothing while the line is hidden, so a line just shown has to be filled
    // here.
    ShowSounding();
    changed_();
}

bool KeyboardArea::SoundingLineShown() const { return sounding_->Shown(); }

void KeyboardArea::SetInputHeld(std::vector<int32_t> held) {
    inputHeld_ = std::move(held);
    ShowSounding();
}

void KeyboardArea::ShowSounding() {
    if (!sounding_->Shown()) return;
    std::vector<int32_t> played;
    for (const SoundingNote& n : keyboard_.Notes().Sounding()) played.push_back(n.note);
    sounding_->Show(played, inputHeld_, keyboard_.Naming());
}

void KeyboardArea::Regrow(const std::function<void()>& change) {
    // Relies on the minimum size still being the BaseSize from before the change. A window of 600
    // by 400 over a minimum of 500 by 350 has grown by 100 by 50, and gets that again on top of
    // the new base.
    const QSize grown = window_.size() - window_.minimumSize();
    change();
    window_.setMinimumSize(BaseSize());
    window_.resize(BaseSize() + grown);
}

void KeyboardArea::Place() {
    // The keyboard takes every pixel the window grows by; the controls
    // above it stay, the performance row moves down under it.
    const QSize grown = (window_.size() - BaseSize()).expandedTo(QSize(0, 0));
    const QRect first = PictureRect(units_);
    keyboard_.setGeometry(QRect(first.topLeft(), SmallestKeyboardSize() + grown));
    row_.SetDown(grown.height());
    // In units: 209 with the row and 193 without it, so the line, 12 high, ends 8 above the base
    // height of 229 or 213.
    const int top = (row_.Shown() ? kPerformanceHeight : kDialogHeight) - 6;
    const QRect line = units_.ToPixels(8, top, 320, 12);
    // Reads the keyboard's width, so the keyboard must have its new geometry by now; the line
    // widens by as much as the keyboard is wider than the picture.
    sounding_->Label()->setGeometry(
        line.adjusted(0, 0, keyboard_.width() - first.width(), 0).translated(0, grown.height()));
    changed_();
}
