#include "PlayerPresence.h"

#include <QCoreApplication>
#include <QEvent>
#include <QInputDevice>
#include <QPointerEvent>
#include <QWindow>

PlayerPresence::PlayerPresence(QObject* parent, std::function<bool()> placed, std::function<void(bool near)> changed,
                               int restMs)
    : QObject(parent), placed_(std::move(placed)), changed_(std::move(changed)), restMs_(restMs) {
    rest_.setSingleShot(true);
    connect(&rest_, &QTimer::timeout, this, [this] {
        // Moves restart nothing: the stretch since the last is what counts.
        const qint64 left = restMs_ - sinceSeen_.elapsed();
        if (left > 0) {
            rest_.start(int(left));
            return;
        }
        resting_ = !byTouch_;
        if (byTouch_) rest_.start(restMs_);
        Tell();
    });
    // Every input event passes through the window it came to, whichever
    // widget takes it (and also when none does, as a move without a button
    // over a widget that does not track the mouse).
    QCoreApplication::instance()->installEventFilter(this);
    Seen();
}

void PlayerPresence::Update() { Seen(); }

bool PlayerPresence::eventFilter(QObject* watched, QEvent* event) {
    if (!watched->isWindowType()) return false;
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::Wheel:
    case QEvent::TabletPress: {
        // A finger gives no warning before it lands, as a pointer moving
        // there does: one who plays by touch never rests.
        const QInputDevice* from = static_cast<QPointerEvent*>(event)->device();
        byTouch_ = from && from->type() == QInputDevice::DeviceType::TouchScreen;
        Seen();
        break;
    }
    case QEvent::KeyPress:
        Seen();
        break;
    default:
        break;
    }
    return false;
}

void PlayerPresence::Seen() {
    sinceSeen_.start();
    if (!rest_.isActive()) rest_.start(restMs_);
    resting_ = false;
    Tell();
}

void PlayerPresence::Tell() {
    const bool near = !resting_ && placed_();
    if (near == near_) return;
    near_ = near;
    changed_(near);
}
