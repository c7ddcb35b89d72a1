// Replacing a file's whole content so that a crash or a full disk never leaves
// it half written: readers see either the old content or the new.
#pragma once

#include <filesystem>
#include <string>

// Writes `text` to a new temporary file beside `file` (created under a name
// of its own, never through a link), flushes it to disk and renames it over
// `file`. False, with `file` untouched, no temporary file
// left and errno saying why, when any step fails.
bool ReplaceFile(const std::filesystem::path& file, const std::string& text);
