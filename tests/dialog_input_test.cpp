// The dialog's side of MIDI input, with the real JACK input on a JACK dummy
// server and test clients as the other keyboards: the "MIDI input" submenu,
// the marks on the keys, Thru off, a flood, and the loop's notice.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QTest>

#include <filesystem>
#include <functional>
#include <thread>

#include "CKeyWnd.h"
#include "KeysImage.h"
#include "CQuinelDlg.h"
#include "JackFixture.h"
#include "JackInput.h"
#include "JackPort.h"
#include "InputChooser.h"
#include "KeptSetup.h"
#include "KeyboardMenu.h"
#include "MidiInput.h"
#include "MidiOutput.h"
#include "OutputSupport.h"
#include "RecordingPort.h"
#include "SetupKeeper.h"
#include "TestSupport.h"

namespace {

const QRgb kAmber = qRgb(0xF6, 0xC2, 0x6B);
const QRgb kAmberDark = qRgb(0xB0, 0x5A, 0x00);

int Count(const QImage& image, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += image.pixel(x, y) == colour;
    return n;
}

QImage Rgb(const QImage& image) { return image.convertToFormat(QImage::Format_RGB32); }

// The dialog over a recording port (or JACK's ports), its input on JACK.
struct Rig {
    JackServer server;
    JackMidiClient source, sink;
    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
    std::vector<std::string> reports;
    std::unique_ptr<CQuinelDlg> dlg;

