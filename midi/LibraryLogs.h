#pragma once

// libjack and alsa-lib print lines of their own for situations that are
// normal for us (no JACK server, no sound card). We report what matters
// once, in our words; this turns their own printing off. Safe to call any
// number of times, from any thread.
void QuietLibraryLogs();
