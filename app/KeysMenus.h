#pragma once

class CQuinelDlg;
class QMenu;

#include <cstdint>

// The keyboard's context menu: "Computer keyboard" and the performance row,
// the SoundFont, the take and the input, then the keys' own options: "Keys"
// (the range), "Note names", "Mark the keys you play", "Name the notes that
// sound" and "Computer keyboard layout"; then the parts: "Latch", "Split
// and layer…" and, over a key (keyUnder, a picture key, or CKeyWnd::kNoKey),
// "Set split here". Each choice goes to the dialog once the menu has closed.
void AddKeyboardMenu(QMenu& menu, CQuinelDlg& dialog, int keyUnder);