    bool Start(bool jackOutput = false) {
        if (!server.Start() || !source.Open("src", true, false)) return false;
        if (jackOutput && !sink.Open("sink", false, true)) return false;
        return MakeDialog(jackOutput);
    }
    // A dialog, as a run of the program makes it; its setup kept by keeper if given.
    bool MakeDialog(bool jackOutput = false, std::function<void(CQuinelDlg&)> keeper = {}) {
        const ReportFn report = [this](const std::string& l) { reports.push_back(l); };
        auto recording = std::make_unique<RecordingBackend>(std::vector<std::optional<std::string>>{"rec"}, log);
        dlg = jackOutput ? std::make_unique<CQuinelDlg>(OutputOver(Backends(std::make_unique<JackBackend>(report)), report))
                         : std::make_unique<CQuinelDlg>(OutputOver(Backends(std::move(recording)), report));
        auto input = std::make_unique<MidiInput>(report);
        input->AddBackend(std::make_unique<JackInput>(*input, report));
        dlg->SetMidiInput(std::move(input));
        if (keeper) keeper(*dlg);
        dlg->show();
        return QTest::qWaitForWindowExposed(dlg.get());
    }
    MidiInput& Input() { return *dlg->Input(); }
    // The keyboard as it paints now.
    QImage Keys() {
        QApplication::processEvents();
        return dlg->Keyboard()->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(0, 0, 560, 70);
    }
    // Waits, running the loop, until the picture shows the marks wanted.
    bool WaitForAmber(bool wanted) {
        return QTest::qWaitFor([&] { return (Count(Keys(), kAmber) + Count(Keys(), kAmberDark) > 0) == wanted; }, 3000);
    }
    QAction* Item(QMenu& menu, const QString& text) {
        auto* sub = menu.findChild<QMenu*>("midiInputMenu");
        EXPECT_NE(sub, nullptr);
        if (!sub) return nullptr;
        for (QAction* a : sub->actions())
            if (a->text() == text || a->objectName() == text) return a;
        return nullptr;
    }
    ~Rig() { dlg.reset(); }
};

TEST(DialogInput, TheMenuConnectsSourcesAndShowsThoseConnectedFromOutside) {
    Rig rig;
    ASSERT_TRUE(rig.Start());
    JackMidiClient other;
    ASSERT_TRUE(other.Open("other", true, false));
    WithKeyboardMenu(rig.dlg->Keyboard(), [&](QMenu& menu) {
        QAction* src = rig.Item(menu, "JACK: src:out");
        ASSERT_NE(src, nullptr);
        EXPECT_FALSE(src->isChecked());
        QAction* thru = rig.Item(menu, "thruItem");
        ASSERT_NE(thru, nullptr);
        EXPECT_EQ(thru->text(), "Thru");
        EXPECT_TRUE(thru->isChecked()) << "Thru is on by default";
        EXPECT_NE(rig.Item(menu, "Input on the Track's channel"), nullptr);
        src->trigger();
    });
    EXPECT_TRUE(rig.source.IsConnected(rig.source.OutPort(), "QUINEL:midi_in"));
    ASSERT_TRUE(other.Connect(other.OutPort(), "QUINEL:midi_in"));  // as jack_connect or a patchbay would
    WithKeyboardMenu(rig.dlg->Keyboard(), [&](QMenu& menu) {
        QAction* o = rig.Item(menu, "JACK: other:out");
        ASSERT_NE(o, nullptr);
        EXPECT_TRUE(o->isChecked()) << "a connection made outside shows checked";
        QAction* src = rig.Item(menu, "JACK: src:out");
        ASSERT_NE(src, nullptr);
        EXPECT_TRUE(src->isChecked());
        src->trigger();  // off again
    });
    EXPECT_FALSE(rig.source.IsConnected(rig.source.OutPort(), "QUINEL:midi_in"));
}

// The sources chosen in the menu, Thru and the marks' channels are kept:
// the next run connects the same source and starts with the same options.
TEST(DialogInput, WhatIsChosenInTheMenuIsKeptForTheNextRun) {
    Rig rig;
    ASSERT_TRUE(rig.Start());
    const std::string path = TempPath("dialog-input-kept") + "/quinel.conf";
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
    std::vector<std::string> told;
    KeptSetup kept(QString::fromStdString(path), [&](const std::string& l) { told.push_back(l); });
    SetupKeeper* keeper = nullptr;
    auto keep = [&](CQuinelDlg& d) {
        keeper = new SetupKeeper(d, kept, kept.Read());
        keeper->Apply();
        keeper->ApplyInput(false, [&](const std::string& l) { told.push_back(l); });
    };
    rig.dlg.reset();
    ASSERT_TRUE(rig.MakeDialog(false, keep));
    WithKeyboardMenu(rig.dlg->Keyboard(), [&](QMenu& menu) { rig.Item(menu, "JACK: src:out")->trigger(); });
    WithKeyboardMenu(rig.dlg->Keyboard(), [&](QMenu& menu) { rig.Item(menu, "thruItem")->trigger(); });
    WithKeyboardMenu(rig.dlg->Keyboard(), [&](QMenu& menu) { rig.Item(menu, "marksTrackOnlyItem")->trigger(); });
    keeper->Flush();
    rig.dlg.reset();
    ASSERT_TRUE(PollUntil(3, [&] { return !rig.source.IsConnected(rig.source.OutPort(), "QUINEL:midi_in"); }));

    ASSERT_TRUE(rig.MakeDialog(false, keep));
    EXPECT_TRUE(rig.source.IsConnected(rig.source.OutPort(), "QUINEL:midi_in")) << Slurp(path);
    EXPECT_FALSE(rig.Input().Thru());
    EXPECT_TRUE(rig.dlg->Inputs()->MarksTrackOnly());
    EXPECT_TRUE(told.empty()) << told.front();
    rig.dlg.reset();

    // --midi-in names another: the kept one is not connected, and it stays
    // kept through the run's own changes.
    auto named = [&](CQuinelDlg& d) {
        keeper = new SetupKeeper(d, kept, kept.Read());
        keeper->Apply();
        keeper->ApplyInput(true, [&](const std::string& l) { told.push_back(l); });
    };
    ASSERT_TRUE(rig.MakeDialog(false, named));
    EXPECT_FALSE(rig.source.IsConnected(rig.source.OutPort(), "QUINEL:midi_in"));
    rig.dlg->SetVelocity(33);
    keeper->Flush();
    rig.dlg.reset();
    EXPECT_EQ(KeptSetup(QString::fromStdString(path), [](const std::string&) {}).Read().inputSources,
              std::vector<std::string>{"JACK:src:out"})
        << Slurp(path);

    // A kept source that is not there: one line, and the run goes on. The
    // next start says nothing more while it stays away; once it has been
    // seen at a start, its going is said again. It stays kept throughout.
    rig.source.Close();
    auto run = [&] {
        ASSERT_TRUE(rig.MakeDialog(false, keep));
        keeper->Flush();
        rig.dlg.reset();
    };
    const std::string gone = "MIDI input: the kept source \"JACK:src:out\" is not there; QUINEL runs without it";
    ASSERT_NO_FATAL_FAILURE(run());
    EXPECT_EQ(told, std::vector<std::string>{gone});
    ASSERT_NO_FATAL_FAILURE(run());
    EXPECT_EQ(told.size(), 1u) << told.back();
    ASSERT_TRUE(rig.source.Open("src", true, false));
    ASSERT_NO_FATAL_FAILURE(run());
    EXPECT_EQ(told.size(), 1u) << told.back();
    rig.source.Close();
    ASSERT_NO_FATAL_FAILURE(run());
    EXPECT_EQ(told, (std::vector<std::string>{gone, gone}));
    EXPECT_EQ(KeptSetup(QString::fromStdString(path), [](const std::string&) {}).Read().inputSources,
              std::vector<std::string>{"JACK:src:out"})
        << Slurp(path);
}

// Marks in their own colour, following the Octave; Thru off keeps them and
// passes nothing on; marks for the Track's channel only leave the others out.
TEST(DialogInput, IncomingNotesAreMarkedAndThruOffOnlyMarks) {
    Rig rig;
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.Input().Connect(InputKind::Jack, rig.source.OutPort(), true));
    EXPECT_EQ(Count(rig.Keys(), kAmber), 0) << "no input, no marks";
    const QImage plain = rig.Keys();
    rig.source.Send({0x90, 60, 100});  // C4: picture key 24 at Octave 3
    ASSERT_TRUE(rig.WaitForAmber(true));
    const QImage marked = rig.Keys();
    EXPECT_EQ(marked, Rgb(KeysImage::MarkedPicture({}, {24})));
    EXPECT_EQ(rig.log->Thru().size(), 1u);
    // Octave 4: the same note is now picture key 12.
    rig.dlg->findChild<QComboBox*>("octave")->setCurrentIndex(4);
    EXPECT_EQ(rig.Keys(), Rgb(KeysImage::MarkedPicture({}, {12})));
    rig.dlg->findChild<QComboBox*>("octave")->setCurrentIndex(3);

