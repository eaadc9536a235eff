#pragma once

class QDialog;

// SIGINT, SIGTERM and SIGHUP (Ctrl+C in a terminal, a logout) close the
// dialog as its close box does: the note ends, the port closes, the program
// exits normally. Call once, on the GUI thread, before the dialog runs.
void CloseOnSignals(QDialog& dialog);
