// The main thread as a queue that the test drains when it chooses, for the
// loaders' reports.
#pragma once

#include <deque>
#include <functional>
#include <future>
#include <mutex>

#include "workers/MainThread.h"
#include "workers/Workers.h"

namespace coretest {

// The main thread as a queue that the test drains when it chooses.
class QueuedMainThread : public MainThread {
  public:
    // Waits until the test thread has run the task.
    void Send(std::function<void()> task) override {
        std::promise<void> ran;
        {
            std::lock_guard lock(m_lock);
            m_tasks.push_back([&] {
                task();
                ran.set_value();
            });
        }
        ran.get_future().wait();
    }
    // Queued behind what is there, run when the test drains the queue.
    void Post(std::function<void()> task) override {
        std::lock_guard lock(m_lock);
        m_tasks.push_back(std::move(task));
    }
    // Runs the first task that comes, waiting for it while `workers` run;
    // false when none came.
    bool RunOne(const Workers& workers) {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(m_lock);
                if (!m_tasks.empty()) {
                    task = std::move(m_tasks.front());
                    m_tasks.pop_front();
                }
            }
            if (task) {
                task();
                return true;
            }
            if (workers.Running() == 0) return false;
            workers.WaitIdle(std::chrono::milliseconds(5));
        }
    }
    // Runs queued tasks until `workers` are idle and nothing is queued.
    void Drain(const Workers& workers) {
        while (RunOne(workers)) {
        }
    }

  private:
    std::mutex m_lock;
    std::deque<std::function<void()>> m_tasks;
};

}  // namespace coretest