    rig.Input().SetThru(false, rig.dlg->Output().Sender());
    // Thru off ended the note that came in, and its mark.
    EXPECT_EQ(rig.log->Messages().back(), (std::vector<uint8_t>{0x80, 60, 64}));
    rig.source.Send({0x92, 64, 100});
    ASSERT_TRUE(rig.WaitForAmber(true)) << "Thru off still marks";
    EXPECT_EQ(rig.log->Thru().size(), 1u) << "Thru off passed a note on";
    WithKeyboardMenu(rig.dlg->Keyboard(), [&](QMenu& menu) {
        QAction* only = rig.Item(menu, "marksTrackOnlyItem");
        ASSERT_NE(only, nullptr);
        only->trigger();
    });
    EXPECT_EQ(rig.Keys(), plain) << "channel 3's note is not the Track's";
    rig.source.Send({0x80, 64, 64});
    rig.source.Send({0x90, 67, 1});
    ASSERT_TRUE(rig.WaitForAmber(true)) << "the Track's channel is marked";
}

// "Input through the split" from the menu: the second part's program goes
// to its channel as it turns on and after each reset, and a note below the
// split comes out on the second part's channel.
TEST(DialogInput, InputThroughTheSplitPlaysTheSecondPartBelowIt) {
    Rig rig;
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.Input().Connect(InputKind::Jack, rig.source.OutPort(), true));
    SecondPart part;
    part.mode = SecondPart::Mode::Split;
    part.splitNote = 60;
    part.channel = 4;
    part.program = 33;
    rig.dlg->Keys().SetSecondPart(part);
    QApplication::processEvents();
    rig.log->Clear();
    WithKeyboardMenu(rig.dlg->Keyboard(), [&](QMenu& menu) {
        QAction* through = rig.Item(menu, "inputThroughPartsItem");
        ASSERT_NE(through, nullptr);
        EXPECT_EQ(through->text(), "Input through the split");
        EXPECT_FALSE(through->isChecked()) << "off by default";
        through->trigger();
    });
    EXPECT_TRUE(rig.dlg->Inputs()->ThroughParts());
    const std::vector<std::vector<uint8_t>> program = {{0xB4, 0x00, 0x00}, {0xB4, 0x20, 0x00}, {0xC4, 33}};
    EXPECT_EQ(rig.log->Messages(), program);
    rig.source.Send({0x90, 59, 100});
    rig.source.Send({0x80, 59, 64});
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.log->Thru().size() >= 2; }, 3000));
    EXPECT_EQ(rig.log->Thru(), (std::vector<std::vector<uint8_t>>{{0x94, 59, 100}, {0x84, 59, 64}}));
    // A Device switch resets the port: the program goes again once it is over.
    rig.log->Clear();
    rig.dlg->Output().OpenPort(0);
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto m = rig.log->Messages();
        return m.size() >= 3 && std::equal(program.begin(), program.end(), m.end() - 3);
    }, 3000)) << "no program after the reset";
}

