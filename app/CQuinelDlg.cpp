/*
 * Builds the main window of a MIDI keyboard and moves settings between its controls and the plain
 * values behind them. A key press reads through ReadForPress, which saves the controls into the
 * values and returns them as one record, while most handlers save, change something and show the
 * values again. Notes and controllers leave through the keyboard window's sender into output_, and
 * a pending choice in the Device list is settled first. The exchanging_ flag stops the handlers
 * from reacting to changes the exchange itself makes. Construction and destruction both depend on
 * order, because the helper parts hold references to the keyboard and the output.
 */
#include "CQuinelDlg.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

#include "AppIcon.h"
#include "CAboutDlg.h"
#include "CKeyWnd.h"
#include "DeviceList.h"
#include "DeviceSettle.h"
#include "DialogUnits.h"
#include "DialogWidgets.h"
#include "FocusStyle.h"
#include "MidiBytes.h"
#include "InputChooser.h"
#include "MidiInput.h"
#include "MidiOutput.h"
#include "KeysMenus.h"
#include "KeyboardArea.h"
#include "NumberParse.h"
#include "PerformanceRow.h"
#include "PlayerPresence.h"
#include "ProgramList.h"
#include "SoundfontChooser.h"
#include "TakeSaver.h"
#include "Texts.h"

namespace {

// Base units that make the keyboard area (320 x 52 units) at least 560 x 72 px.
constexpr int kMinBaseX = 7, kMinBaseY = 11;

// Keeps a notification from running its handler while an exchange runs.
struct Exchanging {
    bool& flag;
    // The earlier state is put back rather than false, so an exchange nested in another does not
    // lift the outer one's protection when it ends.
    bool was;
    explicit Exchanging(bool& f) : flag(f), was(f) { flag = true; }
    ~Exchanging() { flag = was; }
};

}  // namespace

// Order matters here: the font comes before the units measured from it, the controls before the
// keyboard parts that refer to them, and the output starts after BuildKeyboard has set its hooks
// and made devices_.
CQuinelDlg::CQuinelDlg(std::unique_ptr<MidiOutput> output, QWidget* parent)
    : QDialog(parent), output_(std::move(output)) {
    setWindowTitle(QString::fromUtf8(texts::kTitle));
    setWindowIcon(AppIcon());
    setFont(DialogFont());
    layout_ = DialogLayout(this, DialogUnits(font(), kMinBaseX, kMinBaseY));
    BuildControls();
    // The focused control plain to see, on every control of ours.
    auto* style = new FocusStyle(QApplication::style()->name());
    // QWidget::setStyle does not take ownership, so the dialog has to own the style.
    style->setParent(this);
    // This reaches the controls that exist so far; what BuildKeyboard adds is handed the style
    // separately.
    for (QWidget* w : findChildren<QWidget*>()) w->setStyle(style);
    // At the program's own start the ports are being listed in the
    // background: the output then starts once the window is up, so that
    // showing it waits for neither the listing nor the synth's start, and
    // what is played meanwhile waits in the output.
    const bool later = output_->Enumerating();
    BuildKeyboard(style);
    setAcceptDrops(true);
    if (later)
        QTimer::singleShot(0, this, [this] { StartOutput(); });
    else
        StartOutput();

    // Set before the signal is connected, so the direct call to playable() below is what gives the
    // keyboard its first range: item 3 makes key zero note 12 * 3 = 36.
    octave_->setCurrentIndex(3);
    // The keys that play at the Octave now.
    auto playable = [this] { keyboard_->SetKeyZeroNote(12 * octave_->currentIndex()); };
    connect(octave_, &QComboBox::currentIndexChanged, this, playable);
    playable();
    programs_ = std::make_unique<ProgramList>(*program_);
    // setCurrentIndex does not emit activated, so neither this nor the Track line runs a handler.
    program_->setCurrentIndex(0);
    track_->setCurrentIndex(0);
    for (QSlider* s : {panSlider_, modSlider_}) {
        s->setRange(kFieldMin, kFieldMax);
        s->setTickInterval(64);
    }
    panSlider_->setValue(64);
    modSlider_->setValue(0);
    // Puts the members' initial values into the fields: bank 0 and 0, Hold off, Panpot 64,
    // Moduration 0.
    ExchangeSettings(false);
    octave_->setFocus();
}

