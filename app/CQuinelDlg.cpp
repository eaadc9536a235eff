#include "CQuinelDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QStandardItemModel>
#include <QUrl>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

#include "CAboutDlg.h"
#include "CKeyWnd.h"
#include "AppIcon.h"
#include "DialogUnits.h"
#include "DialogWidgets.h"
#include "FocusStyle.h"
#include "MidiBytes.h"
#include "MidiOutput.h"
#include "NumberParse.h"
#include "Texts.h"

std::function<void(QDialog&)> CQuinelDlg::modalHook;

namespace {

// Base units that make the keyboard area (320 x 52 units) at least 560 x 72 px.
constexpr int kMinBaseX = 7, kMinBaseY = 11;
// The dialog in units, and its height with the performance row under the keyboard.
constexpr int kDialogWidth = 338, kDialogHeight = 199, kPerformanceHeight = 215;

// Keeps a notification from running its handler while an exchange runs.
struct Exchanging {
    bool& flag;
    bool was;
    explicit Exchanging(bool& f) : flag(f), was(f) { flag = true; }
    ~Exchanging() { flag = was; }
};

// Our fonts run wider than the one the layout was made for; a label whose
// text would be clipped is set a little narrower instead.
void FitText(QLabel* label) {
    const int needed = label->fontMetrics().horizontalAdvance(label->text());
    if (needed <= label->width()) return;
    QFont f = label->font();
    f.setStretch(std::max(75, 100 * label->width() / needed));
    label->setFont(f);
}

}  // namespace

CQuinelDlg::CQuinelDlg(std::unique_ptr<MidiOutput> output, QWidget* parent)
    : QDialog(parent), output_(std::move(output)) {
    setWindowTitle(QString::fromUtf8(texts::kTitle));
    setWindowIcon(AppIcon());
    setFont(DialogFont());
    units_ = DialogUnits(font(), kMinBaseX, kMinBaseY);
    BuildControls();
    // The focused control plain to see, on every control of ours.
    auto* style = new FocusStyle(QApplication::style()->name());
    style->setParent(this);
    for (QWidget* w : findChildren<QWidget*>()) w->setStyle(style);

    // The keyboard window takes the placeholder's place; starting its output
    // opens the first port and resets the synth behind it. At the program's
    // own start the ports are being listed in the background: the output
    // then starts once the window is up, so that showing it waits for
    // neither the listing nor the synth's start, and what is played
    // meanwhile waits in the output.
    const bool later = output_->Enumerating();
    keyboard_ = new CKeyWnd(*this, output_->Sender(), this);
    keyboard_->setGeometry(units_.ToPixels(8, 136, 320, 52));
    keyboard_->setStyle(style);
    WithContextMenu(keyboard_);
    output_->SetBeforePortClose([this] { keyboard_->EndAllNotes(); });
    deviceSettle_ = new QTimer(this);
    deviceSettle_->setSingleShot(true);
    deviceSettle_->setInterval(kDeviceSettleMs);
    connect(deviceSettle_, &QTimer::timeout, this, [this] { OpenChosenDevice(); });
    // A note played while a step settles goes to the port the list shows,
    // after its reset.
    keyboard_->SetPointerOver([this](bool) { PlayerNearChanged(); });
    keyboard_->SetBeforePress([this] { BeforeSend(); });
    connect(keyboard_, &CKeyWnd::octaveStep, this, [this](int step) { StepOctave(step); });
    connect(keyboard_, &CKeyWnd::programStep, this, [this](int step) { StepProgram(step); });
    connect(keyboard_, &CKeyWnd::expressionChanged, this, [this] { ShowExpression(); });
    BuildPerformanceRow(style);
    // Once a port's soundfont is in, on its own thread: the list is the GUI's.
    output_->SetOnSoundsChanged([this] { QMetaObject::invokeMethod(this, [this] { SoundsChanged(); }, Qt::QueuedConnection); });
    setAcceptDrops(true);
    if (later)
        QTimer::singleShot(0, this, [this] { StartOutput(); });
    else
        StartOutput();

    octave_->setCurrentIndex(3);
    for (const char* name : texts::kProgramNames) program_->addItem(name);
    program_->setCurrentIndex(0);
    track_->setCurrentIndex(0);
    for (QSlider* s : {panSlider_, modSlider_}) {
        s->setRange(kFieldMin, kFieldMax);
        s->setTickInterval(64);
    }
    panSlider_->setValue(64);
    modSlider_->setValue(0);
    ExchangeSettings(false);
    octave_->setFocus();
}

