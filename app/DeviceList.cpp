#include "DeviceList.h"

#include <QAbstractItemView>
#include <QStandardItemModel>
#include <QTimer>

#include <algorithm>
#include <utility>

#include "DialogWidgets.h"
#include "MidiOutput.h"

DeviceList::DeviceList(ElidingComboBox& list, MidiOutput& output, std::function<void()> before, QObject* parent)
    : QObject(parent), list_(list), output_(output), look_(new QTimer(this)) {
    list_.SetBeforePopup([this, before = std::move(before)] {
        before();
        Opened();
    });
    look_->setInterval(kLookMs);
    connect(look_, &QTimer::timeout, this, [this] { Look(); });
}

void DeviceList::Fill() {
    const auto& table = output_.PortCapsTable();
    records_ = output_.FilledRecords();
    for (int record : records_) list_.addItem(QString::fromStdString(table[size_t(record)].name));
    FitWidth();
    // The item of the port that opened (record 0, or the one --device named).
    const auto opened = std::find(records_.begin(), records_.end(), output_.CurrentPortIndex());
    list_.setCurrentIndex(records_.empty()             ? -1
                          : opened != records_.end() ? int(opened - records_.begin())
                                                     : 0);
}

void DeviceList::FitWidth() {
    // The closed field is narrow; the open list shows the names whole.
    list_.view()->setMinimumWidth(list_.view()->sizeHintForColumn(0) + 24);
}

void DeviceList::Opened() {
    // Listed beside the GUI: a JACK client's opening takes tens of ms.
    output_.BeginRelisting();
    look_->start();
}

void DeviceList::Look() {
    const bool open = list_.view()->isVisible();
    const auto found = output_.FinishRelisting(open);
    if (!found) return;
    look_->stop();
    if (!open) return;
    const auto& table = output_.PortCapsTable();
    for (int record : found->added) {
        records_.push_back(record);
        list_.addItem(QString::fromStdString(table[size_t(record)].name));
    }
    // Gone: greyed, and chosen no more; the open one stays shown until
    // another is chosen.
    auto* model = qobject_cast<QStandardItemModel*>(list_.model());
    for (size_t i = 0; model && i < records_.size(); ++i)
        if (QStandardItem* item = model->item(int(i))) item->setEnabled(found->there[size_t(records_[i])]);
    if (!found->added.empty()) FitWidth();
}
