/*
 * Receives MIDI through a PipeWire filter node and lets the GUI list, link and unlink the sources
 * that feed it. Registry events on the loop thread fill three maps with the graph's nodes, ports
 * and links; Sources and Connect read these under the loop lock. Messages take another path: the
 * filter's data thread runs OnProcess, which hands them straight to MidiInput::Take without
 * touching the maps. Open builds a connection and Drop undoes it. A null core_ means disconnected,
 * and a timer then keeps trying Open again.
 */
#include "PipeWireInput.h"

#include <pipewire/filter.h>
#include <pipewire/pipewire.h>
#include <spa/control/control.h>
#include <spa/pod/iter.h>
#include <spa/utils/result.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "ClientName.h"

// The PipeWire callbacks hold a bare pointer to this object, and it holds a reference to the hub.
// So it must stay at one address, and the hub must outlive it.
class PipeWireInput::Impl {
public:
    Impl(MidiInput& hub, ReportFn report) : hub_(hub), report_(std::move(report)) {}

    ~Impl() {
        if (loop_) pw_thread_loop_stop(loop_);  // no callback runs after this
        Drop();
        // The timer and the context both live on the loop, so they go before it. Drop comes
        // earlier still, because the core it disconnects was made from the context.
        if (retry_) pw_loop_destroy_source(pw_thread_loop_get_loop(loop_), retry_);
        if (context_) pw_context_destroy(context_);
        if (loop_) pw_thread_loop_destroy(loop_);
    }

    void Start() {
        static std::once_flag once;
        std::call_once(once, [] { pw_init(nullptr, nullptr); });
        loop_ = pw_thread_loop_new("quinel-pw-input", nullptr);
        // Without a loop the object stays inert: Sources adds nothing and Connect fails with a
        // reason.
        if (!loop_) return;
        // At once, so that --midi-in finds the sources; without a daemon,
        // not even the context (its modules are a megabyte and more), until
        // the daemon's socket is there.
        if (DaemonSocketThere()) Open();
        retry_ = pw_loop_add_timer(pw_thread_loop_get_loop(loop_), &Impl::OnRetry, this);
        timespec second{1, 0};
        // First due after one second, then each second, counted from now (false: not an absolute
        // time).
        if (retry_) pw_loop_update_timer(pw_thread_loop_get_loop(loop_), retry_, &second, &second, false);
        pw_thread_loop_start(loop_);
        if (core_) {
            // The registry's first round: the sources there now.
            pw_thread_loop_lock(loop_);
            // Must come after the thread has started, since OnDone arrives on it. The server
            // answers in order, so by its reply the globals it announced before are in the maps.
            Sync();
            pw_thread_loop_unlock(loop_);
        }
    }

    void Sources(std::vector<InputSource>& out) {
        if (!loop_) return;
        pw_thread_loop_lock(loop_);
        // SPA_ID_INVALID until the registry has announced our own port.
        const uint32_t ours = OurPort();
        for (const auto& [id, port] : ports_) {
            if (!port.output || !port.midi || port.node == nodeId_) continue;
            bool linked = false;
            for (const auto& [linkId, link] : links_) linked = linked || (link.out == id && link.in == ours);
            out.push_back({InputKind::PipeWire, Name(port), linked});
        }
        pw_thread_loop_unlock(loop_);
    }