void CQuinelDlg::StartOutput() {
    MidiOutput& out = *output_;
    out.StartOutput();
    const auto& table = out.PortCapsTable();
    deviceRecords_ = out.FilledRecords();
    for (int record : deviceRecords_) device_->addItem(QString::fromStdString(table[record].name));
    // The closed field is narrow; the open list shows the names whole.
    device_->view()->setMinimumWidth(device_->view()->sizeHintForColumn(0) + 24);
    device_->setCurrentIndex(deviceRecords_.empty() ? -1 : 0);
}

CQuinelDlg::~CQuinelDlg() {
    deviceSettle_->stop();  // a list only passed over at the end opens nothing
    // QDialog's destructor hides the window, and the focused field loses
    // the focus then, when this part of the dialog is gone.
    for (DigitsField* field : {msb_, lsb_, panField_, modField_}) field->StopTelling();
    // The keyboard window ends its notes before the port closes (the hook);
    // it goes before the output it sends through.
    output_->StopOutput();
    delete keyboard_;
    keyboard_ = nullptr;
}

void CQuinelDlg::BeforeSend() {
    if (deviceSettle_->isActive()) OpenChosenDevice();
}

int32_t CQuinelDlg::TrackIndex() const { return track_->currentIndex(); }

void CQuinelDlg::BuildPerformanceRow(QStyle* style) {
    QLabel* velocityLabel = Label("Velocity", 8, 193, 28, 12);
    auto* velocity = new QSlider(Qt::Horizontal, this);
    velocity->setObjectName("velocity");
    velocity->setRange(kMinVelocity, kMaxVelocity);
    velocity->setValue(kMaxVelocity);
    Place(velocity, 36, 192, 72, 12);
    Named(velocityLabel, velocity, "Velocity");
    velocity_ = velocity;
    velocityNumber_ = Label("127", 110, 193, 14, 12);
    velocityNumber_->setObjectName("velocityNumber");
    byHeight_ = new QCheckBox("By height", this);
    byHeight_->setObjectName("velocityByHeight");
    byHeight_->setAccessibleName("Velocity by click height");
    Place(byHeight_, 128, 192, 48, 12);
    sustain_ = new QPushButton("Sustain", this);
    sustain_->setObjectName("sustain");
    sustain_->setAccessibleName("Sustain");
    sustain_->setCheckable(true);
    sustain_->setAutoDefault(false);
    Place(sustain_, 182, 191, 44, 14);
    QLabel* bendLabel = Label("Bend", 236, 193, 18, 12);
    bend_ = new SpringSlider(this, 0, kBendCentre, kBendMax, [this] { keyboard_->BendCentre(); });
    bend_->setObjectName("pitchBend");
    Place(bend_, 256, 192, 72, 12);
    Named(bendLabel, bend_, "Pitch bend");
    performanceRow_ = {velocityLabel, velocity_, velocityNumber_, byHeight_, sustain_, bendLabel, bend_};
    for (QWidget* w : performanceRow_) {
        w->setStyle(style);
        // A click leaves the focus where it is: a key held on the keyboard
        // keeps sounding while the other hand plays a control.
        if (w->focusPolicy() != Qt::NoFocus) w->setFocusPolicy(Qt::TabFocus);
        w->hide();
    }
    connect(velocity_, &QSlider::valueChanged, this, [this](int v) { keyboard_->Notes().SetVelocity(v); });
    connect(byHeight_, &QCheckBox::toggled, this, [this](bool on) { keyboard_->Notes().SetVelocityByHeight(on); });
    connect(sustain_, &QPushButton::toggled, this, [this](bool down) {
        BeforeSend();
        if (down)
            keyboard_->Notes().PedalDown(kPedalButton);
        else
            keyboard_->Notes().PedalUp(kPedalButton);
    });
    connect(bend_, &QSlider::valueChanged, this, [this](int v) {
        BeforeSend();
        keyboard_->BendFollow(v);
    });
    for (QSlider* s : {panSlider_, modSlider_})
        connect(s, &QSlider::valueChanged, this, [this, s] { OnSliderMoved(s); });
}