// Each part is made after the ones it refers to: the performance row needs the keyboard, and the
// area needs both. The helpers get callbacks instead of calling one another directly.
void CQuinelDlg::BuildKeyboard(QStyle* style) {
    // The keyboard window takes the placeholder's place; starting its output
    // opens the first port and resets the synth behind it.
    keyboard_ = new CKeyWnd(*this, output_->Sender(), this);
    keyboard_->setGeometry(layout_.Units().ToPixels(8, 136, 320, 52));
    keyboard_->SetGrowsFrom(keyboard_->size());
    keyboard_->setStyle(style);
    WithContextMenu(keyboard_);
    // Lets a closing port still carry the note ends. The hook reads keyboard_ and inputs_ when it
    // runs, so either may be null by then.
    output_->SetBeforePortClose([this] { EndAllBeforeClose(); });
    deviceSettle_ = new DeviceSettle(*device_, [this] { OpenChosenDevice(); }, this);
    devices_ = new DeviceList(*device_, *output_, [this] { EndHeldNotes(); }, this);
    // A note played while a step settles goes to the port the list shows,
    // after its reset.
    presence_ = new PlayerPresence(
        this, [this] { return keyboard_ && (isActiveWindow() || keyboard_->underMouse()); },
        [this](bool near) { output_->SetPlayerNear(near); });
    keyboard_->SetPointerOver([this](bool) { PlayerNearChanged(); });
    keyboard_->SetBeforePress([this] { BeforeSend(); });
    connect(keyboard_, &CKeyWnd::octaveStep, this, [this](int step) { StepOctave(step); });
    connect(keyboard_, &CKeyWnd::programStep, this, [this](int step) { StepProgram(step); });
    performance_ = new PerformanceRow(this, layout_, *keyboard_, style, [this] { BeforeSend(); });
    area_ = std::make_unique<KeyboardArea>(*this, layout_.Units(), *keyboard_, *performance_,
                                           [this] { emit setupChanged(); });
    // valueChanged also fires when code sets the slider, as OnFieldLeft does; OnSliderMoved
    // decides whether that counts.
    for (QSlider* s : {panSlider_, modSlider_})
        connect(s, &QSlider::valueChanged, this, [this, s] { OnSliderMoved(s); });
    soundfonts_ = new SoundfontChooser(this, *output_, boxes_, [this] { BeforeSend(); }, [this] {
        ShowProgramNames();
        emit setupChanged();
    });
    takes_ = new TakeSaver(this, *output_, *keyboard_, boxes_, [this] { EndHeldNotes(); },
                           [this] { emit setupChanged(); });
    // The velocity (digits, the slider) and By height.
    connect(keyboard_, &CKeyWnd::expressionChanged, this, &CQuinelDlg::setupChanged);
    connect(performance_, &PerformanceRow::changed, this, &CQuinelDlg::setupChanged);
}

// Runs inside the constructor or from its zero timer. The timer is bound to the dialog, so it does
// not fire once the dialog is gone.
void CQuinelDlg::StartOutput() {
    output_->StartOutput();
    devices_->Fill();
}

