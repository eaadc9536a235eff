/*
 * Each step restarts one single-shot timer, and its timeout, a direct choice or a send while it
 * runs all end in OpenNow.
 */
#include "DeviceSettle.h"

#include <QTimer>

#include "DialogWidgets.h"

DeviceSettle::DeviceSettle(ElidingComboBox& list, std::function<void()> open, QObject* parent)
    : QObject(parent), list_(list), open_(std::move(open)), timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    timer_->setInterval(kSettleMs);
    connect(timer_, &QTimer::timeout, this, [this] { OpenNow(); });
}

void DeviceSettle::Changed() {
    if (list_.Stepping())
        timer_->start();
    else
        OpenNow();
}

void DeviceSettle::BeforeSend() {
    if (timer_->isActive()) OpenNow();
}

void DeviceSettle::OpenNow() {
    // Stopped first, so that a pending timeout cannot open the same port again.
    timer_->stop();
    open_();
}

void DeviceSettle::Stop() { timer_->stop(); }
