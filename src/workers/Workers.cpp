#include "workers/Workers.h"

#include <algorithm>
#include <string>

#include "support/Log.h"

Workers::~Workers() {
    std::list<std::thread> threads;
    {
        std::lock_guard lock(m_lock);
        threads.swap(m_threads);
    }
    for (std::thread& t : threads)
        if (t.joinable()) t.join();
}

void Workers::Start(const char* name, std::function<void()> body) {
    JoinFinished();
    std::lock_guard lock(m_lock);
    ++m_running;
    m_threads.emplace_back([this, name, body = std::move(body)] {
        RunLogged(name, body);
        std::lock_guard lock(m_lock);
        --m_running;
        m_finished.push_back(std::this_thread::get_id());
        m_changed.notify_all();
    });
}

void Workers::JoinFinished() {
    std::list<std::thread> done;
    {
        std::lock_guard lock(m_lock);
        for (std::thread::id id : m_finished) {
            auto it = std::find_if(m_threads.begin(), m_threads.end(),
                                   [id](const std::thread& t) { return t.get_id() == id; });
            if (it != m_threads.end()) done.splice(done.end(), m_threads, it);
        }
        m_finished.clear();
    }
    for (std::thread& t : done) t.join();
}

std::size_t Workers::Running() const {
    std::lock_guard lock(m_lock);
    return m_running;
}

bool Workers::WaitIdle(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, timeout, [this] { return m_running == 0; });
}