CQuinelDlg::~CQuinelDlg() {
    deviceSettle_->Stop();  // a list only passed over at the end opens nothing
    // QDialog's destructor hides the window, and the focused field loses
    // the focus then, when this part of the dialog is gone.
    for (DigitsField* field : {msb_, lsb_, panField_, modField_}) field->StopTelling();
    // The keyboard window ends its notes before the port closes (the hook);
    // it goes before the output it sends through.
    delete presence_;  // it asks the keyboard
    presence_ = nullptr;
    // Stopped while keyboard_ and inputs_ are still set, so that the hook run before the port
    // closes can end the notes of both.
    output_->StopOutput();
    delete inputs_;  // its inputs stop; nothing sounds that they started
    inputs_ = nullptr;
    delete keyboard_;
    // Handlers test this pointer, so it must be null once the window is deleted.
    keyboard_ = nullptr;
}

void CQuinelDlg::BeforeSend() { deviceSettle_->BeforeSend(); }

// Zero-based: Track 1 in the list is 0 here, and 16 is 15.
int32_t CQuinelDlg::TrackIndex() const { return track_->currentIndex(); }

void CQuinelDlg::SetPerformanceControls(bool on) {
    // Asking for the state already shown changes nothing and emits no setupChanged.
    if (on == performance_->Shown()) return;
    // With the row shown, a click on a slider leaves the focus where it was, for instance on the
    // keyboard; Tab still reaches the slider.
    for (QSlider* s : {panSlider_, modSlider_}) s->setFocusPolicy(on ? Qt::TabFocus : Qt::StrongFocus);
    area_->Regrow([&] { performance_->SetShown(on); });
    emit setupChanged();
}

bool CQuinelDlg::PerformanceControls() const { return performance_->Shown(); }

void CQuinelDlg::SetVelocity(int velocity) { performance_->SetVelocity(velocity); }

void CQuinelDlg::SetVelocityByHeight(bool on) { performance_->SetVelocityByHeight(on); }

// Stores the one value directly instead of running a full save, so a bad entry in another field
// cannot raise a message box in the middle of a drag. The field's text is updated too, because the
// next save reads the number from there.
void CQuinelDlg::OnSliderMoved(QSlider* slider) {
    if (!performance_->Shown() || exchanging_) return;
    const bool pan = slider == panSlider_;
    (pan ? pan_ : modulation_) = slider->value();
    (pan ? panField_ : modField_)->setText(QString::number(slider->value()));
    // Must come before the controller is sent, or the message would go to the old port while a
    // newly chosen device is still settling.
    BeforeSend();
    keyboard_->Notes().Controller(pan ? midi::kPan : midi::kModulation, slider->value());
}

void CQuinelDlg::StepOctave(int step) {
    // Stops at the ends: from item 6 a step of +1 stays at 6, and since the index does not change,
    // no signal follows.
    octave_->setCurrentIndex(std::clamp(octave_->currentIndex() + step, 0, octave_->count() - 1));
}

void CQuinelDlg::StepProgram(int step) {
    // The handler is called by hand because a change made in code does not emit activated.
    if (programs_->Step(step)) OnProgramChanged();
}

void CQuinelDlg::SetComputerKeyboard(bool on) {
    keyboard_->SetComputerKeyboard(on);
    // Turned on, it is ready to play: the letters go to it.
    if (on) keyboard_->setFocus(Qt::OtherFocusReason);
    emit setupChanged();
}

ElidingComboBox* CQuinelDlg::Combo(const char* label, int labelX, int labelWidth, const char* name, int x, int y,
                                   int w) {
    QLabel* l = layout_.Label(label, labelX, y, labelWidth, 12);
    auto* c = new ElidingComboBox(this);
    c->setObjectName(name);
    c->setMaxVisibleItems(16);
    c->setFocusPolicy(Qt::StrongFocus);
    // The list can open before the keyboard window exists; EndHeldNotes checks for that.
    c->SetBeforePopup([this] { EndHeldNotes(); });
    WithContextMenu(c);
    layout_.Place(c, x, y, w, 12);
    DialogLayout::Named(l, c, label);
    return c;
}

