#pragma once

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <vector>

#include "BendMotion.h"
#include "KeyMap.h"
#include "KeyboardGeometry.h"
#include "KeysImage.h"
#include "NoteNames.h"
#include "NoteLogic.h"

class QKeyEvent;
class QTouchEvent;
class X11FocusWatch;

// The playable keyboard: paints the picture at its origin, unscaled, or,
// made larger than it, the keys as shapes that fill it, and hands
// left-button presses, moves and releases to the note logic. It only
// sends: its owner owns the output, and ends every note (EndAllNotes) before
// a port closes.
//
// Playing from the computer keyboard is an option, off at start: then the
// window takes the focus (click, Tab), a typed letter plays the key that
// carries it, several keys sound together, and the sounding keys are marked.
// Off, it takes no focus and no key, and paints the picture unchanged.
class QTimer;

class CKeyWnd final : public QWidget {
    Q_OBJECT
public:
    // source: where a press reads its settings (the dialog); send: the one
    // send path (the output's).
    CKeyWnd(SettingsSource& source, SendFn send, QWidget* parent = nullptr);
    ~CKeyWnd() override;

    NoteLogic& Notes() { return notes_; }
    // Ends every sounding note: the pointer's and the keys'; lifts the
    // pedal and returns the bend to the centre.
    void EndAllNotes();
    // The pitch bend as a control shows it, thinned; and let go.
    void BendFollow(int32_t value) { bend_.Follow(value); }
    void BendCentre() { bend_.Centre(); }
    QSize sizeHint() const override;

    // Called as a press (the pointer's, or a key that plays) begins, before
    // it reads its settings or sends.
    void SetBeforePress(std::function<void()> hook) { beforePress_ = std::move(hook); }
    // Called as the pointer comes over the keys (true) and leaves them.
    void SetPointerOver(std::function<void(bool)> hook) { pointerOver_ = std::move(hook); }

    void SetComputerKeyboard(bool on);
    // Every key played here marked while held (the pointer's, the fingers',
    // the computer keys'); off by default, when only the computer keyboard
    // and the fingers mark theirs.
    void SetMarkPlayed(bool on);
    bool MarkPlayed() const { return markPlayed_; }
    bool ComputerKeyboard() const { return computerKeyboard_; }

    // What MIDI input holds now (see KeysImage::MarkedPicture), and a line
    // shown over
    // the picture (empty: none).
    void SetInputMarks(std::vector<int32_t> keys, uint8_t edges);
    void SetNotice(const QString& notice);
    // A notice of its own for ms, over the lasting one.
    void ShowBriefly(const QString& notice, int ms);
    // The notice drawn now; empty for none.
    QString ShownNotice() const { return brief_.isEmpty() ? notice_ : brief_; }
    // Once larger than size, the keys grow to fill the window.
    void SetGrowsFrom(QSize size);
    // The second part (see SecondPart) and Latch, for presses from now on;
    // the split is drawn between its two keys, with a line under the second
    // part's keys. Latch marks the keys it keeps sounding.
    void SetSecondPart(const SecondPart& part);
    void SetLatch(bool on);
    // The keys shown (the picture's four octaves by default); any other
    // range is drawn as shapes at any size.
    void SetRange(KeyRange range);
    const KeyRange& Range() const { return range_; }
    // The note key 0 plays at the Octave now: keys beyond notes 0 to 127
    // are greyed, and names follow it.
    void SetKeyZeroNote(int32_t note);
    // Names on the keys (off by default); with them, the keys are shapes at any size.
    void SetNoteNaming(const NoteNaming& naming);
    const NoteNaming& Naming() const { return look_.naming; }
    // Which computer keys play which keys (the letters drawn, by default);
    // the piano rows draw their own letters, as shapes at any size.
    void SetKeyLayout(KeyLayout layout);
    KeyLayout Layout() const { return look_.layout; }
    int32_t KeyZeroNote() const { return look_.keyZeroNote; }
    // Where key is drawn now (its bounding box, logical pixels), and the key
    // under a point (kNoKey: none).
    QRect KeyRect(int32_t key) const;
    static constexpr int32_t kNoKey = INT32_MIN;
    int32_t KeyAt(QPoint point) const;
signals:
    // The computer keyboard's Left/Right and Page Up/Page Down: one step.
    void octaveStep(int step);
    void programStep(int step);
    // The velocity or the pedal changed (a digit, a lost focus, ...).
    void expressionChanged();
    // The notes played here changed (the pointer's and the keys').
    void soundingChanged();

private:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    // The pointer's position in this window, as exact as the platform gave it.
    QPointF ExactPosition(const QMouseEvent& event) const;
    // The device pixel the picture starts on, for an origin at devicePoint.
    static QPointF Snapped(QPointF devicePoint);
    void EndKeys();
    bool TouchEvent(QTouchEvent& event);
    // A mouse event made of a finger (Qt's, or the platform's emulation).
    static bool FromTouch(const QMouseEvent& event);
    void ShowKeysHelp();
    // Labels the picture does not have: names, or another layout's letters.
    bool OwnLabels() const { return look_.naming.keys != NoteNaming::Keys::Off || look_.layout != KeyLayout::Letters; }
    void KeyActionDown(NoteSource id, const KeyBinding& binding);
    void KeyActionUp(NoteSource id, KeyAction action);
    void SoundingChanged();
    const QImage& Shown(qreal ratio);
    // The geometry for the size and ratio now; the note logic reads the same.
    const KeyboardGeometry& CurrentGeometry();
    QPoint PointerPixel(const QMouseEvent& event);

    NoteLogic notes_;
    std::optional<QSize> growsFrom_;
    KeyRange range_;
    KeysImage::Look look_;  // its note of key 0 and names; the marks are kept apart
    BendMotion bend_;
    NoteSource bendKey_ = 0;  // the key whose glide bends now
    std::function<void()> beforePress_;
    std::function<void(bool)> pointerOver_;
    bool computerKeyboard_ = false;
    bool markPlayed_ = false;
    bool MarksOwn() const { return markPlayed_ || computerKeyboard_ || !touches_.empty() || notes_.Latch(); }
    std::unique_ptr<X11FocusWatch> focusWatch_;  // while the option is on
    // Computer keys down now, by id, with what they do: a press of one is a repeat.
    std::map<NoteSource, KeyAction> down_;
    // Fingers on the keys now, by id (kTouchSource and the point's id).
    static constexpr NoteSource kTouchSource = 0x40000000;
    std::set<NoteSource> touches_;
    bool pressOnlyRepeat_ = false;  // the X server repeats a held key by presses alone
    std::vector<int32_t> marked_;  // picture keys marked as sounding, sorted
    std::vector<int32_t> inputMarks_;  // picture keys MIDI input holds, sorted
    uint8_t inputEdges_ = 0;
    QString notice_;
    QString brief_;
    QTimer* briefEnds_ = nullptr;
    struct Scaled {
        QImage image;  // at device resolution, kept at ratio 1
        qreal ratio = 0;
        KeyboardGeometry geometry;
    };
    Scaled scaled_;        // the picture at the screen's ratio, made when it changes
    Scaled markedScaled_;  // the marked picture at that ratio, made when the marks change
};
