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
#include "SynthBackend.h"
#include "SynthPort.h"
#include "TestSoundfont.h"
#include "TestSupport.h"

namespace {

using Lines = std::vector<std::string>;
using namespace std::string_literals;

// The returned function keeps a reference to lines, not a copy, so lines must outlive whatever
// reports into it; the tests here declare the vector before the KeptSetup that writes to it.
ReportFn Into(Lines& lines) {
    return [&lines](const std::string& line) { lines.push_back(line); };
}

// The parent folders are made first, as a stream does not create them. The temporary stream closes
// at the end of its statement, so the bytes are in the file when this returns, and binary mode
// writes them unaltered, NULs included.
void Write(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A run of the dialog over recording ports, its setup kept in path.
struct DialogRun {
    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
    // Must stay above kept, whose reporter holds a reference to it. The members below are
    // destroyed first, so the dialog goes before kept, and kept before the reports.
    Lines reports;
    KeptSetup kept;
    std::unique_ptr<CQuinelDlg> dlg;
    SetupKeeper* keeper = nullptr;

    // backend: recording ports when null.
    explicit DialogRun(const std::string& path, std::unique_ptr<PortBackend> backend = nullptr)
        : kept(QString::fromStdString(path), Into(reports)) {
        // One port named "A", and a shared log that the member initialiser has already made by the
        // time this body runs.
        if (!backend) backend = std::make_unique<RecordingBackend>(std::vector<std::optional<std::string>>{"A"}, log);
        dlg = std::make_unique<CQuinelDlg>(OutputOver(Backends(std::move(backend)), NoReport()));
        // The file is read as an argument here, so before the keeper exists, and the values are
        // applied before the dialog is shown. The window therefore appears in its kept state, and
        // each test looks at a dialog that has finished starting.
        keeper = new SetupKeeper(*dlg, kept, kept.Read());
        keeper->Apply();
        dlg->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        // Lets events still queued by the showing reach the dialog before a test changes or
        // measures anything.
        QApplication::processEvents();
    }
    ~DialogRun() {
        // This body runs before the members are destroyed, so the dialog, kept and reports are all
        // still there for the last write. A test that reads the file after the run's block
        // therefore sees every change made in it.
        dlg->hide();
        keeper->Flush();  // as the program does once the dialog has closed
    }
    // Finds a widget by its object name. gtest's ASSERT macros need a function returning void, so
    // a missing widget is reported by name with EXPECT and null is returned.
    template <class T>
    T* Get(const char* name) const {
        T* w = dlg->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Goes through the real keyboard menu, so the item's own action is what changes the setup. The
    // ASSERT leaves only the inner function; the events are processed either way, so a change is
    // complete when this returns.
    void ToggleMenuItem(const char* name) {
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
        // The test's name in the folder keeps tests from sharing a file. Anything an aborted run
        // left is removed, and neither the folder nor the file is made here, so a test starts with
        // no setup unless it writes one.
        dir_ = TempPath("kept") + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir_);
        path_ = dir_ + "/quinel/quinel.conf";
    }
    void TearDown() override {
        std::error_code e;
        // Owner rights are put back first so that the removal can enter the folder. The error_code
        // forms do not throw, which matters when a test never made the folder.
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all, e);
        std::filesystem::remove_all(dir_, e);
    }
    std::string dir_, path_;
};

// Three runs share one file: the first changes the setup, the one between shrinks and regrows the
// window, and the second checks what came back. Each block ends its run, and so flushes it, before
// the next one reads the file.
TEST_F(KeptSetupTest, WhatTheUserSetComesBackAndTheDialogsOwnControlsStartAsAlways) {
    {
        DialogRun first(path_);
        EXPECT_TRUE(first.reports.empty());
        first.ToggleMenuItem("performanceItem");
        first.ToggleMenuItem("computerKeyboardItem");
        first.ToggleMenuItem("latchItem");
        first.ToggleMenuItem("setSplitItem");  // over the first key: C2, note 36
        first.Get<QSlider>("velocity")->setValue(90);
        QTest::mouseClick(first.Get<QCheckBox>("velocityByHeight"), Qt::LeftButton);
        // The dialog's own controls, changed too: they are not kept.
        first.Get<QComboBox>("octave")->setCurrentIndex(1);
        first.Get<QComboBox>("program")->setCurrentIndex(5);
        first.Get<QComboBox>("track")->setCurrentIndex(4);
        first.Get<QSlider>("panSlider")->setValue(10);
        first.dlg->move(first.dlg->pos() + QPoint(30, 20));
        // Made larger by its edge: the keys grow by as much.
        first.dlg->resize(first.dlg->size() + QSize(300, 120));
        QApplication::processEvents();
        EXPECT_EQ(first.dlg->Keyboard()->size(), first.dlg->Keys().SmallestKeyboardSize() + QSize(300, 120));
        // Written a moment after the change, before the run ends.
        EXPECT_TRUE(PollUntil(3, [&] {
            QApplication::processEvents();
            return Slurp(path_).find("velocity=90") != std::string::npos;
        }, std::chrono::milliseconds(20))) << Slurp(path_);
    }
    const std::string file = Slurp(path_);
    for (const char* line : {"performance=true", "computerKeyboard=true", "velocity=90", "velocityByHeight=true",
                             "latch=true", "mode=split", "split=36"})
        EXPECT_NE(file.find(line), std::string::npos) << line << " in\n" << file;
    EXPECT_EQ(file.find("octave"), std::string::npos) << file;

    {
        // Made small again after its size was written: nothing of it stays.
        DialogRun between(path_);
        EXPECT_EQ(between.dlg->Keyboard()->size(), between.dlg->Keys().SmallestKeyboardSize() + QSize(300, 120));
        // At its minimum the dialog has no size worth keeping, so the entry written by the first
        // run has to go from the file rather than stay behind and enlarge the next run.
        between.dlg->resize(between.dlg->minimumSize());
        QApplication::processEvents();
        between.keeper->Flush();
        EXPECT_EQ(Slurp(path_).find("width="), std::string::npos) << Slurp(path_);
        // Grown by the same 300 x 120 again, so that the last run has a size to find. The
        // destructor's flush writes it at the latest.
        between.dlg->resize(between.dlg->minimumSize() + QSize(300, 120));
        QApplication::processEvents();
    }
    DialogRun second(path_);
    EXPECT_TRUE(second.reports.empty());
    EXPECT_TRUE(second.dlg->PerformanceControls());
    EXPECT_EQ(second.dlg->Keyboard()->size(), second.dlg->Keys().SmallestKeyboardSize() + QSize(300, 120));
    EXPECT_TRUE(second.dlg->Keyboard()->ComputerKeyboard());
    EXPECT_EQ(second.Get<QSlider>("velocity")->value(), 90);
    EXPECT_EQ(second.Get<QLabel>("velocityNumber")->text(), "90");
    EXPECT_TRUE(second.Get<QCheckBox>("velocityByHeight")->isChecked());
    // The slider and its label could show 90 while the notes still played at another velocity, so
    // the value is checked where the notes are made as well.
    EXPECT_EQ(second.dlg->Keyboard()->Notes().Velocity(), 90);
    EXPECT_TRUE(second.dlg->Keyboard()->Notes().Latch());
    EXPECT_EQ(second.dlg->Keyboard()->Notes().Second().mode, SecondPart::Mode::Split);
    EXPECT_EQ(second.dlg->Keyboard()->Notes().Second().splitNote, 36);
    // These hold the starting values, not those of the first run: octave 3 and not 1, program 0
    // and not 5, track 0 and not 4, pan 64 and not 10.
    EXPECT_EQ(second.Get<QComboBox>("octave")->currentIndex(), 3);
    EXPECT_EQ(second.Get<QComboBox>("program")->currentIndex(), 0);
    EXPECT_EQ(second.Get<QComboBox>("track")->currentIndex(), 0);
    EXPECT_EQ(second.Get<QSlider>("panSlider")->value(), 64);
    EXPECT_EQ(second.Get<QLineEdit>("pan")->text(), "64");
    // Nothing changed in this run: nothing written.
    const auto before = std::filesystem::last_write_time(path_);
    second.dlg->hide();
    second.keeper->Flush();
    EXPECT_EQ(std::filesystem::last_write_time(path_), before) << file << "\nthen\n" << Slurp(path_);
}

TEST_F(KeptSetupTest, TheUsersSoundfontIsKeptOnceItPlays) {
    const std::string square = WriteTestSoundfont("kept-square.sf2", {{0, 0, "Square Lead"}});
    const std::string broken = TempPath("kept-broken") + ".sf2";
    // Begins like a soundfont, but has no content that could load.
    std::ofstream(broken) << "RIFF and nothing more";
    // A synth backend in place of the recording ports, because this test needs soundfonts that are
    // really loaded or refused.
    DialogRun run(path_, OfflineSynthBackend(OfflineOptions(), NoReport()));
    // Accepts a box as it comes up, as no user is there to close it.
    run.dlg->Boxes().SetHook([](QDialog& d) { d.accept(); });
    // LoadSoundfont returning true means only that loading began, and it does so for the broken
    // file too; the outcome is known once LoadingSoundfont turns false. The further rounds of
    // events let the dialog act on that outcome, and the flush writes it without waiting for the
    // delayed write.
    auto loadAndWait = [&](const std::string& file) {
        ASSERT_TRUE(run.dlg->LoadSoundfont(QString::fromStdString(file)));
        ASSERT_TRUE(PollUntil(10, [&] {
            QApplication::processEvents();
            return !run.dlg->Output().LoadingSoundfont();
        }, std::chrono::milliseconds(10)));
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        run.keeper->Flush();
    };
    ASSERT_NO_FATAL_FAILURE(loadAndWait(square));
    // Read by a separate KeptSetup, so the answer comes from the file and not from what the
    // running one remembers.
    EXPECT_EQ(KeptSetup(QString::fromStdString(path_), NoReport()).Read().soundfont, square) << Slurp(path_);
    // One that does not load leaves the kept one as it was.
    ASSERT_NO_FATAL_FAILURE(loadAndWait(broken));
    EXPECT_EQ(KeptSetup(QString::fromStdString(path_), NoReport()).Read().soundfont, square) << Slurp(path_);
}

TEST_F(KeptSetupTest, ABadValueCostsOnlyItselfAndStaysInTheFileUntilChanged) {
    // Both entries stand before the bad one in every case, and both must still be read.
    const std::string good = "[Sound]\nsoundfont=/sf/piano.sf2\n[MidiInput]\nthru=false\n";
    struct Case {
        const char* what;
        std::string bad;   // a section of its own, after the good ones
        const char* told;  // a part of the one line
        const char* kept;  // the bad value, as the file still has it after another change
        void (*change)(KeptValues&);  // the user changes that very value
    };
    const Case cases[] = {
        {"a velocity out of range", "[Keyboard]\nvelocity=500\n", "Keyboard/velocity is \"500\"", "velocity=500",
         [](KeptValues& v) { v.velocity = 90; }},
        {"a word for a number", "[Keyboard]\nvelocity=loud\n", "Keyboard/velocity is \"loud\"", "velocity=loud",
         [](KeptValues& v) { v.velocity = 90; }},
        {"a word for a switch", "[Keyboard]\nperformance=yes\n", "Keyboard/performance is \"yes\"",
         "performance=yes", [](KeptValues& v) { v.performance = true; }},
        {"half a position", "[Window]\nx=10\n", "Window/x and Window/y", "x=10",
         [](KeptValues& v) { v.position = {5, 6}; }},
        {"a range we do not have", "[Keyboard]\nkeys=50\n", "Keyboard/keys is \"50\"", "keys=50",
         [](KeptValues& v) { v.keys = 61; }},
        {"names on no known keys", "[Keyboard]\nnoteNames=black\n", "Keyboard/noteNames is \"black\"",
         "noteNames=black", [](KeptValues& v) { v.naming.keys = NoteNaming::Keys::White; }},
        {"a keyboard of no width", "[Keyboard]\nwidth=0\nheight=300\n", "Keyboard/width is \"0\"", "width=0",
         [](KeptValues& v) { v.keyboardSize = {900, 300}; }},
        {"a second part on channel 17", "[Parts]\nchannel=17\n", "Parts/channel is \"17\"", "channel=17",
         [](KeptValues& v) { v.second.channel = 15; }},
        {"a mode we do not have", "[Parts]\nmode=triple\n", "Parts/mode is \"triple\"", "mode=triple",
         [](KeptValues& v) { v.second.mode = SecondPart::Mode::Layer; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write(path_, good + c.bad);
        Lines reports;
        KeptSetup kept(QString::fromStdString(path_), Into(reports));
        // The defaults plus the two good entries: the bad value reads as its default. With
        // velocity=500, for example, the velocity read is 127.
        KeptValues expected;
        expected.soundfont = "/sf/piano.sf2";
        expected.thru = false;
        EXPECT_EQ(kept.Read(), expected);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find(path_), std::string::npos) << reports[0];
        EXPECT_NE(reports[0].find(c.told), std::string::npos) << reports[0];
        EXPECT_NE(reports[0].find("stay in the file"), std::string::npos) << reports[0];
        // Another change is kept beside the bad value, which stays as it stood.
        KeptValues other = expected;
        other.velocityByHeight = true;
        kept.Keep(other);
        EXPECT_NE(Slurp(path_).find(c.kept), std::string::npos) << Slurp(path_);
        Lines again;
        EXPECT_EQ(KeptSetup(QString::fromStdString(path_), Into(again)).Read(), other);
        // The bad value is still in the file, so each new start tells of it again, in one line.
        EXPECT_EQ(again.size(), 1u);
        // Changing the bad value itself mends the file.
        KeptValues mended = other;
        c.change(mended);
        kept.Keep(mended);
        again.clear();
        EXPECT_EQ(KeptSetup(QString::fromStdString(path_), Into(again)).Read(), mended) << Slurp(path_);
        // The message is evaluated only when the check fails, so again[0] is not touched while the
        // vector is empty.
        EXPECT_TRUE(again.empty()) << again[0];
        EXPECT_EQ(reports.size(), 1u);
    }
    // A source of no kind among the kept ones costs only itself.
    Write(path_, "[MidiInput]\nsources=JACK:a, midi-monitor, ALSA:b\n");
    Lines reports;
    EXPECT_EQ(KeptSetup(QString::fromStdString(path_), Into(reports)).Read().inputSources, (Lines{"JACK:a", "ALSA:b"}));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("\"midi-monitor\""), std::string::npos) << reports[0];
}

TEST_F(KeptSetupTest, AFileThatIsNotSettingsIsToldOnceAndGivesWayOnlyToTheUsersChange) {
    const struct {
        const char* what;
        // A std::string built from an s literal, because the first case starts with a NUL: taken
        // from a plain character pointer it would be empty.
        std::string bytes;
        int velocity;  // what could be read is used
    } cases[] = {
        {"not a settings file", "\x00\x01\xff\xfe\n[Keyboard\nvelocity=3\n"s, 3},
        {"random bytes", "\x8a\x13\xf7\x02\x9c\x55\xe1\x07"s, 127},
    };
    for (const auto& [what, bytes, velocity] : cases) {
        SCOPED_TRACE(what);
        Write(path_, bytes);
        Lines reports;
        KeptSetup kept(QString::fromStdString(path_), Into(reports));
        KeptValues placed = kept.Read();
        EXPECT_EQ(placed.velocity, velocity);
        // Set to the default for a moment so that one comparison proves every other value is a
        // default too, then put back to what was read.
        placed.velocity = 127;
        EXPECT_EQ(placed, KeptValues{});
        placed.velocity = velocity;
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find(path_ + " cannot be read in full"), std::string::npos) << reports[0];
        // The window manager placed the window: not the user's change.
        placed.position = {100, 100};
        kept.Keep(placed);
        EXPECT_EQ(Slurp(path_), bytes);
        // The user's change: the file gives way to it, and reads again.
        KeptValues changed = placed;
        // 64 differs from both velocities read, 3 and 127, so it counts as a change in either
        // case. The whole setup is then written, the position held back before included.
        changed.velocity = 64;
        kept.Keep(changed);
        Lines again;
        EXPECT_EQ(KeptSetup(QString::fromStdString(path_), Into(again)).Read(), changed);
        EXPECT_TRUE(again.empty()) << again[0];
        EXPECT_EQ(reports.size(), 1u);
    }
}

