// A touch screen for the KWin tests: a client of the compositor
// (WAYLAND_DISPLAY) that plays what stdin tells it through KWin's fake input
// (org_kde_kwin_fake_input), each finger by its id. One command a line; each
// is answered "ok" on stdout once the compositor has taken it, or "error ..."
// on a line.
//   down ID X Y    finger ID down at X, Y (the compositor's logical pixels)
//   move ID X Y    finger ID moved there
//   up ID          finger ID lifted
//   cancel         every finger cancelled (a system gesture)
//   point X Y      the pointer to X, Y
//   press, release the left button down, up
//   quit
// Each down, move and up ends its frame.
#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "fake-input-client-protocol.h"

namespace {

org_kde_kwin_fake_input* fake = nullptr;

void Global(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    // Version 3 for the pointer's absolute motion; 2 for touch.
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 2)
        fake = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, std::min(version, 3u)));
}

void GlobalRemove(void*, wl_registry*, uint32_t) {}

}  // namespace

int main() {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::cout << "error no compositor" << std::endl;
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    const wl_registry_listener listener{&Global, &GlobalRemove};
    wl_registry_add_listener(registry, &listener, nullptr);
    wl_display_roundtrip(display);
    if (!fake) {
        std::cout << "error no fake input (version 2) in this compositor" << std::endl;
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fake, "QUINEL tests", "touch on the keys");
    wl_display_roundtrip(display);
    std::cout << "ready" << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream in(line);
        std::string what;
        uint32_t id = 0;
        double x = 0, y = 0;
        in >> what;
        if (what == "quit") break;
        if (what == "down" && in >> id >> x >> y)
            org_kde_kwin_fake_input_touch_down(fake, id, wl_fixed_from_double(x), wl_fixed_from_double(y));
        else if (what == "move" && in >> id >> x >> y)
            org_kde_kwin_fake_input_touch_motion(fake, id, wl_fixed_from_double(x), wl_fixed_from_double(y));
        else if (what == "up" && in >> id)
            org_kde_kwin_fake_input_touch_up(fake, id);
        else if (what == "cancel")
            org_kde_kwin_fake_input_touch_cancel(fake);
        else if (what == "point" && in >> x >> y)
            org_kde_kwin_fake_input_pointer_motion_absolute(fake, wl_fixed_from_double(x), wl_fixed_from_double(y));
        else if (what == "press" || what == "release")
            org_kde_kwin_fake_input_button(fake, BTN_LEFT, what == "press" ? 1 : 0);
        else {
            std::cout << "error " << line << std::endl;
            continue;
        }
        if (what != "point" && what != "press" && what != "release") org_kde_kwin_fake_input_touch_frame(fake);
        if (wl_display_roundtrip(display) < 0) {
            std::cout << "error the compositor has gone" << std::endl;
            return 1;
        }
        std::cout << "ok" << std::endl;
    }
    wl_display_disconnect(display);
    return 0;
}
