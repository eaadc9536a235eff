#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QWheelEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QStandardItemModel>
#include <QTest>

#include <functional>

#include <map>

#include "CAboutDlg.h"
#include "CKeyWnd.h"
#include "KeysImage.h"
#include "KeyboardMenu.h"
#include "CQuinelDlg.h"
#include "TestSupport.h"
#include "HexMessages.h"
#include "KeyboardGeometry.h"
#include "MidiOutput.h"
#include "RecordingPort.h"
#include "OutputSupport.h"
#include "PlayerPresence.h"
#include "TimerPause.h"

namespace {

using Lines = std::vector<std::string>;

// Where a trackbar's handle is drawn now, in its own coordinates.
QPoint HandleOf(QSlider* slider) {
    // QSlider's own initStyleOption is protected, so the option is filled by hand. Range and value
    // are what the style needs to place the handle, so the result holds only until the slider
    // moves.
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.orientation = Qt::Horizontal;
    opt.minimum = slider->minimum(), opt.maximum = slider->maximum();
    opt.sliderPosition = opt.sliderValue = slider->value();
    return slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider).center();
}


// The dialog over recording ports; modal boxes are answered by `answer`.
struct Rig {
    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
    std::unique_ptr<CQuinelDlg> dlg;
    std::vector<QString> boxes;  // texts of the boxes shown, in order
    std::function<void(QDialog&)> answer = [](QDialog& d) { d.accept(); };
    RecordingBackend* backend = nullptr;

    explicit Rig(std::vector<std::optional<std::string>> ports = {"A", "B"}, PauseFn pause = MidiOutput::NoPause()) {
        auto b = std::make_unique<RecordingBackend>(std::move(ports), log);
        backend = b.get();
        dlg = std::make_unique<CQuinelDlg>(OutputOver(Backends(std::move(b)), NoReport(), std::move(pause)));
        dlg->Boxes().SetHook([this](QDialog& d) {
            if (auto* box = qobject_cast<QMessageBox*>(&d)) {
                boxes.push_back(box->text());
                EXPECT_EQ(box->windowTitle(), "quinel");
                EXPECT_EQ(box->icon(), QMessageBox::Warning);
            } else {
                boxes.push_back("about: " + d.windowTitle());
            }
            answer(d);
        });
        dlg->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
        dlg->activateWindow();
        QApplication::processEvents();
    }

    template <class T>
    T* Get(const char* name) const {
        T* w = dlg->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QComboBox* Combo(const char* n) const { return Get<QComboBox>(n); }
    QLineEdit* Field(const char* n) const { return Get<QLineEdit>(n); }
    // What the user's choice in a list raises.
    void Choose(const char* combo, int index) {
        QComboBox* c = Combo(combo);
        c->setCurrentIndex(index);
        emit c->activated(index);
    }
    QPoint KeyAt(int x, int y) const { return dlg->Keyboard()->mapTo(dlg.get(), QPoint(x, y)); }
    void Press(int x, int y) { QTest::mousePress(dlg->windowHandle(), Qt::LeftButton, {}, KeyAt(x, y)); }
    void Release(int x, int y) { QTest::mouseRelease(dlg->windowHandle(), Qt::LeftButton, {}, KeyAt(x, y)); }
    Lines Sent() { return TakeHexMessages(*log); }
    // The keyboard menu's item of that name, chosen; its action has run.
    void MenuItem(const char* name) {
        WithKeyboardMenu(dlg->Keyboard(), [&](QMenu& menu) {
            auto* a = menu.findChild<QAction*>(name);
            ASSERT_NE(a, nullptr) << name;
            a->trigger();
        });
        QApplication::processEvents();
    }
};

// Made larger, the keys take every added pixel, across and down; the
// controls stay where they were and the performance row moves down under
// the keys. Made small again, the picture is back, pixel for pixel.
TEST(Dialog, GrownTheKeysTakeEveryPixelAndTheControlsStay) {
    Rig rig;
    rig.dlg->SetPerformanceControls(true);
    QApplication::processEvents();
    CKeyWnd* keys = rig.dlg->Keyboard();
    const QSize first = keys->size(), dialog = rig.dlg->size();
    std::map<QWidget*, QRect> before;
    for (QWidget* w : rig.dlg->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) before[w] = w->geometry();
    rig.dlg->resize(dialog + QSize(400, 150));
    QApplication::processEvents();
    EXPECT_EQ(keys->size(), first + QSize(400, 150));
    for (auto [w, was] : before) {
        if (w == keys || !w->isVisible()) continue;
        const bool row = w->geometry().top() > keys->geometry().bottom();
        EXPECT_EQ(w->geometry(), was.translated(0, row ? 150 : 0)) << w->objectName().toStdString();
    }
    // Its lowest key plays at its bottom left, its highest at its right.
    rig.Sent();
    rig.Press(3, keys->height() - 3);
    rig.Release(3, keys->height() - 3);
    rig.Press(keys->width() - 4, keys->height() - 3);
    rig.Release(keys->width() - 4, keys->height() - 3);
    int noteOns = 0;
    for (const std::string& m : rig.Sent())
        if (m.rfind("90 ", 0) == 0) {
            EXPECT_EQ(m, noteOns++ ? "90 53 7F" : "90 24 7F");
        }
    EXPECT_EQ(noteOns, 2);
    rig.dlg->resize(dialog);
    QApplication::processEvents();
    EXPECT_EQ(keys->size(), first);
    const QImage shown = keys->grab(QRect(0, 0, 560, 70)).toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(shown == KeysImage::PictureImage()) << "not the picture";
}

// Names on from the Note names menu: the keys become shapes with names at
// their feet; off again, the picture is back.
TEST(Dialog, NoteNamesFromTheMenuAndOffAgain) {
    Rig rig;
    CKeyWnd* keys = rig.dlg->Keyboard();
    auto choose = [&](const char* item) { rig.MenuItem(item); };
    auto picture = [&] {
        return keys->grab(QRect(0, 0, 560, 70)).toImage().convertToFormat(QImage::Format_RGB32) ==
               KeysImage::PictureImage();
    };
    choose("namesOn3");  // every key
    choose("middleC0");  // C3
    choose("language1");  // German
    EXPECT_EQ(keys->Naming(), (NoteNaming{NoteNaming::Keys::All, 3, NoteNaming::Language::German}));
    EXPECT_FALSE(picture());
    choose("namesOn0");
    EXPECT_TRUE(picture());
}

// The line under the keys names what is played, with its chord, as the
// names are set; the window grows by the line and the keys keep their size.
TEST(Dialog, TheLineNamesWhatSoundsAndItsChord) {
    Rig rig;
    CKeyWnd* keys = rig.dlg->Keyboard();
    const QSize before = rig.dlg->size(), keysBefore = keys->size();
    WithKeyboardMenu(keys, [&](QMenu& menu) { menu.findChild<QAction*>("soundingLineItem")->trigger(); });
    QApplication::processEvents();
    auto* line = rig.Get<QLabel>("soundingLine");
    ASSERT_TRUE(line->isVisible());
    EXPECT_GT(rig.dlg->height(), before.height());
    EXPECT_EQ(keys->size(), keysBefore);
    EXPECT_GT(line->geometry().top(), keys->geometry().bottom());
    rig.dlg->SetComputerKeyboard(true);
    QApplication::processEvents();
    for (const char* letter : {"a", "e", "h"})  // C, E and G of the second octave
        QTest::keyPress(keys, letter[0]);
    EXPECT_EQ(line->text(), "C3 E3 G3 — C major");
    rig.dlg->Keys().SetNoteNaming({NoteNaming::Keys::Off, 3, NoteNaming::Language::FixedDo});
    EXPECT_EQ(line->text(), "Do2 Mi2 Sol2 — Do major");
    for (const char* letter : {"a", "e", "h"}) QTest::keyRelease(keys, letter[0]);
    EXPECT_EQ(line->text(), "");
}

// Mark the keys you play: off, a press leaves the picture as it is; on,
// the key held shows marked, and let go, the picture is back.
TEST(Dialog, MarkTheKeysYouPlay) {
    Rig rig;
    CKeyWnd* keys = rig.dlg->Keyboard();
    auto shown = [&] { return keys->grab(QRect(0, 0, 560, 70)).toImage().convertToFormat(QImage::Format_RGB32); };
    rig.Press(5, 50);
    EXPECT_TRUE(shown() == KeysImage::PictureImage()) << "marked with the option off";
    rig.Release(5, 50);
    WithKeyboardMenu(keys, [&](QMenu& menu) { menu.findChild<QAction*>("markPlayedItem")->trigger(); });
    QApplication::processEvents();
    EXPECT_TRUE(keys->MarkPlayed());
    rig.Press(5, 50);
    EXPECT_TRUE(shown() == KeysImage::MarkedPicture({0}).convertToFormat(QImage::Format_RGB32)) << "not marked";
    rig.Release(5, 50);
    EXPECT_TRUE(shown() == KeysImage::PictureImage());
}

// The parts' panel from the menu: a name that is no note is told and costs
// nothing; a note by name splits there; a key clicked while the panel is
// open moves the split to it, and its press plays the side it falls on.
// Off, the picture is as before; split, its line is drawn over it.
TEST(Dialog, ThePartsPanelSetsTheSplitByNameAndByAClick) {
    Rig rig;
    CKeyWnd* keys = rig.dlg->Keyboard();
    auto shown = [&] { return keys->grab(QRect(0, 0, 560, 70)).toImage().convertToFormat(QImage::Format_RGB32); };
    EXPECT_TRUE(shown() == KeysImage::PictureImage());
    rig.MenuItem("partsItem");
    auto* panel = rig.dlg->findChild<QDialog*>("partsPanel");
    ASSERT_NE(panel, nullptr);
    auto* split = panel->findChild<QLineEdit*>("splitPoint");
    auto enter = [&](const char* text) {
        split->setText(text);
        emit split->editingFinished();
        QApplication::processEvents();
    };
    enter("H9");
    EXPECT_NE(panel->findChild<QLabel*>("splitProblem")->text().indexOf("\"H9\" is not a note"), -1);
    EXPECT_EQ(keys->Notes().Second().mode, SecondPart::Mode::Off) << "a bad name changed the part";
    EXPECT_TRUE(shown() == KeysImage::PictureImage());
    enter("C3");  // note 48: the picture's second C
    EXPECT_EQ(keys->Notes().Second().mode, SecondPart::Mode::Split);
    EXPECT_EQ(keys->Notes().Second().splitNote, 48);
    EXPECT_TRUE(panel->findChild<QLabel*>("splitProblem")->text().isEmpty());
    EXPECT_FALSE(shown() == KeysImage::PictureImage()) << "no split drawn";
    panel->findChild<QSpinBox*>("secondChannel")->setValue(4);
    rig.Sent();
    // E of the first octave (note 40): the split moves there, and the press
    // plays the Track's part, the key being at the split.
    rig.Press(45, 50);
    rig.Release(45, 50);
    EXPECT_EQ(keys->Notes().Second().splitNote, 40);
    EXPECT_EQ(NotesOf(rig.Sent()), (Lines{"90 28 7F", "80 28 40"}));
    // D below it: the second part, on channel 4.
    rig.Press(25, 50);
    rig.Release(25, 50);
    EXPECT_EQ(keys->Notes().Second().splitNote, 38) << "a click while the panel is open splits there";
    panel->close();
    QApplication::processEvents();
    rig.Press(5, 50);  // C: below the split at D, the second part's
    rig.Release(5, 50);
    EXPECT_EQ(keys->Notes().Second().splitNote, 38) << "the panel closed, a click is only a note";
    const Lines sent = NotesOf(rig.Sent());
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[2], "93 24 7F");
    EXPECT_EQ(sent[3], "83 24 40");
}

