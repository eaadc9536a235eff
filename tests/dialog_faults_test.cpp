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
        OutputOver(Backends(std::make_unique<SynthBackend>(offline, report), std::make_unique<JackBackend>()), report));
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
    auto* synth = dynamic_cast<SynthPort*>(output.OpenedPort());
    ASSERT_NE(synth, nullptr);
    QTest::mousePress(dlg.windowHandle(), Qt::LeftButton, {}, at(5, 50));
    EXPECT_GT(synth->Engine().ActiveVoices(), 0);
    QTest::mouseRelease(dlg.windowHandle(), Qt::LeftButton, {}, at(5, 50));
    jack.dump.Stop();
}

}  // namespace
