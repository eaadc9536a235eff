#include "CKeyWnd.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTouchEvent>
#include <QStyleOptionFocusRect>
#include <QWindow>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <optional>

#include "KeyboardPicture.h"
#include "KeysAccessible.h"
#include "KeysImage.h"
#include "X11Keys.h"

namespace {

constexpr const char* kPointerHelp = "Four octaves of piano keys. Press a key with the mouse to play it, drag to "
                                     "glide from key to key, release to end the note.";
constexpr const char* kKeysHelp = " Or type the letter drawn on a key to play it: o to z, a to l, A to L and M to "
                                  "X, from low to high; keys held together sound together. Digits 1 to 9 set the "
                                  "velocity, Space holds the sustain pedal, Up and Down bend the pitch, Left and "
                                  "Right step the octave, Page Up and Page Down the program.";
constexpr const char* kPianoRowsHelp =
    " Or play the computer keyboard's two rows as a piano's: Z S X D C V G B H N J M from the second octave's "
    "C, Q 2 W 3 E R 5 T 6 Y 7 U from the third's; keys held together sound together. F1 to F9 set the velocity, "
    "Space holds the sustain pedal, Up and Down bend the pitch, Left and Right step the octave, Page Up and Page "
    "Down the program.";

// A computer key's id: its scan code where the platform gives one, which
// names the physical key whatever Shift or Caps Lock do to its letter;
// else Qt's key code.
NoteSource KeyId(const QKeyEvent& e) {
    return e.nativeScanCode() ? NoteSource(e.nativeScanCode()) : (0x80000000u | uint32_t(e.key()));
}

// The keys that keep their meaning in the dialog: focus moves, Exit, Escape.
bool DialogKey(const QKeyEvent& e) {
    switch (e.key()) {
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter: return true;
    default: return false;
    }
}

NamedKey NamedKeyOf(int key) {
    switch (key) {
    case Qt::Key_Space: return NamedKey::Space;
    case Qt::Key_Up: return NamedKey::Up;
    case Qt::Key_Down: return NamedKey::Down;
    case Qt::Key_Left: return NamedKey::Left;
    case Qt::Key_Right: return NamedKey::Right;
    case Qt::Key_PageUp: return NamedKey::PageUp;
    case Qt::Key_PageDown: return NamedKey::PageDown;
    case Qt::Key_F1: case Qt::Key_F2: case Qt::Key_F3: case Qt::Key_F4: case Qt::Key_F5:
    case Qt::Key_F6: case Qt::Key_F7: case Qt::Key_F8: case Qt::Key_F9:
        return NamedKey(int(NamedKey::F1) + (key - Qt::Key_F1));
    default: return NamedKey::None;
    }
}

// What a press does: by the key it is where it types nothing of its own,
// else by the character it types; where the layout types a letter of
// another script there, by the US layout's letter at that position.
KeyBinding BindingOf(const QKeyEvent& e, KeyLayout layout) {
    if (e.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return {};
    // The piano rows go by the key's place, whatever it types.
    if (layout == KeyLayout::Piano) return PianoBindingOf(NamedKeyOf(e.key()), e.nativeScanCode());
    if (const NamedKey named = NamedKeyOf(e.key()); named != NamedKey::None) return BindingOf(named, 0);
    const QString text = e.text();
    if (text.size() != 1) return {};
    const QChar c = text[0];
    if (c.unicode() < 0x80) return BindingOf(NamedKey::None, c.unicode());
    if (c.isLetter() && c.script() != QChar::Script_Latin)
        // Shift by the modifier, not the letter's case: Thai, Arabic,
        // Georgian and kana have none.
        return BindingOf(NamedKey::None, UsLayoutLetter(e.nativeScanCode(), e.modifiers() & Qt::ShiftModifier));
    return {};
}

}  // namespace

CKeyWnd::CKeyWnd(SettingsSource& source, SendFn send, QWidget* parent)
    : QWidget(parent), notes_(std::move(send), source),
      bend_([this](int32_t v) { notes_.Bend(v); }, [this] { return notes_.BendValue(); }) {
    KeysAccessible::Install();
    setObjectName("Keyboard");
    setAccessibleName("Keyboard");
    setAccessibleDescription(kPointerHelp);
    setFocusPolicy(Qt::NoFocus);
    // The picture covers what it paints; nothing needs erasing under it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(kKeyboardWidth, kKeyboardHeight);
    // Hover moves too: one that comes with the button up during a gesture
    // means the release went to another window.
    setMouseTracking(true);
    setAttribute(Qt::WA_AcceptTouchEvents);
    notes_.SetOnChange([this] { SoundingChanged(); });
    notes_.SetOnExpression([this] { emit expressionChanged(); });
    // Another window taking the keyboard focus (a popup, a message box,
    // another program) takes the pointer and the keys with it. Our own
    // window gaining it, as a click on it does, changes nothing.
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focused) {
        if (focused != window()->windowHandle()) EndAllNotes();
    });
}