    bool Connect(const std::string& name, bool on, std::string& error) {
        if (!loop_) {
            error = "PipeWire is not running";
            return false;
        }
        pw_thread_loop_lock(loop_);
        bool done = false;
        const uint32_t ours = OurPort();
        if (!core_ || ours == SPA_ID_INVALID) {
            error = "PipeWire is not running";
        } else if (on) {
            for (const auto& [id, port] : ports_) {
                // Names need not be unique: the map runs by id, so the lowest id with this name is
                // the one linked.
                if (!port.output || !port.midi || Name(port) != name) continue;
                // As pw-link makes it: kept by the server, gone with either port.
                const std::string out = std::to_string(id), in = std::to_string(ours);
                pw_properties* props = pw_properties_new(PW_KEY_LINK_OUTPUT_PORT, out.c_str(), PW_KEY_LINK_INPUT_PORT,
                                                         in.c_str(), PW_KEY_OBJECT_LINGER, "true", nullptr);
                if (auto* proxy = static_cast<pw_proxy*>(pw_core_create_object(core_, "link-factory", PW_TYPE_INTERFACE_Link,
                                                                               PW_VERSION_LINK, &props->dict, 0))) {
                    // Waits so that the new link is in links_ before Connect returns, and the next
                    // Sources shows it as connected.
                    Sync();
                    pw_proxy_destroy(proxy);
                    done = true;
                }
                pw_properties_free(props);
                // Sync gives up the lock while it waits, so ports_ may have changed and the loop
                // must not go on from this entry.
                break;
            }
            if (!done) error = "no such PipeWire MIDI source";
        } else {
            // Ends each link into our port from a source of this name, not just the first.
            for (const auto& [linkId, link] : links_)
                if (link.in == ours && ports_.count(link.out) && Name(ports_[link.out]) == name) {
                    pw_registry_destroy(registry_, linkId);
                    done = true;
                }
            // Only after the loop over links_: while Sync waits, OnGlobalRemove erases the ended
            // links from that very map.
            if (done) Sync();
            if (!done) error = "it was not connected";
        }
        pw_thread_loop_unlock(loop_);
        return done;
    }

private:
    struct Port {
        uint32_t node = SPA_ID_INVALID;
        std::string name;
        bool output = false, midi = false;
    };
    // The ids of the two ports a link joins; an end the registry did not give stays
    // SPA_ID_INVALID.
    struct Link {
        uint32_t out = SPA_ID_INVALID, in = SPA_ID_INVALID;
    };

    // The name the user sees and Connect compares, node and port: ours would read
    // "QUINEL-input:midi_in". A node not in the map is shown by its id, such as "42:midi_in".
    std::string Name(const Port& port) const {
        const auto node = nodes_.find(port.node);
        return (node != nodes_.end() ? node->second : std::to_string(port.node)) + ":" + port.name;
    }
    uint32_t OurPort() const {
        for (const auto& [id, port] : ports_)
            if (port.node == nodeId_ && !port.output && nodeId_ != SPA_ID_INVALID) return id;
        return SPA_ID_INVALID;
    }

    // On the loop thread, or before it starts.
    void Open() {
        // Drop leaves the context alone, so a later connection uses the same one again.
        if (!context_)
            context_ = pw_context_new(pw_thread_loop_get_loop(loop_),
                                      pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", PW_KEY_APP_NAME,
                                                        kClientName, nullptr),
                                      0);
        if (!context_) return;
        core_ = pw_context_connect(context_, nullptr, 0);
        // With core_ still null, OnRetry tries again at its next tick.
        if (!core_) return;
        static const pw_core_events coreEvents = [] {
            pw_core_events e{};
            e.version = PW_VERSION_CORE_EVENTS;
            e.done = &Impl::OnDone;
            e.error = &Impl::OnCoreError;
            return e;
        }();
        spa_zero(coreListener_);
        pw_core_add_listener(core_, &coreListener_, &coreEvents, this);
        registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
        static const pw_registry_events registryEvents = [] {
            pw_registry_events e{};
            e.version = PW_VERSION_REGISTRY_EVENTS;
            e.global = &Impl::OnGlobal;
            e.global_remove = &Impl::OnGlobalRemove;
            return e;
        }();
        spa_zero(registryListener_);
        pw_registry_add_listener(registry_, &registryListener_, &registryEvents, this);

