/*
 * Stands in for real MIDI ports by writing down what happens to them. A RecordingBackend lists its
 * entries and opens ports by name; each port appends its opening, messages, hints and closing to
 * one RecordingLog. The log is shared, so it outlives the ports and keeps one order across several
 * of them.
 */
#include "RecordingPort.h"

#include <algorithm>

std::vector<std::vector<uint8_t>> RecordingLog::Messages() const {
    std::vector<std::vector<uint8_t>> out;
    // Markers have no bytes and are skipped; a Send of zero bytes would be left out the same way.
    for (const auto& e : events)
        if (!e.bytes.empty()) out.push_back(e.bytes);
    return out;
}

RecordingPort::RecordingPort(std::string name, std::shared_ptr<RecordingLog> log)
    : name_(std::move(name)), log_(std::move(log)) {
    log_->events.push_back({name_, {}, "open"});
}

RecordingPort::~RecordingPort() { log_->events.push_back({name_, {}, "close"}); }

MidiStatus RecordingPort::Send(uint32_t count, const uint8_t* bytes) {
    log_->events.push_back({name_, std::vector<uint8_t>(bytes, bytes + count), {}});
    return MidiStatus::Ok;
}

void RecordingPort::Prepare(uint8_t channel, uint8_t bankMsb, uint8_t bankLsb, uint8_t program) {
    log_->events.push_back({name_, {}, "prepare " + std::to_string(channel) + " " + std::to_string(bankMsb) + " " +
                                           std::to_string(bankLsb) + " " + std::to_string(program)});
}

RecordingBackend::RecordingBackend(std::vector<std::optional<std::string>> entries,
                                   std::shared_ptr<RecordingLog> log)
    : entries_(std::move(entries)), log_(std::move(log)) {}

void RecordingBackend::SetEntries(std::vector<std::optional<std::string>> entries) {
    std::lock_guard lock(entriesMutex_);
    entries_ = std::move(entries);
}

void RecordingBackend::Enumerate(std::vector<PortEntry>& out) {
    std::lock_guard lock(entriesMutex_);
    // A nameless entry still takes its place in the list, flagged false, so later positions do not
    // shift.
    for (const auto& e : entries_) out.push_back(e ? PortEntry{*e, true} : PortEntry{{}, false});
}

std::unique_ptr<MidiPort> RecordingBackend::Open(const std::string& name, std::string& error) {
    std::lock_guard lock(entriesMutex_);
    // Nameless entries match no name, not even an empty one.
    const bool known = std::any_of(entries_.begin(), entries_.end(),
                                   [&](const auto& e) { return e && *e == name; });
    if (!known || std::find(refuse.begin(), refuse.end(), name) != refuse.end()) {
        error = "recording port \"" + name + "\" is not available";
        return nullptr;
    }
    return std::make_unique<RecordingPort>(name, log_);
}