void CQuinelDlg::ShowExpression() {
    const NoteLogic& notes = keyboard_->Notes();
    const QSignalBlocker quietVelocity(velocity_), quietSustain(sustain_);
    velocity_->setValue(notes.Velocity());
    velocityNumber_->setText(QString::number(notes.Velocity()));
    sustain_->setChecked(notes.PedalHeldBy(kPedalButton));
}

void CQuinelDlg::SetPerformanceControls(bool on) {
    if (on == performance_) return;
    performance_ = on;
    for (QWidget* w : performanceRow_) w->setVisible(on);
    for (QSlider* s : {panSlider_, modSlider_}) s->setFocusPolicy(on ? Qt::TabFocus : Qt::StrongFocus);
    setFixedSize(units_.X(kDialogWidth), units_.Y(on ? kPerformanceHeight : kDialogHeight));
}

void CQuinelDlg::SetVelocity(int velocity) {
    keyboard_->Notes().SetVelocity(velocity);
    ShowExpression();
}

void CQuinelDlg::SetVelocityByHeight(bool on) { byHeight_->setChecked(on); }

void CQuinelDlg::OnSliderMoved(QSlider* slider) {
    if (!performance_ || exchanging_) return;
    const bool pan = slider == panSlider_;
    (pan ? pan_ : modulation_) = slider->value();
    (pan ? panField_ : modField_)->setText(QString::number(slider->value()));
    BeforeSend();
    keyboard_->Notes().Controller(pan ? midi::kPan : midi::kModulation, slider->value());
}

void CQuinelDlg::StepOctave(int step) {
    octave_->setCurrentIndex(std::clamp(octave_->currentIndex() + step, 0, octave_->count() - 1));
}

void CQuinelDlg::StepProgram(int step) {
    // Over the places the soundfont leaves empty, as the list's own keys do.
    auto* model = qobject_cast<QStandardItemModel*>(program_->model());
    auto usable = [&](int i) { return !model || !model->item(i) || model->item(i)->isEnabled(); };
    int to = program_->currentIndex() + step;
    while (to >= 0 && to < program_->count() && !usable(to)) to += step;
    if (to < 0 || to >= program_->count()) return;
    program_->setCurrentIndex(to);
    OnProgramChanged();
}

void CQuinelDlg::SetComputerKeyboard(bool on) {
    keyboard_->SetComputerKeyboard(on);
    // Turned on, it is ready to play: the letters go to it.
    if (on) keyboard_->setFocus(Qt::OtherFocusReason);
}

QWidget* CQuinelDlg::Place(QWidget* w, int x, int y, int width, int height) const {
    w->setGeometry(units_.ToPixels(x, y, width, height));
    return w;
}

QLabel* CQuinelDlg::Label(const char* text, int x, int y, int w, int h) {
    auto* l = new QLabel(text, this);
    Place(l, x, y, w, h);
    FitText(l);
    return l;
}

void CQuinelDlg::Named(QLabel* label, QWidget* control, const QString& name) {
    label->setBuddy(control);
    control->setAccessibleName(name);
}

ElidingComboBox* CQuinelDlg::Combo(const char* name, int x, int y, int w) {
    auto* c = new ElidingComboBox(this);
    c->setObjectName(name);
    c->setMaxVisibleItems(16);
    c->setFocusPolicy(Qt::StrongFocus);
    WithContextMenu(c);
    Place(c, x, y, w, 12);
    return c;
}

QSlider* CQuinelDlg::Trackbar(const char* name, int x, int y) {
    auto* t = new ReleaseSlider(this, [this](QSlider* s) { OnSliderReleased(s); });
    t->setObjectName(name);
    t->setTickPosition(QSlider::TicksBelow);
    t->setFocusPolicy(Qt::StrongFocus);
    Place(t, x, y, 80, 12);
    return t;
}

void CQuinelDlg::Group(const char* title, int x, int y, int w, int h) {
    auto* g = new QGroupBox(title, this);
    Place(g, x, y, w, h);
    g->lower();
}