QSlider* CQuinelDlg::Trackbar(const char* name, int x, int y) {
    auto* t = new ReleaseSlider(this, [this](QSlider* s) { OnSliderReleased(s); });
    t->setObjectName(name);
    t->setTickPosition(QSlider::TicksBelow);
    t->setFocusPolicy(Qt::StrongFocus);
    layout_.Place(t, x, y, 80, 12);
    return t;
}

void CQuinelDlg::Group(const char* title, int x, int y, int w, int h) {
    // The box is a sibling of the controls it frames, not their parent, so their positions are
    // dialog units of the whole window. Lowering it keeps it from covering them and taking their
    // clicks.
    auto* g = new QGroupBox(title, this);
    layout_.Place(g, x, y, w, h);
    g->lower();
}

void CQuinelDlg::resizeEvent(QResizeEvent* event) {
    // area_ is null until BuildKeyboard has made it.
    if (area_) area_->Place();
    QDialog::resizeEvent(event);
}

void CQuinelDlg::BuildControls() {
    // Grows from the picture's size, never below it; maximizes.
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    setMinimumSize(KeyboardArea::FirstSize(layout_.Units()));
    resize(minimumSize());
    // Template order is tab order.
    BuildKernelGroup();
    BuildControlGroup();
    BuildSystemGroup();
    // Comes last because it connects controls from all three groups.
    ConnectControls();
}

void CQuinelDlg::BuildKernelGroup() {
    Group("Kernel", 8, 8, 160, 76);
    octave_ = Combo("Octave", 16, 28, "octave", 44, 24, 36);
    // Each item's index equals its number, so currentIndex() serves directly as the octave.
    for (int i = 0; i <= 6; ++i) octave_->addItem(QString::number(i));
    program_ = Combo("Program", 16, 28, "program", 44, 44, 116);
    layout_.Label("Bank", 16, 64, 24, 12);
    QLabel* msbLabel = layout_.Label("MSB", 44, 64, 16, 12);
    msb_ = NumberField("msb", 60, 64);
    DialogLayout::Named(msbLabel, msb_, "Bank MSB");
    QLabel* lsbLabel = layout_.Label("LSB", 96, 64, 16, 12);
    lsb_ = NumberField("lsb", 112, 64);
    DialogLayout::Named(lsbLabel, lsb_, "Bank LSB");
}

void CQuinelDlg::BuildControlGroup() {
    Group("Control", 176, 8, 148, 76);
    QLabel* panLabel = layout_.Label("Panpot", 184, 24, 32, 12);
    panField_ = NumberField("pan", 220, 24);
    panSlider_ = Trackbar("panSlider", 240, 24);
    DialogLayout::Named(panLabel, panField_, "Panpot");
    QLabel* modLabel = layout_.Label("Moduration", 184, 44, 32, 12);
    modField_ = NumberField("modulation", 220, 44);
    modSlider_ = Trackbar("modulationSlider", 240, 44);
    DialogLayout::Named(modLabel, modField_, "Moduration");
    // The visible labels already name the number fields, so the sliders get their accessible names
    // here.
    for (auto [slider, name] : {std::pair{panSlider_, "Panpot"}, std::pair{modSlider_, "Moduration"}}) {
        slider->setAccessibleName(name);
        slider->setAccessibleDescription(QString("Sets the %1 field beside it; 0 to 127").arg(name));
    }
    holdBox_ = new QCheckBox("Hold", this);
    holdBox_->setObjectName("hold");
    holdBox_->setLayoutDirection(Qt::RightToLeft);  // its text left of the box
    layout_.Place(holdBox_, 184, 64, 48, 12);
}

void CQuinelDlg::BuildSystemGroup() {
    Group("System", 8, 88, 204, 36);
    track_ = Combo("Track", 16, 24, "track", 44, 104, 28);
    // The text counts from 1 but the index from 0; it is the index that handlers compare with
    // midi::kDrumChannel.
    for (int i = 1; i <= 16; ++i) track_->addItem(QString::number(i));
    device_ = Combo("Device", 84, 24, "device", 112, 104, 92);
    about_ = new QPushButton("About", this);
    about_->setObjectName("about");
    // Enter on a focused push button presses that button; elsewhere Exit.
    about_->setAutoDefault(true);
    layout_.Place(about_, 220, 104, 48, 16);
    exit_ = new QPushButton("Exit", this);
    exit_->setObjectName("exit");
    exit_->setDefault(true);
    layout_.Place(exit_, 276, 104, 48, 16);
}

