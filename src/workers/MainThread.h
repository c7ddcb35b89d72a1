// The one way loader threads reach the main thread, implemented by the window.
#pragma once

#include <functional>

class MainThread {
  public:
    virtual ~MainThread() = default;
    // Runs `task` on the main thread later; returns at once.
    virtual void Post(std::function<void()> task) = 0;
    // Runs `task` on the main thread and returns once it has run. Once the
    // window is closing, both drop the task instead, so no loader waits on a
    // main thread that is waiting for the loaders.
    virtual void Send(std::function<void()> task) = 0;
};
