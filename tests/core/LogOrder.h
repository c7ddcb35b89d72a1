// Checking the log lines a piece of work wrote, in the order it wrote them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace coretest {

// Whether `expected` occurs in `log` in this order, other lines between allowed.
inline testing::AssertionResult InOrder(const std::vector<std::string>& log,
                                        const std::vector<std::string>& expected) {
    std::size_t at = 0;
    for (const auto& line : log)
        if (at < expected.size() && line == expected[at]) ++at;
    if (at == expected.size()) return testing::AssertionSuccess();
    std::string all;
    for (const auto& line : log) all += "\n  " + line;
    return testing::AssertionFailure() << "missing \"" << expected[at] << "\" in:" << all;
}

}  // namespace coretest