// Latch from the menu: a key let go keeps sounding and stays marked, and
// Latch turned off ends it.
TEST(Dialog, LatchFromTheMenuKeepsAKeyMarkedUntilTurnedOff) {
    Rig rig;
    CKeyWnd* keys = rig.dlg->Keyboard();
    auto shown = [&] { return keys->grab(QRect(0, 0, 560, 70)).toImage().convertToFormat(QImage::Format_RGB32); };
    rig.MenuItem("latchItem");
    rig.Sent();
    rig.Press(5, 50);
    rig.Release(5, 50);
    EXPECT_EQ(NotesOf(rig.Sent()), (Lines{"90 24 7F"}));
    EXPECT_TRUE(shown() == KeysImage::MarkedPicture({0}).convertToFormat(QImage::Format_RGB32)) << "not marked";
    // The menu itself ends every note: the latched one too.
    rig.MenuItem("latchItem");
    EXPECT_EQ(NotesOf(rig.Sent()), (Lines{"80 24 40"}));
    EXPECT_FALSE(keys->Notes().Latch());
    EXPECT_TRUE(shown() == KeysImage::PictureImage());
}

// The piano rows from the menu: the keys are drawn with the rows' letters
// (Z on the second octave's C, Q on the third's), and back to the letters
// the picture is as before.
TEST(Dialog, ThePianoRowsFromTheMenuDrawTheirLetters) {
    Rig rig;
    CKeyWnd* keys = rig.dlg->Keyboard();
    auto choose = [&](const char* item) { rig.MenuItem(item); };
    choose("layout1");
    EXPECT_EQ(keys->Layout(), KeyLayout::Piano);
    const QImage drawn = keys->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const KeyboardGeometry g = KeysImage::GeometryFor(keys->size(), keys->size(), 1, {}, true);
    KeysImage::Look look;
    look.layout = KeyLayout::Piano;
    EXPECT_TRUE(drawn == KeysImage::ShapesImage(g, 1, look).convertToFormat(QImage::Format_RGB32));
    look.layout = KeyLayout::Letters;
    EXPECT_FALSE(drawn == KeysImage::ShapesImage(g, 1, look).convertToFormat(QImage::Format_RGB32))
        << "the letters' layout drawn";
    choose("layout0");
    EXPECT_TRUE(keys->grab(QRect(0, 0, 560, 70)).toImage().convertToFormat(QImage::Format_RGB32) ==
                KeysImage::PictureImage());
}

// A screen reader finds each key by its note and octave, where it is drawn,
// in the picture and as shapes, in the names' language; a key past note
// 127 is unavailable.
TEST(Dialog, AScreenReaderReadsEachKeyByItsName) {
    Rig rig;
    CKeyWnd* keys = rig.dlg->Keyboard();
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(keys);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), "Keyboard");
    auto nameAt = [&](QPoint local) {
        QAccessibleInterface* key = a->childAt(keys->mapToGlobal(local).x(), keys->mapToGlobal(local).y());
        return key ? key->text(QAccessible::Name) : QString("nothing");
    };
    ASSERT_EQ(a->childCount(), 48);
    EXPECT_EQ(a->child(0)->text(QAccessible::Name), "C2");
    EXPECT_EQ(a->child(24)->text(QAccessible::Name), "C4");
    EXPECT_EQ(a->child(25)->role(), QAccessible::Button);
    EXPECT_EQ(nameAt(QPoint(285, 20)), "C4");   // the third octave's C, beside its C♯
    EXPECT_EQ(nameAt(QPoint(295, 20)), "C♯4");
    EXPECT_EQ(nameAt(a->child(30)->rect().center() - keys->mapToGlobal(QPoint(0, 0))), "F♯4");
    rig.dlg->Keys().SetKeyRange(*KeyRange::OfKeys(88));
    rig.dlg->Keys().SetNoteNaming({NoteNaming::Keys::Off, 4, NoteNaming::Language::German});
    QApplication::processEvents();
    ASSERT_EQ(a->childCount(), 88);
    EXPECT_EQ(a->child(0)->text(QAccessible::Name), "A0");
    EXPECT_EQ(a->child(2)->text(QAccessible::Name), "H0");
    EXPECT_EQ(nameAt(QPoint(keys->width() - 3, keys->height() - 3)), "C8");
    EXPECT_TRUE(a->child(87)->rect().right() >= keys->mapToGlobal(QPoint(keys->width() - 2, 0)).x());
    rig.Choose("octave", 6);
    EXPECT_TRUE(a->child(87)->state().disabled);
    EXPECT_FALSE(a->child(0)->state().disabled);
}

