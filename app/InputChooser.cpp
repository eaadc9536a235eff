/*
 * Stands between a MidiInput and the window. Data coming in wakes the event loop and is polled
 * there; a change in the input, the octave or the track leads to Refresh(), which turns the held
 * notes into marks on the keys. The menu's items and Choose() set the same switches, but only the
 * menu reports a choice through Chosen(). The output and the keyboard's notes are handed pointers
 * into this object and its input, so the destructor takes them back before the input goes.
 */
#include "InputChooser.h"

#include <QComboBox>
#include <QMenu>
#include <QSocketNotifier>

#include <algorithm>
#include <bit>

#include "CKeyWnd.h"
#include "KeysImage.h"
#include "MidiInput.h"
#include "BankProgram.h"
#include "MidiBytes.h"
#include "MidiOutput.h"
#include "Texts.h"

namespace {


// The word is shown in the menu and also begins each kept source, as in "ALSA:name"; change it and
// the names already kept match nothing.
const char* KindName(InputKind kind) {
    switch (kind) {
        case InputKind::Jack: return "JACK";
        case InputKind::Alsa: return "ALSA";
        case InputKind::PipeWire: return "PipeWire";
    }
    return "";
}

}  // namespace

InputChooser::InputChooser(QObject* parent, std::unique_ptr<MidiInput> input, MidiOutput& output, CKeyWnd& keyboard,
                           QComboBox& octave, QComboBox& track)
    : QObject(parent), input_(std::move(input)), output_(output), keyboard_(keyboard), send_(output.Sender()),
      octave_(octave), track_(track) {
    input_->SetTake(&output_.Take());
    input_->SetTarget(output_.ThruPort());
    // A key the keyboard and thru both hold is one note, ended by the last.
    keyboard_.Notes().SetSharedHolders(&input_->Holders());
    output_.SetOnThruTarget([this](MidiPort* port) {
        input_->SetTarget(port);
        // The reset has set every channel's program back.
        if (port) SendSecondProgram();
    });
    input_->SetOnChange([this] { Refresh(); });
    if (input_->WakeFd() >= 0) {
        // One wake a turn of the loop however much comes in; the repaint it
        // asks for is drawn with the next frame.
        wake_ = new QSocketNotifier(input_->WakeFd(), QSocketNotifier::Read, this);
        connect(wake_, &QSocketNotifier::activated, this, [this] { input_->Poll(send_); });
    }
    for (QComboBox* list : {&octave_, &track_})
        connect(list, &QComboBox::currentIndexChanged, this, [this] { Refresh(); });
    // Gives the input its first track channel, which would otherwise wait for a change.
    Refresh();
}

InputChooser::~InputChooser() {
    output_.SetOnThruTarget({});
    input_->SetTake(nullptr);
    delete wake_;  // before the input closes its descriptor
    // Cleared before the reset, so that nothing the input reports while closing reaches Refresh().
    input_->SetOnChange({});
    // The notes point at holders that belong to the input.
    keyboard_.Notes().SetSharedHolders(nullptr);
    input_.reset();
}

void InputChooser::EndAll() { input_->EndAll(send_); }

void InputChooser::AddMenu(QMenu& menu) {
    QMenu* sub = menu.addMenu(QString::fromUtf8(texts::kMidiInputMenu));
    sub->setObjectName("midiInputMenu");
    const std::vector<InputSource> sources = input_->Sources();
    if (sources.empty()) sub->addAction(QString::fromUtf8(texts::kNoSources))->setEnabled(false);
    for (const InputSource& s : sources) {
        QAction* a = sub->addAction(QString("%1: %2").arg(KindName(s.kind), QString::fromStdString(s.name)));
        a->setCheckable(true);
        // Ticked before toggled is connected, so that showing the present state neither connects a
        // source nor counts as a choice.
        a->setChecked(s.connected);
        a->setData(QString::fromStdString(s.name));
        connect(a, &QAction::toggled, this, [this, kind = s.kind, name = s.name](bool on) {
            const std::string kept = std::string(KindName(kind)) + ":" + name;
            const bool done = input_->Connect(kind, name, on);
            // Erased first, so that switching a source on twice keeps it once; one switched off,
            // or that failed to connect, is not kept.
            std::erase(chosen_, kept);
            if (on && done) chosen_.push_back(kept);
            Chosen();
        });
    }
    sub->addSeparator();
    auto option = [&](const char* text, const char* name, bool checked, auto set) {
        QAction* a = sub->addAction(QString::fromUtf8(text));
        a->setObjectName(name);
        a->setCheckable(true);
        a->setChecked(checked);
        // Slots run in the order they were connected: set has done its work before Chosen() tells
        // of it.
        connect(a, &QAction::toggled, this, set);
        connect(a, &QAction::toggled, this, [this] { Chosen(); });
    };
    option(texts::kThruItem, "thruItem", input_->Thru(), [this](bool on) {
        thruChosen_ = on;
        input_->SetThru(on, send_);
    });
    option(texts::kInputOnTrackItem, "inputOnTrackItem", input_->OnTrackChannel(), [this](bool on) {
        input_->SetTrackChannel(track_.currentIndex());
        input_->SetOnTrackChannel(on);
    });
    option(texts::kMarksTrackOnlyItem, "marksTrackOnlyItem", trackOnly_, [this](bool on) { SetMarksTrackOnly(on); });
    option(texts::kInputThroughPartsItem, "inputThroughPartsItem", ThroughParts(), [this](bool on) { SetThroughParts(on); });
}

