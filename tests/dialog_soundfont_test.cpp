// The dialog with the real FluidSynth (offline) and the user's own
// soundfont: the Program list names what it holds, the menu item, a drop
// and a file that does not load.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QAccessible>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QFileInfo>
#include <QCursor>
#include <QGuiApplication>
#include <QTimer>
#include <QUrl>

#include <unistd.h>

#include <fstream>

#include "CAboutDlg.h"
#include "CKeyWnd.h"
#include "KeyboardMenu.h"
#include "CQuinelDlg.h"
#include "HexMessages.h"
#include "OutputSupport.h"
#include "RecordingPort.h"
#include "SoundfontChooser.h"
#include "SoundfontTrial.h"
#include "SynthBackend.h"
#include "SynthPort.h"
#include "TestSoundfont.h"
#include "TestSupport.h"
#include "Texts.h"

namespace {

// The tests read this file from its fixed path, so it has to be installed on the machine that runs
// them.
const std::string kGeneralMidi = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
// These indexes follow the order in which Rig hands over its backends: the synth first, then the
// recording port B.
constexpr int kSynth = 0, kExternal = 1;  // Device list items

// The static local writes the file on the first call; later calls return the same path. Its three
// presets are given as bank, program and name, and show up in the Program list at 0, 5 and 128, so
// bank 128 lands on the drum set's place.
std::string Square() {
    static const std::string path =
        WriteTestSoundfont("dialog-square.sf2", {{0, 0, "Square Lead"}, {0, 5, "Square Five"}, {128, 0, "Square Kit"}});
    return path;
}

// The box hook set in the constructor keeps a pointer to this Rig, so a Rig has to stay where it
// was built and must not be moved.
struct Rig {
    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
    std::unique_ptr<CQuinelDlg> dlg;
    std::vector<QString> boxes;
    // The hook looks this up at each call, so a test may replace it after construction, up to the
    // moment its box opens.
    std::function<void(QDialog&)> answer = [](QDialog& d) { d.accept(); };