CKeyWnd::~CKeyWnd() {
    notes_.SetOnChange(nullptr);
    notes_.SetOnExpression(nullptr);
    EndAllNotes();
}

void CKeyWnd::EndAllNotes() {
    down_.clear();
    touches_.clear();  // a finger still down plays nothing more until it lifts
    bend_.Stop();
    bendKey_ = 0;
    notes_.EndAll();
}

void CKeyWnd::SetComputerKeyboard(bool on) {
    if (on == computerKeyboard_) return;
    if (!on) {
        if (hasFocus()) focusNextChild();
        EndKeys();
    }
    computerKeyboard_ = on;
    if (on)
        focusWatch_ = std::make_unique<X11FocusWatch>(*this, [this] { EndAllNotes(); });
    else
        focusWatch_.reset();
    // A repeat then brings no release to tell from a real one; only while
    // the option is on, so the dialog alone hears repeats as X sends them.
    pressOnlyRepeat_ = X11DetectableAutoRepeat(on);
    setFocusPolicy(on ? Qt::StrongFocus : Qt::NoFocus);
    ShowKeysHelp();
    markedScaled_ = {};  // the own marks show only with the option
    update();
}

void CKeyWnd::ShowKeysHelp() {
    const char* keys = look_.layout == KeyLayout::Piano ? kPianoRowsHelp : kKeysHelp;
    setAccessibleDescription(computerKeyboard_ ? QString(kPointerHelp) + keys : QString(kPointerHelp));
}

void CKeyWnd::SetKeyLayout(KeyLayout layout) {
    if (layout == look_.layout) return;
    // A key down now would end by the other map's meaning.
    EndKeys();
    look_.layout = layout;
    scaled_ = markedScaled_ = {};
    ShowKeysHelp();
    update();
}

void CKeyWnd::EndKeys() {
    down_.clear();
    touches_.clear();
    if (bendKey_) {
        bendKey_ = 0;
        bend_.Centre();
    }
    notes_.EndKeyNotes();
}

void CKeyWnd::SoundingChanged() {
    std::vector<int32_t> keys;
    for (const SoundingNote& n : notes_.Sounding()) keys.push_back(n.key);
    emit soundingChanged();
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    if (keys == marked_) return;
    marked_ = std::move(keys);
    markedScaled_ = {};
    if (MarksOwn()) update();
}

QSize CKeyWnd::sizeHint() const { return {kKeyboardWidth, kKeyboardHeight}; }

QPointF CKeyWnd::Snapped(QPointF devicePoint) { return {std::round(devicePoint.x()), std::round(devicePoint.y())}; }

QPointF CKeyWnd::ExactPosition(const QMouseEvent& event) const {
    // Qt hands a child widget its position rounded to whole logical pixels;
    // the window's own is exact. The picture starts on the device pixel
    // nearest our origin (see paintEvent).
    const qreal ratio = devicePixelRatioF();
    const QPointF origin = QPointF(mapTo(window(), QPoint(0, 0))) * ratio;
    return event.scenePosition() - Snapped(origin) / ratio;
}

void CKeyWnd::SetInputMarks(std::vector<int32_t> keys, uint8_t edges) {
    if (keys == inputMarks_ && edges == inputEdges_) return;
    inputMarks_ = std::move(keys);
    inputEdges_ = edges;
    markedScaled_ = {};
    update();
}

void CKeyWnd::SetNotice(const QString& notice) {
    if (notice == notice_) return;
    notice_ = notice;
    update();
}

void CKeyWnd::ShowBriefly(const QString& notice, int ms) {
    if (!briefEnds_) {
        briefEnds_ = new QTimer(this);
        briefEnds_->setSingleShot(true);
        connect(briefEnds_, &QTimer::timeout, this, [this] {
            brief_.clear();
            update();
        });
    }
    brief_ = notice;
    briefEnds_->start(ms);
    update();
}

void CKeyWnd::SetGrowsFrom(QSize size) {
    growsFrom_ = size;
    update();
}

void CKeyWnd::SetSecondPart(const SecondPart& part) {
    if (part == notes_.Second()) return;
    notes_.SetSecondPart(part);
    update();
}

void CKeyWnd::SetLatch(bool on) {
    notes_.SetLatch(on);
    markedScaled_ = {};
    update();
}

