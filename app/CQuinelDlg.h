#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

#include "DialogUnits.h"
#include "NoteLogic.h"

class CKeyWnd;
class DigitsField;
class ElidingComboBox;
class MidiOutput;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QSlider;
class QStyle;
class QTimer;

// The main dialog: the performance controls, the keyboard window in its
// lower part, and the settings exchange that every press reads through.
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

    // Tests close message boxes and the About box here: called with the box
    // shown (window modal); the box must be closed before the hook returns.
    static std::function<void(QDialog&)> modalHook;

    CKeyWnd* Keyboard() const { return keyboard_; }
    MidiOutput& Output() const { return *output_; }
    // Playing from the computer keyboard, off at start.
    void SetComputerKeyboard(bool on);
    // The row of performance controls under the keyboard (velocity, by
    // height, Sustain, bend), off at start; while it shows, Panpot and
    // Moduration act as they move.
    void SetPerformanceControls(bool on);
    bool PerformanceControls() const { return performance_; }
    // The velocity every note plays (1..127), and by click height.
    void SetVelocity(int velocity);
    void SetVelocityByHeight(bool on);
    // The record index behind each Device item, in list order.
    const std::vector<int>& DeviceRecords() const { return deviceRecords_; }

    void accept() override;  // Exit: only after a successful save
    // Loads a SoundFont file into the built-in synthesizer, off this
    // thread; a file that does not load gets a warning box. False when the
    // Device is not the built-in synthesizer.
    bool LoadSoundfont(const QString& path);

private:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // The output's soundfont has changed or a load has ended (GUI thread).
    void SoundsChanged();
    // The Program list names what the open port plays: the user's
    // soundfont's presets, its empty places greyed; else General MIDI's.
    void ShowProgramNames();
    void ChooseSoundfontFile();
    void changeEvent(QEvent* event) override;
    // The player is at the keyboard: the window active, or the pointer over
    // the keys. The output's port then stays ready to sound at once.
    void PlayerNearChanged();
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
    // Under the keyboard; built hidden, in tab order after it.
    void BuildPerformanceRow(QStyle* style);
    // The row's controls show what the note logic has now.
    void ShowExpression();
    // A live control is about to send: a settling Device list opens first.
    void BeforeSend();
    QWidget* Place(QWidget* w, int x, int y, int width, int height) const;
    QLabel* Label(const char* text, int x, int y, int w, int h);
    // A screen reader says the label's text for its control, and the label
    // leads to it (labelled-by).
    static void Named(QLabel* label, QWidget* control, const QString& name);
    ElidingComboBox* Combo(const char* name, int x, int y, int w);
    QSlider* Trackbar(const char* name, int x, int y);
    void Group(const char* title, int x, int y, int w, int h);
    DigitsField* NumberField(const char* name, int x, int y);
    bool SaveNumber(QLineEdit* field, int& value);
    void ShowWarning(const QString& text);
    void RunModal(QDialog& box);
    void PrepareChosenProgram();
    void StartOutput();

    // Handlers of the controls.
    void OnTrackChanged();
    void OnProgramChanged();
    void OnDeviceChanged();
    // Opens the port the Device list shows, ending a step's settle.
    void OpenChosenDevice();
    void OnSliderReleased(QSlider* slider);
    void OnSliderMoved(QSlider* slider);
    void StepOctave(int step);
    void StepProgram(int step);
    void OnFieldLeft(QLineEdit* field);
    void ShowAbout();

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
    // Steps through the closed Device list settle this long before the port
    // they rest on opens: each opening resets a synth.
    static constexpr int kDeviceSettleMs = 400;
    QTimer* deviceSettle_ = nullptr;
    // The performance row.
    bool performance_ = false;
    std::vector<QWidget*> performanceRow_;
    QSlider* velocity_ = nullptr;
    QLabel* velocityNumber_ = nullptr;
    QCheckBox* byHeight_ = nullptr;
    QPushButton* sustain_ = nullptr;
    QSlider* bend_ = nullptr;
    QPushButton* about_ = nullptr;
    QPushButton* exit_ = nullptr;
    DialogUnits units_;  // of the dialog's font, made once
    std::unique_ptr<MidiOutput> output_;
    CKeyWnd* keyboard_ = nullptr;
    std::vector<int> deviceRecords_;

    bool exchanging_ = false;    // notifications are consumed while set
    bool boxDuringSave_ = false;  // the last save showed a message box
};