    // soundfonts: the built-in synth's list; userChoices of them the user's.
    Rig(std::vector<std::string> soundfonts, size_t userChoices) {
        SynthOptions o = WithSoundfonts(OfflineOptions(), std::move(soundfonts), userChoices);
        dlg = std::make_unique<CQuinelDlg>(OutputOver(Backends(OfflineSynthBackend(o, NoReport()),
                                                               std::make_unique<RecordingBackend>(std::vector<std::optional<std::string>>{"B"}, log))));
        // Message boxes alone leave a text in boxes; the file dialog and the About box go straight
        // to answer. That is why a test can expect boxes to be empty although a file dialog was
        // shown.
        dlg->Boxes().SetHook([this](QDialog& d) {
            if (auto* box = qobject_cast<QMessageBox*>(&d)) boxes.push_back(box->text());
            answer(d);
        });
        dlg->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        Settle();
    }
    // The synth's news reaches the dialog through its event loop.
    void Settle() {
        // While port B is open the cast gives null and only the event rounds below run.
        if (auto* synth = dynamic_cast<OfflineSynthPort*>(dlg->Output().OpenedPort())) synth->Engine();
        // Several rounds, so that an event raised while another is being handled gets its turn
        // too.
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    QComboBox* Program() const { return dlg->findChild<QComboBox*>("program"); }
    // This relies on the list keeping a QStandardItemModel, the kind a QComboBox starts with, and
    // on item being an existing row.
    bool Enabled(int item) const {
        auto* model = qobject_cast<QStandardItemModel*>(Program()->model());
        return model->item(item)->isEnabled();
    }
    void ChooseDevice(int item) {
        auto* list = dlg->findChild<QComboBox*>("device");
        list->setCurrentIndex(item);
        // setCurrentIndex does not raise activated, which Qt keeps for the user's own choice, so
        // the signal is emitted by hand.
        emit list->activated(item);
        Settle();
    }
    void WithMenu(const std::function<void(QMenu&)>& act) {
        WithKeyboardMenu(dlg->Keyboard(), act);
        // An item triggered in the menu may have started a load, so its outcome is brought in
        // before the caller checks anything.
        Settle();
    }
    // The Program list as a screen reader would read it: "name" or "(name)" where unavailable.
    std::vector<std::string> Listed() const {
        std::vector<std::string> out;
        for (int i = 0; i < Program()->count(); ++i) {
            const std::string text = Program()->itemText(i).toStdString();
            out.push_back(Enabled(i) ? text : "(" + text + ")");
        }
        return out;
    }
};

// Comparing Listed with this also proves that no place is unavailable, since such a place would
// stand in brackets.
std::vector<std::string> GeneralMidiNames() {
    return {texts::kProgramNames.begin(), texts::kProgramNames.end()};
}

// Follows one soundfont through the places that show it: the Program list, its accessible items, a
// switch to an external port and back, the program keys and the About box.
TEST(DialogSoundfont, TheProgramListNamesWhatTheUsersSoundfontHolds) {
    {
        // The block ends this Rig, and with it its dialog, before the second one is built.
        Rig plain({kGeneralMidi}, 0);
        EXPECT_EQ(plain.Listed(), GeneralMidiNames()) << "found by itself: General MIDI's names, every place usable";
    }
    // The single user choice is the first entry, Square's file; General MIDI stands behind it and
    // must not fill the empty places.
    Rig rig({Square(), kGeneralMidi}, 1);
    const auto listed = rig.Listed();
    // ASSERT, because the lines below index up to 128.
    ASSERT_EQ(listed.size(), 129u);
    EXPECT_EQ(listed[0], "Square Lead");
    EXPECT_EQ(listed[5], "Square Five");
    EXPECT_EQ(listed[128], "Square Kit");
    EXPECT_EQ(listed[1], "(Bright Acoustic Piano)") << "an empty place: its General MIDI name, unavailable";
    // Of 129 places the file fills three, so 129 - 3 = 126 stand in brackets.
    EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](const std::string& s) { return s[0] == '('; }), 126);
    // A screen reader reads the list's items with the same names, and hears
    // that an empty place is missing.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(rig.Program()->view());
    ASSERT_NE(list, nullptr);
    auto item = [&](int row) {
        // The accessible view may present itself as a table or as a plain list of children; either
        // way row is the Program index.
        QAccessibleInterface* cell = list->tableInterface() ? list->tableInterface()->cellAt(row, 0) : list->child(row);
        // A missing cell becomes "?", which fails the comparison instead of dereferencing null.
        return cell ? std::pair{cell->text(QAccessible::Name).toStdString(), bool(cell->state().selectable)} : std::pair{std::string("?"), false};
    };
    EXPECT_EQ(item(5), std::pair(std::string("Square Five"), true));
    EXPECT_EQ(item(1), std::pair(std::string("Bright Acoustic Piano, not in this SoundFont"), false));

    // An external port plays its own sounds: General MIDI's names; back on
    // the synth, the soundfont's again.
    rig.ChooseDevice(kExternal);
    EXPECT_EQ(rig.Listed(), GeneralMidiNames());
    rig.ChooseDevice(kSynth);
    // Compared with the copy taken before the switches, so the brackets have to come back along
    // with the names.
    EXPECT_EQ(rig.Listed(), listed);

    // The program keys step over the empty places.
    rig.dlg->SetComputerKeyboard(true);
    // Only 0, 5 and 128 can be chosen here, so Page Down goes from 0 to 5 and then to 128, and
    // Page Up returns to 5.
    QTest::keyClick(rig.dlg->Keyboard(), Qt::Key_PageDown);
    EXPECT_EQ(rig.Program()->currentIndex(), 5);
    QTest::keyClick(rig.dlg->Keyboard(), Qt::Key_PageDown);
    EXPECT_EQ(rig.Program()->currentIndex(), 128);
    QTest::keyClick(rig.dlg->Keyboard(), Qt::Key_PageUp);
    EXPECT_EQ(rig.Program()->currentIndex(), 5);

    // The About box names it.
    rig.answer = [](QDialog& d) {
        auto* label = d.findChild<QLabel*>("soundfont");
        // ASSERT in a lambda leaves the lambda, not the test.
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->toolTip(), "SoundFont: dialog-square.sf2");
        d.accept();
    };
    rig.dlg->findChild<QPushButton*>("about")->click();
}