// The lists use activated, which Qt emits for the user's choice and not for setCurrentIndex.
// OnTrackChanged sets the program and OnProgramChanged sets the track, so with currentIndexChanged
// they would set each other off.
void CQuinelDlg::ConnectControls() {
    connect(track_, &QComboBox::activated, this, [this] { OnTrackChanged(); });
    connect(program_, &QComboBox::activated, this, [this] { OnProgramChanged(); });
    connect(device_, &QComboBox::activated, this, [this] { OnDeviceChanged(); });
    // textEdited reports typing and not setText, so showing the values again does not prepare a
    // program.
    for (QLineEdit* bank : {msb_, lsb_})
        connect(bank, &QLineEdit::textEdited, this, [this] { PrepareChosenProgram(); });
    connect(about_, &QPushButton::clicked, this, [this] { ShowAbout(); });
    connect(exit_, &QPushButton::clicked, this, &CQuinelDlg::accept);
}

DigitsField* CQuinelDlg::NumberField(const char* name, int x, int y) {
    auto* field = new DigitsField(this, [this](QLineEdit* f) { OnFieldLeft(f); });
    field->setObjectName(name);
    WithContextMenu(field);
    layout_.Place(field, x, y, 20, 12);
    return field;
}

void CQuinelDlg::WithContextMenu(QWidget* control) {
    control->setContextMenuPolicy(Qt::CustomContextMenu);
    // The request's position is relative to the control, while ShowContextMenu expects a screen
    // position.
    connect(control, &QWidget::customContextMenuRequested, this,
            [this, control](const QPoint& at) { ShowContextMenu(control, control->mapToGlobal(at)); });
}

void CQuinelDlg::ShowWarning(const QString& text) {
    // Tells ReadForPress that a box interrupted the save, and so perhaps a mouse press.
    boxDuringSave_ = true;
    boxes_.Warn(this, text);
}

// On a rejected entry, value keeps its last accepted number, and the text stays in the field,
// selected for retyping. The focus moves after the box has closed; exchanging_ is set then, so
// OnFieldLeft ignores the field that loses it.
bool CQuinelDlg::SaveNumber(QLineEdit* field, int& value) {
    const ParsedNumber n = ParseFieldNumber(field->text());
    if (n.kind == ParsedNumber::Value) {
        value = n.value;
        return true;
    }
    ShowWarning(n.kind == ParsedNumber::NotAnInteger
                    ? QString::fromUtf8(texts::kNotAnInteger)
                    : QString::fromUtf8(texts::kOutOfRange).arg(kFieldMin).arg(kFieldMax));
    field->setFocus();
    field->selectAll();
    return false;
}

// A save stops at the first rejected entry, so at most one box appears, but what was read before
// it stays stored. With a good bank and a bad Panpot, the bank and Hold are updated while pan_ and
// modulation_ keep their old numbers.
bool CQuinelDlg::ExchangeSettings(bool save) {
    Exchanging guard(exchanging_);
    if (!save) {
        msb_->setText(QString::number(bankMsb_));
        lsb_->setText(QString::number(bankLsb_));
        holdBox_->setChecked(hold_ != 0);
        panField_->setText(QString::number(pan_));
        modField_->setText(QString::number(modulation_));
        return true;
    }
    boxDuringSave_ = false;
    if (!SaveNumber(msb_, bankMsb_) || !SaveNumber(lsb_, bankLsb_)) return false;
    hold_ = holdBox_->isChecked() ? 1 : 0;
    return SaveNumber(panField_, pan_) && SaveNumber(modField_, modulation_);
}

