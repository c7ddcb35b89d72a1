// Runs loader bodies on threads of their own and keeps track of them, so that
// the program can wait for the running ones before it ends instead of leaving
// threads behind that outlive the objects they use.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

class Workers {
  public:
    Workers() = default;
    // Joins every thread: call only once no body can wait for the caller.
    ~Workers();
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Starts `body` on a new thread at once. An exception that leaves `body`
    // is caught and logged as `name` + " except...". Finished threads are
    // joined by later calls.
    void Start(const char* name, std::function<void()> body);

    // How many bodies have not finished yet.
    std::size_t Running() const;
    // Waits until every body has finished or `timeout` has passed; true when
    // none is left.
    bool WaitIdle(std::chrono::milliseconds timeout) const;

  private:
    void JoinFinished();

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::list<std::thread> m_threads;
    std::list<std::thread::id> m_finished;
    std::size_t m_running = 0;
};