// Anything but a regular file of sane size: one line at once (a FIFO's
// blocking open would never return), the defaults, and the file left as it
// is whatever the user changes.
TEST_F(KeptSetupTest, WhatIsNotARegularFileOfSaneSizeIsToldAndLeftAlone) {
    struct Case {
        const char* what;
        void (*make)(const std::string& path);
        const char* told;
    };
    const Case cases[] = {
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "not a regular file"},
        {"a folder", [](const std::string& p) { std::filesystem::create_directories(p); }, "not a regular file"},
        {"junk keys past 64 KiB",
         [](const std::string& p) {
             // A valid velocity stands first, so reading even the start of the file would give 50
             // instead of the default. The loop stops at the first size above 65536 bytes, just
             // past the limit.
             std::string junk = "[Keyboard]\nvelocity=50\n";
             for (int i = 0; junk.size() <= 64 * 1024; ++i) junk += "junk" + std::to_string(i) + "=x\n";
             Write(p, junk);
         },
         "larger than 64 KiB"},
        {"one that cannot be opened",
         [](const std::string& p) {
             Write(p, "[Keyboard]\nvelocity=50\n");
             chmod(p.c_str(), 0);
         },
         "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Root opens whatever the mode says.
        if (std::string(c.what) == "one that cannot be opened" && geteuid() == 0) continue;
        // The cases leave different kinds of things at the path, so each begins with an empty
        // parent folder and makes its own.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ + "/quinel");
        // An ASSERT inside make ends only that function; this wrapper stops the test as well.
        ASSERT_NO_FATAL_FAILURE(c.make(path_));
        const auto before = std::filesystem::status(path_).type();
        // The contents are taken only from a regular file that can be read, as opening the FIFO
        // here would block the test. Where bytes stays empty, the later comparison is skipped and
        // the type of file is what is checked.
        const std::string bytes = before == std::filesystem::file_type::regular && access(path_.c_str(), R_OK) == 0
                                      ? Slurp(path_)
                                      : "";
        Lines reports;
        KeptSetup kept(QString::fromStdString(path_), Into(reports));
        EXPECT_EQ(kept.Read(), KeptValues{});
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find(path_ + " cannot be read (it"), std::string::npos) << reports[0];
        EXPECT_NE(reports[0].find(c.told), std::string::npos) << reports[0];
        KeptValues changed;
        // Two different changes, so that a second attempt to write is made as well. Neither may
        // alter the file, and neither adds to the line told at the read.
        changed.velocity = 64;
        kept.Keep(changed);
        changed.performance = true;
        kept.Keep(changed);
        EXPECT_EQ(std::filesystem::status(path_).type(), before);
        if (!bytes.empty()) {
            EXPECT_EQ(Slurp(path_), bytes);
        }
        EXPECT_EQ(reports.size(), 1u);
        chmod(path_.c_str(), 0600);
    }
    // One that turns into a FIFO after the start is not written through either.
    std::filesystem::remove_all(dir_);
    Write(path_, "[Keyboard]\nvelocity=50\n");
    Lines reports;
    KeptSetup kept(QString::fromStdString(path_), Into(reports));
    // The start goes well here, so the refusal later must come from a check made when writing, not
    // from one remembered from the read.
    EXPECT_EQ(kept.Read().velocity, 50);
    std::filesystem::remove(path_);
    ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
    KeptValues changed;
    changed.velocity = 64;
    kept.Keep(changed);
    // A second change meets the same FIFO; it must not block either, and the refusal is told only
    // once.
    changed.velocity = 70;
    kept.Keep(changed);
    EXPECT_EQ(std::filesystem::status(path_).type(), std::filesystem::file_type::fifo);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("cannot keep the setup in " + path_ + " (it is not a regular file)"), std::string::npos)
        << reports[0];
}

