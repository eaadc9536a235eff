// A pointer and a keyboard for the Wayland tests: a client of the compositor
// (WAYLAND_DISPLAY) that plays what stdin tells it through wlroots' virtual
// pointer and virtual keyboard, and holds a button or a key as long as it is
// told to. One command a line; each is answered "ok" on stdout once the
// compositor has taken it, or "error ..." on a line.
//   move X Y W H    the pointer to X, Y of a W x H layout (logical pixels)
//   press B         button B down: left, right or middle
//   release B       button B up
//   keydown CODE    the evdev key CODE down (30 is A); modifiers follow
//   keyup CODE      and up
//   quit
// Argument: the XKB layout to type with ("us" when none, or "us,th").
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string>

#include "virtual-keyboard-client-protocol.h"
#include "virtual-pointer-client-protocol.h"

namespace {

struct Globals {
    wl_seat* seat = nullptr;
    zwlr_virtual_pointer_manager_v1* pointers = nullptr;
    zwp_virtual_keyboard_manager_v1* keyboards = nullptr;
};

void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* g = static_cast<Globals*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !g->seat)
        g->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
        g->pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
        g->keyboards = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
}

void GlobalRemove(void*, wl_registry*, uint32_t) {}

uint32_t Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint32_t(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

// The layout as XKB text in a file the compositor maps; -1 when it cannot be made.
int KeymapFile(const std::string& layout, uint32_t& size, xkb_keymap*& keymap) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context) return -1;
    const xkb_rule_names names{nullptr, nullptr, layout.c_str(), nullptr, nullptr};
    keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    xkb_context_unref(context);
    if (!keymap) return -1;
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    size = uint32_t(std::strlen(text) + 1);
    const int fd = memfd_create("keymap", MFD_CLOEXEC);
    const bool written = fd >= 0 && write(fd, text, size) == ssize_t(size);
    std::free(text);
    if (!written) {
        if (fd >= 0) close(fd);
        return -1;
    }
    return fd;
}

uint32_t Button(const std::string& name) {
    if (name == "right") return BTN_RIGHT;
    if (name == "middle") return BTN_MIDDLE;
    return BTN_LEFT;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string layout = argc > 1 ? argv[1] : "us";
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "wayland_input: no compositor\n");
        return 1;
    }
    Globals g;
    static const wl_registry_listener listener{&Global, &GlobalRemove};
    wl_registry_add_listener(wl_display_get_registry(display), &listener, &g);
    wl_display_roundtrip(display);
    if (!g.seat || !g.pointers || !g.keyboards) {
        std::fprintf(stderr, "wayland_input: the compositor has no virtual pointer or keyboard\n");
        return 1;
    }
    zwlr_virtual_pointer_v1* pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g.pointers, g.seat);
    zwp_virtual_keyboard_v1* keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(g.keyboards, g.seat);
    uint32_t size = 0;
    xkb_keymap* keymap = nullptr;
    const int fd = KeymapFile(layout, size, keymap);
    if (fd < 0) {
        std::fprintf(stderr, "wayland_input: no keymap for the layout %s\n", layout.c_str());
        return 1;
    }
    zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, size);
    close(fd);
    // The modifiers follow the keys, as a real keyboard's do.
    xkb_state* state = xkb_state_new(keymap);
    wl_display_roundtrip(display);
    std::cout << "ok" << std::endl;

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        if (verb == "quit") break;
        if (verb == "move") {
            uint32_t x = 0, y = 0, w = 1, h = 1;
            in >> x >> y >> w >> h;
            zwlr_virtual_pointer_v1_motion_absolute(pointer, Now(), x, y, w, h);
            zwlr_virtual_pointer_v1_frame(pointer);
        } else if (verb == "press" || verb == "release") {
            std::string b;
            in >> b;
            zwlr_virtual_pointer_v1_button(pointer, Now(), Button(b),
                                           verb == "press" ? WL_POINTER_BUTTON_STATE_PRESSED
                                                           : WL_POINTER_BUTTON_STATE_RELEASED);
            zwlr_virtual_pointer_v1_frame(pointer);
        } else if (verb == "keydown" || verb == "keyup") {
            uint32_t code = 0;
            in >> code;
            const bool down = verb == "keydown";
            zwp_virtual_keyboard_v1_key(keyboard, Now(), code,
                                        down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
            xkb_state_update_key(state, code + 8, down ? XKB_KEY_DOWN : XKB_KEY_UP);
            zwp_virtual_keyboard_v1_modifiers(keyboard, xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED),
                                              xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED),
                                              xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED),
                                              xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE));
        } else {
            std::cout << "error: unknown command " << verb << std::endl;
            continue;
        }
        if (wl_display_roundtrip(display) < 0) {
            std::cout << "error: the compositor has gone" << std::endl;
            return 1;
        }
        std::cout << "ok" << std::endl;
    }
    xkb_state_unref(state);
    xkb_keymap_unref(keymap);
    zwp_virtual_keyboard_v1_destroy(keyboard);
    zwlr_virtual_pointer_v1_destroy(pointer);
    wl_display_roundtrip(display);
    wl_display_disconnect(display);
    return 0;
}
