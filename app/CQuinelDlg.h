#pragma once

#include <QDialog>

#include <memory>
#include <vector>

#include "DeviceList.h"
#include "DialogLayout.h"
#include "ModalBoxes.h"
#include "KeyboardArea.h"
#include "NoteLogic.h"

class CKeyWnd;
class DeviceSettle;
class DigitsField;
class ElidingComboBox;
class InputChooser;
class MidiInput;
class MidiOutput;
class PerformanceRow;
class PlayerPresence;
class ProgramList;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QStyle;
class SoundfontChooser;
class TakeSaver;

// The main dialog: its controls and the settings exchange that every press
// reads through, the keyboard window in its lower part, and the wiring
// between them and the parts that own the rest (the performance row, the
// SoundFont chooser, the Program list's names, the Device list's settle).
class CQuinelDlg final : public QDialog, public SettingsSource {
    Q_OBJECT
public:
    // output: not started yet; the dialog owns it, starts it and stops it,
    // and the keyboard window sends through it.
    explicit CQuinelDlg(std::unique_ptr<MidiOutput> output, QWidget* parent = nullptr);
    ~CQuinelDlg() override;

    // save true: from the controls into the values, validating the four
    // numbers (0..127); false: from the values into the controls. False
    // when an entry was rejected (its message shown, its field focused).
    bool ExchangeSettings(bool save);

    // SettingsSource, for the keyboard window's presses.
    DialogEntries ReadForPress() override;
    int32_t TrackIndex() const override;

    // How the dialog's boxes run (tests set a hook there).
    ModalBoxes& Boxes() { return boxes_; }
    CKeyWnd* Keyboard() const { return keyboard_; }
    MidiOutput& Output() const { return *output_; }
    // Playing from the computer keyboard, off at start.
    void SetComputerKeyboard(bool on);
    // The row of performance controls under the keyboard (velocity, by
    // height, Sustain, bend), off at start; while it shows, Panpot and
    // Moduration act as they move.
    void SetPerformanceControls(bool on);
    // Where the keys sit and how large they are, and their own options.
    KeyboardArea& Keys() const { return *area_; }
    bool PerformanceControls() const;
    // The velocity every note plays (1..127), and by click height.
    void SetVelocity(int velocity);
    void SetVelocityByHeight(bool on);
    // MIDI input, once it is up: thru to the open port, its ends before
    // each close, its menu and its marks.
    void SetMidiInput(std::unique_ptr<MidiInput> input);
    MidiInput* Input() const;
    InputChooser* Inputs() const { return inputs_; }
    SoundfontChooser& Soundfonts() const { return *soundfonts_; }
    TakeSaver& Takes() const { return *takes_; }
    // The record index behind each Device item, in list order.
    const std::vector<int>& DeviceRecords() const { return devices_->Records(); }

    void accept() override;  // Exit: only after a successful save
    // Loads a SoundFont file into the built-in synthesizer, as the menu's
    // file dialog does (see SoundfontChooser::Load).
    bool LoadSoundfont(const QString& path);

signals:
    // The user changed what is kept between runs (the keyboard's menu, the
    // performance row, a SoundFont that now plays, the input's choices).
    void setupChanged();

private:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The Program list names what the open port plays.
    void ShowProgramNames();
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The player is at the keyboard: the window active, or the pointer over
    // the keys. The output's port then stays ready to sound at once.
    void PlayerNearChanged();
    // A popup of ours is opening: what the keyboard holds ends first,
    // whatever the platform says of the focus.
    void EndHeldNotes();
    // The menu with the About item; a number field's edit menu for a field.
    void ShowContextMenu(QWidget* control, const QPoint& globalPos);
    void WithContextMenu(QWidget* control);
    // The exchange's two directions, for handlers that save, change the
    // controls and show the values again.
    bool ControlsToValues() { return ExchangeSettings(true); }
    void ValuesToControls() { ExchangeSettings(false); }
    // The controls, placed in dialog units; each group in tab order.
    void BuildControls();
    void BuildKernelGroup();
    void BuildControlGroup();
    void BuildSystemGroup();
    void ConnectControls();
    // The keyboard window and the parts around it, in tab order after the
    // controls.
    void BuildKeyboard(QStyle* style);
    // A live control is about to send: a settling Device list opens first.
    void BeforeSend();
    // A list and its label, which names it for a screen reader.
    ElidingComboBox* Combo(const char* label, int labelX, int labelWidth, const char* name, int x, int y, int w);
    QSlider* Trackbar(const char* name, int x, int y);
    void Group(const char* title, int x, int y, int w, int h);
    DigitsField* NumberField(const char* name, int x, int y);
    bool SaveNumber(QLineEdit* field, int& value);
    void ShowWarning(const QString& text);
    void PrepareChosenProgram();
    void StartOutput();

    // Handlers of the controls.
    void OnTrackChanged();
    void OnProgramChanged();
    void OnDeviceChanged();
    // Opens the port the Device list shows.
    void OpenChosenDevice();
    void OnSliderReleased(QSlider* slider);
    // Panpot and Moduration act as they move while the performance row shows.
    void OnSliderMoved(QSlider* slider);
    void StepOctave(int step);
    void StepProgram(int step);
    void OnFieldLeft(QLineEdit* field);
    void ShowAbout();
    // The keyboard's and the input's notes end, before a port closes.
    void EndAllBeforeClose();

    // Values the exchange moves; always 0..127 (hold 0 or 1).
    int bankMsb_ = 0, bankLsb_ = 0, hold_ = 0, pan_ = 64, modulation_ = 0;

    QComboBox* octave_ = nullptr;
    QComboBox* program_ = nullptr;
    DigitsField* msb_ = nullptr;
    DigitsField* lsb_ = nullptr;
    DigitsField* panField_ = nullptr;
    QSlider* panSlider_ = nullptr;
    DigitsField* modField_ = nullptr;
    QSlider* modSlider_ = nullptr;
    QCheckBox* holdBox_ = nullptr;
    QComboBox* track_ = nullptr;
    ElidingComboBox* device_ = nullptr;
    QPushButton* about_ = nullptr;
    QPushButton* exit_ = nullptr;
    DialogLayout layout_;  // in the dialog font's units, made once
    ModalBoxes boxes_;
    std::unique_ptr<MidiOutput> output_;
    InputChooser* inputs_ = nullptr;  // owns the MIDI input, once it is up
    CKeyWnd* keyboard_ = nullptr;
    PlayerPresence* presence_ = nullptr;  // for the output, while the keyboard is there
    std::unique_ptr<ProgramList> programs_;
    DeviceSettle* deviceSettle_ = nullptr;
    DeviceList* devices_ = nullptr;
    PerformanceRow* performance_ = nullptr;
    std::unique_ptr<KeyboardArea> area_;
    SoundfontChooser* soundfonts_ = nullptr;
    TakeSaver* takes_ = nullptr;

    bool exchanging_ = false;    // notifications are consumed while set
    bool boxDuringSave_ = false;  // the last save showed a message box
};
