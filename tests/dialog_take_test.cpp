// Saving what was just played, from the dialog as a user does it: the menu
// item, Ctrl+S, the file dialog, the warning box; the file read back by mido.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "CKeyWnd.h"
#include "CQuinelDlg.h"
#include "KeyboardMenu.h"
#include "OutputSupport.h"
#include "Process.h"
#include "RecordingPort.h"
#include "TakeSaver.h"
#include "TestSupport.h"

namespace {

using Lines = std::vector<std::string>;

std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", bytes[i]);
        s += b;
    }
    return s;
}

struct Rig {
    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
    std::unique_ptr<CQuinelDlg> dlg;
    std::vector<QString> boxes;
    QString saveAs;  // what the file dialog is answered with

    Rig() {
        dlg = std::make_unique<CQuinelDlg>(
            OutputOver(Backends(std::make_unique<RecordingBackend>(std::vector<std::optional<std::string>>{"A"}, log)),
                       NoReport()));
        dlg->Boxes().SetHook([this](QDialog& d) {
            if (auto* box = qobject_cast<QMessageBox*>(&d)) {
                boxes.push_back(box->text());
                d.accept();
            } else if (auto* files = qobject_cast<QFileDialog*>(&d)) {
                boxes.push_back("files: " + files->windowTitle());
                files->selectFile(saveAs);
                d.accept();  // QFileDialog's own, through the base
            }
        });
        dlg->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        dlg->activateWindow();
        QApplication::processEvents();
    }
    QPoint KeyAt(int x) const { return dlg->Keyboard()->mapTo(dlg.get(), QPoint(x, 50)); }
    void Hold(int x, int ms) {
        QTest::mousePress(dlg->windowHandle(), Qt::LeftButton, {}, KeyAt(x));
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        QTest::mouseRelease(dlg->windowHandle(), Qt::LeftButton, {}, KeyAt(x));
    }
    bool ItemEnabled() {
        bool enabled = false;
        WithKeyboardMenu(dlg->Keyboard(), [&](QMenu& menu) {
            auto* item = menu.findChild<QAction*>("saveTakeItem");
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->text(), "Save what I played…");
            enabled = item->isEnabled();
        });
        return enabled;
    }
    void CtrlS() {
        // On the keyboard, where a player's hands are.
        // The window active again (a menu closed takes it along here).
        dlg->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
        dlg->Keyboard()->setFocus();
        QTest::keyClick(dlg->Keyboard(), Qt::Key_S, Qt::ControlModifier);
        QApplication::processEvents();
    }
};

