#pragma once

#include <functional>

#include "NoteNames.h"

class QMenu;

class QObject;

// The keyboard menu's "Note names": on which keys, middle C's octave, the
// language; each choice hands the whole naming to choose, once the menu has
// closed, unless owner has gone.
void AddNoteNamesMenu(QMenu& menu, const NoteNaming& now, QObject* owner,
                      std::function<void(const NoteNaming&)> choose);
