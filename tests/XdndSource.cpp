/*
 * Plays the source's side of one XDND drag over an X connection of its own. It reads the version
 * the target supports, takes the XdndSelection, announces the drag and its position, then handles
 * events until the target finishes or five seconds have passed. The target's first status decides
 * between leaving and dropping; its requests for the data are answered before and after the drop
 * alike.
 */
#include "XdndSource.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstring>
#include <memory>

namespace {

struct Atoms {
    Atom aware, enter, position, status, drop, finished, selection, actionCopy, uriList;
    explicit Atoms(Display* x)
        : aware(XInternAtom(x, "XdndAware", False)), enter(XInternAtom(x, "XdndEnter", False)),
          position(XInternAtom(x, "XdndPosition", False)), status(XInternAtom(x, "XdndStatus", False)),
          drop(XInternAtom(x, "XdndDrop", False)), finished(XInternAtom(x, "XdndFinished", False)),
          selection(XInternAtom(x, "XdndSelection", False)), actionCopy(XInternAtom(x, "XdndActionCopy", False)),
          uriList(XInternAtom(x, "text/uri-list", False)) {}
};

void SendClient(Display* x, Window to, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = to;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    const long data[5] = {l0, l1, l2, l3, l4};
    std::memcpy(e.xclient.data.l, data, sizeof data);
    XSendEvent(x, to, False, NoEventMask, &e);
    XFlush(x);
}

// The server's time now, as the protocol's messages carry it.
Time ServerTime(Display* x, Window w) {
    // Replacing a property, even with no bytes, makes the server send a PropertyNotify stamped
    // with its time. The window must already have PropertyChangeMask selected, or the wait below
    // would not end.
    const Atom stamp = XInternAtom(x, "QUINEL_XDND_TIME", False);
    XChangeProperty(x, w, stamp, XA_STRING, 8, PropModeReplace, nullptr, 0);
    XEvent e;
    XWindowEvent(x, w, PropertyChangeMask, &e);
    return e.xproperty.time;
}

}  // namespace

std::string XdndDropFile(unsigned long target, int px, int py, const std::string& path) {
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    Display* x = display.get();
    if (!x) return "no display";
    const Atoms a(x);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* value = nullptr;
    if (XGetWindowProperty(x, target, a.aware, 0, 1, False, XA_ATOM, &type, &format, &count, &after, &value) != Success ||
        count == 0)
        return "the window does not take drops (no XdndAware)";
    // Xlib hands back format-32 data as an array of long, even where long has 64 bits. The lower
    // version of the two sides is used: a target at 4 gets 4.
    const long version = std::min<long>(5, *reinterpret_cast<long*>(value));
    XFree(value);

    // Never mapped: it only identifies the source, owns the selection and receives the replies.
    const Window source = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(x, source, PropertyChangeMask);
    const Time time = ServerTime(x, source);
    // Owned before the target hears of the drag, since it may ask for the data from then on.
    XSetSelectionOwner(x, a.selection, source, time);
    const std::string uris = "file://" + path + "\r\n";

    // The version sits in the top byte; bit 0 left clear says that the types are all in this
    // message, here just one.
    SendClient(x, target, a.enter, long(source), version << 24, long(a.uriList), 0, 0);
    // Screen x goes in the high 16 bits and y in the low: (300, 200) becomes 0x012C00C8.
    SendClient(x, target, a.position, long(source), 0, (long(px) << 16) | py, long(time), long(a.actionCopy));

    enum { Positioned, Dropped } stage = Positioned;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
        // XNextEvent would block past the deadline when the target stays silent, so the queue is
        // polled.
        if (!XPending(x)) {
            struct timespec pause{0, 2'000'000};
            nanosleep(&pause, nullptr);
            continue;
        }
        XEvent e;
        XNextEvent(x, &e);
        if (e.type == SelectionRequest) {
            // The target reads what is dragged, as often as it likes.
            const XSelectionRequestEvent& r = e.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = r.requestor;
            reply.xselection.selection = r.selection;
            reply.xselection.target = r.target;
            reply.xselection.time = r.time;
            // None tells the requestor that the conversion was refused; it stands for any target
            // but text/uri-list.
            reply.xselection.property = None;
            if (r.target == a.uriList) {
                // Older requestors may name no property; the convention is then to use the target
                // atom as its name.
                const Atom property = r.property ? r.property : r.target;
                XChangeProperty(x, r.requestor, property, a.uriList, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(uris.data()), int(uris.size()));
                reply.xselection.property = property;
            }
            // Sent after the property is written, because the requestor reads it on this notice.
            XSendEvent(x, r.requestor, False, NoEventMask, &reply);
            XFlush(x);
        } else if (e.type == ClientMessage && e.xclient.message_type == a.status && stage == Positioned) {
            // Bit 0 of the status says whether a drop would be accepted here.
            if (!(e.xclient.data.l[1] & 1)) {
                SendClient(x, target, XInternAtom(x, "XdndLeave", False), long(source), 0, 0, 0, 0);
                return "the window refused the drop";
            }
            SendClient(x, target, a.drop, long(source), 0, long(time), 0, 0);
            // Further status messages are ignored from here on, so the drop is sent once.
            stage = Dropped;
        } else if (e.type == ClientMessage && e.xclient.message_type == a.finished) {
            // The accepted bit exists only from version 5; with an older target, finishing at all
            // counts as success.
            const bool accepted = version < 5 || (e.xclient.data.l[1] & 1);
            return accepted ? "" : "the window did not accept what was dropped";
        }
    }
    return stage == Positioned ? "no XdndStatus from the window" : "no XdndFinished from the window";
}