DialogEntries CQuinelDlg::ReadForPress() {
    // The result is deliberately not tested: after a rejected entry the record carries the last
    // accepted values, and its last field says that a box was shown.
    ExchangeSettings(true);
    // A message box took the button's release; playing now would leave a
    // note sounding with no button held.
    const bool held = !boxDuringSave_ || (QGuiApplication::mouseButtons() & Qt::LeftButton);
    return {track_->currentIndex(), program_->currentIndex(), octave_->currentIndex(),
            bankMsb_, bankLsb_, pan_, modulation_, hold_ != 0, held, boxDuringSave_};
}

// Reads the bank without a message box, since it runs at each edit of the text. A text that is no
// valid number counts as the saved value: with bankMsb_ at 5, a rejected MSB prepares bank MSB 5.
// Nothing is stored here.
void CQuinelDlg::PrepareChosenProgram() {
    if (!keyboard_) return;
    // The bank as typed so far: the next press will send it.
    auto typed = [](QLineEdit* field, int saved) {
        const ParsedNumber n = ParseFieldNumber(field->text());
        return n.kind == ParsedNumber::Value ? n.value : saved;
    };
    output_->PrepareProgram(track_->currentIndex(), typed(msb_, bankMsb_), typed(lsb_, bankLsb_),
                            program_->currentIndex());
}

// The closing ValuesToControls also replaces a rejected entry with the last accepted number once
// its box has closed.
void CQuinelDlg::OnTrackChanged() {
    if (exchanging_) return;
    ControlsToValues();
    // Each choice of a track picks a program anew: the drum channel gets the drum set, and going
    // from Track 1 to Track 2 returns the list to its first item.
    program_->setCurrentIndex(track_->currentIndex() == midi::kDrumChannel ? midi::kDrumSet : 0);
    ValuesToControls();
    PrepareChosenProgram();
}

void CQuinelDlg::OnProgramChanged() {
    if (exchanging_) return;
    ControlsToValues();
    // Keeps the drum set and the drum channel together. Choosing the drum set moves to that track,
    // choosing another program while on it moves to Track 1, and otherwise the track stays.
    if (program_->currentIndex() == midi::kDrumSet)
        track_->setCurrentIndex(midi::kDrumChannel);
    else if (track_->currentIndex() == midi::kDrumChannel)
        track_->setCurrentIndex(0);
    ValuesToControls();
    PrepareChosenProgram();
}

void CQuinelDlg::OnDeviceChanged() {
    if (exchanging_) return;
    ExchangeSettings(true);
    // The port is not opened here; deviceSettle_ calls OpenChosenDevice, at the latest when
    // BeforeSend needs the port.
    deviceSettle_->Changed();
}

void CQuinelDlg::OpenChosenDevice() {
    const int item = device_->currentIndex();
    // An empty list has index -1 and opens nothing. The item's place in the list is looked up in
    // Records(), which gives the number OpenPort takes.
    if (item >= 0 && item < int(devices_->Records().size())) output_->OpenPort(devices_->Records()[size_t(item)]);
    ShowProgramNames();
}

void CQuinelDlg::ShowProgramNames() {
    // Callbacks wired in BuildKeyboard can lead here, and programs_ is made after that.
    if (programs_) programs_->ShowNames(output_->ProgramNames());
}

bool CQuinelDlg::LoadSoundfont(const QString& path) { return soundfonts_->Load(path, SoundfontFrom::Menu); }

void CQuinelDlg::dragEnterEvent(QDragEnterEvent* event) { soundfonts_->DragEnter(event); }

void CQuinelDlg::dropEvent(QDropEvent* event) { soundfonts_->Drop(event); }

