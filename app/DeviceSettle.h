#pragma once

// Owns when the Device list's choice opens its port. A choice made in the
// open list opens at once; steps through the closed list (Up, Down, the
// wheel) pass over ports on the way to one, and only the one they rest on
// opens, once it has settled: each opening resets a synth.

#include <QObject>

#include <functional>

class ElidingComboBox;
class QTimer;

class DeviceSettle final : public QObject {
    Q_OBJECT
public:
    // open opens the port the list shows now.
    DeviceSettle(ElidingComboBox& list, std::function<void()> open, QObject* parent);
    // The list has raised a new item: a choice, or a step.
    void Changed();
    // Something is about to send: a step still settling opens first, so
    // that it goes to the port the list shows, after its reset.
    void BeforeSend();
    // Opens now whatever the list shows, ending a step's settle.
    void OpenNow();
    // A list only passed over at the end opens nothing.
    void Stop();

    static constexpr int kSettleMs = 400;

private:
    ElidingComboBox& list_;
    std::function<void()> open_;
    QTimer* timer_;
};
