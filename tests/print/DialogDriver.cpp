#include "DialogDriver.h"

#include <QApplication>

namespace {
constexpr int kTickMs = 10;
constexpr int kGiveUpTicks = 20000 / kTickMs;
}  // namespace

DialogDriver::DialogDriver(std::function<void(QDialog&)> answer) : m_answer(std::move(answer)) {
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
    m_timer.start(kTickMs);
}

void DialogDriver::Poll() {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) {
        m_last = nullptr;
        return;
    }
    if (++m_ticks > kGiveUpTicks) {
        m_timedOut = true;
        dialog->reject();
        return;
    }
    if (dialog == m_last) return;
    m_last = dialog;
    ++m_answered;
    // Answered from the event loop, not from this timer event: an answer that
    // opens a further dialog must leave this timer free to answer that one.
    QMetaObject::invokeMethod(
        dialog, [this, dialog] { m_answer(*dialog); }, Qt::QueuedConnection);
}
