// The JACK server dies while a key is held: no hang, no crash, the Device
// list still works and the built-in synthesizer plays afterwards.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QTest>

#include <unistd.h>

#include <thread>

#include "CKeyWnd.h"
#include "CQuinelDlg.h"
#include "JackFixture.h"
#include "JackPort.h"
#include "MidiOutput.h"
#include "ReportLines.h"
#include "SynthBackend.h"
#include "SynthPort.h"
#include "OutputSupport.h"
#include "TestSupport.h"

namespace {

TEST(DialogFaults, JackServerKilledWhilePlaying) {
    JackPeer jack(TempPath("dlgfault"));
    ASSERT_TRUE(jack.Start());

    ReportLines reports;
    const ReportFn report = reports.Fn();
    SynthOptions offline = OfflineOptions();
    CQuinelDlg dlg(
        OutputOver(Backends(OfflineSynthBackend(offline, report), std::make_unique<JackBackend>()), report));
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    auto* device = dlg.findChild<QComboBox*>("device");
    ASSERT_EQ(device->count(), 2);
    auto choose = [&](int i) {
        device->setCurrentIndex(i);
        emit device->activated(i);
    };
    auto at = [&](int x, int y) { return dlg.Keyboard()->mapTo(&dlg, QPoint(x, y)); };
    MidiOutput& output = dlg.Output();

    choose(1);
    QTest::mousePress(dlg.windowHandle(), Qt::LeftButton, {}, at(5, 50));
    EXPECT_EQ(jack.dump.WaitFor(19 + 7).size(), 26u);

    jack.server.Kill();
    // Playing on: every event returns at once, and the dead port is noticed.
    int moves = 0;
    PollUntil(
        3,
        [&] {
            if (!output.HasOpenPort()) return true;
            QTest::mouseMove(dlg.windowHandle(), at(5 + 10 * (moves++ % 50), 50));
            return false;
        },
        std::chrono::milliseconds(10));
    QTest::mouseRelease(dlg.windowHandle(), Qt::LeftButton, {}, at(25, 50));
    EXPECT_FALSE(output.HasOpenPort());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(MidiDump::kPort), std::string::npos) << reports[0];

    // The Device list still works: the built-in synthesizer plays.
    choose(0);
    ASSERT_TRUE(output.HasOpenPort());
    auto* synth = dynamic_cast<OfflineSynthPort*>(output.OpenedPort());
    ASSERT_NE(synth, nullptr);
    QTest::mousePress(dlg.windowHandle(), Qt::LeftButton, {}, at(5, 50));
    EXPECT_GT(synth->Engine().ActiveVoices(), 0);
    QTest::mouseRelease(dlg.windowHandle(), Qt::LeftButton, {}, at(5, 50));
    jack.dump.Stop();
}

// Quick steps through the closed Device list pass over ports: only the one
// the list rests on opens and has its synth reset; a note played while a
// step settles opens it at once and follows its reset.
TEST(DialogFaults, QuickStepsThroughTheDeviceListResetOnlyThePortTheyRestOn) {
    JackServer server;
    ASSERT_TRUE(server.Start());
    std::vector<std::unique_ptr<MidiDump>> dumps;
    for (const char* port : {"midi-monitor:input", "midi-monitor-01:input", "midi-monitor-02:input"}) {
        dumps.push_back(std::make_unique<MidiDump>(TempPath(std::string("dlgsteps-") + port), std::vector<std::string>{}, port));
        ASSERT_TRUE(dumps.back()->Start()) << port;
    }
    CQuinelDlg dlg(OutputOver(
        Backends(OfflineSynthBackend(OfflineOptions(), NoReport()), std::make_unique<JackBackend>())));
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    auto* device = dlg.findChild<QComboBox*>("device");
    ASSERT_EQ(device->count(), 4);
    // Item i + 1 is dumps[i]'s port (the list is in JACK's order).
    std::vector<MidiDump*> byItem(4, nullptr);
    for (int i = 1; i < 4; ++i)
        for (auto& d : dumps)
            if (device->itemText(i).toStdString() == d->Port()) byItem[size_t(i)] = d.get();
    ASSERT_TRUE(byItem[1] && byItem[2] && byItem[3]);
    device->setFocus();
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(device, Qt::Key_Down);
        QTest::qWait(50);
    }
    EXPECT_EQ(device->currentIndex(), 3) << "the list shows each step at once";
    EXPECT_TRUE(QTest::qWaitFor([&] { return byItem[3]->Messages().size() == 19; }, 3000))
        << "the port it rests on is reset";
    QTest::qWait(300);
    EXPECT_EQ(byItem[1]->Messages().size(), 0u) << "a port passed over was reset";
    EXPECT_EQ(byItem[2]->Messages().size(), 0u) << "a port passed over was reset";
    EXPECT_EQ(byItem[3]->Messages().size(), 19u);

    // A step back, and a press straight away: it opens the port now, and
    // plays after its reset.
    QTest::keyClick(device, Qt::Key_Up);
    const QPoint key = dlg.Keyboard()->mapTo(&dlg, QPoint(5, 50));
    QTest::mousePress(dlg.windowHandle(), Qt::LeftButton, {}, key);
    EXPECT_EQ(dlg.Output().CurrentPortIndex(), dlg.DeviceRecords()[2]) << "the press did not open the port it plays on";
    QTest::mouseRelease(dlg.windowHandle(), Qt::LeftButton, {}, key);
    const auto got = byItem[2]->WaitFor(19 + 9, 3);
    ASSERT_EQ(got.size(), 19u + 9u);
    EXPECT_EQ(got[0], "F0 7E 7F 09 01 F7") << "the reset first";
    EXPECT_EQ(got[19 + 6], "90 24 7F") << "then the press";
    QTest::qWait(500);
    EXPECT_EQ(byItem[3]->Messages().size(), 19u) << "the port left got the press";
    for (auto& d : dumps) d->Stop();
}

}  // namespace
