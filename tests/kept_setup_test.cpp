// The setup kept between runs: the dialog's part of it through its own
// widgets and menu, and files that cannot be read or written.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSlider>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "CKeyWnd.h"
#include "CQuinelDlg.h"
#include "KeptSetup.h"
#include "KeyboardMenu.h"
#include "OutputSupport.h"
#include "RecordingPort.h"
#include "SetupKeeper.h"
#include "SynthPort.h"
#include "TestSoundfont.h"
#include "TestSupport.h"

namespace {

using Lines = std::vector<std::string>;
using namespace std::string_literals;

// The returned function holds a reference to lines, not a copy, so lines must outlive whatever
// object the function is handed to.
ReportFn Into(Lines& lines) {
    return [&lines](const std::string& line) { lines.push_back(line); };
}

// An ofstream does not create folders, so the parents are made first. Binary mode leaves the bytes
// as given. The stream is a temporary that closes at the end of its statement, so the whole
// content is in the file when this returns, and a file already there is replaced.
void Write(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A run of the dialog over recording ports, its setup kept in path.
struct DialogRun {
    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
    // Declared before kept, whose report function writes into it: members are built in this order
    // and destroyed in reverse, so the lines are there for as long as kept is.
    Lines reports;
    KeptSetup kept;
    std::unique_ptr<CQuinelDlg> dlg;
    SetupKeeper* keeper = nullptr;

    // backend: recording ports when null.
    explicit DialogRun(const std::string& path, std::unique_ptr<PortBackend> backend = nullptr)
        : kept(QString::fromStdString(path), Into(reports)) {
        // The one entry gives the dialog a single port named A, and what is sent to it lands in
        // log.
        if (!backend) backend = std::make_unique<RecordingBackend>(std::vector<std::optional<std::string>>{"A"}, log);
        dlg = std::make_unique<CQuinelDlg>(OutputOver(Backends(std::move(backend)), NoReport()));
        // The file is read before the keeper exists, and Apply puts the values into the dialog
        // before it is shown, so the window appears with the kept setup already in its controls.
        keeper = new SetupKeeper(*dlg, kept, kept.Read());
        keeper->Apply();
        dlg->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        QApplication::processEvents();
    }
    ~DialogRun() {
        // The destructor's body runs before the members go, so the dialog and kept are both still
        // alive for the last write.
        dlg->hide();
        keeper->Flush();  // as the program does once the dialog has closed
    }
    template <class T>
    T* Get(const char* name) const {
        // Finds the widget by its object name and its type together. A miss is recorded with the
        // name in the message, which tells which of a test's many lookups went wrong.
        T* w = dlg->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void ToggleMenuItem(const char* name) {
        // The menu is used inside the callback alone. An ASSERT there leaves the callback, not the
        // calling test; the events processed afterwards let the dialog react to the triggered item
        // before the test looks at it.
        WithKeyboardMenu(dlg->Keyboard(), [&](QMenu& menu) {
            auto* item = menu.findChild<QAction*>(name);
            ASSERT_NE(item, nullptr) << name;
            item->trigger();
        });
        QApplication::processEvents();
    }
};

class KeptSetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The running test's name is part of the folder, so tests do not see each other's files.
        // Whatever an earlier run left is removed, and path_ lies in a subfolder that does not
        // exist yet, so keeping a setup has to create the folder as well.
        dir_ = TempPath("kept") + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir_);
        path_ = dir_ + "/quinel/quinel.conf";
    }
    void TearDown() override {
        // The overloads with an error code do not throw, so a folder the test never made is no
        // failure. Owner rights come back before the removal, because deleting entries needs write
        // access to their folder.
        std::error_code e;
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, e);
        std::filesystem::remove_all(dir_, e);
    }
    std::string dir_, path_;
};

