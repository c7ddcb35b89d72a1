// What every run-time module's exports share: C linkage, default visibility in a
// library built with hidden visibility, and a guard that keeps exceptions inside.
#pragma once

#include <exception>
#include <string>

#define LQ_EXPORT extern "C" __attribute__((visibility("default")))

// Runs `produce` and returns its text, which stays valid until the same thread's
// next call of the same export: every call site instantiates its own
// thread-local buffer. An exception becomes `onError(message)` instead.
template <typename Produce, typename OnError>
const char* GuardedResult(Produce&& produce, OnError&& onError) {
    thread_local std::string result;
    try {
        result = produce();
    } catch (const std::exception& e) {
        result = onError(std::string(e.what()));
    } catch (...) {
        result = onError(std::string("unknown error"));
    }
    return result.c_str();
}
