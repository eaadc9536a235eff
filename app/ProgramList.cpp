/*
 * Fills a combo box with program names and greys the places a soundfont leaves empty. ShowNames
 * records that in each item's enabled flag, which Usable reads and Step uses to pass over greyed
 * places.
 */
#include "ProgramList.h"

#include <QComboBox>
#include <QStandardItemModel>

#include "Texts.h"

namespace {
QStandardItem* Item(const QComboBox& list, int i) {
    auto* model = qobject_cast<QStandardItemModel*>(list.model());
    return model ? model->item(i) : nullptr;
}
}  // namespace

ProgramList::ProgramList(QComboBox& list) : list_(list) {
    for (const char* name : texts::kProgramNames) list_.addItem(name);
}

void ProgramList::ShowNames(const std::vector<std::string>& names) {
    // A names list of any other length counts as none, so the built-in names show, all enabled.
    const bool own = names.size() == size_t(texts::kProgramCount);
    for (int i = 0; i < list_.count() && i < texts::kProgramCount; ++i) {
        const bool filled = !own || !names[size_t(i)].empty();
        const QString name = filled && own ? QString::fromStdString(names[size_t(i)])
                                           : QString::fromUtf8(texts::kProgramNames[size_t(i)]);
        list_.setItemText(i, name);
        if (QStandardItem* item = Item(list_, i)) {
            item->setEnabled(filled);
            item->setSelectable(filled);
            // The empty QVariant clears a text left by an earlier soundfont.
            item->setData(filled ? QVariant() : QVariant(QString::fromUtf8(texts::kNotInSoundfont).arg(name)),
                          Qt::AccessibleTextRole);
        }
    }
}

bool ProgramList::Usable(int i) const {
    const QStandardItem* item = Item(list_, i);
    return !item || item->isEnabled();
}

bool ProgramList::Step(int step) {
    // With places 4 and 5 greyed, a step of +1 from 3 lands on 6.
    int to = list_.currentIndex() + step;
    while (to >= 0 && to < list_.count() && !Usable(to)) to += step;
    if (to < 0 || to >= list_.count()) return false;
    list_.setCurrentIndex(to);
    return true;
}