TEST_F(KeptSetupTest, WhatTheUserSetComesBackAndTheDialogsOwnControlsStartAsAlways) {
    {
        // The inner scope ends this run, and with it the destructor's Flush, before the file is
        // read and a second dialog is built on it.
        DialogRun first(path_);
        EXPECT_TRUE(first.reports.empty());
        // Both switches start off, so one trigger turns them on; the file is expected to say true
        // for both.
        first.ToggleMenuItem("performanceItem");
        first.ToggleMenuItem("computerKeyboardItem");
        first.Get<QSlider>("velocity")->setValue(90);
        QTest::mouseClick(first.Get<QCheckBox>("velocityByHeight"), Qt::LeftButton);
        // The dialog's own controls, changed too: they are not kept.
        first.Get<QComboBox>("octave")->setCurrentIndex(1);
        first.Get<QComboBox>("program")->setCurrentIndex(5);
        first.Get<QComboBox>("track")->setCurrentIndex(4);
        first.Get<QSlider>("panSlider")->setValue(10);
        first.dlg->move(first.dlg->pos() + QPoint(30, 20));
        QApplication::processEvents();
        // Written a moment after the change, before the run ends.
        EXPECT_TRUE(PollUntil(3, [&] {
            QApplication::processEvents();
            return Slurp(path_).find("velocity=90") != std::string::npos;
        }, std::chrono::milliseconds(20))) << Slurp(path_);
    }
    const std::string file = Slurp(path_);
    for (const char* line : {"performance=true", "computerKeyboard=true", "velocity=90", "velocityByHeight=true"})
        EXPECT_NE(file.find(line), std::string::npos) << line << " in\n" << file;
    EXPECT_EQ(file.find("octave"), std::string::npos) << file;

    DialogRun second(path_);
    EXPECT_TRUE(second.reports.empty());
    EXPECT_TRUE(second.dlg->PerformanceControls());
    EXPECT_TRUE(second.dlg->Keyboard()->ComputerKeyboard());
    EXPECT_EQ(second.Get<QSlider>("velocity")->value(), 90);
    EXPECT_EQ(second.Get<QLabel>("velocityNumber")->text(), "90");
    EXPECT_TRUE(second.Get<QCheckBox>("velocityByHeight")->isChecked());
    // The slider and its label could be right while the notes still used another velocity, so the
    // value is checked where notes are played from too.
    EXPECT_EQ(second.dlg->Keyboard()->Notes().Velocity(), 90);
    // The first run left octave at 1, program at 5, track at 4 and the pan at 10. All four differ
    // from the values expected here, so a control that was kept by mistake cannot pass.
    EXPECT_EQ(second.Get<QComboBox>("octave")->currentIndex(), 3);
    EXPECT_EQ(second.Get<QComboBox>("program")->currentIndex(), 0);
    EXPECT_EQ(second.Get<QComboBox>("track")->currentIndex(), 0);
    EXPECT_EQ(second.Get<QSlider>("panSlider")->value(), 64);
    EXPECT_EQ(second.Get<QLineEdit>("pan")->text(), "64");
    // Nothing changed in this run: nothing written.
    const auto before = std::filesystem::last_write_time(path_);
    // The same two steps as the destructor, taken early so the file's time can be compared while
    // the test still runs. Equal times mean Flush skips the write when the values are those
    // already in the file.
    second.dlg->hide();
    second.keeper->Flush();
    EXPECT_EQ(std::filesystem::last_write_time(path_), before) << file << "\nthen\n" << Slurp(path_);
}

TEST_F(KeptSetupTest, TheUsersSoundfontIsKeptOnceItPlays) {
    const std::string square = WriteTestSoundfont("kept-square.sf2", {{0, 0, "Square Lead"}});
    const std::string broken = TempPath("kept-broken") + ".sf2";
    // Starts like a soundfont but has no usable content, so the load begins and then fails.
    std::ofstream(broken) << "RIFF and nothing more";
    DialogRun run(path_, OfflineSynthBackend(OfflineOptions(), NoReport()));
    // Dialogs handed to the hook are accepted at once, so a message about the broken file cannot
    // leave the test waiting for a click.
    run.dlg->Boxes().SetHook([](QDialog& d) { d.accept(); });
    auto loadAndWait = [&](const std::string& file) {
        // True means that the load has started, not that it worked: the broken file gets true as
        // well. The outcome comes later through the event loop, hence the wait for
        // LoadingSoundfont to turn false.
        ASSERT_TRUE(run.dlg->LoadSoundfont(QString::fromStdString(file)));
        ASSERT_TRUE(PollUntil(10, [&] {
            QApplication::processEvents();
            return !run.dlg->Output().LoadingSoundfont();
        }, std::chrono::milliseconds(10)));
        // Work queued by the end of the load may queue more in turn, so several rounds run before
        // Flush writes what the keeper then holds.
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        run.keeper->Flush();
    };
    // The ASSERTs in the lambda return from the lambda alone; this wrapper stops the test as well.
    ASSERT_NO_FATAL_FAILURE(loadAndWait(square));
    // A separate KeptSetup reads the path again, so the check is on what reached the disk and not
    // on what the running dialog remembers.
    EXPECT_EQ(KeptSetup(QString::fromStdString(path_), NoReport()).Read().soundfont, square) << Slurp(path_);
    // One that does not load leaves the kept one as it was.
    ASSERT_NO_FATAL_FAILURE(loadAndWait(broken));
    EXPECT_EQ(KeptSetup(QString::fromStdString(path_), NoReport()).Read().soundfont, square) << Slurp(path_);
}