// Each range from the Keys menu: the window opens to the range at the
// picture's key size, and the ends play the range's first and last notes;
// at the highest Octave the keys past note 127 play nothing.
TEST(Dialog, TheKeysMenuSetsTheRangeAndItsEndsPlayTheirNotes) {
    Rig rig;
    CKeyWnd* keys = rig.dlg->Keyboard();
    const QSize first = keys->size(), dialog = rig.dlg->size();
    struct Case {
        int keys, low, high, width;  // notes at Octave 3; the keys' width
    };
    const Case cases[] = {{25, 36, 60, first.width()}, {61, 36, 96, 720},  {76, 28, 103, 900},
                          {88, 21, 108, 1040},          {37, 36, 72, first.width()}, {48, 36, 83, first.width()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        WithKeyboardMenu(keys, [&](QMenu& menu) {
            auto* item = menu.findChild<QAction*>(QString("keys%1").arg(c.keys));
            ASSERT_NE(item, nullptr);
            item->trigger();
        });
        QApplication::processEvents();
        EXPECT_EQ(keys->size(), QSize(c.width, first.height()));
        EXPECT_EQ(rig.dlg->width(), dialog.width() + c.width - first.width());
        rig.Sent();
        // Low on the keys, inside the picture's 70 rows too.
        auto playsAt = [&](int x) {
            rig.Press(x, 64);
            rig.Release(x, 64);
            int note = -1;
            for (const std::string& m : rig.Sent())
                if (m.rfind("90 ", 0) == 0) note = std::stoi(m.substr(3, 2), nullptr, 16);
            return note;
        };
        const int right = keys->width() - 4;
        EXPECT_EQ(playsAt(3), c.low);
        EXPECT_EQ(playsAt(right), c.high);
    }
    const QImage shown = keys->grab(QRect(0, 0, 560, 70)).toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(shown == KeysImage::PictureImage()) << "back at 48 keys, not the picture";
    // 88 keys at Octave 6: notes 57 to 144; those past 127 play nothing.
    WithKeyboardMenu(keys, [&](QMenu& menu) { menu.findChild<QAction*>("keys88")->trigger(); });
    QApplication::processEvents();
    rig.Choose("octave", 6);
    rig.Sent();
    rig.Press(1040 - 4, 64);
    rig.Release(1040 - 4, 64);
    for (const std::string& m : rig.Sent()) EXPECT_NE(m.substr(0, 3), "90 ") << m;
    const QImage drawn = keys->grab().toImage();
    EXPECT_EQ(drawn.pixel(1040 - 4, 64), qRgb(0xC8, 0xC8, 0xC8)) << "not greyed";
    EXPECT_EQ(drawn.pixel(4, 64), qRgb(0xFF, 0xFF, 0xFF)) << "note 57 greyed";
}

TEST(Dialog, StartUpState) {
    Rig rig;
    EXPECT_EQ(rig.dlg->windowTitle(), "QUINEL ver1.0");
    EXPECT_EQ(rig.dlg->size(), rig.dlg->minimumSize()) << "opens at its smallest";
    EXPECT_GT(rig.dlg->maximumWidth(), rig.dlg->minimumWidth()) << "grows";
    EXPECT_EQ(rig.Combo("octave")->currentText(), "3");
    EXPECT_EQ(rig.Combo("octave")->count(), 7);
    QComboBox* program = rig.Combo("program");
    ASSERT_EQ(program->count(), 129);
    EXPECT_EQ(program->currentText(), "Acoustic Grand Piano");
    EXPECT_EQ(program->itemText(81), "Lead2(sawtooth)");
    EXPECT_EQ(program->itemText(127), "Gunshot");
    EXPECT_EQ(program->itemText(128), "Drum Set");
    EXPECT_EQ(rig.Field("msb")->text(), "0");
    EXPECT_EQ(rig.Field("lsb")->text(), "0");
    EXPECT_EQ(rig.Field("pan")->text(), "64");
    EXPECT_EQ(rig.Get<QSlider>("panSlider")->value(), 64);
    EXPECT_EQ(rig.Field("modulation")->text(), "0");
    EXPECT_EQ(rig.Get<QSlider>("modulationSlider")->value(), 0);
    EXPECT_EQ(rig.Get<QSlider>("panSlider")->maximum(), 127);
    EXPECT_EQ(rig.Get<QSlider>("panSlider")->tickInterval(), 64);
    EXPECT_FALSE(rig.Get<QCheckBox>("hold")->isChecked());
    EXPECT_EQ(rig.Combo("track")->currentText(), "1");
    EXPECT_EQ(rig.Combo("track")->count(), 16);
    EXPECT_EQ(rig.Combo("device")->currentText(), "A");
    EXPECT_EQ(QApplication::focusWidget(), rig.Combo("octave"));
    const QRect keys = rig.dlg->Keyboard()->geometry();
    EXPECT_GE(keys.width(), 560);
    EXPECT_GE(keys.height(), 70);
    EXPECT_TRUE(rig.dlg->rect().contains(keys)) << "the whole keyboard shows";
    // Port A was reset when the keyboard window came up.
    const auto msgs = rig.log->Messages();
    ASSERT_EQ(msgs.size(), 19u);
    EXPECT_EQ(Hex(msgs[0]), "F0 7E 7F 09 01 F7");
}

// The reset's pauses run on the event loop: a Device switch returns at
// once, the dialog takes a press meanwhile, and what it sends leaves after
// the reset; a switch during a reset cuts it short and resets anew.
TEST(Dialog, TheWindowAnswersWhileAResetRuns) {
    Rig rig({"A", "B"}, TimerPause());
    MidiOutput& out = rig.dlg->Output();
    // The reset from start-up has to end first, or its remaining messages would mix with those of
    // the switch.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !out.Resetting(); }, 2000));
    rig.log->Clear();
    rig.Choose("device", 1);
    EXPECT_TRUE(out.Resetting()) << "the switch waited through the pauses";
    rig.Press(65, 50);  // F, note 41
    // The release follows while the reset still runs, so both halves of the note have to wait
    // their turn.
    QApplication::processEvents();
    rig.Release(65, 50);
    QApplication::processEvents();
    EXPECT_TRUE(out.Resetting());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !out.Resetting(); }, 2000));
    // A reference and not a copy: it is read again below, after the log has been cleared and
    // filled anew.
    const auto& e = rig.log->events;
    // Positions in the log: 0 and 1 are the close and the open, 2 to 20 the reset, 21 to 26 the
    // settings sent ahead of the note, 27 the Note On and 29 the Note Off.
    ASSERT_EQ(e.size(), 2 + 19 + 9u) << "close, open, reset, the press and release: "
                                     << ::testing::PrintToString(TakeHexMessages(*rig.log));
    EXPECT_EQ(e[1].marker, "open");
    EXPECT_EQ(Hex(e[2].bytes), "F0 7E 7F 09 01 F7");
    EXPECT_EQ(Hex(e[3].bytes), "F0 41 10 42 12 40 00 7F 00 41 F7");
    EXPECT_EQ(Hex(e[4].bytes), "F0 43 10 4C 00 00 7E 00 F7");
    // The first two SysEx messages are each followed by a pause, measured here by the times the
    // port noted.
    EXPECT_GE(e[3].at - e[2].at, kResetPause);
    EXPECT_GE(e[4].at - e[3].at, kResetPause);
    EXPECT_EQ(Hex(e[20].bytes), "BF 07 7F");
    EXPECT_EQ(Hex(e[27].bytes), "90 29 7F");
    EXPECT_EQ(Hex(e[29].bytes), "80 29 40");

    // Back to A and, before its pauses end, B again.
    rig.log->Clear();
    rig.Choose("device", 0);
    rig.Choose("device", 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !out.Resetting(); }, 2000));
    QTest::qWait(250);  // A's pause ends too, and must do nothing
    Lines sent;
    for (const auto& ev : e) sent.push_back(ev.marker.empty() ? Hex(ev.bytes) : ev.marker + " " + ev.port);
    // Two events for the switch to A, the single SysEx A got before it was cut short, two for the
    // switch to B, and B's full reset of 19. A late message from A's pause would make the count
    // larger.
    ASSERT_EQ(sent.size(), 2 + 1 + 2 + 19u);
    EXPECT_EQ(Lines(sent.begin(), sent.begin() + 6),
              (Lines{"close B", "open A", "F0 7E 7F 09 01 F7", "close A", "open B", "F0 7E 7F 09 01 F7"}));
    EXPECT_EQ(sent.back(), "BF 07 7F");
}

// At the program's start the ports are listed in the background: the
// dialog is built and shown without waiting for them, and its output starts
// from the event loop; a press before then waits for the first port.
TEST(Dialog, AtStartTheOutputStartsOnceTheWindowIsUp) {
    auto log = std::make_shared<RecordingLog>();
    auto out = RecordingOutput(log, {"A", "B"});
    // The listing has to be started before the dialog takes the output over.
    out->BeginEnumeration();
    CQuinelDlg dlg(std::move(out));
    QComboBox* device = dlg.findChild<QComboBox*>("device");
    EXPECT_TRUE(log->events.empty()) << "no port opened before the window is up";
    EXPECT_EQ(device->count(), 0);
    // Called on the notes directly, since a window not yet shown can get no mouse event.
    dlg.Keyboard()->Notes().PointerDown(65, 50);  // F, note 41
    dlg.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->count() == 2; }, 2000));
    EXPECT_EQ(device->currentText(), "A");
    const Lines sent = TakeHexMessages(*log);
    // The reset's 19, then the held press: six settings and the Note On, seven in all.
    ASSERT_EQ(sent.size(), 19 + 7u);
    EXPECT_EQ(sent[0], "F0 7E 7F 09 01 F7");
    EXPECT_EQ(sent.back(), "90 29 7F") << "the press after the reset";
    dlg.Keyboard()->Notes().PointerUp();
    EXPECT_EQ(TakeHexMessages(*log).back(), "80 29 40");
}

TEST(Dialog, NoPortLeavesTheDeviceListEmpty) {
    Rig rig(std::vector<std::optional<std::string>>{});
    EXPECT_EQ(rig.Combo("device")->count(), 0);
    // -1 is how a QComboBox says that nothing is selected.
    EXPECT_EQ(rig.Combo("device")->currentIndex(), -1);
    rig.Press(5, 50);  // plays into nothing, harmlessly
    rig.Release(5, 50);
    EXPECT_TRUE(rig.log->events.empty());
}

