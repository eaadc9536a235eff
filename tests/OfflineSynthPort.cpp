/*
 * Runs a SynthPlayer on the caller's thread, with Render in the place of an audio callback. Sends,
 * patch hints and soundfont loads first go to the player, then Play passes on what the pace
 * allows. Render alternates Play with a block of engine output and counts the frames in rendered_,
 * which the player was told to watch.
 */
#include "OfflineSynthPort.h"

#include <algorithm>

#include "BankProgram.h"
#include "SynthPort.h"

OfflineSynthPort::OfflineSynthPort(const SynthOptions& options, ReportFn report)
    : periodSize_(std::max(1, options.periodSize)), player_(options, std::move(report)) {
    // Passed in the body because rendered_ is declared after player_ and so is initialized later.
    player_.CountRenderedIn(&rendered_);
    player_.Make();
}

MidiStatus OfflineSynthPort::Send(uint32_t count, const uint8_t* bytes) {
    // Anything queued goes first; what the pace holds back waits behind it.
    if (player_.Push(count, bytes) != MidiStatus::Ok) return MidiStatus::Dropped;
    player_.Play();
    return MidiStatus::Ok;
}

void OfflineSynthPort::Prepare(uint8_t channel, uint8_t bankMsb, uint8_t bankLsb, uint8_t program) {
    // One stamp, taken before the first push, marks all the messages of this hint.
    const uint32_t stamp = player_.NextHint(channel);
    midi::BankAndProgram(channel, bankMsb, bankLsb, program,
                         [&](uint32_t count, const uint8_t* bytes) { player_.Push(count, bytes, stamp); });
    player_.Play();
}

void OfflineSynthPort::LoadSoundfont(const SoundfontChoice& choice) {
    player_.AskLoad(choice);
    while (player_.PrepareAsked()) {
    }
    player_.Play();
}

void OfflineSynthPort::Render(float* left, float* right, int frames) {
    for (int at = 0; at < frames; at += periodSize_) {
        player_.Play();
        // The last block is cut short: 600 frames at a period of 256 render as 256, 256 and 88.
        const int n = std::min(periodSize_, frames - at);
        player_.Engine().RenderOffline(left + at, right + at, n);
        rendered_.fetch_add(uint64_t(n), std::memory_order_release);
    }
}

void OfflineSynthPort::RenderUntilPlayed() {
    float l[256], r[256];
    // Never more than the stack buffers hold: a period of 1024 still renders 256 frames a pass.
    const int frames = std::min(periodSize_, 256);
    for (int i = 0; i < 100000 && player_.Play(); ++i) Render(l, r, frames);
}

SynthBackend::PortMaker OfflineSynthPort::Maker() {
    return [](const SynthOptions& options, ReportFn report) {
        return std::make_unique<OfflineSynthPort>(options, std::move(report));
    };
}

std::unique_ptr<SynthBackend> OfflineSynthBackend(SynthOptions options, ReportFn report) {
    return std::make_unique<SynthBackend>(std::move(options), std::move(report), OfflineSynthPort::Maker());
}

std::unique_ptr<SynthBackend> InProcessSynthBackend(SynthOptions options, ReportFn report) {
    return std::make_unique<SynthBackend>(std::move(options), std::move(report),
                                          [](const SynthOptions& o, ReportFn r) -> std::unique_ptr<MidiPort> {
                                              return std::make_unique<SynthPort>(o, std::move(r));
                                          });
}
