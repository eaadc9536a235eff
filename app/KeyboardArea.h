#pragma once

// Owns where the keys sit in the window and how large they are: the
// picture's size at the smallest (or the range's at the picture's key
// size), grown by every pixel the window grows by, with the performance
// row and the line that names what sounds under them. Also the keys' own
// options that change the setup (range, names, marks, computer layout).

#include <QSize>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "KeyMap.h"
#include "KeyboardGeometry.h"
#include "NoteLogic.h"
#include "NoteNames.h"

class CKeyWnd;
class DialogUnits;
class PerformanceRow;
class QWidget;
class SoundingLine;

class KeyboardArea {
public:
    // changed: the setup changed (size, range, an option).
    KeyboardArea(QWidget& window, const DialogUnits& units, CKeyWnd& keyboard, PerformanceRow& row,
                 std::function<void()> changed);
    ~KeyboardArea();

    // The window at the picture's size, without the row and the line: the
    // dialog's first size, before the keys are there.
    static QSize FirstSize(const DialogUnits& units);
    // The window at its smallest, with the row and the line as they are:
    // every control sits as placed.
    QSize BaseSize() const;
    // The keyboard's size (logical pixels), never below its smallest: the
    // window grows or shrinks to give it that.
    QSize KeyboardSize() const;
    QSize SmallestKeyboardSize() const;
    void SetKeyboardSize(QSize size);
    // The keys the keyboard shows; a keyboard at its smallest takes the new
    // range's smallest size, a larger one keeps its own.
    void SetKeyRange(KeyRange range);
    // Every key played here marked while held.
    void SetMarkPlayed(bool on);
    // Which computer keys play which keys.
    void SetKeyLayout(KeyLayout layout);
    // Names on the keys, and how they are named.
    void SetNoteNaming(const NoteNaming& naming);
    // The second part and Latch (see NoteLogic).
    void SetSecondPart(const SecondPart& part);
    void SetLatch(bool on);
    // The line under the keys that names what sounds.
    void SetSoundingLine(bool on);
    bool SoundingLineShown() const;
    // What the input holds now, for the line.
    void SetInputHeld(std::vector<int32_t> held);
    // Names on the line what sounds now.
    void ShowSounding();

    // Something under the keys comes or goes (change does it): the keys keep
    // what they have grown by.
    void Regrow(const std::function<void()>& change);
    // The keys and what is under them placed for the window's size.
    void Place();

private:
    QWidget& window_;
    const DialogUnits& units_;
    CKeyWnd& keyboard_;
    PerformanceRow& row_;
    std::function<void()> changed_;
    std::unique_ptr<SoundingLine> sounding_;
    std::vector<int32_t> inputHeld_;
};