void CKeyWnd::SetRange(KeyRange range) {
    if (range == range_) return;
    range_ = range;
    scaled_ = markedScaled_ = {};
    update();
}

void CKeyWnd::SetMarkPlayed(bool on) {
    if (on == markPlayed_) return;
    markPlayed_ = on;
    markedScaled_ = {};
    update();
}

void CKeyWnd::SetKeyZeroNote(int32_t note) {
    if (note == look_.keyZeroNote) return;
    look_.keyZeroNote = note;
    scaled_ = markedScaled_ = {};
    update();
}

void CKeyWnd::SetNoteNaming(const NoteNaming& naming) {
    if (naming == look_.naming) return;
    look_.naming = naming;
    scaled_ = markedScaled_ = {};
    update();
}

QRect CKeyWnd::KeyRect(int32_t key) const {
    const qreal ratio = devicePixelRatioF();
    const KeyboardGeometry g = KeysImage::GeometryFor(size(), growsFrom_, ratio, range_, OwnLabels(),
                                           mapTo(window(), QPoint(0, 0)));
    QRect box;
    if (g.IsPicture()) {
        for (const PixelRect& r : KeyArea(key)) box |= QRect(QPoint(r.x0, r.y0), QPoint(r.x1, r.y1));
        return box;
    }
    for (const KeyboardGeometry::Span& s : g.Blacks())
        if (s.key == key) box = QRect(s.from, 0, s.to - s.from + 1, g.BlackBottom() + 1);
    for (int32_t w = 0; w < g.Whites(); ++w)
        if (g.WhiteKey(w) == key) box = QRect(g.WhiteLeft(w), 0, g.WhiteLeft(w + 1) - g.WhiteLeft(w), g.Height());
    return QRectF(QPointF(box.topLeft()) / ratio, QSizeF(box.size()) / ratio).toAlignedRect();
}

int32_t CKeyWnd::KeyAt(QPoint point) const {
    const qreal ratio = devicePixelRatioF();
    const KeyboardGeometry g = KeysImage::GeometryFor(size(), growsFrom_, ratio, range_, OwnLabels(),
                                           mapTo(window(), QPoint(0, 0)));
    const auto hit = g.Hit(KeysImage::GeometryPixel(g, point, ratio).x(), KeysImage::GeometryPixel(g, point, ratio).y());
    return hit ? PictureKey(*hit) : kNoKey;
}

const KeyboardGeometry& CKeyWnd::CurrentGeometry() {
    const KeyboardGeometry now =
        KeysImage::GeometryFor(size(), growsFrom_, devicePixelRatioF(), range_, OwnLabels(),
                    mapTo(window(), QPoint(0, 0)));
    if (!(now == notes_.Geometry())) notes_.SetGeometry(now);
    return notes_.Geometry();
}

QPoint CKeyWnd::PointerPixel(const QMouseEvent& event) {
    return KeysImage::GeometryPixel(CurrentGeometry(), ExactPosition(event), devicePixelRatioF());
}

void CKeyWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // At the origin, one screen pixel for one picture pixel or, on a
    // high-DPI screen, the picture made at device resolution by the same
    // rule the pointer follows: crisp, and each pixel plays what it shows.
    // Our origin may fall between device pixels (a fractional scale); the
    // picture starts on the one nearest it, as the pointer counts.
    const qreal ratio = devicePixelRatioF();
    const QPointF origin = painter.deviceTransform().map(QPointF(0, 0));
    const QPointF shift = (Snapped(origin) - origin) / ratio;
    painter.save();
    painter.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio) * QTransform::fromTranslate(shift.x(), shift.y()));
    const QImage& shown = Shown(ratio);
    painter.drawImage(0, 0, shown);
    // The shapes are in device pixels; the picture's are its own, as drawn.
    if (CurrentGeometry().IsPicture()) {
        painter.restore();
        KeysImage::PaintParts(painter, CurrentGeometry(), notes_.Second(), look_.keyZeroNote, 1);
    } else {
        KeysImage::PaintParts(painter, CurrentGeometry(), notes_.Second(), look_.keyZeroNote, ratio);
        painter.restore();
    }
    // Beyond the keys only the dialog's colour shows.
    const QSize covered = CurrentGeometry().IsPicture() ? QSize(kKeyboardWidth, kKeyboardHeight)
                                                       : (QSizeF(shown.size()) / ratio).toSize();
    const QRegion rest = QRegion(rect()) - QRegion(QRect(QPoint(0, 0), covered));
    for (const QRect& r : rest) painter.fillRect(r, palette().window());
    if (const QString& notice = brief_.isEmpty() ? notice_ : brief_; !notice.isEmpty()) {
        const QRect box = painter.fontMetrics().boundingRect(notice).adjusted(-4, -2, 4, 2);
        const QRect at(QPoint(6, 4), box.size());
        painter.fillRect(at, QColor(KeysImage::kInputBlack));
        painter.setPen(Qt::white);
        painter.drawText(at, Qt::AlignCenter, notice);
    }
    if (computerKeyboard_ && hasFocus()) {
        QStyleOptionFocusRect frame;
        frame.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &frame, &painter, this);
    }
}