// Forgetting the part last seen makes PartsChanged() compare afresh and pass on a part that has
// not changed. The switch goes first, since SendSecondProgram() sends nothing while ThroughParts()
// is false.
void InputChooser::SetThroughParts(bool on) {
    input_->SetThroughParts(on);
    partsSeen_ = {};
    PartsChanged();
}

void InputChooser::PartsChanged() {
    const SecondPart& part = keyboard_.Notes().Second();
    if (part == partsSeen_) return;
    // Only a new sound, or a part switched on, needs the program sent: moving the split from 60 to
    // 62 updates the routing alone.
    const bool sound = part.channel != partsSeen_.channel || part.program != partsSeen_.program ||
                       part.bankMsb != partsSeen_.bankMsb || part.bankLsb != partsSeen_.bankLsb ||
                       partsSeen_.mode == SecondPart::Mode::Off;
    partsSeen_ = part;
    input_->SetParts(int(part.mode), part.splitNote, part.channel, part.octaveShift);
    if (sound) SendSecondProgram();
}

// Called directly after a port's reset, when the part has not changed and PartsChanged() would
// return early. The drum channel's program is left alone.
void InputChooser::SendSecondProgram() {
    const SecondPart& part = keyboard_.Notes().Second();
    if (!ThroughParts() || part.mode == SecondPart::Mode::Off || part.channel == midi::kDrumChannel) return;
    midi::BankAndProgram(uint8_t(part.channel), uint8_t(part.bankMsb), uint8_t(part.bankLsb), part.program, send_);
}

void InputChooser::Chosen() {
    if (onChosen_) onChosen_();
}

void InputChooser::Choose(const std::vector<std::string>& sources, const std::vector<std::string>& told,
                          bool connect, bool thru, bool onTrack, bool marksTrackOnly, bool throughParts,
                          const ReportFn& report) {
    if (throughParts) SetThroughParts(true);
    thruChosen_ = thru;
    input_->SetThru(thru, send_);
    input_->SetTrackChannel(track_.currentIndex());
    input_->SetOnTrackChannel(onTrack);
    SetMarksTrackOnly(marksTrackOnly);
    chosen_ = sources;
    missingTold_ = told;
    // Nothing has been looked for, so the told list is passed on as it was.
    if (!connect) return;
    // A keyboard left unplugged is said once, and again only once it has
    // been seen at a start meanwhile: it stays kept for when it comes back.
    missingTold_.clear();
    const std::vector<InputSource> there = input_->Sources();
    for (const std::string& kept : sources) {
        const auto it = std::find_if(there.begin(), there.end(), [&](const InputSource& s) {
            return std::string(KindName(s.kind)) + ":" + s.name == kept;
        });
        if (it == there.end()) {
            // With A told before and B not, and both missing, only B is reported, but both are
            // noted for the next start.
            if (std::find(told.begin(), told.end(), kept) == told.end())
                report("MIDI input: the kept source \"" + kept + "\" is not there; QUINEL runs without it");
            missingTold_.push_back(kept);
        } else if (!it->connected) {
            input_->Connect(it->kind, it->name, true);
        }
    }
}

std::vector<std::string> InputChooser::MissingTold() const {
    std::vector<std::string> told;
    for (const std::string& s : missingTold_)
        if (std::find(chosen_.begin(), chosen_.end(), s) != chosen_.end()) told.push_back(s);
    return told;
}

void InputChooser::SetMarksTrackOnly(bool on) {
    trackOnly_ = on;
    Refresh();
}

void InputChooser::Refresh() {
    input_->SetTrackChannel(track_.currentIndex());
    const MidiInput::Marks held = input_->HeldNotes();
    // Drawn keys are numbered from the chosen octave: at index 4 base is 48, and note 60 is key
    // 12.
    const int base = 12 * octave_.currentIndex();
    const int track = track_.currentIndex();
    std::vector<int32_t> keys, notes;
    uint8_t edges = 0;
    for (int channel = 0; channel < 16; ++channel) {
        if (trackOnly_ && channel != track) continue;
        // Each channel's 128 notes are two 64-bit words, and bits &= bits - 1 drops the lowest set
        // bit, so the loop runs once a held note. Bit 5 of word 1 is note 69.
        for (int w = 0; w < 2; ++w)
            for (uint64_t bits = held[size_t(channel)][size_t(w)]; bits; bits &= bits - 1) {
                const int key = w * 64 + std::countr_zero(bits) - base;
                notes.push_back(key + base);
                // A note off the drawn keys sets the edge on its side instead; key may be negative
                // here, as with note 40 at base 48, which gives -8.
                if (key < keyboard_.Range().first)
                    edges |= KeysImage::kLowEdge;
                else if (key > keyboard_.Range().Last())
                    edges |= KeysImage::kHighEdge;
                else
                    keys.push_back(key);
            }
    }
    // One note held on several channels is marked once; unique() needs equal ones side by side,
    // hence the sort.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    keyboard_.SetInputMarks(std::move(keys), edges);
    std::sort(notes.begin(), notes.end());
    notes.erase(std::unique(notes.begin(), notes.end()), notes.end());
    // notes holds the MIDI numbers, with base added back, so moving the octave alone does not call
    // onHeld_.
    if (notes != held_) {
        held_ = std::move(notes);
        if (onHeld_) onHeld_(held_);
    }
    keyboard_.SetNotice(input_->LoopFound() ? QString::fromUtf8(texts::kLoopNotice) : QString());
}
