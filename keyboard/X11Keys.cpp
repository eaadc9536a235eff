#include "X11Keys.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <atomic>
#include <cstdlib>

#include <xcb/xcb.h>
// xkb.h names a member "explicit", a C++ keyword.
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit

namespace {
xcb_connection_t* Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}
std::atomic<uint64_t> g_keymapQueries{0};
}  // namespace

uint64_t X11KeymapQueries() { return g_keymapQueries.load(); }

bool X11DetectableAutoRepeat(bool on) {
    xcb_connection_t* c = Connection();
    if (!c) return false;
    // Qt has taken XKB into use on its connection already; asking again is harmless.
    auto* use = xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION),
                                            nullptr);
    const bool xkb = use && use->supported;
    std::free(use);
    if (!xkb) return false;
    const uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
    auto* reply = xcb_xkb_per_client_flags_reply(
        c, xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, flag, on ? flag : 0, 0, 0, 0), nullptr);
    const bool now = reply && (reply->supported & flag) && (reply->value & flag);
    std::free(reply);
    return now;
}

std::optional<bool> X11KeyDown(uint32_t code) {
    xcb_connection_t* c = Connection();
    if (!c || code > 255) return std::nullopt;
    g_keymapQueries.fetch_add(1, std::memory_order_relaxed);
    xcb_query_keymap_reply_t* reply = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr);
    if (!reply) return std::nullopt;
    const bool down = (reply->keys[code / 8] >> (code % 8)) & 1;
    std::free(reply);
    return down;
}

X11FocusWatch::X11FocusWatch(QWidget& widget, std::function<void()> lost) : widget_(widget), lost_(std::move(lost)) {
    if (Connection()) qGuiApp->installNativeEventFilter(this);
}

X11FocusWatch::~X11FocusWatch() {
    if (qGuiApp) qGuiApp->removeNativeEventFilter(this);
}

bool X11FocusWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & ~0x80) != XCB_FOCUS_OUT) return false;
    const auto* out = static_cast<const xcb_focus_out_event_t*>(message);
    // A popup of ours grabs the keyboard, and Qt reports that itself; another
    // program's grab takes the keys' releases with it. The pointer's and our
    // own child windows' comings and goings are no loss.
    const bool grab = out->mode == XCB_NOTIFY_MODE_GRAB || out->mode == XCB_NOTIFY_MODE_UNGRAB;
    if ((grab && QApplication::activePopupWidget()) || out->detail == XCB_NOTIFY_DETAIL_POINTER ||
        out->detail == XCB_NOTIFY_DETAIL_INFERIOR)
        return false;
    QWidget* top = widget_.window();
    if (top && top->internalWinId() && out->event == xcb_window_t(top->internalWinId())) lost_();
    return false;  // Qt sees it too
}
