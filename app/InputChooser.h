#pragma once

#include <QObject>

#include <functional>

#include "SendFn.h"

class CKeyWnd;
class MidiInput;
class QMenu;
class QSocketNotifier;

// MIDI input's side of the dialog: the "MIDI input" submenu of the
// keyboard's menu (its sources, each checkable, "Input on the Track's
// channel", "Thru", the marks' channels), the marks on the keys, the loop's
// notice, and the input's wake-ups, taken on the GUI thread.
class InputChooser final : public QObject {
public:
    // send: the one send path, for what the input's ends send. octave and
    // track: the Octave list's and the Track list's positions now.
    InputChooser(QObject* parent, MidiInput& input, CKeyWnd& keyboard, SendFn send, std::function<int()> octave,
                 std::function<int()> track);
    void AddMenu(QMenu& menu);
    // The Octave or the Track changed: the marks follow.
    void Refresh();
    bool MarksTrackOnly() const { return trackOnly_; }
    void SetMarksTrackOnly(bool on);

private:
    MidiInput& input_;
    CKeyWnd& keyboard_;
    SendFn send_;
    std::function<int()> octave_, track_;
    QSocketNotifier* wake_ = nullptr;
    bool trackOnly_ = false;
};
