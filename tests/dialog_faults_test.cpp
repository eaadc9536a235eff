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
#include "SynthPort.h"

namespace {

TEST(DialogFaults, JackServerKilledWhilePlaying) {
    JackServer server;
    ASSERT_TRUE(server.Start());
    MidiDump dump(std::string(::testing::TempDir()) + "quinel-dlgfault-" + std::to_string(getpid()));
    ASSERT_TRUE(dump.Start());

    std::vector<std::string> reports;
    std::mutex m;
    auto report = [&](const std::string& l) {
        std::lock_guard lock(m);
        reports.push_back(l);
    };
    SynthOptions offline = SynthOptions::Defaults();
    offline.audio = false;
    std::vector<std::unique_ptr<PortBackend>> backends;
    backends.push_back(std::make_unique<SynthBackend>(offline, report));
    backends.push_back(std::make_unique<JackBackend>());
    CQuinelDlg dlg(std::make_unique<MidiOutput>(std::move(backends), MidiOutput::NoPause(), report));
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
    EXPECT_EQ(dump.WaitFor(19 + 7).size(), 26u);

    server.Kill();
    // Playing on: every event returns at once, and the dead port is noticed.
    for (int i = 0; i < 300 && output.HasOpenPort(); ++i) {
        QTest::mouseMove(dlg.windowHandle(), at(5 + 10 * (i % 50), 50));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    QTest::mouseRelease(dlg.windowHandle(), Qt::LeftButton, {}, at(25, 50));
    EXPECT_FALSE(output.HasOpenPort());
    {
        std::lock_guard lock(m);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_NE(reports[0].find(MidiDump::kPort), std::string::npos) << reports[0];
    }

    // The Device list still works: the built-in synthesizer plays.
    choose(0);
    ASSERT_TRUE(output.HasOpenPort());
    auto* synth = dynamic_cast<SynthPort*>(output.OpenedPort());
    ASSERT_NE(synth, nullptr);
    QTest::mousePress(dlg.windowHandle(), Qt::LeftButton, {}, at(5, 50));
    EXPECT_GT(synth->Engine().ActiveVoices(), 0);
    QTest::mouseRelease(dlg.windowHandle(), Qt::LeftButton, {}, at(5, 50));
    dump.Stop();
}

}  // namespace