// The file as mido reads it: "ms bytes" lines, the header first.
Lines ReadBack(const std::string& path) {
    const std::string out = TempPath("dialog-take-read");
    EXPECT_EQ(RunCommand({QUINEL_SOURCE_DIR "/tests/read-midi-file", path}, out), 0) << Slurp(out);
    Lines lines;
    std::istringstream in(Slurp(out));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

TEST(DialogTake, WhatWasJustPlayedIsSavedAtItsTimesWithItsStateAndNothingPlayedIsSaid) {
    Rig rig;
    // Only the reset has gone out: nothing to save.
    EXPECT_FALSE(rig.ItemEnabled());
    rig.CtrlS();
    EXPECT_EQ(rig.dlg->Keyboard()->ShownNotice(), "Nothing played to save");
    EXPECT_TRUE(rig.boxes.empty());
    const size_t resetEnd = rig.log->events.size();

    // A phrase with known gaps, a note on another channel in it.
    rig.Hold(5, 120);  // C
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto* track = rig.dlg->findChild<QComboBox*>("track");
    track->setCurrentIndex(2);
    emit track->activated(2);
    rig.Hold(65, 40);  // F, channel 3
    std::this_thread::sleep_for(std::chrono::milliseconds(55));
    rig.Hold(5, 200);
    EXPECT_TRUE(rig.ItemEnabled());

    // A folder that is not there, and one that cannot be written (root
    // writes anywhere but on a read-only file system): the box says why,
    // and the take is kept.
    const std::string readOnly = TempPath("read-only-folder");
    std::filesystem::create_directories(readOnly);
    chmod(readOnly.c_str(), 0555);
    for (const std::string& folder : {TempPath("no-such-folder"), geteuid() == 0 ? std::string("/proc") : readOnly}) {
        SCOPED_TRACE(folder);
        rig.boxes.clear();
        rig.saveAs = QString::fromStdString(folder + "/take.mid");
        rig.CtrlS();
        ASSERT_EQ(rig.boxes.size(), 2u);
        EXPECT_EQ(rig.boxes[0], "files: Save what I played");
        EXPECT_TRUE(rig.boxes[1].startsWith("take.mid could not be saved: ")) << rig.boxes[1].toStdString();
        EXPECT_TRUE(rig.boxes[1].endsWith("What you played is kept; try another place.")) << rig.boxes[1].toStdString();
        EXPECT_TRUE(rig.ItemEnabled());
    }
    chmod(readOnly.c_str(), 0755);
    rig.boxes.clear();

    const std::string path = TempPath("dialog-take") + ".mid";
    rig.saveAs = QString::fromStdString(path);
    rig.CtrlS();
    ASSERT_EQ(rig.boxes.size(), 1u) << rig.boxes.back().toStdString();
    const Lines file = ReadBack(path);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file[0], "type 0 tracks 1 ticks 1000");

    // What the port took after its reset, with its times: the take, after
    // the state of channels 1 and 3 (as the reset left them).
    std::vector<std::pair<double, std::string>> sent;
    const auto first = rig.log->events[resetEnd].at;
    for (size_t i = resetEnd; i < rig.log->events.size(); ++i) {
        const auto& e = rig.log->events[i];
        if (!e.bytes.empty())
            sent.emplace_back(std::chrono::duration<double, std::milli>(e.at - first).count(), Hex(e.bytes));
    }
    const Lines lead = {"B0 00 00", "B0 20 00", "C0 00", "B0 07 7F", "B0 0A 40", "B0 01 00", "B0 0B 7F", "E0 00 40",
                        "B2 00 00", "B2 20 00", "C2 00", "B2 07 7F", "B2 0A 40", "B2 01 00", "B2 0B 7F", "E2 00 40"};
    ASSERT_EQ(file.size(), 1 + lead.size() + sent.size());
    for (size_t i = 0; i < lead.size(); ++i) EXPECT_EQ(file[1 + i], "0.000 " + lead[i]);
    int notes = 0;
    for (size_t i = 0; i < sent.size(); ++i) {
        const std::string& line = file[1 + lead.size() + i];
        SCOPED_TRACE(line);
        EXPECT_EQ(line.substr(line.find(' ') + 1), sent[i].second);
        EXPECT_NEAR(std::stod(line), sent[i].first, 1.0);
        notes += sent[i].second[0] == '9';
    }
    EXPECT_EQ(notes, 3);

    // Saved: nothing new to save until more is played.
    EXPECT_FALSE(rig.ItemEnabled());
    rig.CtrlS();
    EXPECT_EQ(rig.boxes.size(), 1u);
    EXPECT_EQ(rig.dlg->Keyboard()->ShownNotice(), "Nothing played to save");
}

// A note still held as the take is saved gets its Note Off at the end.
TEST(DialogTake, ANoteHeldAsItIsSavedEndsInTheFile) {
    Rig rig;
    QTest::mousePress(rig.dlg->windowHandle(), Qt::LeftButton, {}, rig.KeyAt(5));
    const std::string path = TempPath("dialog-take-held") + ".mid";
    ASSERT_TRUE(PollUntil(2, [&] { return !rig.log->events.empty() && rig.log->events.back().bytes.size() == 3 &&
                                          rig.log->events.back().bytes[0] == 0x90; }));
    QString error;
    ASSERT_TRUE(rig.dlg->Takes().SaveTo(QString::fromStdString(path), error)) << error.toStdString();
    const Lines file = ReadBack(path);
    ASSERT_GE(file.size(), 2u);
    EXPECT_EQ(file.back().substr(file.back().find(' ') + 1), "80 24 40");
    QTest::mouseRelease(rig.dlg->windowHandle(), Qt::LeftButton, {}, rig.KeyAt(5));
}

}  // namespace
