/*
 * Plays a gesture into a software synth rendered offline and judges the sound instead of the
 * bytes. Press, glide and release go through the output's sender to the port it opened, and the
 * audio is then pulled from that same port, so each check hears what was rendered after the last
 * gesture.
 */
#include <gtest/gtest.h>

#include "AudioAnalysis.h"
#include "MidiOutput.h"
#include "NoteLogic.h"
#include "SynthBackend.h"
#include "SynthPort.h"
#include "OutputSupport.h"
#include "FakeSettings.h"

namespace {

TEST(NoteLogicThroughSynth, PitchFollowsTheGlideAndReleaseSilencesTheHeldNote) {
    SynthOptions options = OfflineOptions();
    auto output = OutputOver(Backends(OfflineSynthBackend(options, NoReport())));
    output->StartOutput();
    auto* synth = dynamic_cast<OfflineSynthPort*>(output->OpenedPort());
    ASSERT_NE(synth, nullptr);
    ASSERT_TRUE(synth->Engine().HasSoundfont());
    const int rate = synth->Engine().SampleRate();
    auto render = [&](double seconds) {
        std::vector<float> l(size_t(seconds * rate)), r(l.size());
        synth->Render(l.data(), r.data(), int(l.size()));
        for (size_t i = 0; i < l.size(); ++i) l[i] = 0.5f * (l[i] + r[i]);
        return l;
    };

    FakeSettings source;
    source.values.hold = true;
    source.values.programIndex = 73;  // Flute: a clean, steady pitch
    NoteLogic notes(output->Sender(), source);
    notes.PointerDown(285, 50);  // C of the third octave: note 60
    // Skips the onset so the measured stretch is steady. The 1% tolerance, about 2.6 Hz here, is
    // far narrower than a semitone, about 15.6 Hz, so a neighbouring note fails.
    render(0.15);
    EXPECT_NEAR(SpectralPeak(render(0.3), rate, 200, 500), 261.63, 261.63 * 0.01);

    notes.PointerMove(365, 50);  // G: note 67
    render(0.15);
    EXPECT_NEAR(SpectralPeak(render(0.3), rate, 200, 500), 392.0, 392.0 * 0.01);

    notes.PointerUp();  // lifts Hold and ends the note
    render(3.0);
    EXPECT_LT(Peak(render(0.2)), 1e-4);
    EXPECT_EQ(synth->Engine().ActiveVoices(), 0);
}

}  // namespace
