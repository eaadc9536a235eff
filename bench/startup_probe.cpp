// Start-up figure of a desktop program: starts it, waits for a viewable
// top-level window whose title contains NAME, then reports the time that
// took and the program's memory a moment later (STARTUP_SETTLE_MS, 1000
// by default): resident, in all and without the JACK server's shared
// segment (mapped and locked by every JACK client, and counted in each
// one's resident memory), and its own share (proportional, without any
// shared segment: /dev/shm, memfd), which pages shared with other programs
// count in only in part.
//
//   startup_probe NAME PROGRAM [ARGS...]      (DISPLAY must be set)
#include <xcb/xcb.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

extern char** environ;

namespace {

std::string Title(xcb_connection_t* c, xcb_window_t w) {
    auto cookie = xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
    xcb_get_property_reply_t* r = xcb_get_property_reply(c, cookie, nullptr);
    std::string title;
    if (r) {
        title.assign(static_cast<const char*>(xcb_get_property_value(r)), size_t(xcb_get_property_value_length(r)));
        free(r);
    }
    return title;
}

bool Shown(xcb_connection_t* c, xcb_window_t root, const char* name) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree) return false;
    bool found = false;
    const xcb_window_t* kids = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        xcb_get_window_attributes_reply_t* a =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, kids[i]), nullptr);
        const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        free(a);
        found = viewable && Title(c, kids[i]).find(name) != std::string::npos;
    }
    free(tree);
    return found;
}

struct Resident {
    long total = -1;  // kB
    long jackShm = 0;  // of it, the JACK server's shared segments every client maps
    long ownPss = 0;  // proportional, without shared segments
};

Resident RssKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    Resident r;
    std::string line;
    bool jack = false, shared = false;
    long sum = 0;
    while (std::getline(in, line)) {
        if (line.rfind("Rss:", 0) == 0) {
            const long kb = std::atol(line.c_str() + 4);
            sum += kb;
            if (jack) r.jackShm += kb;
        }
        if (line.rfind("Pss:", 0) == 0 && !shared) r.ownPss += std::atol(line.c_str() + 4);
        // A mapping's header: "start-end perms offset dev inode path".
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 17) {
            jack = line.find("/dev/shm/jack") != std::string::npos;
            shared = line.find("/dev/shm/") != std::string::npos || line.find("/memfd:") != std::string::npos;
        }
    }
    if (sum > 0) r.total = sum;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: startup_probe NAME PROGRAM [ARGS...]\n");
        return 2;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "startup_probe: no display\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    if (Shown(c, root, argv[1])) {
        std::fprintf(stderr, "startup_probe: a window \"%s\" is already shown\n", argv[1]);
        return 1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, argv[2], &actions, nullptr, argv + 2, environ) != 0) return 1;
    double ms = -1;
    while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(20)) {
        if (Shown(c, root, argv[1])) {
            ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const char* settle = std::getenv("STARTUP_SETTLE_MS");
    std::this_thread::sleep_for(std::chrono::milliseconds(settle ? std::atol(settle) : 1000));
    const Resident rss = RssKb(pid);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::string what = argv[2];
    for (int i = 3; i < argc; ++i) what += std::string(" ") + argv[i];
    std::printf("%-16s startup_ms=%.0f rss_kb=%ld without_jack_shm_kb=%ld own_pss_kb=%ld\n", what.c_str(), ms,
                rss.total, rss.total - rss.jackShm, rss.ownPss);
    xcb_disconnect(c);
    return ms < 0 ? 1 : 0;
}