void CQuinelDlg::OnSliderReleased(QSlider* slider) {
    if (exchanging_) return;
    // The save comes first so that the slider wins over its field: with 10 in the field and the
    // slider let go at 90, pan_ becomes 10, then 90, and the field shows 90.
    ControlsToValues();
    (slider == panSlider_ ? pan_ : modulation_) = slider->value();
    ValuesToControls();
}

// Bank fields are left alone. For the other two, setValue moves the slider to the typed number,
// say from 64 to 100; if the performance row is shown, that runs OnSliderMoved, which also sends
// it. After a rejected entry the slider stays and the field returns to the old number.
void CQuinelDlg::OnFieldLeft(QLineEdit* field) {
    if (exchanging_ || (field != panField_ && field != modField_)) return;
    ControlsToValues();
    if (field == panField_) panSlider_->setValue(pan_);
    else modSlider_->setValue(modulation_);
    ValuesToControls();
}

void CQuinelDlg::ShowAbout() {
    CAboutDlg about(this, soundfonts_->UsersSoundfontName());
    boxes_.Run(about);
}

// With no control given, the menu holds just the About item.
void CQuinelDlg::contextMenuEvent(QContextMenuEvent* event) { ShowContextMenu(nullptr, event->globalPos()); }

void CQuinelDlg::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange) PlayerNearChanged();
    QDialog::changeEvent(event);
}

void CQuinelDlg::PlayerNearChanged() {
    // Activation can change while presence_ does not exist, before BuildKeyboard makes it or after
    // the destructor deletes it.
    if (presence_) presence_->Update();
}

// Needs the keyboard and area_ in place. A choice made in the input's own menu emits setupChanged,
// which comes back to the chooser as PartsChanged. Until this call Input() returns null.
void CQuinelDlg::SetMidiInput(std::unique_ptr<MidiInput> input) {
    inputs_ = new InputChooser(this, std::move(input), *output_, *keyboard_, *octave_, *track_);
    inputs_->SetOnChosen([this] { emit setupChanged(); });
    // The parts change with the setup (the menu, the panel).
    connect(this, &CQuinelDlg::setupChanged, inputs_, [this] { inputs_->PartsChanged(); });
    inputs_->SetOnHeld([this](const std::vector<int32_t>& held) { area_->SetInputHeld(held); });
}

MidiInput* CQuinelDlg::Input() const { return inputs_ ? &inputs_->Input() : nullptr; }

// A closing port must end the input's notes as well; EndHeldNotes, used for popups, leaves those
// sounding.
void CQuinelDlg::EndAllBeforeClose() {
    if (keyboard_) keyboard_->EndAllNotes();
    if (inputs_) inputs_->EndAll();
}

void CQuinelDlg::EndHeldNotes() {
    if (keyboard_) keyboard_->EndAllNotes();
}

void CQuinelDlg::ShowContextMenu(QWidget* control, const QPoint& globalPos) {
    // A field keeps its own edit menu, with the About item added.
    auto* field = qobject_cast<QLineEdit*>(control);
    // createStandardContextMenu hands its menu to the caller, so both kinds are owned here and
    // deleted after exec returns.
    std::unique_ptr<QMenu> menu(field ? field->createStandardContextMenu() : new QMenu(this));
    if (field) menu->addSeparator();
    // The position is mapped back into the keyboard so that its menu knows which key was clicked.
    if (control == keyboard_) AddKeyboardMenu(*menu, *this, keyboard_->KeyAt(keyboard_->mapFromGlobal(globalPos)));
    QAction* item = menu->addAction(QString::fromUtf8(texts::kAboutItem));
    item->setObjectName("aboutItem");
    connect(item, &QAction::triggered, this, [this] { ShowAbout(); });
    // Comes before exec, which does not return until the menu closes.
    EndHeldNotes();
    menu->exec(globalPos);
}

void CQuinelDlg::accept() {
    // A rejected entry keeps the dialog open with that field selected. Esc goes through reject()
    // instead and saves nothing.
    if (ExchangeSettings(true)) QDialog::accept();
}
