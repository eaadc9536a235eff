#include <gtest/gtest.h>

#include <string>

#include "AudioPaths.h"
#include "FluidLogs.h"

#include <fluidsynth.h>

namespace {

// An output that was granted what a test says.
struct Granted final : AudioOutput {
    Granted(int frames, int rate, int queued) {
        count_.frames = frames;
        count_.rate = rate;
        queued_ = queued;
    }
};

TEST(AudioPaths, TriedInOrderOfPreferenceAndEachStartUpLineSaysWhatWasGranted) {
    EXPECT_EQ(AudioPathList(), "jack, pipewire, pulseaudio, alsa");
    const struct {
        const char* path;
        int frames, rate, queued;
        const char* line;
    } cases[] = {
        {"jack", 64, 48000, 2, "JACK, 64-frame periods at 48000 Hz (1.3 ms)"},
        {"jack", 256, 44100, 2, "JACK, 256-frame periods at 44100 Hz (5.8 ms)"},
        {"pipewire", 128, 48000, 1, "PipeWire, 128 frames at 48000 Hz (2.7 ms)"},
        {"pulseaudio", 128, 48000, 2,
         "PulseAudio (FluidSynth's driver), 128-frame periods at 48000 Hz; the server adds a buffer of its own"},
        {"alsa", 128, 48000, 2, "ALSA, 2 x 128 frames at 48000 Hz (5.3 ms)"},
        {"alsa", 128, 0, 3, "ALSA, 3 x 128 frames at 0 Hz (0.0 ms)"},  // a rate never reported
    };
    for (const auto& c : cases) {
        const AudioPath* path = FindAudioPath(c.path);
        ASSERT_NE(path, nullptr) << c.path;
        EXPECT_EQ(DescribeAudioPath(*path, Granted(c.frames, c.rate, c.queued)), c.line);
    }
    EXPECT_EQ(FindAudioPath("oss"), nullptr);
    EXPECT_EQ(FindAudioPath("JACK"), nullptr) << "names are as QUINEL_AUDIO takes them";
}

// FluidSynth's drivers tell their death only in its log, each in its own
// words (FluidSynth 2.3's, whole); any other line names no path.
TEST(AudioPaths, TheLogLineOfADyingDriverNamesItsPath) {
    const struct {
        const char* line;
        const char* path;
    } cases[] = {
        {"Help! Lost the connection to the JACK server", "jack"},
        {"Error writing to PulseAudio connection: Connection terminated", "pulseaudio"},
        {"The audio device error: No such device", "alsa"},
        {"Failed to prepare the audio device", "alsa"},
        {"Failed to resume the audio device", "alsa"},
        {"Couldn't find the requested audio driver 'jack'.", nullptr},
        {"fluid_synth_noteon: failed to allocate a synthesis process", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const AudioPath* dead = DeadPathOf(c.line);
        EXPECT_EQ(dead ? std::string(dead->name) : "none", c.path ? c.path : "none") << c.line;
    }
    EXPECT_EQ(DeadPathOf(nullptr), nullptr);
}

// FluidSynth's log as the listeners hear it: a driver's death names its
// path; a line the audio thread logs (a voice it could not start) reaches
// no listener, and so takes no lock there.
TEST(AudioPaths, OnlyADriversDeathReachesTheLogsListeners) {
    QuietFluidLogs();
    std::vector<std::string> heard;
    const uint64_t id = AddDriverDeathListener([&](const AudioPath& dead) { heard.push_back(dead.name); });
    fluid_log(FLUID_ERR, "fluid_synth_noteon: failed to allocate a synthesis process");
    fluid_log(FLUID_ERR, "Help! Lost the connection to the JACK server");
    RemoveDriverDeathListener(id);
    fluid_log(FLUID_ERR, "Help! Lost the connection to the JACK server");
    EXPECT_EQ(heard, std::vector<std::string>{"jack"});
}

}  // namespace
