#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "MidiPort.h"

// Everything the recording ports received, in order, across opens.
struct RecordingLog {
    struct Event {
        std::string port;            // which port took it
        std::vector<uint8_t> bytes;  // empty for a marker such as a pause
        std::string marker;
        std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now();
    };
    std::vector<Event> events;
    std::vector<bool> playerNear;  // each PlayerNear hint, in order
    // What input passed on (Thru), from the inputs' threads.
    mutable std::mutex thruMutex;
    std::vector<std::vector<uint8_t>> thru;
    std::vector<std::vector<uint8_t>> Thru() const {
        std::lock_guard lock(thruMutex);
        return thru;
    }

    std::vector<std::vector<uint8_t>> Messages() const;
    void Clear() { events.clear(); }
};

class RecordingPort final : public MidiPort {
public:
    RecordingPort(std::string name, std::shared_ptr<RecordingLog> log);
    ~RecordingPort() override;
    MidiStatus Send(uint32_t count, const uint8_t* bytes) override;
    // Kept as a marker "prepare <channel> <msb> <lsb> <program>".
    void Prepare(uint8_t channel, uint8_t bankMsb, uint8_t bankLsb, uint8_t program) override;
    void PlayerNear(bool near) override { log_->playerNear.push_back(near); }
    bool Thru(InputKind, uint32_t count, const uint8_t* bytes, uint32_t) override {
        std::lock_guard lock(log_->thruMutex);
        log_->thru.emplace_back(bytes, bytes + count);
        return true;
    }

private:
    std::string name_;
    std::shared_ptr<RecordingLog> log_;
};

// A backend of recording ports. An entry without a name stands for a
// position whose enumeration fails.
class RecordingBackend final : public PortBackend {
public:
    RecordingBackend(std::vector<std::optional<std::string>> entries,
                     std::shared_ptr<RecordingLog> log);
    void Enumerate(std::vector<PortEntry>& out) override;
    std::unique_ptr<MidiPort> Open(const std::string& name, std::string& error) override;

    // Ports named here refuse to open, as a port unplugged after start would.
    std::vector<std::string> refuse;
    // The ports listed from now on: one plugged in or gone after start.
    void SetEntries(std::vector<std::optional<std::string>> entries);

private:
    std::mutex entriesMutex_;  // listed on threads of the table's
    std::vector<std::optional<std::string>> entries_;
    std::shared_ptr<RecordingLog> log_;
};