        filter_ = pw_filter_new(core_, kNodeName,
                                pw_properties_new(PW_KEY_MEDIA_TYPE, "Midi", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                  PW_KEY_MEDIA_ROLE, "DSP", PW_KEY_NODE_NAME, kNodeName,
                                                  PW_KEY_NODE_DESCRIPTION, "QUINEL MIDI input",
                                                  nullptr));
        // A half-built connection must not stay: core_ would be set, and OnRetry would take it for
        // a working one.
        if (!filter_) return Drop();
        static const pw_filter_events filterEvents = [] {
            pw_filter_events e{};
            e.version = PW_VERSION_FILTER_EVENTS;
            e.process = &Impl::OnProcess;
            return e;
        }();
        spa_zero(filterListener_);
        pw_filter_add_listener(filter_, &filterListener_, &filterEvents, this);
        // Mapped buffers give OnProcess a data pointer it can read directly.
        port_ = pw_filter_add_port(filter_, PW_DIRECTION_INPUT, PW_FILTER_PORT_FLAG_MAP_BUFFERS, 0,
                                   pw_properties_new(PW_KEY_FORMAT_DSP, "8 bit raw midi", PW_KEY_PORT_NAME, kPortName, nullptr),
                                   nullptr, 0);
        // RT_PROCESS has OnProcess called on the data thread instead of the loop thread.
        if (!port_ || pw_filter_connect(filter_, PW_FILTER_FLAG_RT_PROCESS, nullptr, 0) < 0) return Drop();
    }

    // Undoes Open at whatever step it stopped, and may be called again with nothing left. The
    // filter and the registry were made from the core, so they go first. port_ belongs to the
    // filter and goes with it.
    void Drop() {
        if (filter_) {
            spa_hook_remove(&filterListener_);
            pw_filter_destroy(filter_);
        }
        if (registry_) {
            spa_hook_remove(&registryListener_);
            pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
        }
        if (core_) {
            spa_hook_remove(&coreListener_);
            pw_core_disconnect(core_);
        }
        filter_ = nullptr, port_ = nullptr, registry_ = nullptr, core_ = nullptr;
        nodeId_ = SPA_ID_INVALID;
        // Ids mean something only within one connection; old ones could match other objects on the
        // next.
        ports_.clear(), links_.clear(), nodes_.clear();
    }

    // Waits (the loop lock held) until the server has done all asked so far.
    void Sync() {
        if (!core_) return;
        syncSeq_ = pw_core_sync(core_, PW_ID_CORE, syncSeq_);
        synced_ = false;
        // At most 20 waits of 50 ms, so a silent server holds the caller for about a second. The
        // wait releases the lock, which lets the callbacks run. A Drop meanwhile clears core_ and
        // ends the loop.
        for (int i = 0; i < 20 && !synced_ && core_; ++i) {
            timespec until;
            pw_thread_loop_get_time(loop_, &until, 50 * SPA_NSEC_PER_MSEC);
            pw_thread_loop_timed_wait_full(loop_, &until);
        }
    }

    static void OnDone(void* data, uint32_t id, int seq) {
        auto* self = static_cast<Impl*>(data);
        // Only the newest request counts: a late answer to a Sync that gave up must not end the
        // next one's wait.
        if (id == PW_ID_CORE && seq == self->syncSeq_) {
            self->synced_ = true;
            pw_thread_loop_signal(self->loop_, false);
        }
    }

    static void OnCoreError(void* data, uint32_t id, int, int res, const char*) {
        auto* self = static_cast<Impl*>(data);
        // The server went: what came in from it ends; the retry finds it again.
        if (id == PW_ID_CORE && res == -EPIPE) {
            // Before the signal, so that a waiting Sync wakes to a null core_ and stops.
            self->Drop();
            self->hub_.SourceGone(InputKind::PipeWire);
            pw_thread_loop_signal(self->loop_, false);
        }
    }

    // Once a second while disconnected: a look for the daemon's socket, and
    // a connection once it is there.
    static void OnRetry(void* data, uint64_t) {
        auto* self = static_cast<Impl*>(data);
        if (self->core_ || !DaemonSocketThere()) return;
        self->Open();
    }

    // Wherever libpipewire would connect to: PIPEWIRE_REMOTE's path, or its
    // name (else "pipewire-0") in the runtime directory (PIPEWIRE_RUNTIME_DIR,
    // XDG_RUNTIME_DIR or USERPROFILE), then in the system's.
    static bool DaemonSocketThere() {
        const char* remote = std::getenv("PIPEWIRE_REMOTE");
        const std::string name = remote && *remote ? remote : "pipewire-0";
        const auto there = [](const std::string& path) {
            struct stat st;
            // Tells only that the path exists. If no daemon answers there, connecting fails and
            // the next tick looks again.
            return stat(path.c_str(), &st) == 0;
        };
        if (name[0] == '/') return there(name);
        const char* dir = nullptr;
        // The first variable that is set decides, even if no socket is there. With only
        // XDG_RUNTIME_DIR=/run/user/1000 set, /run/user/1000/pipewire-0 is tried, then
        // /run/pipewire/pipewire-0.
        for (const char* variable : {"PIPEWIRE_RUNTIME_DIR", "XDG_RUNTIME_DIR", "USERPROFILE"})
            if ((dir = std::getenv(variable))) break;
        return (dir && there(std::string(dir) + "/" + name)) || there("/run/pipewire/" + name);
    }

    static void OnGlobal(void* data, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props) {
        auto* self = static_cast<Impl*>(data);
        auto get = [props](const char* key) {
            const char* v = props ? spa_dict_lookup(props, key) : nullptr;
            return std::string(v ? v : "");
        };
        if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
            self->nodes_[id] = get(PW_KEY_NODE_NAME);
            if (self->nodes_[id] == kNodeName && self->filter_) self->nodeId_ = pw_filter_get_node_id(self->filter_);
        } else if (std::strcmp(type, PW_TYPE_INTERFACE_Port) == 0) {
            Port p;
            const std::string node = get(PW_KEY_NODE_ID);
            // std::stoul throws on an empty string, so a missing id is caught first.
            p.node = node.empty() ? SPA_ID_INVALID : uint32_t(std::stoul(node));
            p.name = get(PW_KEY_PORT_NAME);
            p.output = get(PW_KEY_PORT_DIRECTION) == "out";
            // "8 bit raw midi" counts, "32 bit float mono audio" does not.
            p.midi = get(PW_KEY_FORMAT_DSP).find("midi") != std::string::npos;
            self->ports_[id] = p;
            // Asked again with each port, because the filter may not have had its id yet when its
            // node was announced.
            if (self->filter_) self->nodeId_ = pw_filter_get_node_id(self->filter_);
        } else if (std::strcmp(type, PW_TYPE_INTERFACE_Link) == 0) {
            Link l;
            const std::string out = get(PW_KEY_LINK_OUTPUT_PORT), in = get(PW_KEY_LINK_INPUT_PORT);
            if (!out.empty()) l.out = uint32_t(std::stoul(out));
            if (!in.empty()) l.in = uint32_t(std::stoul(in));
            self->links_[id] = l;
        }
    }

    static void OnGlobalRemove(void* data, uint32_t id) {
        auto* self = static_cast<Impl*>(data);
        if (const auto link = self->links_.find(id); link != self->links_.end()) {
            // Looked up before the erasing below, as OurPort searches ports_. Sources share one
            // port and are not told apart, so losing one link ends the notes of the whole kind.
            if (link->second.in == self->OurPort()) self->hub_.SourceGone(InputKind::PipeWire);
            self->links_.erase(link);
        }
        self->ports_.erase(id);
        self->nodes_.erase(id);
    }

    // The filter's data thread, once a quantum.
    static void OnProcess(void* data, spa_io_position*) {
        auto* self = static_cast<Impl*>(data);
        pw_buffer* b = pw_filter_dequeue_buffer(self->port_);
        if (!b) return;
        spa_data& d = b->buffer->datas[0];
        if (d.data && d.chunk) {
            // Null when the chunk's offset and size do not fit a whole pod within maxsize.
            auto* pod = static_cast<spa_pod*>(spa_pod_from_data(d.data, d.maxsize, d.chunk->offset, d.chunk->size));
            if (pod && spa_pod_is_sequence(pod)) {
                spa_pod_control* c;
                SPA_POD_SEQUENCE_FOREACH(reinterpret_cast<spa_pod_sequence*>(pod), c) {
                    if (c->type != SPA_CONTROL_Midi) continue;
                    self->hub_.Take(InputKind::PipeWire, SPA_POD_BODY_SIZE(&c->value),
                                    static_cast<const uint8_t*>(SPA_POD_BODY(&c->value)));
                }
            }
        }
        // Also reached when the buffer held nothing usable: one that is not queued again is lost
        // to the port.
        pw_filter_queue_buffer(self->port_, b);
    }

    MidiInput& hub_;
    ReportFn report_;
    pw_thread_loop* loop_ = nullptr;
    pw_context* context_ = nullptr;
    pw_core* core_ = nullptr;
    pw_registry* registry_ = nullptr;
    pw_filter* filter_ = nullptr;
    void* port_ = nullptr;
    spa_source* retry_ = nullptr;
    spa_hook coreListener_{}, registryListener_{}, filterListener_{};
    uint32_t nodeId_ = SPA_ID_INVALID;
    int syncSeq_ = 0;
    bool synced_ = false;
    // The graph as the registry tells it; the loop thread writes, with the lock.
    std::map<uint32_t, Port> ports_;
    std::map<uint32_t, Link> links_;
    std::map<uint32_t, std::string> nodes_;
};

// Start may wait about a second for the registry when a daemon is there. The hub must be ready
// before this, since the input's threads can call it from then on.
PipeWireInput::PipeWireInput(MidiInput& hub, ReportFn report) : impl_(std::make_unique<Impl>(hub, std::move(report))) {
    impl_->Start();
}

// Defined here because unique_ptr can destroy Impl only where its full definition is known.
PipeWireInput::~PipeWireInput() = default;

void PipeWireInput::Sources(std::vector<InputSource>& out) { impl_->Sources(out); }

bool PipeWireInput::Connect(const std::string& name, bool on, std::string& error) {
    return impl_->Connect(name, on, error);
}
