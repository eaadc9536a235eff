#pragma once

// Outcome of handing one message to the output.
enum class MidiStatus {
    Ok,          // handed to the port
    BadMessage,  // malformed bytes; nothing was sent
    NoPort,      // no port is open; nothing was sent
    Dropped,     // the port could not take it now (buffer full); nothing was sent
    PortGone,    // the port vanished under us; it is closed now
};
