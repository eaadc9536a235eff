#pragma once

// Owns the Device list's items: the outputs of the port table as it was
// filled at start and, each time the list opens, those that appeared since
// added at its end (up to the table's ten places, so that no item moves)
// and those gone greyed until they are there again. Nothing changes while
// the list is closed.

#include <QObject>

#include <functional>
#include <vector>

class ElidingComboBox;
class MidiOutput;
class QTimer;

class DeviceList final : public QObject {
public:
    // before runs as the list opens, before anything else.
    DeviceList(ElidingComboBox& list, MidiOutput& output, std::function<void()> before, QObject* parent);
    // The items of the table filled at start, the open port's chosen.
    void Fill();
    // Item i of the list opens record Records()[i].
    const std::vector<int>& Records() const { return records_; }
    // How often an open list looks whether the listing is in.
    static constexpr int kLookMs = 20;

private:
    void Opened();
    void Look();
    void FitWidth();

    ElidingComboBox& list_;
    MidiOutput& output_;
    QTimer* look_;
    std::vector<int> records_;
};
