#include "X11Keys.h"

#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>

#include <xcb/xcb.h>

namespace {
xcb_connection_t* Connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}
}  // namespace

std::optional<bool> X11KeyDown(uint32_t code) {
    xcb_connection_t* c = Connection();
    if (!c || code > 255) return std::nullopt;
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
    // A grab (a popup of ours) is Qt's to report; the pointer's and our own
    // child windows' comings and goings are no loss.
    if (out->mode == XCB_NOTIFY_MODE_GRAB || out->mode == XCB_NOTIFY_MODE_UNGRAB ||
        out->detail == XCB_NOTIFY_DETAIL_POINTER || out->detail == XCB_NOTIFY_DETAIL_INFERIOR)
        return false;
    QWidget* top = widget_.window();
    if (top && top->internalWinId() && out->event == xcb_window_t(top->internalWinId())) lost_();
    return false;  // Qt sees it too
}