TEST_F(KeptSetupTest, AFileThatCannotBeReadIsToldOnceAndLeftAsItIsUntilTheUserChangesSomething) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* told;  // a part of the one line
    };
    // Strings with the s suffix keep their full length. Without it the first one would end at its
    // leading zero byte and the file would be empty.
    const Case cases[] = {
        {"not a settings file", "\x00\x01\xff\xfe\n[Keyboard\nvelocity=3\n"s, "not a settings file"},
        {"random bytes", "\x8a\x13\xf7\x02\x9c\x55\xe1\x07"s, ""},
        {"a velocity out of range", "[Keyboard]\nvelocity=200\n", "Keyboard/velocity is \"200\""},
        {"a word for a number", "[Keyboard]\nvelocity=loud\n", "Keyboard/velocity is \"loud\""},
        {"a word for a switch", "[Keyboard]\nperformance=yes\n", "Keyboard/performance is \"yes\""},
        {"a source of no kind", "[MidiInput]\nsources=JACK:a, midi-monitor\n", "\"midi-monitor\""},
        {"half a position", "[Window]\nx=10\n", "Window/x and Window/y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write(path_, c.bytes);
        Lines reports;
        KeptSetup kept(QString::fromStdString(path_), Into(reports));
        // One bad entry discards the whole file: a velocity of 200 is not cut to 127, the result
        // equals a default KeptValues.
        EXPECT_EQ(kept.Read(), KeptValues{});
        // An ASSERT, because the lines below index reports[0].
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find(path_), std::string::npos) << reports[0];
        EXPECT_NE(reports[0].find(c.told), std::string::npos) << reports[0];
        EXPECT_NE(reports[0].find("starts from the defaults"), std::string::npos) << reports[0];
        // The window manager placed the window: not the user's change.
        KeptValues placed;
        placed.position = {100, 100};
        kept.Keep(placed);
        // A setup that differs from what was read by its position alone leaves the unreadable file
        // byte for byte as it was.
        EXPECT_EQ(Slurp(path_), c.bytes);
        // The user's change: the file gives way to it, and reads again.
        KeptValues changed = placed;
        changed.velocity = 64;
        kept.Keep(changed);
        Lines again;
        EXPECT_EQ(KeptSetup(QString::fromStdString(path_), Into(again)).Read(), changed);
        // The message is evaluated only when the check fails, that is when again has a first line
        // to show.
        EXPECT_TRUE(again.empty()) << again[0];
        EXPECT_EQ(reports.size(), 1u);
    }
}

TEST_F(KeptSetupTest, AFileThatCannotBeOpenedIsTold) {
    Write(path_, "[Keyboard]\nvelocity=50\n");
    if (geteuid() == 0) {
        // Root reads whatever the mode says: a folder where the file should be cannot be read by anyone.
        std::filesystem::remove(path_);
        // TearDown removes this folder with the rest.
        std::filesystem::create_directories(path_);
    } else {
        chmod(path_.c_str(), 0);
    }
    Lines reports;
    KeptSetup kept(QString::fromStdString(path_), Into(reports));
    EXPECT_EQ(kept.Read(), KeptValues{});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("cannot be read"), std::string::npos) << reports[0];
}

TEST_F(KeptSetupTest, AFolderThatCannotBeWrittenIsToldOnceAndTheChangeIsTriedAgain) {
    // Its folder is a file: nobody, root included, can make the file there.
    Write(dir_ + "/quinel", "not a folder");
    Lines reports;
    KeptSetup kept(QString::fromStdString(path_), Into(reports));
    EXPECT_EQ(kept.Read(), KeptValues{});
    // A path that leads through a file counts as no file at all, so reading gives the defaults
    // quietly; the trouble is told when something has to be written.
    EXPECT_TRUE(reports.empty());
    KeptValues changed;
    changed.performance = true;
    kept.Keep(changed);
    changed.velocity = 30;
    // The second failed attempt adds no line: two calls of Keep, one report.
    kept.Keep(changed);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("cannot keep the setup in " + path_), std::string::npos) << reports[0];
    // The folder can be made now: what was not kept before is kept now.
    std::filesystem::remove(dir_ + "/quinel");
    changed.velocityByHeight = true;
    // Keep gets the full set of values each time, so this one write carries performance and
    // velocity 30 from the failed attempts together with the new switch.
    kept.Keep(changed);
    EXPECT_EQ(KeptSetup(QString::fromStdString(path_), NoReport()).Read(), changed);
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(KeptSetupTest, EveryPartOfTheSetupReadsBackAsWritten) {
    KeptValues s;
    // The space and the comma must survive the file's format, where a comma also separates the
    // entries of a list.
    s.soundfont = "/home/u/Sound Fonts/Grand, piano.sf2";
    s.performance = s.velocityByHeight = s.computerKeyboard = s.inputOnTrack = s.marksTrackOnly = true;
    s.thru = false;
    s.velocity = 1;
    // The first name contains a comma of its own. Split there it would read back as two sources,
    // so three entries must come back as three.
    s.inputSources = {"JACK:a2j:Keystation, 88 [24] (capture): Keystation MIDI 1", "ALSA:Midi Through Port-0",
                      "PipeWire:Midi-Bridge"};
    // A window may sit left of or above the origin, so the sign has to survive too.
    s.position = {-40, 2000};
    KeptSetup kept(QString::fromStdString(path_), NoReport());
    kept.Read();
    kept.Keep(s);
    Lines reports;
    EXPECT_EQ(KeptSetup(QString::fromStdString(path_), Into(reports)).Read(), s);
    EXPECT_TRUE(reports.empty());
    // No file: the defaults, and nothing said; --fresh: nothing read or written.
    EXPECT_EQ(KeptSetup(QString::fromStdString(dir_ + "/none.conf"), Into(reports)).Read(), KeptValues{});
    KeptSetup fresh(QString(), Into(reports));
    EXPECT_EQ(fresh.Read(), KeptValues{});
    fresh.Keep(s);
    EXPECT_TRUE(reports.empty());
}

}  // namespace