TEST(DialogSoundfont, TheMenuItemOpensTheFileDialogAndTheChoiceLoads) {
    Rig rig({kGeneralMidi}, 0);
    bool asked = false;
    QStringList startedIn;
    rig.answer = [&](QDialog& d) {
        auto* files = qobject_cast<QFileDialog*>(&d);
        ASSERT_NE(files, nullptr);
        asked = true;
        startedIn << files->directory().absolutePath();
        EXPECT_EQ(files->nameFilters(), QStringList{"SoundFonts (*.sf2 *.sf3)"});
        EXPECT_EQ(files->fileMode(), QFileDialog::ExistingFile);
        files->selectFile(QString::fromStdString(Square()));
        static_cast<QDialog*>(files)->accept();
    };
    rig.WithMenu([](QMenu& menu) {
        QAction* item = menu.findChild<QAction*>("openSoundfontItem");
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), "Open a SoundFont…");
        EXPECT_TRUE(item->isEnabled());
        item->trigger();
    });
    rig.Settle();
    EXPECT_TRUE(asked);
    EXPECT_EQ(rig.Listed()[5], "Square Five");
    EXPECT_TRUE(rig.boxes.empty());
    // The dialog starts where the SoundFont that plays is; the folder chosen
    // from is the setup's to keep.
    const QString squares = QFileInfo(QString::fromStdString(Square())).absolutePath();
    EXPECT_EQ(rig.dlg->Soundfonts().Folder(), squares.toStdString());
    rig.WithMenu([](QMenu& menu) { menu.findChild<QAction*>("openSoundfontItem")->trigger(); });
    rig.Settle();
    EXPECT_EQ(startedIn, (QStringList{"/usr/share/sounds/sf2", squares}));

    // Only the built-in synthesizer plays a soundfont.
    rig.ChooseDevice(kExternal);
    rig.WithMenu([](QMenu& menu) { EXPECT_FALSE(menu.findChild<QAction*>("openSoundfontItem")->isEnabled()); });
    // None plays: the folder last chosen from, else the system's.
    EXPECT_EQ(rig.dlg->Soundfonts().StartFolder(), squares);
    rig.dlg->Soundfonts().SetFolder("/no/such/folder");
    EXPECT_EQ(rig.dlg->Soundfonts().StartFolder(), "/usr/share/sounds/sf2");
}

TEST(DialogSoundfont, ADroppedSoundfontLoadsOtherDropsAreRefused) {
    Rig rig({kGeneralMidi}, 0);
    // Plays a drag as Qt delivers it, first the enter and then the drop, and returns true only if
    // the dialog accepted both.
    auto drag = [&](const QString& path) {
        // The events hold a pointer to this data, so it has to outlive both of them.
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        // geometry() is in the parent's coordinates, which are those of the events sent to the
        // dialog.
        const QPoint at = rig.dlg->Keyboard()->geometry().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(rig.dlg.get(), &enter);
        // A refused enter is never followed by a drop, so none is sent.
        if (!enter.isAccepted()) return false;
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(rig.dlg.get(), &drop);
        rig.Settle();
        return drop.isAccepted();
    };
    EXPECT_FALSE(drag("/etc/hostname")) << "not a SoundFont by its name";
    // The refused file must leave the list untouched, brackets included.
    EXPECT_EQ(rig.Listed(), GeneralMidiNames());
    EXPECT_TRUE(drag(QString::fromStdString(Square())));
    EXPECT_EQ(rig.Listed()[0], "Square Lead");
}

