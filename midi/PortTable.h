#pragma once

#include <array>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MidiPort.h"

// One position of the port table. An empty record (no name) is a position
// that enumeration left unfilled.
struct PortRecord {
    int backend = -1;  // the backend that listed it, by its place in the table's order
    std::string name;
    bool Filled() const { return !name.empty(); }
};

inline constexpr int kPortRecords = 10;
using PortRecords = std::array<PortRecord, kPortRecords>;

// The ports the backends list, filled once at start: at most 10 records,
// the backends in their order. GUI thread, but for the listing threads it
// starts.
class PortTable {
public:
    // backends in table order (the built-in synth first).
    explicit PortTable(std::vector<std::unique_ptr<PortBackend>> backends);
    ~PortTable();
    PortTable(const PortTable&) = delete;
    PortTable& operator=(const PortTable&) = delete;

    // Starts listing each backend's ports on a thread of its own, so that the
    // listing runs beside the rest of start-up; Fill takes the result.
    // Optional: without it Fill lists them itself.
    void BeginListing();
    bool Listing() const { return !listing_.empty(); }
    // Fills the records from the listing begun, or lists now.
    void Fill();

    // Lists again beside the GUI thread (the Device list opened);
    // FinishRelisting takes the result once it is in.
    void BeginRelisting();
    bool Relisting() const { return !relisting_.empty(); }
    // What a relisting found: the records it filled (outputs that appeared
    // since, at the places after the last filled one, up to the tenth) and,
    // for each record, whether its output was listed again.
    struct Relisted {
        std::vector<int> added;
        std::array<bool, kPortRecords> there{};
    };
    // nullopt while the relisting runs (or none does); else its result, the
    // records filled. apply false only ends it: nothing changes.
    std::optional<Relisted> FinishRelisting(bool apply);

    const PortRecords& Records() const { return records_; }
    // Record indexes of the filled records, in table order: item i of the
    // Device list opens FilledRecords()[i].
    std::vector<int> FilledRecords() const;
    // Opens a filled record's port; null with a readable reason in error.
    std::unique_ptr<MidiPort> Open(const PortRecord& record, std::string& error) const;

private:
    std::vector<std::unique_ptr<PortBackend>> backends_;
    PortRecords records_{};
    using Lists = std::vector<std::future<std::vector<PortEntry>>>;  // one per backend, in order
    Lists Begin() const;
    Lists listing_;
    Lists relisting_;
};