void CQuinelDlg::BuildControls() {
    setFixedSize(units_.X(kDialogWidth), units_.Y(kDialogHeight));
    // Template order is tab order.
    BuildKernelGroup();
    BuildControlGroup();
    BuildSystemGroup();
    ConnectControls();
}

void CQuinelDlg::BuildKernelGroup() {
    Group("Kernel", 8, 8, 160, 76);
    QLabel* octaveLabel = Label("Octave", 16, 24, 28, 12);
    octave_ = Combo("octave", 44, 24, 36);
    Named(octaveLabel, octave_, "Octave");
    for (int i = 0; i <= 6; ++i) octave_->addItem(QString::number(i));
    QLabel* programLabel = Label("Program", 16, 44, 28, 12);
    program_ = Combo("program", 44, 44, 116);
    Named(programLabel, program_, "Program");
    Label("Bank", 16, 64, 24, 12);
    QLabel* msbLabel = Label("MSB", 44, 64, 16, 12);
    msb_ = NumberField("msb", 60, 64);
    Named(msbLabel, msb_, "Bank MSB");
    QLabel* lsbLabel = Label("LSB", 96, 64, 16, 12);
    lsb_ = NumberField("lsb", 112, 64);
    Named(lsbLabel, lsb_, "Bank LSB");
}

void CQuinelDlg::BuildControlGroup() {
    Group("Control", 176, 8, 148, 76);
    QLabel* panLabel = Label("Panpot", 184, 24, 32, 12);
    panField_ = NumberField("pan", 220, 24);
    panSlider_ = Trackbar("panSlider", 240, 24);
    Named(panLabel, panField_, "Panpot");
    QLabel* modLabel = Label("Moduration", 184, 44, 32, 12);
    modField_ = NumberField("modulation", 220, 44);
    modSlider_ = Trackbar("modulationSlider", 240, 44);
    Named(modLabel, modField_, "Moduration");
    for (auto [slider, name] : {std::pair{panSlider_, "Panpot"}, std::pair{modSlider_, "Moduration"}}) {
        slider->setAccessibleName(name);
        slider->setAccessibleDescription(QString("Sets the %1 field beside it; 0 to 127").arg(name));
    }
    holdBox_ = new QCheckBox("Hold", this);
    holdBox_->setObjectName("hold");
    holdBox_->setLayoutDirection(Qt::RightToLeft);  // its text left of the box
    Place(holdBox_, 184, 64, 48, 12);
}

void CQuinelDlg::BuildSystemGroup() {
    Group("System", 8, 88, 204, 36);
    QLabel* trackLabel = Label("Track", 16, 104, 24, 12);
    track_ = Combo("track", 44, 104, 28);
    Named(trackLabel, track_, "Track");
    for (int i = 1; i <= 16; ++i) track_->addItem(QString::number(i));
    QLabel* deviceLabel = Label("Device", 84, 104, 24, 12);
    device_ = Combo("device", 112, 104, 92);
    Named(deviceLabel, device_, "Device");
    about_ = new QPushButton("About", this);
    about_->setObjectName("about");
    // Enter on a focused push button presses that button; elsewhere Exit.
    about_->setAutoDefault(true);
    Place(about_, 220, 104, 48, 16);
    exit_ = new QPushButton("Exit", this);
    exit_->setObjectName("exit");
    exit_->setDefault(true);
    Place(exit_, 276, 104, 48, 16);
}

void CQuinelDlg::ConnectControls() {
    connect(track_, &QComboBox::activated, this, [this] { OnTrackChanged(); });
    connect(program_, &QComboBox::activated, this, [this] { OnProgramChanged(); });
    connect(device_, &QComboBox::activated, this, [this] { OnDeviceChanged(); });
    for (QLineEdit* bank : {msb_, lsb_})
        connect(bank, &QLineEdit::textEdited, this, [this] { PrepareChosenProgram(); });
    connect(about_, &QPushButton::clicked, this, [this] { ShowAbout(); });
    connect(exit_, &QPushButton::clicked, this, &CQuinelDlg::accept);
}