// The drum set is program 128 and Track 10 is index 9; choosing either brings the other along, and
// leaving either breaks the pair. Each case starts from a fresh dialog and makes its choices in
// order.
TEST(Dialog, DrumSetAndChannelTenStayPaired) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, int>> choices;
        int track, program;
    };
    const Case cases[] = {
        {"Track 10 selects the drum set", {{"track", 9}}, 9, 128},
        {"the drum set selects Track 10", {{"program", 128}}, 9, 128},
        {"the drum set on Track 10 leaves Track alone", {{"track", 9}, {"program", 128}}, 9, 128},
        {"another program on Track 10 moves to Track 1", {{"track", 9}, {"program", 40}}, 0, 40},
        {"leaving Track 10 chooses program 0", {{"track", 9}, {"track", 3}}, 3, 0},
        {"a Track change resets Violin to the piano", {{"program", 40}, {"track", 1}}, 1, 0},
    };
    for (const Case& c : cases) {
        Rig rig;
        // For example, Track 10 sets the program to 128; choosing program 40 then moves Track to
        // index 0 and keeps 40, while choosing Track index 3 keeps the track and sets the program
        // to 0.
        for (auto [combo, index] : c.choices) rig.Choose(combo, index);
        EXPECT_EQ(rig.Combo("track")->currentIndex(), c.track) << c.what;
        EXPECT_EQ(rig.Combo("program")->currentIndex(), c.program) << c.what;
    }
}

// Reading skips leading spaces, takes the digits and stops at the first other character, so
// "12abc" is 12. Text without a number gets one message, a number outside 0 to 127 the other, and
// forty digits count as out of range instead of overflowing.
TEST(Dialog, NumberFieldsAreReadAsTheExchangeReadsThem) {
    struct Case {
        QString text;
        QString message;  // empty: accepted
        int value;
    };
    const QString notInt = "Please enter an integer.", range = "Please enter an integer between 0 and 127.";
    const Case cases[] = {
        {"12abc", "", 12}, {" 7", "", 7},  {"-1", range, 0},  {"", notInt, 0},
        {"200", range, 0}, {"127", "", 127}, {"1234567890123456789012345678901234567890", range, 0},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.Field("lsb")->setText(c.text);
        const bool ok = rig.dlg->ExchangeSettings(true);
        EXPECT_EQ(ok, c.message.isEmpty()) << c.text.toStdString();
        // An accepted text must show no box at all, a rejected one exactly one.
        EXPECT_EQ(rig.boxes, c.message.isEmpty() ? std::vector<QString>{} : std::vector<QString>{c.message})
            << c.text.toStdString();
        if (ok) {
            EXPECT_EQ(rig.dlg->ReadForPress().bankLsb, c.value);
        } else {
            // The rejected field gets the focus with its whole text selected, so that typing
            // replaces it.
            EXPECT_EQ(rig.dlg->focusWidget(), rig.Field("lsb"));
            EXPECT_EQ(rig.Field("lsb")->selectedText(), c.text);
        }
    }
}

// The exchange goes through the fields in a fixed order and stops at the first it rejects. Values
// before that point are taken, and those from there on keep what was last accepted.
TEST(Dialog, RejectedFieldStopsTheExchangeWhereItIs) {
    Rig rig;
    rig.Field("msb")->setText("5");
    rig.Field("lsb")->setText("x");
    rig.Get<QCheckBox>("hold")->setChecked(true);
    rig.Field("pan")->setText("3");
    EXPECT_FALSE(rig.dlg->ExchangeSettings(true));
    // Reading for a press runs the exchange once more, hence the second box, and still returns a
    // full set of values.
    const auto v = rig.dlg->ReadForPress();  // the same rejection again
    EXPECT_EQ(rig.boxes.size(), 2u);
    EXPECT_EQ(v.bankMsb, 5);       // before the rejected field: taken
    EXPECT_EQ(v.bankLsb, 0);       // rejected: last accepted value
    EXPECT_FALSE(v.hold);          // after it: not read
    EXPECT_EQ(v.pan, 64);
}

// A press is not lost when a field is rejected: once the box is closed it plays with the last
// accepted settings. The Track change afterwards writes the accepted settings back into the
// controls.
TEST(Dialog, RejectedMsbAtAPressThenATrackChange) {
    Rig rig;
    rig.Field("msb")->setText("200");
    rig.log->Clear();
    rig.Press(5, 50);
    ASSERT_EQ(rig.boxes, std::vector<QString>{"Please enter an integer between 0 and 127."});
    EXPECT_EQ(rig.dlg->focusWidget(), rig.Field("msb"));
    EXPECT_EQ(rig.Field("msb")->selectedText(), "200");
    // The box was closed while the button stayed down: the press plays with the old bank.
    rig.Release(5, 50);
    const Lines sent = rig.Sent();
    ASSERT_GE(sent.size(), 7u);
    // A press sends seven messages in this order: bank MSB, bank LSB, program, modulation, pan,
    // hold and, at index 6, the Note On. Other tests pick their message by the same index.
    EXPECT_EQ(sent[0], "B0 00 00");
    EXPECT_EQ(sent[6], "90 24 7F");
    EXPECT_EQ(sent.back(), "80 24 40");

    rig.Get<QCheckBox>("hold")->setChecked(true);  // a click since the failed save
    rig.Choose("track", 2);
    // The rejected 200 gives way to the accepted 0, and the tick set just above goes with it.
    EXPECT_EQ(rig.Field("msb")->text(), "0");
    EXPECT_FALSE(rig.Get<QCheckBox>("hold")->isChecked()) << "the failed save never reached Hold";
}

TEST(Dialog, PressWhoseButtonWasReleasedDuringTheMessagePlaysNothing) {
    Rig rig;
    rig.answer = [&](QDialog& d) {
        // The user lets go of the button, then clicks OK.
        QTest::mouseRelease(rig.dlg->windowHandle(), Qt::LeftButton, {}, rig.KeyAt(5, 50));
        d.accept();
    };
    // An empty field is enough to be rejected and so to bring up the box in the middle of the
    // press.
    rig.Field("pan")->setText("");
    rig.log->Clear();
    rig.Press(5, 50);
    ASSERT_EQ(rig.boxes.size(), 1u);
    // A Note On has a status byte from 90 to 9F, so the first hex digit finds one on any channel.
    for (const auto& m : rig.Sent()) EXPECT_NE(m.substr(0, 1), "9") << "no Note On may be left without its button";
    EXPECT_FALSE(rig.dlg->Keyboard()->Notes().Pressed());
}

TEST(Dialog, ExitOnlyAfterASuccessfulSaveEscapeAlways) {
    Rig rig;
    rig.Field("lsb")->setText("");
    // Exit runs the exchange first; the empty field fails it, so the dialog stays open with the
    // focus on that field.
    QTest::mouseClick(rig.Get<QPushButton>("exit"), Qt::LeftButton);
    EXPECT_EQ(rig.boxes, std::vector<QString>{"Please enter an integer."});
    EXPECT_TRUE(rig.dlg->isVisible());
    EXPECT_EQ(rig.dlg->focusWidget(), rig.Field("lsb"));
    QTest::keyClick(rig.dlg.get(), Qt::Key_Escape);
    EXPECT_FALSE(rig.dlg->isVisible());
    EXPECT_EQ(rig.dlg->result(), QDialog::Rejected);
    EXPECT_EQ(rig.boxes.size(), 1u) << "Escape runs no exchange";
}

// Return in a field acts as the Exit button does: 9 is a valid pan, so the exchange succeeds and
// the dialog closes as accepted.
TEST(Dialog, EnterInAFieldExits) {
    Rig rig;
    rig.Field("pan")->setFocus();
    rig.Field("pan")->selectAll();
    QTest::keyClicks(rig.Field("pan"), "9");
    QTest::keyClick(rig.Field("pan"), Qt::Key_Return);
    EXPECT_FALSE(rig.dlg->isVisible());
    EXPECT_EQ(rig.dlg->result(), QDialog::Accepted);
}

TEST(Dialog, FieldsTakeOnlyDigitsFromTheKeyboardButAnyPaste) {
    Rig rig;
    QLineEdit* msb = rig.Field("msb");
    msb->clear();
    // Of these keys only 1 and 2 get through.
    QTest::keyClicks(msb, "1a-2 ");
    EXPECT_EQ(msb->text(), "12");
    // insert() passes by the key handling. A QValidator would refuse the text here too, so the
    // digits-only rule has to sit with the keys; the reading then takes 12 from "12x".
    msb->insert("x");  // as a paste does
    EXPECT_EQ(msb->text(), "12x");
    EXPECT_EQ(rig.dlg->ReadForPress().bankMsb, 12);
}

