/*
 * Gathers the ports of several backends into one fixed table and opens a port from its record.
 * Listing can begin early, one task per backend; Fill takes the futures by index, so records
 * follow backend order whichever task ends first.
 */
#include "PortTable.h"

PortTable::PortTable(std::vector<std::unique_ptr<PortBackend>> backends) : backends_(std::move(backends)) {}

// A listing still running finishes first: its thread uses the backends.
PortTable::~PortTable() = default;

void PortTable::BeginListing() {
    if (!listing_.empty()) return;
    for (const auto& backend : backends_)
        listing_.push_back(std::async(std::launch::async, [b = backend.get()] {
            std::vector<PortEntry> entries;
            b->Enumerate(entries);
            return entries;
        }));
}

void PortTable::Fill() {
    records_ = {};
    int next = 0;
    std::vector<PortEntry> entries;
    // Moved out first: a later Fill then lists afresh instead of calling get() twice on a future.
    // If the table fills early, destroying the untaken futures on return waits for their threads.
    auto listing = std::move(listing_);
    listing_.clear();
    for (size_t i = 0; i < backends_.size(); ++i) {
        if (i < listing.size()) {
            entries = listing[i].get();
        } else {
            entries.clear();
            backends_[i]->Enumerate(entries);
        }
        for (const auto& e : entries) {
            if (next == kPortRecords) break;
            // A failed position keeps its record empty but still uses it up,
            // as the enumeration's numbering does.
            if (e.ok && !e.name.empty()) records_[size_t(next)] = {int(i), e.name};
            ++next;
        }
        if (next == kPortRecords) break;
    }
}

std::vector<int> PortTable::FilledRecords() const {
    std::vector<int> out;
    // With position 1 failed between two good ones, this gives {0, 2}.
    for (int i = 0; i < kPortRecords; ++i)
        if (records_[size_t(i)].Filled()) out.push_back(i);
    return out;
}

std::unique_ptr<MidiPort> PortTable::Open(const PortRecord& record, std::string& error) const {
    // An empty record has backend -1 and gives null, with error untouched.
    if (record.backend < 0 || size_t(record.backend) >= backends_.size()) return nullptr;
    return backends_[size_t(record.backend)]->Open(record.name, error);
}
