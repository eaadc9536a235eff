#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

class QWidget;

// Whether the player is at the keyboard, for the output (it keeps the
// synthesizer's stream ready while they are): the window active or the
// pointer over the keys, and the player's hand seen within the last
// kRestS seconds (a pointer move, a button, a key, a touch, the wheel, on
// any of the program's windows). One who sits at a focused window playing
// nothing lets the stream rest; their first move wakes it, before the note.
// One whose last input was a touch never rests (a finger gives no warning).
// GUI thread only.
class PlayerPresence final : public QObject {
public:
    static constexpr int kRestS = 10;

    // placed: the window active or the pointer over the keys, now. changed:
    // told each time the answer changes. restMs: kRestS but in tests.
    PlayerPresence(QObject* parent, std::function<bool()> placed, std::function<void(bool near)> changed,
                   int restMs = kRestS * 1000);
    // What placed gives may have changed (the window's activation, the
    // pointer's crossing the keys): both count as the hand seen.
    void Update();
    bool Near() const { return near_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Seen();
    void Tell();

    std::function<bool()> placed_;
    std::function<void(bool)> changed_;
    const int restMs_;
    QElapsedTimer sinceSeen_;
    QTimer rest_;  // runs out restMs_ after the hand was last seen
    bool resting_ = false;
    bool byTouch_ = false;  // the last input came from a touch screen
    bool near_ = false;
};