DigitsField* CQuinelDlg::NumberField(const char* name, int x, int y) {
    auto* field = new DigitsField(this, [this](QLineEdit* f) { OnFieldLeft(f); });
    field->setObjectName(name);
    WithContextMenu(field);
    Place(field, x, y, 20, 12);
    return field;
}

void CQuinelDlg::WithContextMenu(QWidget* control) {
    control->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(control, &QWidget::customContextMenuRequested, this,
            [this, control](const QPoint& at) { ShowContextMenu(control, control->mapToGlobal(at)); });
}

void CQuinelDlg::ShowWarning(const QString& text) {
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(texts::kAppName), text, QMessageBox::Ok, this);
    boxDuringSave_ = true;
    RunModal(box);
}

void CQuinelDlg::RunModal(QDialog& box) {
    if (modalHook) {
        box.open();
        modalHook(box);
    } else {
        box.exec();
    }
}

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
    ExchangeSettings(true);
    // A message box took the button's release; playing now would leave a
    // note sounding with no button held.
    const bool held = !boxDuringSave_ || (QGuiApplication::mouseButtons() & Qt::LeftButton);
    return {track_->currentIndex(), program_->currentIndex(), octave_->currentIndex(),
            bankMsb_, bankLsb_, pan_, modulation_, hold_ != 0, held, boxDuringSave_};
}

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

void CQuinelDlg::OnTrackChanged() {
    if (exchanging_) return;
    ControlsToValues();
    program_->setCurrentIndex(track_->currentIndex() == midi::kDrumChannel ? midi::kDrumSet : 0);
    ValuesToControls();
    PrepareChosenProgram();
}

void CQuinelDlg::OnProgramChanged() {
    if (exchanging_) return;
    ControlsToValues();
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
    // Up, Down or the wheel on the closed list pass over ports on the way to
    // one: only the one it rests on opens (and has its synth reset).
    if (device_->Stepping())
        deviceSettle_->start();
    else
        OpenChosenDevice();
}

void CQuinelDlg::OpenChosenDevice() {
    deviceSettle_->stop();
    const int item = device_->currentIndex();
    if (item >= 0 && item < int(deviceRecords_.size())) output_->OpenPort(deviceRecords_[size_t(item)]);
    ShowProgramNames();
}

void CQuinelDlg::SoundsChanged() {
    if (const auto result = output_->FinishSoundfontLoad(); result && !result->empty())
        ShowWarning(QString::fromUtf8(texts::kSoundfontNotLoaded).arg(QString::fromLocal8Bit(result->c_str())));
    ShowProgramNames();
}

void CQuinelDlg::ShowProgramNames() {
    const std::vector<std::string> names = output_->ProgramNames();
    const bool own = names.size() == size_t(texts::kProgramCount);
    auto* model = qobject_cast<QStandardItemModel*>(program_->model());
    for (int i = 0; i < program_->count() && i < texts::kProgramCount; ++i) {
        const bool filled = !own || !names[size_t(i)].empty();
        // An empty place keeps its General MIDI name, greyed: it says which
        // program is missing. A screen reader hears that it is missing too.
        const QString name = filled && own ? QString::fromStdString(names[size_t(i)])
                                           : QString::fromUtf8(texts::kProgramNames[size_t(i)]);
        program_->setItemText(i, name);
        if (QStandardItem* item = model ? model->item(i) : nullptr) {
            item->setEnabled(filled);
            item->setSelectable(filled);
            item->setData(filled ? QVariant() : QVariant(QString::fromUtf8(texts::kNotInSoundfont).arg(name)),
                          Qt::AccessibleTextRole);
        }
    }
}

bool CQuinelDlg::LoadSoundfont(const QString& path) {
    BeforeSend();
    return output_->LoadSoundfont({path.toLocal8Bit().toStdString(), SoundfontFrom::Menu});
}

void CQuinelDlg::ChooseSoundfontFile() {
    QFileDialog box(this, QString::fromUtf8(texts::kOpenSoundfontTitle), QString(), QString::fromUtf8(texts::kSoundfontFilter));
    box.setObjectName("soundfontDialog");
    box.setFileMode(QFileDialog::ExistingFile);
    box.setAcceptMode(QFileDialog::AcceptOpen);
    RunModal(box);
    if (box.result() == QDialog::Accepted && !box.selectedFiles().isEmpty()) LoadSoundfont(box.selectedFiles().first());
}

