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
// Round trips X11KeyDown has made so far, for tests.
uint64_t X11KeymapQueries();

// Asks the X server to report a held key's auto-repeat as presses alone,
// with no release between them (XKB's detectable auto-repeat), or to go back
// to release and press pairs; for our whole connection. True when the
// server reports them so now. False off X11, or where XKB does not offer it.
bool X11DetectableAutoRepeat(bool on);

// Calls lost the moment the X server moves the keyboard focus away from
// widget's window: to another window, or to another program's grab (a
// media-key or hotkey daemon). The grab of a popup of ours is Qt's to report. Qt reports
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
