#pragma once

#include <QObject>

#include <functional>
#include <memory>

#include "SendFn.h"

class CKeyWnd;
class MidiInput;
class MidiOutput;
class QComboBox;
class QMenu;
class QSocketNotifier;

// MIDI input's side of the dialog: the "MIDI input" submenu of the
// keyboard's menu (its sources, each checkable, "Input on the Track's
// channel", "Thru", the marks' channels), the marks on the keys, the loop's
// notice, and the input's wake-ups, taken on the GUI thread.
class InputChooser final : public QObject {
public:
    // Owns input and wires it to output: thru to the open port, its notes
    // ended through output's one send path; the marks follow octave and
    // track (the dialog's lists).
    InputChooser(QObject* parent, std::unique_ptr<MidiInput> input, MidiOutput& output, CKeyWnd& keyboard,
                 QComboBox& octave, QComboBox& track);
    // Its inputs stop first; nothing sounds that they started.
    ~InputChooser() override;
    MidiInput& Input() { return *input_; }
    // What the input started ends (before a port closes).
    void EndAll();
    void AddMenu(QMenu& menu);
    // The Octave or the Track changed: the marks follow.
    void Refresh();
    bool MarksTrackOnly() const { return trackOnly_; }
    void SetMarksTrackOnly(bool on);

private:
    std::unique_ptr<MidiInput> input_;
    MidiOutput& output_;
    CKeyWnd& keyboard_;
    SendFn send_;
    QComboBox& octave_;
    QComboBox& track_;
    QSocketNotifier* wake_ = nullptr;
    bool trackOnly_ = false;
};