const QImage& CKeyWnd::Shown(qreal ratio) {
    // Made at device resolution from the picture as marked, so the marks
    // follow the pixels the pointer plays at any ratio; drawn one image
    // pixel on one device pixel, so kept at ratio 1.
    // picture() is made only when the cache is out of date.
    const KeyboardGeometry& geometry = CurrentGeometry();
    const bool ownMarks = MarksOwn() && !marked_.empty();
    if (!geometry.IsPicture()) {
        const bool marks = ownMarks || !inputMarks_.empty() || inputEdges_;
        Scaled& cache = marks ? markedScaled_ : scaled_;
        if (cache.image.isNull() || cache.ratio != ratio || !(cache.geometry == geometry)) {
            KeysImage::Look look = look_;
            if (marks) {
                if (ownMarks) look.keys = marked_;
                look.inputKeys = inputMarks_;
                look.edges = inputEdges_;
            }
            cache.image = KeysImage::ShapesImage(geometry, ratio, look);
            cache.ratio = ratio;
            cache.geometry = geometry;
        }
        return cache.image;
    }
    auto cached = [ratio](Scaled& cache, auto picture) -> const QImage& {
        if (cache.image.isNull() || cache.ratio != ratio || !cache.geometry.IsPicture()) {
            cache.image = KeysImage::AtDeviceResolution(picture(), ratio);
            cache.image.setDevicePixelRatio(1);
            cache.ratio = ratio;
            cache.geometry = {};
        }
        return cache.image;
    };
    if (ownMarks || !inputMarks_.empty() || inputEdges_)
        return cached(markedScaled_, [this, ownMarks] {
            return KeysImage::MarkedPicture(ownMarks ? marked_ : std::vector<int32_t>{}, inputMarks_, inputEdges_);
        });
    return cached(scaled_, [] { return KeysImage::PictureImage(); });
}

bool CKeyWnd::FromTouch(const QMouseEvent& event) {
    return event.source() != Qt::MouseEventNotSynthesized ||
           (event.pointingDevice() && event.pointingDevice()->type() == QInputDevice::DeviceType::TouchScreen);
}

void CKeyWnd::mousePressEvent(QMouseEvent* event) {
    // A double click arrives here too (QWidget's default), so a fast second
    // click plays its note like any other press.
    if (event->button() != Qt::LeftButton || FromTouch(*event)) return;
    if (beforePress_) beforePress_();
    const QPoint p = PointerPixel(*event);
    notes_.PointerDown(p.x(), p.y());
}

void CKeyWnd::mouseMoveEvent(QMouseEvent* event) {
    if (FromTouch(*event)) return;
    if (!(event->buttons() & Qt::LeftButton)) {
        notes_.EndSoundingNote();
        return;
    }
    const QPoint p = PointerPixel(*event);
    notes_.PointerMove(p.x(), p.y());
}

void CKeyWnd::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || FromTouch(*event)) return;
    notes_.PointerUp();
}

void CKeyWnd::keyPressEvent(QKeyEvent* event) {
    if (!computerKeyboard_ || DialogKey(*event)) return QWidget::keyPressEvent(event);
    // Keys that type none of the letters do nothing, here or in the dialog.
    event->accept();
    // A key already down repeats: X11 can repeat without Qt's flag.
    const NoteSource id = KeyId(*event);
    if (event->isAutoRepeat() || down_.count(id)) return;
    KeyActionDown(id, BindingOf(*event, look_.layout));
}

void CKeyWnd::KeyActionDown(NoteSource id, const KeyBinding& b) {
    // Before the key counts as down: the hook may end every note.
    const bool sends = b.action == KeyAction::Note || b.action == KeyAction::Pedal ||
                       b.action == KeyAction::BendUp || b.action == KeyAction::BendDown;
    if (sends && beforePress_) beforePress_();
    down_[id] = b.action;
    switch (b.action) {
    case KeyAction::Note: notes_.KeyDown(id, KeyHit{b.value / 12, b.value % 12}); break;
    case KeyAction::Velocity: notes_.SetVelocity(b.value); break;
    case KeyAction::Pedal: notes_.PedalDown(kPedalKey); break;
    case KeyAction::BendUp:
    case KeyAction::BendDown:
        bendKey_ = id;
        bend_.GlideTo(b.action == KeyAction::BendUp ? kBendMax : 0);
        break;
    case KeyAction::OctaveStep: emit octaveStep(b.value); break;
    case KeyAction::ProgramStep: emit programStep(b.value); break;
    case KeyAction::None: break;
    }
}

