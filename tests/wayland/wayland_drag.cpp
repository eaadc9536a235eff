// A file dragged from another program, for the Wayland tests: a small window
// of its own (app_id "quinel-drag") that starts dragging the file's URI
// (text/uri-list, to be copied) when a button goes down on it. The pointer
// is the test's own (wayland_input). It says on stdout, one line each:
//   ready        the window is up
//   dragging     the drag has started
//   finished N   the drop was taken, with action N (1 copy, 0 none)
//   cancelled    nothing took it
// Argument: the URI.
#include <sys/mman.h>
#include <unistd.h>

#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "xdg-shell-client-protocol.h"

namespace {

// Side of the square window; buffer, damage and the size limits share it so that they agree.
constexpr int kSize = 120;

// Handed to every listener as its data pointer. It lives on main's stack, so events may be
// dispatched only while main runs.
struct Drag {
    std::string uri;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    wl_seat* seat = nullptr;
    xdg_wm_base* shell = nullptr;
    wl_data_device_manager* manager = nullptr;
    wl_data_device* device = nullptr;
    wl_surface* surface = nullptr;
    wl_buffer* buffer = nullptr;
    // Null until the first press, and never reset: it also marks that the one drag of this run has
    // begun.
    wl_data_source* source = nullptr;
    // Set by the first Configure; it ends main's first wait and keeps the buffer from being
    // attached twice.
    bool configured = false;
    bool done = false;
    // The last action the compositor reported; stays 0 when none was.
    uint32_t action = 0;
};

// Flushes each line, since stdout into a pipe is block-buffered and a waiting reader would
// otherwise see nothing until exit.
void Say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// Runs during main's first roundtrip, once for each global advertised. The first seat is kept if
// there are several. The data device manager is bound at version 3, which brought the drag actions
// and the finished event.
void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* d = static_cast<Drag*>(data);
    auto is = [&](const wl_interface& i) { return std::strcmp(interface, i.name) == 0; };
    if (is(wl_compositor_interface))
        d->compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
    else if (is(wl_shm_interface))
        d->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (is(wl_seat_interface) && !d->seat)
        d->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 3));
    else if (is(xdg_wm_base_interface))
        d->shell = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    else if (is(wl_data_device_manager_interface))
        d->manager = static_cast<wl_data_device_manager*>(wl_registry_bind(registry, name, &wl_data_device_manager_interface, 3));
}
void GlobalRemove(void*, wl_registry*, uint32_t) {}

void Ping(void*, xdg_wm_base* shell, uint32_t serial) { xdg_wm_base_pong(shell, serial); }

// A white buffer for the window.
wl_buffer* WhiteBuffer(wl_shm* shm) {
    // Four bytes a pixel: a stride of 480 and 57600 bytes in all.
    const int stride = kSize * 4, size = stride * kSize;
    const int fd = memfd_create("drag", MFD_CLOEXEC);
    // The file starts empty, so it gets its length before the mapping is written; touching pages
    // past its end would raise SIGBUS.
    if (fd < 0 || ftruncate(fd, size) != 0) return nullptr;
    void* pixels = mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) return nullptr;
    std::memset(pixels, 0xFF, size_t(size));
    munmap(pixels, size_t(size));
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
    wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, kSize, kSize, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive, so the pool object can go at once.
    wl_shm_pool_destroy(pool);
    close(fd);
    return buffer;
}

// The acknowledgement goes before the commit it applies to. Only the first configure attaches the
// buffer, as xdg-shell forbids one earlier; later commits keep the content already shown.
void Configure(void* data, xdg_surface* surface, uint32_t serial) {
    auto* d = static_cast<Drag*>(data);
    xdg_surface_ack_configure(surface, serial);
    if (!d->configured) {
        wl_surface_attach(d->surface, d->buffer, 0, 0);
        wl_surface_damage(d->surface, 0, 0, kSize, kSize);
    }
    wl_surface_commit(d->surface);
    d->configured = true;
}

void ToplevelConfigure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}
// Ends the run without printing an outcome.
void ToplevelClose(void* data, xdg_toplevel*) { static_cast<Drag*>(data)->done = true; }

// The data source: what the drop target asks of it.
void Target(void*, wl_data_source*, const char*) {}
void Send(void* data, wl_data_source*, const char*, int32_t fd) {
    const std::string list = static_cast<Drag*>(data)->uri + "\r\n";
    if (write(fd, list.data(), list.size()) != ssize_t(list.size())) std::perror("wayland_drag");
    close(fd);
}
void Cancelled(void* data, wl_data_source*) {
    Say("cancelled");
    static_cast<Drag*>(data)->done = true;
}
void DropPerformed(void*, wl_data_source*) {}
void Finished(void* data, wl_data_source*) {
    auto* d = static_cast<Drag*>(data);
    std::printf("finished %u\n", d->action);
    std::fflush(stdout);
    d->done = true;
}
// May come several times as the pointer crosses targets; the latest value is what Finished prints.
void Action(void* data, wl_data_source*, uint32_t action) { static_cast<Drag*>(data)->action = action; }