// The field follows the trackbar when the mouse lets go of it, not at an arrow key: the key moves
// the slider to 65 while the field stays at 64.
TEST(Dialog, TrackbarReleaseUpdatesTheFieldArrowKeysDoNot) {
    Rig rig;
    QSlider* pan = rig.Get<QSlider>("panSlider");
    pan->setFocus();
    QTest::keyClick(pan, Qt::Key_Right);
    EXPECT_EQ(pan->value(), 65);
    EXPECT_EQ(rig.Field("pan")->text(), "64");
    // Dragging the handle to the right end; the release takes its position.
    const QPoint handle = HandleOf(pan);
    QTest::mousePress(pan, Qt::LeftButton, {}, handle);
    // Fifty pixels past the right end, where the slider stops at its maximum of 127.
    QTest::mouseMove(pan, QPoint(pan->width() + 50, handle.y()));
    EXPECT_EQ(rig.Field("pan")->text(), "64") << "nothing until the release";
    QTest::mouseRelease(pan, Qt::LeftButton, {}, QPoint(pan->width() + 50, handle.y()));
    EXPECT_EQ(pan->value(), 127);
    EXPECT_EQ(rig.Field("pan")->text(), QString::number(pan->value()));
    EXPECT_EQ(rig.dlg->ReadForPress().pan, pan->value());
}

TEST(Dialog, LeavingThePanFieldMovesItsTrackbar) {
    Rig rig;
    QLineEdit* pan = rig.Field("pan");
    pan->setFocus();
    pan->selectAll();
    QTest::keyClicks(pan, "5");
    // A press without leaving the field uses the new value; the trackbar waits.
    rig.log->Clear();
    rig.Press(5, 50);
    rig.Release(5, 50);
    // Index 4 of a press is pan, here with the 5 that was typed.
    EXPECT_EQ(rig.Sent()[4], "B0 0A 05");
    EXPECT_EQ(rig.Get<QSlider>("panSlider")->value(), 64);
    // Tab takes the focus out of the field, and only then does the trackbar follow.
    QTest::keyClick(pan, Qt::Key_Tab);
    EXPECT_EQ(rig.Get<QSlider>("panSlider")->value(), 5);
}

// The gap is left out of the list, so a list index is not a record index: item 1 is C, the third
// record. Opening by the bare list index would hit the gap.
TEST(Dialog, DeviceListWithAGapOpensTheRecordItShows) {
    Rig rig({"A", std::nullopt, "C"});
    ASSERT_EQ(rig.Combo("device")->count(), 2);
    EXPECT_EQ(rig.Combo("device")->itemText(1), "C");
    rig.log->Clear();
    rig.Choose("device", 1);
    ASSERT_FALSE(rig.log->events.empty());
    EXPECT_EQ(rig.log->events.back().port, "C");
    EXPECT_EQ(rig.log->Messages().size(), 19u) << "the reset goes out on the new port";
    // Choosing the same device again resets it again.
    rig.log->Clear();
    // The index does not change here, but the choice still counts, which gives the user a way to
    // reset a port.
    rig.Choose("device", 1);
    EXPECT_EQ(rig.log->Messages().size(), 19u);
}

// Opened, the Device list learns of the outputs that appeared since the start
// (at its end: no item moves) and greys those gone, the chosen one shown
// until another is chosen; closed, it stays as it is.
TEST(Dialog, TheDeviceListOpenedAddsNewOutputsAtItsEndAndGreysGoneOnes) {
    Rig rig({"A", "B"});
    QComboBox* device = rig.Combo("device");
    auto* model = qobject_cast<QStandardItemModel*>(device->model());
    ASSERT_NE(model, nullptr);
    auto items = [&] {
        std::vector<std::string> out;
        for (int i = 0; i < device->count(); ++i)
            out.push_back(model->item(i)->isEnabled() ? device->itemText(i).toStdString()
                                                      : "(" + device->itemText(i).toStdString() + ")");
        return out;
    };
    auto open = [&](const std::vector<std::string>& expected) {
        device->showPopup();
        EXPECT_TRUE(PollUntil(5, [&] {
            QApplication::processEvents();
            return items() == expected;
        })) << ::testing::PrintToString(items());
        device->hidePopup();
    };
    rig.Choose("device", 1);  // B
    rig.backend->SetEntries({"A", "C"});
    QTest::qWait(3 * DeviceList::kLookMs);
    EXPECT_EQ(items(), (std::vector<std::string>{"A", "B"})) << "closed, nothing changes";
    open({"A", "(B)", "C"});
    EXPECT_EQ(device->currentText(), "B");
    rig.log->Clear();
    rig.Choose("device", 2);
    ASSERT_FALSE(rig.log->events.empty());
    EXPECT_EQ(rig.log->events.back().port, "C");
    EXPECT_EQ(rig.dlg->DeviceRecords(), (std::vector<int>{0, 1, 2}));
    // Back again, at its own place.
    rig.backend->SetEntries({"A", "B", "C"});
    open({"A", "B", "C"});
}

// The window active, or the pointer over the keys: the port hears that the
// player is near (the built-in synth's stream then stays ready).
TEST(Dialog, ThePortHearsWhenThePlayerIsAtTheKeyboard) {
    Rig rig;
    ASSERT_FALSE(rig.log->playerNear.empty());
    EXPECT_TRUE(rig.log->playerNear.back()) << "the window is active";
    // A second top-level window takes the activation away, leaving the pointer as the one
    // remaining sign of the player.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_FALSE(rig.log->playerNear.back()) << "another window is active";
    QTest::mouseMove(rig.dlg->windowHandle(), rig.KeyAt(100, 30));
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.log->playerNear.back(); }, 1000)) << "the pointer is over the keys";
    // Forty pixels above the keyboard's top edge, still without activating the window.
    QTest::mouseMove(rig.dlg->windowHandle(), rig.KeyAt(100, -40));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !rig.log->playerNear.back(); }, 1000)) << "the pointer left the keys";
    const size_t hints = rig.log->playerNear.size();
    rig.Choose("device", 1);
    // Exactly one more hint: the new port is told the present state, here that nobody is near.
    ASSERT_EQ(rig.log->playerNear.size(), hints + 1) << "a port opened later hears it too";
    EXPECT_FALSE(rig.log->playerNear.back());
}

// At a focused window, a player who plays nothing and does not move for the
// rest lets the output rest; a move, a key or a press brings them back, and
// moves keep them near; one who plays by touch never rests. A player at
// another window is away whatever moves.
TEST(Dialog, AtTheKeyboardButStillForLongThePlayerRests) {
    QWidget keys;
    keys.resize(200, 80);
    std::vector<bool> told;
    PlayerPresence presence(
        &keys, [&] { return keys.isActiveWindow(); }, [&](bool near) { told.push_back(near); }, 300);
    keys.show();
    keys.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&keys));
    presence.Update();  // as the dialog does on its activation
    ASSERT_EQ(told, std::vector<bool>{true});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !presence.Near(); }, 2000)) << "still past the rest";
    using Bring = std::function<void()>;
    const struct {
        const char* what;
        Bring bring;
    } backs[] = {
        {"a move", [&] { QTest::mouseMove(keys.windowHandle(), QPoint(50, 40)); }},
        {"a key", [&] { QTest::keyClick(keys.windowHandle(), Qt::Key_A); }},
        {"a press", [&] { QTest::mousePress(keys.windowHandle(), Qt::LeftButton, {}, QPoint(60, 40)); }},
    };
    for (const auto& b : backs) {
        ASSERT_FALSE(presence.Near()) << b.what;
        b.bring();
        EXPECT_TRUE(presence.Near()) << b.what << " brings the player back at once";
        QTest::mouseRelease(keys.windowHandle(), Qt::LeftButton, {}, QPoint(60, 40));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !presence.Near(); }, 2000)) << b.what;
    }
    // Moving now and then, never still for the rest: near all along.
    told.clear();
    for (int i = 0; i < 8; ++i) {
        QTest::mouseMove(keys.windowHandle(), QPoint(20 + i, 40));
        QTest::qWait(100);
    }
    EXPECT_EQ(told, std::vector<bool>{true});
    // One who plays by touch never rests; by the mouse again, they do.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !presence.Near(); }, 2000));
    static QPointingDevice* screen = QTest::createTouchDevice();
    QTest::touchEvent(keys.windowHandle(), screen).press(0, QPoint(50, 40));
    QTest::touchEvent(keys.windowHandle(), screen).release(0, QPoint(50, 40));
    EXPECT_TRUE(presence.Near()) << "a touch";
    QTest::qWait(800);
    EXPECT_TRUE(presence.Near()) << "by touch, still past the rest";
    QTest::mouseMove(keys.windowHandle(), QPoint(30, 40));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !presence.Near(); }, 2000)) << "by the mouse again";
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QTest::mouseMove(other.windowHandle(), QPoint(10, 10));
    EXPECT_FALSE(presence.Near()) << "at another window";
}

TEST(Dialog, ChosenProgramReachesTheNextPress) {
    Rig rig;
    rig.Choose("program", 81);
    rig.log->Clear();
    rig.Press(5, 50);
    rig.Release(5, 50);
    // Index 2 of a press is the program change, and 81 is 51 in hex.
    EXPECT_EQ(rig.Sent()[2], "C0 51");
}

