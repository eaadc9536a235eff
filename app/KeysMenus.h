#pragma once

class CQuinelDlg;
class QMenu;

// The keyboard menu's options for the keys themselves: "Keys" (the range),
// "Note names", "Mark the keys you play", "Name the notes that sound" and
// "Computer keyboard layout";
// each choice goes to the dialog once the menu has closed.
void AddKeysMenus(QMenu& menu, CQuinelDlg& dialog);
