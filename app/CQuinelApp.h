#pragma once

#include <functional>
#include <memory>

class MidiOutput;

// Starts QUINEL: checks that a display can be opened, sets the application's
// names, runs one main dialog modally and returns when it closes.
class CQuinelApp {
public:
    // The exit status: 0, 1 when no display could be opened, 2 for a bad
    // command line.
    static int Run(int argc, char** argv);
};