// Ten thousand events a second for a second: the window keeps answering
// (a timer of its loop keeps running), and what shows at the end is what
// is held at the end.
TEST(DialogInput, AFloodLeavesTheWindowAnsweringAndEndsRight) {
    Rig rig;
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.Input().Connect(InputKind::Jack, rig.source.OutPort(), true));
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(20);
    std::atomic<bool> done{false};
    std::thread flood([&] {
        // 53 events a 256-frame period at 48 kHz is 10,000 a second.
        for (int period = 0; period < 188; ++period) {
            std::vector<std::pair<std::vector<uint8_t>, uint32_t>> batch;
            for (uint32_t i = 0; i < 53; ++i) {
                const int n = period * 53 + int(i);
                batch.push_back({{uint8_t(i % 2 ? 0x80 : 0x90), uint8_t(36 + n % 48), uint8_t(1 + n % 127)}, i * 4});
            }
            rig.source.SendAll(batch);
        }
        rig.source.Send({0x90, 72, 100});  // the last word: one note held
        done = true;
    });
    const auto start = std::chrono::steady_clock::now();
    while (!done) QApplication::processEvents(QEventLoop::AllEvents, 10);
    flood.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(ticks, int(seconds * 50 / 4)) << "the loop stalled under the flood";
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const auto held = rig.Input().HeldNotes();
        int n = 0;
        for (const auto& ch : held) n += std::popcount(ch[0]) + std::popcount(ch[1]);
        return n <= 1 + 48;  // each batch ends half its notes; the last holds 72
    }, 2000));
    rig.Input().EndAll(rig.dlg->Output().Sender());
    EXPECT_TRUE(rig.WaitForAmber(false)) << "the marks did not clear: " << Count(rig.Keys(), kAmber) << " "
                                         << Count(rig.Keys(), kAmberDark);
}

// QUINEL's JACK output wired back to its input: the window says so over
// the keys, and Thru is off in the menu.
TEST(DialogInput, ALoopIsShownInTheWindow) {
    Rig rig;
    ASSERT_TRUE(rig.Start(true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.dlg->Output().Resetting(); }, 3000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(rig.source.Connect("QUINEL:midi_out", "QUINEL:midi_in"));
    ASSERT_TRUE(rig.Input().Connect(InputKind::Jack, rig.source.OutPort(), true));
    rig.source.Send({0x90, 62, 100});
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.Input().LoopFound(); }, 2000));
    QApplication::processEvents();
    const QImage shown = rig.Keys();
    EXPECT_GT(Count(shown.copy(0, 0, 200, 24), kAmberDark), 100) << "no notice over the keys";
    WithKeyboardMenu(rig.dlg->Keyboard(), [&](QMenu& menu) {
        QAction* thru = rig.Item(menu, "thruItem");
        ASSERT_NE(thru, nullptr);
        EXPECT_FALSE(thru->isChecked());
    });
    EXPECT_EQ(std::count_if(rig.reports.begin(), rig.reports.end(),
                            [](const std::string& l) { return l.find("comes back to its input") != std::string::npos; }),
              1);
}

}  // namespace
