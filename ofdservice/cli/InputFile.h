// Files named on the command line, read whole. The commands run on files
// nobody has vetted (a thumbnailer on every file of a Downloads folder), so a
// name that leads to a FIFO, a device or a folder, also through a link, is
// refused without waiting on it, and a file over the size limit is not read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ofd::cli {

// What the commands read of one file at most.
inline constexpr std::uintmax_t kMaxInputBytes = std::uintmax_t{256} << 20;

// The bytes of the regular file at `path`: opened without blocking and judged
// by the open descriptor, then read whole. nullopt, with the reason in Chinese
// in `why`, when it cannot be opened, is no regular file, holds more than
// `maxBytes` or cannot be read. Throws std::bad_alloc.
std::optional<std::string> ReadInputFile(const std::string& path, std::string& why,
                                         std::uintmax_t maxBytes = kMaxInputBytes);

}  // namespace ofd::cli
