// The one way loader threads reach the main thread, implemented by the window.
#pragma once

#include <functional>

class MainThread {
  public:
    virtual ~MainThread() = default;
    // Runs `task` on the main thread and returns once it has run. Once the
    // window has begun waiting for the loaders to end, the task is dropped
    // instead, so no loader waits on a main thread that waits for it.
    virtual void Send(std::function<void()> task) = 0;
    // Called on the main thread: runs `task` there once the caller has
    // returned to the event loop (what was just made has been laid out).
    virtual void Post(std::function<void()> task) = 0;
};