namespace {
// The one local SoundFont file a drag carries; empty for anything else.
QString DraggedSoundfont(const QMimeData* data) {
    if (!data || !data->hasUrls() || data->urls().size() != 1 || !data->urls().first().isLocalFile()) return {};
    const QString path = data->urls().first().toLocalFile();
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == "sf2" || suffix == "sf3" ? path : QString();
}
}  // namespace

void CQuinelDlg::dragEnterEvent(QDragEnterEvent* event) {
    if (output_->PlaysSoundfonts() && !output_->LoadingSoundfont() && !DraggedSoundfont(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void CQuinelDlg::dropEvent(QDropEvent* event) {
    const QString path = DraggedSoundfont(event->mimeData());
    if (path.isEmpty() || !LoadSoundfont(path)) return;
    event->acceptProposedAction();
}

void CQuinelDlg::OnSliderReleased(QSlider* slider) {
    if (exchanging_) return;
    ControlsToValues();
    (slider == panSlider_ ? pan_ : modulation_) = slider->value();
    ValuesToControls();
}

void CQuinelDlg::OnFieldLeft(QLineEdit* field) {
    if (exchanging_ || (field != panField_ && field != modField_)) return;
    ControlsToValues();
    if (field == panField_) panSlider_->setValue(pan_);
    else modSlider_->setValue(modulation_);
    ValuesToControls();
}

void CQuinelDlg::ShowAbout() {
    // The user's own soundfont is named; the one found by itself is not news.
    const QString soundfont = output_->ProgramNames().empty()
                                  ? QString()
                                  : QFileInfo(QString::fromLocal8Bit(output_->SoundfontPath().c_str())).fileName();
    CAboutDlg about(this, soundfont);
    RunModal(about);
}

void CQuinelDlg::contextMenuEvent(QContextMenuEvent* event) { ShowContextMenu(nullptr, event->globalPos()); }

void CQuinelDlg::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange) PlayerNearChanged();
    QDialog::changeEvent(event);
}

void CQuinelDlg::PlayerNearChanged() {
    if (keyboard_) output_->SetPlayerNear(isActiveWindow() || keyboard_->underMouse());
}

void CQuinelDlg::ShowContextMenu(QWidget* control, const QPoint& globalPos) {
    // A field keeps its own edit menu, with the About item added.
    auto* field = qobject_cast<QLineEdit*>(control);
    std::unique_ptr<QMenu> menu(field ? field->createStandardContextMenu() : new QMenu(this));
    if (field) menu->addSeparator();
    if (control == keyboard_) {
        QAction* keys = menu->addAction(QString::fromUtf8(texts::kComputerKeyboardItem));
        keys->setObjectName("computerKeyboardItem");
        keys->setCheckable(true);
        keys->setChecked(keyboard_->ComputerKeyboard());
        // Once the menu has closed and given the focus back, so that it can move.
        connect(keys, &QAction::toggled, this, [this](bool on) { SetComputerKeyboard(on); }, Qt::QueuedConnection);
        QAction* row = menu->addAction(QString::fromUtf8(texts::kPerformanceItem));
        row->setObjectName("performanceItem");
        row->setCheckable(true);
        row->setChecked(performance_);
        connect(row, &QAction::toggled, this, [this](bool on) { SetPerformanceControls(on); }, Qt::QueuedConnection);
        QAction* open = menu->addAction(QString::fromUtf8(texts::kOpenSoundfontItem));
        open->setObjectName("openSoundfontItem");
        // Only the built-in synthesizer plays a soundfont.
        open->setEnabled(output_->PlaysSoundfonts() && !output_->LoadingSoundfont());
        connect(open, &QAction::triggered, this, [this] { ChooseSoundfontFile(); }, Qt::QueuedConnection);
    }
    QAction* item = menu->addAction(QString::fromUtf8(texts::kAboutItem));
    item->setObjectName("aboutItem");
    connect(item, &QAction::triggered, this, [this] { ShowAbout(); });
    menu->exec(globalPos);
}

void CQuinelDlg::accept() {
    if (ExchangeSettings(true)) QDialog::accept();
}