TEST_F(KeptSetupTest, AFolderThatCannotBeWrittenIsToldOnceAndTheChangeIsTriedAgain) {
    // Its folder is a file: nobody, root included, can make the file there.
    Write(dir_ + "/quinel", "not a folder");
    Lines reports;
    KeptSetup kept(QString::fromStdString(path_), Into(reports));
    EXPECT_EQ(kept.Read(), KeptValues{});
    // A file that is not there is an ordinary first start, so the obstacle is told only when
    // something has to be written.
    EXPECT_TRUE(reports.empty());
    KeptValues changed;
    changed.performance = true;
    kept.Keep(changed);
    changed.velocity = 30;
    kept.Keep(changed);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("cannot keep the setup in " + path_), std::string::npos) << reports[0];
    // The folder can be made now: what was not kept before is kept now.
    std::filesystem::remove(dir_ + "/quinel");
    // The comparison must be with what was last written, not with the last call: this one adds
    // only velocityByHeight, yet performance and the velocity of 30 from the two failed attempts
    // have to reach the file too.
    changed.velocityByHeight = true;
    kept.Keep(changed);
    EXPECT_EQ(KeptSetup(QString::fromStdString(path_), NoReport()).Read(), changed);
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(KeptSetupTest, EveryPartOfTheSetupReadsBackAsWritten) {
    KeptValues s;
    // The texts hold characters that a settings file could take for its own syntax: spaces,
    // commas, a semicolon, an equals sign, brackets and a letter outside ASCII. The first source
    // has a comma within its name, though commas also separate the sources, and must still come
    // back as one entry.
    s.soundfont = "/home/u/Sound Fonts/Grand, piano.sf2";
    s.soundfontFolder = "/home/u/Sound Fonts";
    s.takeFolder = "/home/u/Müsik; takes=2";
    s.performance = s.velocityByHeight = s.computerKeyboard = s.inputOnTrack = s.marksTrackOnly = true;
    s.thru = false;
    s.velocity = 1;
    s.inputSources = {"JACK:a2j:Keystation, 88 [24] (capture): Keystation MIDI 1", "ALSA:Midi Through Port-0",
                      "PipeWire:Midi-Bridge"};
    s.missingTold = {"ALSA:Midi Through Port-0"};
    // A negative coordinate is a valid position and must not be taken for a bad value.
    s.position = {-40, 2000};
    s.keyboardSize = {3000, 411};
    s.keys = 88;
    s.soundingLine = true;
    s.markPlayed = true;
    s.keyLayout = KeyLayout::Piano;
    s.naming = {NoteNaming::Keys::All, 3, NoteNaming::Language::FixedDo};
    s.second = {SecondPart::Mode::Split, 54, 15, 128, 121, 3, -3};
    s.latch = true;
    KeptSetup kept(QString::fromStdString(path_), NoReport());
    // Read comes before the first Keep, as everywhere in these tests; what it finds is what Keep
    // compares the new values with.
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
