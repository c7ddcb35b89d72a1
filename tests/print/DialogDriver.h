// Answers the dialogs a call opens, from inside their modal loops, so that a
// test drives the module's real dialogs and never waits for a person.
#pragma once

#include <QDialog>
#include <QTimer>

#include <functional>

class DialogDriver {
  public:
    // `answer` gets every modal dialog once, and must accept or reject it.
    // A dialog still open 20 seconds after the driver started is rejected and
    // counted in TimedOut().
    explicit DialogDriver(std::function<void(QDialog&)> answer);
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;

    int Answered() const { return m_answered; }
    bool TimedOut() const { return m_timedOut; }

  private:
    void Poll();

    std::function<void(QDialog&)> m_answer;
    QTimer m_timer;
    QDialog* m_last = nullptr;
    int m_answered = 0;
    int m_ticks = 0;
    bool m_timedOut = false;
};
