/*
 * Adds the "Note names" submenu, with three exclusive groups that each change one field of the
 * naming. Every item carries a complete NoteNaming made when the menu is built, so choose never
 * has to merge a field into the present state.
 */
#include "NoteNamesMenu.h"

#include <QActionGroup>
#include <QMenu>

#include "Texts.h"

namespace {

// One group of exclusive choices, each a change of the naming.
template <class T>
void Choices(QMenu& menu, const NoteNaming& now, QObject* owner, const std::function<void(const NoteNaming&)>& choose,
             T NoteNaming::*field, std::initializer_list<std::pair<const char*, T>> items, const char* prefix) {
    // One group for each call: the three sets share a submenu, and in a single group a choice of
    // language would uncheck the one for middle C.
    auto* group = new QActionGroup(&menu);
    int i = 0;
    for (const auto& [text, value] : items) {
        QAction* a = menu.addAction(QString::fromUtf8(text));
        a->setObjectName(QString("%1%2").arg(prefix).arg(i++));
        a->setCheckable(true);
        a->setChecked(now.*field == value);
        group->addAction(a);
        // The other two fields keep their values from now: with middle C at 4, the item for German
        // hands over German and 4.
        NoteNaming next = now;
        next.*field = value;
        // choose and next are copied into the handler, which runs after this function has
        // returned.
        QObject::connect(a, &QAction::triggered, owner, [choose, next] { choose(next); }, Qt::QueuedConnection);
    }
}

}  // namespace

void AddNoteNamesMenu(QMenu& menu, const NoteNaming& now, QObject* owner,
                      std::function<void(const NoteNaming&)> choose) {
    QMenu* names = menu.addMenu(QString::fromUtf8(texts::kNoteNamesMenu));
    names->setObjectName("noteNamesMenu");
    using K = NoteNaming::Keys;
    using L = NoteNaming::Language;
    Choices<K>(*names, now, owner, choose, &NoteNaming::keys,
               {{"Off", K::Off}, {"On the C keys", K::C}, {"On every white key", K::White}, {"On every key", K::All}},
               "namesOn");
    names->addSeparator();
    Choices<int32_t>(*names, now, owner, choose, &NoteNaming::middleC,
                     {{"Middle C is C3", 3}, {"Middle C is C4", 4}, {"Middle C is C5", 5}}, "middleC");
    names->addSeparator();
    Choices<L>(*names, now, owner, choose, &NoteNaming::language,
               {{"English (C D E … B)", L::English}, {"German (… A H)", L::German},
                {"Fixed Do (Do Re Mi …)", L::FixedDo}},
               "language");
}
