#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "MidiInput.h"
#include "NoteLogic.h"
#include "Report.h"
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

    // What the user chose, as kept between runs: the sources ("JACK:NAME",
    // "ALSA:NAME", "PipeWire:NAME") and Thru as last set by hand (a loop
    // turns it off, and that is not a choice).
    const std::vector<std::string>& ChosenSources() const { return chosen_; }
    bool ThruChosen() const { return thruChosen_; }
    // Kept choices at start. With connect, the sources there now connect,
    // and each one that is not gets one line through report, unless told
    // holds it (told at an earlier start, and not seen since); without (the
    // command line named others), they stay the kept list all the same.
    void Choose(const std::vector<std::string>& sources, const std::vector<std::string>& told, bool connect,
                bool thru, bool onTrack, bool marksTrackOnly, bool throughParts, const ReportFn& report);
    // "Input through the split": the notes that come in go through the
    // keyboard's parts as the keys would play them; the second part's bank
    // and program go to its channel as this turns on, as the part changes and
    // after each reset, since no press of its own may have sent them.
    void SetThroughParts(bool on);
    bool ThroughParts() const { return input_->ThroughParts(); }
    // The keyboard's parts changed (or may have).
    void PartsChanged();
    // The chosen sources told missing and not seen at a start since.
    std::vector<std::string> MissingTold() const;
    // Runs when the user changes a choice in the menu.
    void SetOnChosen(std::function<void()> chosen) { onChosen_ = std::move(chosen); }
    // The notes the input holds, on the channels the marks show, as they change.
    void SetOnHeld(std::function<void(const std::vector<int32_t>&)> held) { onHeld_ = std::move(held); }

private:
    void Chosen();
    void SendSecondProgram();

    std::unique_ptr<MidiInput> input_;
    MidiOutput& output_;
    CKeyWnd& keyboard_;
    SendFn send_;
    QComboBox& octave_;
    QComboBox& track_;
    QSocketNotifier* wake_ = nullptr;
    bool trackOnly_ = false;
    std::function<void(const std::vector<int32_t>&)> onHeld_;
    std::vector<int32_t> held_;
    std::vector<std::string> chosen_;
    std::vector<std::string> missingTold_;
    bool thruChosen_ = true;
    SecondPart partsSeen_;  // as the input was last told
    std::function<void()> onChosen_;
};