TEST(Dialog, AboutFromTheButtonAndTheContextMenu) {
    Rig rig;
    QTest::mouseClick(rig.Get<QPushButton>("about"), Qt::LeftButton);
    EXPECT_EQ(rig.boxes, std::vector<QString>{QString::fromUtf8("about: バージョン情報")});
    // Built directly, without the hook that would close it at once, so that its contents and its
    // Escape key can be checked.
    CAboutDlg about(rig.dlg.get());
    EXPECT_NE(about.findChild<QPushButton*>("ok"), nullptr);
    bool hasTitle = false;
    for (QLabel* l : about.findChildren<QLabel*>()) hasTitle |= l->text() == "QUINEL ver1.0";
    EXPECT_TRUE(hasTitle);
    about.show();
    QTest::keyClick(&about, Qt::Key_Escape);
    EXPECT_FALSE(about.isVisible());
}

// However the dialog goes, the order is the same: the hold pedal is lifted, the sounding note gets
// its Note Off, and the port closes last. A close before the Note Off could leave the note
// hanging.
TEST(Dialog, ClosingWhileANoteSoundsEndsItFirst) {
    for (const char* how : {"escape", "exit", "close box"}) {
        Rig rig;
        rig.Press(5, 50);
        // Drops what the press sent, so that the first event in the log belongs to the closing.
        rig.log->Clear();
        if (std::string(how) == "escape") QTest::keyClick(rig.dlg.get(), Qt::Key_Escape);
        else if (std::string(how) == "exit") rig.dlg->accept();
        else rig.dlg->close();
        // Destroys the dialog and its output, so the port's close is in the log; the log itself
        // lives on in Rig.
        rig.dlg.reset();
        const auto& e = rig.log->events;
        ASSERT_GE(e.size(), 3u) << how;
        EXPECT_EQ(Hex(e[0].bytes), "B0 40 00") << how;
        EXPECT_EQ(Hex(e[1].bytes), "80 24 40") << how;
        EXPECT_EQ(e.back().marker, "close") << how;
    }
}

}  // namespace

namespace {

// Whatever a user types or pastes into the four number fields ends as an
// accepted value 0..127 or one of the two messages, and no byte of a press
// ever leaves its range.
TEST(Dialog, AnyTextInTheNumberFieldsKeepsEveryByteInRange) {
    // One dialog serves all texts, so a value accepted in one round may stand behind a rejected
    // text in the next.
    Rig rig;
    const QString notInt = "Please enter an integer.", range = "Please enter an integer between 0 and 127.";
    const char* fields[] = {"msb", "lsb", "pan", "modulation"};
    std::vector<QString> texts = {
        "abc", QString::fromUtf8("１２７"), QString::fromUtf8("٤٢"), QString::fromUtf8("\u00a05"), "+-5", "--5",
        " \t 99", "127 ", "128", "-0", "00000000000000000000000000000000000000000000000000000000000000042",
        QString(63, '9'), QString(100, '7'), "1e2", "0x10", "5\n6", QString::fromUtf8("ⅷ"), "",
    };
    // And random ones, seeded: letters, digits of several scripts, signs, spaces.
    const QString alphabet = QString::fromUtf8("0123456789+- \tabcXYZ１２٣۴߅९\u3000.,");
    // The fixed seed gives the same texts on every run, so a failure can be repeated. The unsigned
    // arithmetic wraps on overflow, which is well defined.
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < 300; ++i) {
        QString t;
        // Lengths run from 0 to 79, the empty text included.
        const int len = int(next() % 80);
        for (int k = 0; k < len; ++k) t += alphabet[int(next() % uint32_t(alphabet.size()))];
        texts.push_back(t);
    }
    for (const QString& text : texts) {
        for (const char* name : fields) {
            // The reading and the press further down may bring up boxes of their own, so the list
            // is emptied each round to count those of this exchange alone.
            rig.boxes.clear();
            rig.Field(name)->setText(text);
            const bool ok = rig.dlg->ExchangeSettings(true);
            ASSERT_EQ(rig.boxes.size(), ok ? 0u : 1u) << text.toStdString();
            if (!ok) {
                EXPECT_TRUE(rig.boxes[0] == notInt || rig.boxes[0] == range) << rig.boxes[0].toStdString();
            }
            // After a rejection this gives the last accepted value, which must be in range as
            // well.
            const auto v = rig.dlg->ReadForPress();
            for (int value : {v.bankMsb, v.bankLsb, v.pan, v.modulation}) {
                ASSERT_GE(value, 0);
                ASSERT_LE(value, 127);
            }
            rig.log->Clear();
            rig.Press(5, 50);
            rig.Release(5, 50);
            // Byte 0 is the status and has its top bit set; the data bytes after it must stay
            // below 80 hex, or a receiver would take them for a new status.
            for (const auto& m : rig.log->Messages())
                for (size_t k = 1; k < m.size(); ++k) ASSERT_LT(m[k], 0x80) << text.toStdString();
            // Back to a valid text, so that in the next round only the field under test can be
            // rejected.
            rig.Field(name)->setText("0");
        }
    }
}

// Every way the next press's program can change tells the port ahead of
// the press, so the built-in synth loads its samples then.
TEST(Dialog, EveryChangeOfTheComingProgramIsPreparedAhead) {
    Rig rig;
    // Picks out the prepare hints and clears the log, so each call reports only what came since
    // the one before. A hint reads as channel, bank MSB, bank LSB and program.
    auto prepares = [&] {
        std::vector<std::string> out;
        for (const auto& e : rig.log->events)
            if (e.marker.rfind("prepare", 0) == 0) out.push_back(e.marker);
        rig.log->Clear();
        return out;
    };
    // Drops the hints from start-up.
    prepares();
    rig.Choose("program", 40);
    // Comparing the whole list also demands a single hint for each change, not several.
    EXPECT_EQ(prepares(), std::vector<std::string>{"prepare 0 0 0 40"});
    rig.Choose("track", 3);  // a new track starts at program 0
    EXPECT_EQ(prepares(), std::vector<std::string>{"prepare 3 0 0 0"});
    QLineEdit* lsb = rig.Field("lsb");
    lsb->setFocus();
    lsb->selectAll();
    QTest::keyClicks(lsb, "8");
    EXPECT_EQ(prepares(), std::vector<std::string>{"prepare 3 0 8 0"});
    QTest::keyClicks(rig.Field("msb"), "1");  // after the 0 already there: 01
    EXPECT_EQ(prepares(), std::vector<std::string>{"prepare 3 1 8 0"});
    // A device switch resets the synth behind it: the hint comes again after.
    rig.Choose("device", 1);
    const auto& e = rig.log->events;
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e.back().marker, "prepare 3 1 8 0");
    EXPECT_EQ(e.back().port, "B");
}

// Return on a focused button presses that button; on a list it falls to the default button, Exit.
TEST(Dialog, EnterOnTheFocusedAboutButtonShowsAboutElsewhereExits) {
    Rig rig;
    rig.Get<QPushButton>("about")->setFocus();
    QTest::keyClick(rig.Get<QPushButton>("about"), Qt::Key_Return);
    EXPECT_EQ(rig.boxes, std::vector<QString>{QString::fromUtf8("about: バージョン情報")});
    EXPECT_TRUE(rig.dlg->isVisible());
    rig.Combo("octave")->setFocus();
    QTest::keyClick(rig.Combo("octave"), Qt::Key_Return);
    EXPECT_FALSE(rig.dlg->isVisible());
    EXPECT_EQ(rig.dlg->result(), QDialog::Accepted);
}

TEST(Dialog, TheWheelTurnsAListOnlyWhileItHasTheFocus) {
    Rig rig;
    auto wheel = [&](QComboBox* c) {
        // An angle of -120 is one notch downwards, which moves a list to its next item.
        QWheelEvent e(QPointF(5, 5), c->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(c, &e);
    };
    for (const char* name : {"device", "track", "program", "octave"}) {
        QComboBox* c = rig.Combo(name);
        // Puts the focus elsewhere first. Turned by accident, the device list would open another
        // port, so the log must stay empty as well.
        rig.Get<QPushButton>("exit")->setFocus();
        const int before = c->currentIndex();
        rig.log->Clear();
        wheel(c);
        EXPECT_EQ(c->currentIndex(), before) << name << " turned without the focus";
        EXPECT_TRUE(rig.log->events.empty()) << name << ": something was sent or opened";
        c->setFocus();
        // The same notch now has to act. Each of these lists starts with an item below the current
        // one, so there is room to move.
        wheel(c);
        EXPECT_NE(c->currentIndex(), before) << name << " did not turn with the focus";
    }
}

TEST(Dialog, EveryControlOffersTheAboutItem) {
    Rig rig;
    std::vector<QWidget*> controls{rig.dlg.get(), rig.dlg->Keyboard()};
    for (QWidget* w : rig.dlg->findChildren<QWidget*>()) {
        const bool control = qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QSlider*>(w) ||
                             qobject_cast<QAbstractButton*>(w) || qobject_cast<QLabel*>(w);
        // Direct children of the dialog only, which leaves out the inner widgets Qt builds inside
        // a control.
        if (control && w->parentWidget() == rig.dlg.get()) controls.push_back(w);
    }
    // Guards the loop below: a filter that found nothing would let it pass without a check.
    ASSERT_GE(controls.size(), 20u);
    for (QWidget* w : controls) {
        bool offered = false, edit = false;
        // The menu runs its own loop; look at it from inside, then close it.
        QTimer::singleShot(0, [&] {
            // If no menu came up there is nothing to look at, and offered stays false and fails
            // the test.
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* a : menu->actions()) {
                    offered |= a->objectName() == "aboutItem";
                    edit |= a->text().contains("Copy");
                }
                menu->close();
            }
        });
        QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(2, 2), w->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(w, &e);  // as a right click or the menu key would
        // If no menu loop ran the timer, it runs here, while the variables it refers to still
        // exist.
        QApplication::processEvents();
        EXPECT_TRUE(offered) << w->metaObject()->className() << " " << w->objectName().toStdString();
        if (qobject_cast<QLineEdit*>(w)) {
            EXPECT_TRUE(edit) << "a field keeps its edit menu";
        }
    }
}