// A SoundFont chosen while a step through the closed Device list settles on
// another port: that port opens first, and the file gets a word.
TEST(DialogSoundfont, ASoundfontChosenAsTheDeviceListSettlesOnAPortGetsAnAnswer) {
    Rig rig({kGeneralMidi}, 0);
    auto* list = rig.dlg->findChild<QComboBox*>("device");
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);  // a step: its port opens once it settles
    EXPECT_EQ(rig.dlg->Output().CurrentPortIndex(), 0) << "still settling";
    // False means that no load was started; the reason comes in the box checked below.
    EXPECT_FALSE(rig.dlg->LoadSoundfont(QString::fromStdString(Square())));
    rig.Settle();
    ASSERT_EQ(rig.boxes.size(), 1u);
    EXPECT_EQ(rig.boxes[0], "The SoundFont dialog-square.sf2 was not loaded: the Device is not the built-in synthesizer.");
    // Shows that the step to port B was carried out and not dropped in favour of the file.
    EXPECT_FALSE(rig.dlg->Output().PlaysSoundfonts());
}

// A load longer than a moment shows the busy pointer over the window until
// it ends (the synth's own loader thread, its trial slowed to a second); the
// menu takes another file meanwhile, and the one chosen last plays.
TEST(DialogSoundfont, ALoadLongerThanAMomentShowsTheBusyPointer) {
    const std::string slow = TempPath("dialog-slow-trial");
    std::ofstream(slow) << "#!/bin/sh\nsleep 1\nexec " << FindTrialProgram() << " \"$@\"\n";
    chmod(slow.c_str(), 0755);
    SynthOptions o = WithSoundfonts(SynthOptions::Defaults(), {kGeneralMidi}, 0);
    o.drivers = {};  // no audio device: the loader thread still plays
    o.trialProgram = slow;
    CQuinelDlg dlg(OutputOver(Backends(InProcessSynthBackend(o, NoReport()))));
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    auto* synth = dynamic_cast<SynthPort*>(dlg.Output().OpenedPort());
    ASSERT_NE(synth, nullptr);
    synth->Engine();
    ASSERT_TRUE(dlg.LoadSoundfont(QString::fromStdString(Square())));
    QTest::qWait(100);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "not for a moment";
    QTest::qWait(400);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr) << "a load still running past the moment shows";
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
    const std::string other = WriteTestSoundfont("dialog-other.sf2", {{0, 0, "Other Lead"}});
    bool offered = false;
    WithKeyboardMenu(dlg.Keyboard(), [&](QMenu& menu) {
        for (QAction* a : menu.actions())
            if (a->objectName() == "openSoundfontItem") offered = a->isEnabled();
    });
    EXPECT_TRUE(offered) << "the menu offers another file during a load";
    ASSERT_TRUE(dlg.LoadSoundfont(QString::fromStdString(other)));
    EXPECT_TRUE(PollUntil(5, [] {
        QApplication::processEvents();
        return QGuiApplication::overrideCursor() == nullptr;
    })) << "the pointer as it was once the load has ended";
    EXPECT_FALSE(dlg.Output().LoadingSoundfont());
    EXPECT_EQ(dlg.findChild<QComboBox*>("program")->itemText(0), "Other Lead");
}

TEST(DialogSoundfont, AFileThatDoesNotLoadGetsAWarningAndTheOldOnePlaysOn) {
    Rig rig({Square()}, 1);
    // The name ends in .sf2 but the content is plain text, so the failure has to come from the
    // load and not from the file's name.
    const std::string bad = TempPath("dialog-bad.sf2");
    std::ofstream(bad) << "not a soundfont";
    // True says only that the load was started; its failure arrives during Settle, as a box.
    ASSERT_TRUE(rig.dlg->LoadSoundfont(QString::fromStdString(bad)));
    rig.Settle();
    ASSERT_EQ(rig.boxes.size(), 1u);
    EXPECT_EQ(rig.boxes[0], QString::fromStdString("The SoundFont could not be loaded: " + bad +
                                                   " is not a usable soundfont. The one that played before plays on."));
    EXPECT_EQ(rig.Listed()[5], "Square Five");
    EXPECT_FALSE(rig.dlg->Output().LoadingSoundfont()) << "what is played goes out again";
    unlink(bad.c_str());
}

}  // namespace
