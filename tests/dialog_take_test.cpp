// Saving what was just played, from the dialog as a user does it: the menu
// item, Ctrl+S, the file dialog, the warning box; the file read back by mido.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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
    std::vector<std::pair<QString, QString>> offered;  // each file dialog's folder and suggested name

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
                const QStringList chosen = files->selectedFiles();
                offered.emplace_back(files->directory().absolutePath(),
                                     chosen.isEmpty() ? QString() : QFileInfo(chosen.first()).fileName());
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

    EXPECT_EQ(rig.dlg->Keyboard()->ShownNotice(), QString::fromStdString("Saved to " + path));

    // Saved: the same take is offered again, under another name, until more is played.
    EXPECT_TRUE(rig.ItemEnabled());
    const std::string again = TempPath("dialog-take-again") + ".mid";
    rig.saveAs = QString::fromStdString(again);
    rig.CtrlS();
    ASSERT_EQ(rig.boxes.size(), 2u);
    EXPECT_EQ(Slurp(again), Slurp(path));
}

// The file dialog starts in the folder saved to last (kept between runs),
// else the user's music folder, else home; with a dated name.
TEST(DialogTake, TheSaveDialogStartsWhereTheLastTakeWentWithADatedName) {
    const std::string home = TempPath("take-home");
    std::filesystem::create_directories(home + "/config");
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QByteArray::fromStdString(home));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home + "/config"));
    const std::string music = home + "/Sounds of mine";
    std::filesystem::create_directories(music);
    const std::string elsewhere = TempPath("take-elsewhere");
    std::filesystem::create_directories(elsewhere);
    struct Case {
        const char* what;
        std::string userDirs;  // user-dirs.dirs, as xdg-user-dirs-update writes it
        std::string kept;      // the folder saved to last
        std::string startsIn;
    } cases[] = {
        {"no music folder: home", "", "", home},
        {"the music folder", "XDG_MUSIC_DIR=\"$HOME/Sounds of mine\"\n", "", music},
        {"one named that is not there: home", "XDG_MUSIC_DIR=\"$HOME/Gone\"\n", "", home},
        {"the folder saved to last", "XDG_MUSIC_DIR=\"$HOME/Sounds of mine\"\n", elsewhere, elsewhere},
        {"the last one gone: the music folder", "XDG_MUSIC_DIR=\"$HOME/Sounds of mine\"\n", elsewhere + "/gone",
         music},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::ofstream dirs(home + "/config/user-dirs.dirs");
            dirs << c.userDirs;
        }
        Rig rig;
        rig.dlg->Takes().SetFolder(c.kept);
        rig.Hold(5, 40);
        rig.saveAs = QString::fromStdString(elsewhere + "/" + c.what + ".mid");
        const QDateTime before = QDateTime::currentDateTime();
        rig.CtrlS();
        ASSERT_EQ(rig.offered.size(), 1u);
        EXPECT_EQ(rig.offered[0].first.toStdString(), c.startsIn);
        // Named by the minute it was saved in.
        const QString name = rig.offered[0].second;
        EXPECT_TRUE(name == "QUINEL " + before.toString("yyyy-MM-dd HH.mm") + ".mid" ||
                    name == "QUINEL " + QDateTime::currentDateTime().toString("yyyy-MM-dd HH.mm") + ".mid")
            << name.toStdString();
        // Saved: the next one starts there, and it is the setup's to keep.
        EXPECT_EQ(rig.dlg->Takes().Folder(), elsewhere);
    }
    qputenv("HOME", oldHome);
    qputenv("XDG_CONFIG_HOME", oldConfig);
}

// At the exit, a take not saved is kept in the takes folder (the newest 20),
// a line says where, and the menu offers to save it in the next run.
TEST(DialogTake, ATakeNotSavedIsKeptAtTheExitAndOfferedInTheNextRun) {
    const std::string folder = TempPath("kept-takes") + "/quinel/takes";
    std::filesystem::create_directories(folder);
    // 20 from earlier runs, and a file of the user's that is not ours to remove.
    for (int i = 0; i < 20; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/2026-01-%02d 10.00.00.mid", i + 1);
        std::ofstream(folder + name) << "old";
    }
    std::ofstream(folder + "/mine.mid") << "mine";
    std::vector<std::string> lines;
    const ReportFn report = [&](const std::string& line) { lines.push_back(line); };
    std::string keptPath;
    {
        Rig rig;
        rig.dlg->Takes().SetKeptTakes(KeptTakes(QString::fromStdString(folder)));
        rig.Hold(5, 60);
        rig.dlg->Takes().KeepAtExit(report);
        ASSERT_EQ(lines.size(), 1u);
        const std::string said = "what you played was not saved: it is kept in " + folder + "/";
        ASSERT_EQ(lines[0].rfind(said, 0), 0u) << lines[0];
        keptPath = lines[0].substr(said.size() - folder.size() - 1);
    }
    const Lines file = ReadBack(keptPath);
    // The note played, and its end.
    Lines body;
    for (size_t i = 1; i < file.size(); ++i) body.push_back(file[i].substr(file[i].find(' ') + 1));
    const auto on = std::find(body.begin(), body.end(), "90 24 7F");
    ASSERT_NE(on, body.end());
    EXPECT_NE(std::find(on, body.end(), "80 24 40"), body.end());
    // The oldest went; the user's own stays.
    EXPECT_FALSE(std::filesystem::exists(folder + "/2026-01-01 10.00.00.mid"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/2026-01-02 10.00.00.mid"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/mine.mid"));
    EXPECT_EQ(KeptTakes(QString::fromStdString(folder)).List().size(), 20);
    EXPECT_EQ((std::filesystem::status(folder).permissions() & std::filesystem::perms::all),
              std::filesystem::perms::owner_all);

    // The next run: nothing played, nothing kept (and nothing said); the
    // menu offers the kept one first, and saves a copy of it.
    Rig rig;
    rig.dlg->Takes().SetKeptTakes(KeptTakes(QString::fromStdString(folder)));
    rig.dlg->Takes().KeepAtExit(report);
    EXPECT_EQ(lines.size(), 1u);
    const std::string copy = TempPath("kept-copy") + ".mid";
    rig.saveAs = QString::fromStdString(copy);
    WithKeyboardMenu(rig.dlg->Keyboard(), [&](QMenu& menu) {
        auto* kept = menu.findChild<QMenu*>("keptTakesMenu");
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->title(), "Takes kept at exit");
        ASSERT_EQ(kept->actions().size(), 20);
        EXPECT_EQ(kept->actions()[0]->text().toStdString() + ".mid",
                  std::filesystem::path(keptPath).filename().string());
        kept->actions()[0]->trigger();
    });
    QApplication::processEvents();
    ASSERT_EQ(rig.offered.size(), 1u);
    EXPECT_EQ(rig.offered[0].second.left(7), "QUINEL ");
    EXPECT_EQ(Slurp(copy), Slurp(keptPath));

    // Nothing is kept where no folder is (--fresh).
    rig.Hold(5, 40);
    rig.dlg->Takes().SetKeptTakes(KeptTakes(QString()));
    rig.dlg->Takes().KeepAtExit(report);
    EXPECT_EQ(lines.size(), 1u);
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