TEST(Dialog, AScreenReaderCanTellEveryControlApart) {
    Rig rig;
    struct Case {
        const char* object;
        const char* name;
        bool labelled;  // a label leads to it
    };
    // The names are compared as they are, spelling included. The two trackbars share the name of
    // their field and have no label of their own.
    const Case cases[] = {
        {"octave", "Octave", true},       {"program", "Program", true},       {"msb", "Bank MSB", true},
        {"lsb", "Bank LSB", true},        {"pan", "Panpot", true},            {"modulation", "Moduration", true},
        {"panSlider", "Panpot", false},   {"modulationSlider", "Moduration", false},
        {"hold", "Hold", false},          {"track", "Track", true},           {"device", "Device", true},
        {"about", "About", false},        {"exit", "Exit", false},            {"Keyboard", "Keyboard", false},
    };
    for (const Case& c : cases) {
        auto* w = rig.dlg->findChild<QWidget*>(c.object);
        ASSERT_NE(w, nullptr) << c.object;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(a, nullptr) << c.object;
        // Qt on Linux names a list by its value and leads to it from its
        // label, as the screen readers expect; the others carry the name.
        if (!qobject_cast<QComboBox*>(w)) {
            EXPECT_EQ(a->text(QAccessible::Name), c.name) << c.object;
        }
        if (c.labelled) {
            QString labelText;
            for (const auto& [label, relation] : a->relations(QAccessible::Label)) labelText = label->text(QAccessible::Name);
            // A label may show just the end of the name. Every text ends with an empty one, so the
            // emptiness has to be ruled out separately.
            EXPECT_TRUE(QString(c.name).endsWith(labelText) && !labelText.isEmpty())
                << c.object << " is labelled by \"" << labelText.toStdString() << "\"";
        }
    }
    for (const char* slider : {"panSlider", "modulationSlider", "Keyboard"}) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(rig.dlg->findChild<QWidget*>(slider));
        EXPECT_FALSE(a->text(QAccessible::Description).isEmpty()) << slider << " says nothing of what it does";
    }
}

TEST(Dialog, ALongDeviceNameShowsElidedWithTheWholeNameAsItsTooltip) {
    const std::string name = "Built-in Synthesizer (FluidSynth)";
    Rig rig({name, "B"});
    QComboBox* device = rig.Combo("device");
    // grab() paints the list at once instead of waiting for a paint event, so the tooltip is
    // checked after the name has been drawn.
    device->grab();  // painted once
    EXPECT_EQ(device->toolTip().toStdString(), name);
    rig.Choose("device", 1);
    device->grab();
    EXPECT_TRUE(device->toolTip().isEmpty()) << "a short name needs no tooltip";
}

// The focused control is plain to see: a frame in the highlight colour that
// the same control without the focus does not have, the default Exit button
// among them.
TEST(Dialog, TheFocusedControlIsPlainToSee) {
    Rig rig;
    const QColor highlight = rig.dlg->palette().color(QPalette::Highlight);
    // Counts the pixels that have exactly the highlight colour in a fresh picture of the control.
    auto highlighted = [&](QWidget* w) {
        const QImage img = w->grab().toImage();
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) n += QColor(img.pixel(x, y)) == highlight;
        return n;
    };
    for (const char* name : {"exit", "about", "panSlider", "hold", "device", "msb"}) {
        auto* w = rig.dlg->findChild<QWidget*>(name);
        ASSERT_NE(w, nullptr) << name;
        // octave is not among the controls tested, so each of them is first counted without the
        // focus. The difference leaves out highlight pixels the control has anyway.
        rig.Combo("octave")->setFocus();
        QApplication::processEvents();
        const int without = highlighted(w);
        w->setFocus();
        QApplication::processEvents();
        const int with = highlighted(w);
        // At least the frame's perimeter, once round.
        EXPECT_GE(with - without, w->width() + w->height()) << name;
    }
}

// Playing from the computer keyboard: an item of the keyboard's menu, off
// at start; on, the keyboard takes the focus, shows the frame, and plays
// what is typed there with the dialog's settings.
TEST(Dialog, PlayingFromTheComputerKeyboardIsAnItemOfTheKeyboardsMenu) {
    Rig rig;
    CKeyWnd* keys = rig.dlg->Keyboard();
    // Opens the menu, checks the state the item shows and triggers it, so each call turns the mode
    // over. The argument is the state before the click.
    auto fromMenu = [&](bool expectChecked) {
        WithKeyboardMenu(keys, [&](QMenu& menu) {
            QAction* item = menu.findChild<QAction*>("computerKeyboardItem");
            ASSERT_NE(item, nullptr);
            EXPECT_TRUE(item->isCheckable());
            EXPECT_EQ(item->isChecked(), expectChecked);
            EXPECT_EQ(item->text(), "Play from the computer keyboard");
            EXPECT_NE(menu.findChild<QAction*>("aboutItem"), nullptr) << "the About item stays";
            item->trigger();
        });
    };
    EXPECT_FALSE(keys->ComputerKeyboard());
    fromMenu(false);
    rig.dlg->activateWindow();  // the offscreen platform leaves it inactive after a popup
    QApplication::processEvents();
    EXPECT_TRUE(keys->ComputerKeyboard());
    EXPECT_TRUE(keys->hasFocus()) << "turned on, it is ready to play";
    const QColor highlight = rig.dlg->palette().color(QPalette::Highlight);
    const QImage img = keys->grab().toImage();
    int framed = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) framed += QColor(img.pixel(x, y)) == highlight;
    EXPECT_GE(framed, keys->width() + keys->height()) << "the focus frame the other controls show";

    rig.Choose("program", 40);
    // Discards what the program choice caused, so that only the key's messages are compared.
    rig.Sent();
    QTest::keyPress(keys, Qt::Key_A, Qt::NoModifier);
    // The six settings go out as for a mouse press: program 40 is 28 in hex, and A at octave 3
    // plays note 48, 30 in hex.
    EXPECT_EQ(rig.Sent(), (Lines{"B0 00 00", "B0 20 00", "C0 28", "B0 01 00", "B0 0A 40", "B0 40 00", "90 30 7F"}));
    QTest::keyRelease(keys, Qt::Key_A, Qt::NoModifier);
    // The settings are not sent again at the release, only the Note Off.
    EXPECT_EQ(rig.Sent(), (Lines{"80 30 40"}));

    fromMenu(true);
    EXPECT_FALSE(keys->ComputerKeyboard());
    // Turned off, the keyboard gives up the focus and can no longer take it, so typing reaches the
    // other controls.
    EXPECT_EQ(keys->focusPolicy(), Qt::NoFocus);
    EXPECT_FALSE(keys->hasFocus());
}