void CKeyWnd::KeyActionUp(NoteSource id, KeyAction action) {
    switch (action) {
    case KeyAction::Pedal: notes_.PedalUp(kPedalKey); break;
    case KeyAction::BendUp:
    case KeyAction::BendDown:
        if (bendKey_ == id) {
            bendKey_ = 0;
            bend_.Centre();
        }
        break;
    default: notes_.KeyUp(id); break;
    }
}

void CKeyWnd::keyReleaseEvent(QKeyEvent* event) {
    if (!computerKeyboard_ || DialogKey(*event)) return QWidget::keyReleaseEvent(event);
    event->accept();
    if (event->isAutoRepeat()) return;
    const NoteSource id = KeyId(*event);
    // Where X11 repeats a held key as release and press pairs, Qt flags a
    // pair only when it has read both: a key the server still holds down has
    // not been let go. Where it repeats by presses alone, a release is real.
    if (!pressOnlyRepeat_ && down_.count(id) && event->nativeScanCode() &&
        X11KeyDown(event->nativeScanCode()).value_or(false))
        return;
    const auto it = down_.find(id);
    const KeyAction action = it == down_.end() ? KeyAction::Note : it->second;
    if (it != down_.end()) down_.erase(it);
    KeyActionUp(id, action);
}

void CKeyWnd::focusInEvent(QFocusEvent* event) {
    update();  // the focus frame
    QWidget::focusInEvent(event);
}

void CKeyWnd::focusOutEvent(QFocusEvent* event) {
    // The keys' releases now go elsewhere.
    EndKeys();
    update();
    QWidget::focusOutEvent(event);
}

bool CKeyWnd::TouchEvent(QTouchEvent& event) {
    const qreal ratio = devicePixelRatioF();
    const KeyboardGeometry& g = CurrentGeometry();
    // Where a finger is on us, as exact as the platform gave it, from the
    // device pixel the keys start on (see paintEvent).
    const QPointF origin = QPointF(mapTo(window(), QPoint(0, 0))) * ratio;
    const QPointF snap = (origin - Snapped(origin)) / ratio;
    for (const QEventPoint& p : event.points()) {
        const NoteSource id = kTouchSource | (NoteSource(p.id()) & 0xFFFF);
        const QPointF at = p.position() + snap;
        const QPoint px = KeysImage::GeometryPixel(g, at, ratio);
        switch (p.state()) {
        case QEventPoint::Pressed:
            if (beforePress_) beforePress_();
            touches_.insert(id);
            notes_.TouchDown(id, px.x(), px.y());
            break;
        case QEventPoint::Updated:
            if (touches_.count(id)) notes_.TouchMove(id, px.x(), px.y());
            break;
        case QEventPoint::Released:
            touches_.erase(id);
            notes_.KeyUp(id);
            break;
        default:
            break;
        }
    }
    if (event.type() == QEvent::TouchEnd || event.type() == QEvent::TouchCancel) {
        // Whatever the last event said of each finger: none is down now.
        for (NoteSource id : touches_) notes_.KeyUp(id);
        touches_.clear();
    }
    markedScaled_ = {};
    update();
    return true;
}

bool CKeyWnd::event(QEvent* event) {
    // Every finger its own note; a mouse press Qt or the platform makes
    // of a finger plays nothing more.
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        event->accept();
        return TouchEvent(*static_cast<QTouchEvent*>(event));
    default:
        break;
    }
    // Losing the pointer while the button is held: the release will never
    // come to us, so end the note now. While we hold the pointer Qt sends no
    // Leave, so a Leave means a popup or another window took it. A window
    // deactivated or blocked by a modal box takes the keys too.
    switch (event->type()) {
    case QEvent::Enter:
        if (pointerOver_) pointerOver_(true);
        break;
    case QEvent::Leave:
        if (pointerOver_) pointerOver_(false);
        notes_.EndSoundingNote();
        break;
    case QEvent::UngrabMouse:
        notes_.EndSoundingNote();
        break;
    case QEvent::WindowDeactivate:
    case QEvent::WindowBlocked:
        EndAllNotes();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void CKeyWnd::hideEvent(QHideEvent* event) {
    EndAllNotes();
    QWidget::hideEvent(event);
}
