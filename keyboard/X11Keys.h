#pragma once

#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <functional>
#include <optional>

class QWidget;

// What the X server itself says of the keyboard, where Qt runs on X11.
// Elsewhere (offscreen, Wayland) these know nothing and do nothing.

// Whether the key of X keycode code is down now: one round trip to the
// server. nullopt off X11.
std::optional<bool> X11KeyDown(uint32_t code);

// Calls lost the moment the X server moves the keyboard focus away from
// widget's window (a grab, as a menu of ours takes, excepted). Qt reports
// such a loss only after a delay, and not at all when the focus comes back
// within it: a key released meanwhile would be lost to us.
// Called on the GUI thread, from Qt's event dispatch.
class X11FocusWatch final : public QAbstractNativeEventFilter {
public:
    X11FocusWatch(QWidget& widget, std::function<void()> lost);
    ~X11FocusWatch() override;
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    QWidget& widget_;
    std::function<void()> lost_;
};