// The performance row: hidden by default, leaving the dialog as it is;
// shown from the keyboard's menu; what each of its controls sends.
TEST(Dialog, ThePerformanceRowPlaysWithExpression) {
    Rig rig;
    CKeyWnd* keys = rig.dlg->Keyboard();
    auto* velocity = rig.Get<QSlider>("velocity");
    auto* byHeight = rig.Get<QCheckBox>("velocityByHeight");
    auto* sustain = rig.Get<QPushButton>("sustain");
    auto* bend = rig.Get<QSlider>("pitchBend");
    // The size with the row hidden; showing the row may add height but no width.
    const QSize plain = rig.dlg->size();
    for (QWidget* w : std::initializer_list<QWidget*>{velocity, byHeight, sustain, bend}) EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(rig.Get<QSlider>("modulationSlider")->focusPolicy(), Qt::StrongFocus);

    WithKeyboardMenu(keys, [](QMenu& menu) {
        QAction* item = menu.findChild<QAction*>("performanceItem");
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), "Show the performance controls");
        EXPECT_FALSE(item->isChecked());
        item->trigger();
    });
    ASSERT_TRUE(rig.dlg->PerformanceControls());
    EXPECT_EQ(rig.dlg->width(), plain.width());
    EXPECT_GT(rig.dlg->height(), plain.height());
    EXPECT_GE(velocity->mapTo(rig.dlg.get(), QPoint(0, 0)).y(), keys->geometry().bottom()) << "under the keyboard";
    // These controls can be reached with Tab, but a click does not give them the focus, so a hand
    // on the mouse does not take the keys away from the one playing.
    for (auto [w, name] : {std::pair<QWidget*, const char*>{velocity, "Velocity"}, {byHeight, "Velocity by click height"},
                           {sustain, "Sustain"}, {bend, "Pitch bend"}}) {
        EXPECT_TRUE(w->isVisible()) << name;
        EXPECT_EQ(w->accessibleName(), name);
        EXPECT_EQ(w->focusPolicy(), Qt::TabFocus) << name << ": a click leaves the focus where it is";
    }

    // Held on the computer keyboard, a note keeps sounding while the other
    // hand drags Moduration; its values go out as it moves.
    rig.dlg->activateWindow();
    rig.dlg->SetComputerKeyboard(true);
    QApplication::processEvents();
    QTest::keyPress(keys, Qt::Key_A);
    // Takes out the press, so that what follows is the drag alone.
    rig.Sent();
    QSlider* mod = rig.Get<QSlider>("modulationSlider");
    const QPoint handle = HandleOf(mod);
    QTest::mousePress(mod, Qt::LeftButton, {}, handle);
    // Three steps, the last beyond the right end, so the final value is 127, sent as 7F.
    for (int x : {handle.x() + 10, handle.x() + 20, mod->width() + 20}) QTest::mouseMove(mod, QPoint(x, handle.y()));
    QTest::mouseRelease(mod, Qt::LeftButton, {}, QPoint(mod->width() + 20, handle.y()));
    const Lines moved = rig.Sent();
    ASSERT_GE(moved.size(), 2u) << "sent as it moves";
    for (const auto& m : moved) EXPECT_EQ(m.substr(0, 5), "B0 01") << m;
    EXPECT_EQ(moved.back(), "B0 01 7F");
    EXPECT_TRUE(keys->hasFocus());
    EXPECT_EQ(rig.Field("modulation")->text(), "127") << "its field follows";
    QTest::keyRelease(keys, Qt::Key_A);
    // The note was still held throughout the drag; its Note Off comes with the key and not before.
    EXPECT_EQ(rig.Sent(), (Lines{"80 30 40"}));
    // The wheel over Panpot acts at once too, on the Track's channel.
    rig.Choose("track", 2);
    rig.Sent();
    QSlider* pan = rig.Get<QSlider>("panSlider");
    // One notch upwards, sent while the pointer's button is not down, so it takes another path
    // than the drag.
    QWheelEvent wheel(QPointF(5, 5), pan->mapToGlobal(QPointF(5, 5)), {}, {0, 120}, Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(pan, &wheel);
    const Lines wheeled = rig.Sent();
    ASSERT_EQ(wheeled.size(), 1u);
    // Track index 2 is channel 3, hence the status B2; 0A is the controller for pan.
    EXPECT_EQ(wheeled[0].substr(0, 5), "B2 0A");
    EXPECT_EQ(rig.Field("pan")->text().toInt(), pan->value());
    rig.Choose("track", 0);

    // Velocity from its slider, and by height; a digit moves the slider.
    velocity->setValue(80);
    rig.Sent();
    rig.Press(5, 69);
    rig.Release(5, 69);
    // The slider's 80 is 50 in hex. The click is low on the key, but height does not count yet.
    EXPECT_EQ(rig.Sent()[6], "90 24 50");
    QTest::mouseClick(byHeight, Qt::LeftButton);
    EXPECT_TRUE(keys->Notes().VelocityByHeight());
    rig.Press(5, 0);
    rig.Release(5, 0);
    // With height on, a click at the very top gives 10, 0A in hex, whatever the slider says.
    EXPECT_EQ(rig.Sent()[6], "90 24 0A");
    QTest::keyClick(keys, Qt::Key_5);
    // A digit sets the velocity through the slider, so slider and number label both have to show
    // the new value.
    EXPECT_EQ(velocity->value(), 71);
    EXPECT_EQ(rig.Get<QLabel>("velocityNumber")->text(), "71");

    // The Sustain button is the pedal; a Device switch lifts it, and the button shows it.
    QTest::mouseClick(sustain, Qt::LeftButton);
    EXPECT_EQ(rig.Sent(), (Lines{"B0 40 7F"}));
    EXPECT_TRUE(keys->hasFocus());
    QTest::mouseClick(sustain, Qt::LeftButton);
    EXPECT_EQ(rig.Sent(), (Lines{"B0 40 00"}));
    // The pedal is left down for the Device switch.
    QTest::mouseClick(sustain, Qt::LeftButton);
    rig.Sent();
    rig.Choose("device", 1);
    const auto& events = rig.log->events;
    ASSERT_FALSE(events.empty());
    // The first event of the switch has to be the pedal going up. Sent after the close it would
    // never reach port A, whose notes would then go on sounding.
    EXPECT_EQ(Hex(events.front().bytes), "B0 40 00");
    EXPECT_EQ(events.front().port, "A") << "lifted on the port it went down on, before it closed";
    EXPECT_FALSE(sustain->isChecked());
    rig.Sent();

    // The bend springs back: a drag sends as it moves, the release the centre.
    const QPoint middle = HandleOf(bend);
    QTest::mousePress(bend, Qt::LeftButton, {}, middle);
    QTest::mouseMove(bend, QPoint(bend->width() + 20, middle.y()));
    // Bend values are sent with a minimum gap between them; twice that gap lets a value still
    // waiting go out before the release.
    QTest::qWait(2 * BendMotion::kMinGapMs);
    QTest::mouseRelease(bend, Qt::LeftButton, {}, QPoint(bend->width() + 20, middle.y()));
    const Lines bent = rig.Sent();
    ASSERT_GE(bent.size(), 2u);
    // Low seven bits first, then the high ones: 7F 7F is the top of the range, 00 40 the centre.
    EXPECT_EQ(bent.front(), "E0 7F 7F");
    EXPECT_EQ(bent.back(), "E0 00 40");
    EXPECT_EQ(bend->value(), kBendCentre);
    // Waits once more to show that no value held back by the gap follows the centre and leaves the
    // pitch bent.
    QTest::qWait(2 * BendMotion::kMinGapMs);
    EXPECT_TRUE(rig.Sent().empty());
}

// The computer keyboard's Left/Right and Page Up/Page Down step the lists;
// a program chosen so is prepared, as a choice in the list is.
TEST(Dialog, TheOctaveAndProgramKeysStepTheLists) {
    Rig rig;
    rig.dlg->SetComputerKeyboard(true);
    CKeyWnd* keys = rig.dlg->Keyboard();
    QComboBox* octave = rig.Combo("octave");
    QComboBox* program = rig.Combo("program");
    struct Case {
        Qt::Key key;
        int octave, program;
    };
    // The cases run on one dialog, each from where the last one ended. Page Up at program 0 has
    // nowhere to go and stays, and the next two steps lead to 2 and back to 1.
    const Case cases[] = {{Qt::Key_Right, 4, 0}, {Qt::Key_Left, 3, 0}, {Qt::Key_PageUp, 3, 0},
                          {Qt::Key_PageDown, 3, 1}, {Qt::Key_PageDown, 3, 2}, {Qt::Key_PageUp, 3, 1}};
    for (const Case& c : cases) {
        QTest::keyClick(keys, c.key);
        EXPECT_EQ(octave->currentIndex(), c.octave) << c.key;
        EXPECT_EQ(program->currentIndex(), c.program) << c.key;
    }
    bool prepared = false;
    for (const auto& e : rig.log->events) prepared |= e.marker == "prepare 0 0 0 2";
    EXPECT_TRUE(prepared) << "the program stepped to is prepared";
    // Set directly, to get to the ends of the lists without many key presses.
    octave->setCurrentIndex(0);
    QTest::keyClick(keys, Qt::Key_Left);
    EXPECT_EQ(octave->currentIndex(), 0) << "no lower than 0";
    octave->setCurrentIndex(6);
    QTest::keyClick(keys, Qt::Key_Right);
    EXPECT_EQ(octave->currentIndex(), 6);
    program->setCurrentIndex(127);
    QTest::keyClick(keys, Qt::Key_PageDown);
    EXPECT_EQ(program->currentIndex(), 128) << "the drum set is the last place";
    EXPECT_EQ(rig.Combo("track")->currentIndex(), 9) << "and takes its channel, as the list's choice does";
    QTest::keyClick(keys, Qt::Key_PageDown);
    EXPECT_EQ(program->currentIndex(), 128);
    // Clears out the messages of the steps before, so that only the last key's notes are compared.
    rig.Sent();
    QTest::keyClick(keys, Qt::Key_A);
    // A at octave 3 is note 48; three octaves up are 36 more, which makes 84, 54 in hex. Channel
    // 10 gives the status bytes 99 and 89.
    EXPECT_EQ(NotesOf(rig.Sent()), (Lines{"99 54 7F", "89 54 40"})) << "octave 6 on the drum channel";
}

}  // namespace