// The pointer: a button down on the window starts the drag.
void Enter(void*, wl_pointer*, uint32_t, wl_surface*, wl_fixed_t, wl_fixed_t) {}
void Leave(void*, wl_pointer*, uint32_t, wl_surface*) {}
void Motion(void*, wl_pointer*, uint32_t, wl_fixed_t, wl_fixed_t) {}
void Axis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
// Any button counts, but releases and presses after the first are ignored. The press's serial goes
// to start_drag, which the compositor ties to the button still held.
void Button(void* data, wl_pointer*, uint32_t serial, uint32_t, uint32_t, uint32_t state) {
    auto* d = static_cast<Drag*>(data);
    if (state != WL_POINTER_BUTTON_STATE_PRESSED || d->source) return;
    // Entries follow the protocol's event order. Static, because libwayland keeps the pointer
    // rather than a copy.
    static const wl_data_source_listener sourceListener{&Target, &Send, &Cancelled, &DropPerformed, &Finished, &Action};
    d->source = wl_data_device_manager_create_data_source(d->manager);
    wl_data_source_add_listener(d->source, &sourceListener, d);
    wl_data_source_offer(d->source, "text/uri-list");
    // The actions must be set before start_drag; the protocol allows it neither later nor twice.
    wl_data_source_set_actions(d->source, WL_DATA_DEVICE_MANAGER_DND_ACTION_COPY);
    wl_data_device_start_drag(d->device, d->source, d->surface, nullptr, serial);
    Say("dragging");
}

}  // namespace

// Returns 2 for wrong arguments and 1 for a missing compositor or global. A cancelled drag still
// returns 0, so the outcome is read from stdout.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: wayland_drag URI\n");
        return 2;
    }
    Drag d;
    d.uri = argv[1];
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "wayland_drag: no compositor\n");
        return 1;
    }
    static const wl_registry_listener registryListener{&Global, &GlobalRemove};
    wl_registry_add_listener(wl_display_get_registry(display), &registryListener, &d);
    // The globals are announced before the roundtrip's answer, so the pointers can be checked
    // right after.
    wl_display_roundtrip(display);
    if (!d.compositor || !d.shm || !d.seat || !d.shell || !d.manager) {
        std::fprintf(stderr, "wayland_drag: the compositor lacks what a drag needs\n");
        return 1;
    }
    static const xdg_wm_base_listener shellListener{&Ping};
    xdg_wm_base_add_listener(d.shell, &shellListener, &d);
    d.device = wl_data_device_manager_get_data_device(d.manager, d.seat);
    // Version 3 of the seat: the pointer's later events never come.
    static const wl_pointer_listener pointerListener = [] {
        wl_pointer_listener l{};
        l.enter = &Enter;
        l.leave = &Leave;
        l.motion = &Motion;
        l.button = &Button;
        l.axis = &Axis;
        return l;
    }();
    wl_pointer_add_listener(wl_seat_get_pointer(d.seat), &pointerListener, &d);
    d.buffer = WhiteBuffer(d.shm);
    d.surface = wl_compositor_create_surface(d.compositor);
    xdg_surface* shellSurface = xdg_wm_base_get_xdg_surface(d.shell, d.surface);
    static const xdg_surface_listener surfaceListener{&Configure};
    xdg_surface_add_listener(shellSurface, &surfaceListener, &d);
    xdg_toplevel* toplevel = xdg_surface_get_toplevel(shellSurface);
    static const xdg_toplevel_listener toplevelListener = [] {
        xdg_toplevel_listener l{};
        l.configure = &ToplevelConfigure;
        l.close = &ToplevelClose;
        return l;
    }();
    xdg_toplevel_add_listener(toplevel, &toplevelListener, &d);
    xdg_toplevel_set_app_id(toplevel, "quinel-drag");
    xdg_toplevel_set_title(toplevel, "drag source");
    // A fixed size: sway floats it.
    xdg_toplevel_set_min_size(toplevel, kSize, kSize);
    xdg_toplevel_set_max_size(toplevel, kSize, kSize);
    // A commit without a buffer asks for the first configure, which the loop below waits for.
    wl_surface_commit(d.surface);
    while (!d.configured && wl_display_dispatch(display) >= 0) {
    }
    // Lets the compositor handle the commit that carries the buffer before "ready" is said.
    wl_display_roundtrip(display);
    Say("ready");
    // Each dispatch also sends the queued requests, the drag's included. A lost connection ends
    // the loop too.
    while (!d.done && wl_display_dispatch(display) >= 0) {
    }
    wl_display_disconnect(display);
    return 0;
}
