/*
 * Fills and extends a fixed table of ports from what the backends enumerate. Each listing runs one
 * asynchronous task per backend and keeps the futures in backend order, so a future's index is the
 * backend number stored in a record. Fill rebuilds the table from nothing, while FinishRelisting
 * only appends to it, so record indexes already in use keep their meaning.
 */
#include "PortTable.h"

#include <chrono>

PortTable::PortTable(std::vector<std::unique_ptr<PortBackend>> backends) : backends_(std::move(backends)) {}

// A listing still running finishes first: its thread uses the backends.
PortTable::~PortTable() = default;

PortTable::Lists PortTable::Begin() const {
    Lists listing;
    for (const auto& backend : backends_)
        listing.push_back(std::async(std::launch::async, [b = backend.get()] {
            std::vector<PortEntry> entries;
            b->Enumerate(entries);
            return entries;
        }));
    return listing;
}

void PortTable::BeginListing() {
    if (listing_.empty()) listing_ = Begin();
}

void PortTable::BeginRelisting() {
    if (relisting_.empty()) relisting_ = Begin();
}

std::optional<PortTable::Relisted> PortTable::FinishRelisting(bool apply) {
    if (relisting_.empty()) return std::nullopt;
    // Polls with a zero wait, so the caller is not held up; one unfinished backend leaves the
    // whole relisting in place for a later call.
    for (auto& f : relisting_)
        if (f.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return std::nullopt;
    Lists listing = std::move(relisting_);
    relisting_.clear();
    Relisted out;
    int next = 0;  // after the last record in use
    // With records 0, 1 and 3 filled, next ends at 4: the gap at 2 is not reused.
    for (int i = 0; i < kPortRecords; ++i)
        if (records_[size_t(i)].Filled()) next = i + 1;
    for (size_t b = 0; b < listing.size(); ++b) {
        for (const PortEntry& e : listing[b].get()) {
            if (!e.ok || e.name.empty()) continue;
            bool known = false;
            for (int i = 0; i < kPortRecords; ++i) {
                const PortRecord& r = records_[size_t(i)];
                // The backend must match too, since two backends may list the same name. With
                // apply set, a name repeated within one listing matches the record just written.
                if (r.backend == int(b) && r.name == e.name) out.there[size_t(i)] = known = true;
            }
            // A full table takes no more, but the loop goes on, to mark known outputs listed
            // later.
            if (known || next == kPortRecords) continue;
            out.there[size_t(next)] = true;
            out.added.push_back(next);
            if (apply) records_[size_t(next)] = {int(b), e.name};
            ++next;
        }
    }
    if (!apply) return Relisted{};
    return out;
}

void PortTable::Fill() {
    records_ = {};
    int next = 0;
    std::vector<PortEntry> entries;
    // Taken out of the member, so that Listing() turns false and the next BeginListing can start
    // afresh.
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
    for (int i = 0; i < kPortRecords; ++i)
        if (records_[size_t(i)].Filled()) out.push_back(i);
    return out;
}

std::unique_ptr<MidiPort> PortTable::Open(const PortRecord& record, std::string& error) const {
    if (record.backend < 0 || size_t(record.backend) >= backends_.size()) return nullptr;
    return backends_[size_t(record.backend)]->Open(record.name, error);
}
