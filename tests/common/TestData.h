// The sample documents of tests/data, for tests and benchmarks.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace testdata {

// LQ_TEST_DATA_DIR is set by the build (lq_test_data) to the repository's tests/data.
inline std::filesystem::path Path(const std::string& name) {
    return std::filesystem::path(LQ_TEST_DATA_DIR) / name;
}

// The whole file. Throws, naming the file, when it is missing or unreadable, so
// a test fails on its input and not later with a misleading parse error.
inline std::string Read(const std::string& name) {
    const auto path = Path(name);
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("test data missing or unreadable: " + path.string());
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) throw std::runtime_error("test data unreadable: " + path.string());
    return bytes;
}

}  // namespace testdata
