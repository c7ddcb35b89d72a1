// What every run-time module's exports share: C linkage, default visibility in a
// library built with hidden visibility, and a guard that keeps exceptions inside.
#pragma once

#include <exception>
#include <string>

#define LQ_EXPORT extern "C" __attribute__((visibility("default")))

namespace module_detail {

// Stores what `make` gives, or "" when making it throws too (an allocation that
// fails while reporting a failure): nothing leaves through the C boundary.
template <typename Make>
const char* Store(std::string& result, Make&& make) noexcept {
    try {
        result = make();
    } catch (...) {
        result.clear();
    }
    return result.c_str();
}

}  // namespace module_detail

// Runs `produce` and returns its text, which stays valid until the same thread's
// next call of the same export: every call site instantiates its own
// thread-local buffer. An exception becomes `onError(message)` instead, and an
// exception from `onError` itself becomes "". Never throws.
template <typename Produce, typename OnError>
const char* GuardedResult(Produce&& produce, OnError&& onError) noexcept {
    thread_local std::string result;
    try {
        result = produce();
        return result.c_str();
    } catch (const std::exception& e) {
        return module_detail::Store(result, [&] { return onError(std::string(e.what())); });
    } catch (...) {
        return module_detail::Store(result, [&] { return onError(std::string("unknown error")); });
    }
}
