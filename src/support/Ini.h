// INI files through SimpleIni. Every call opens the file, reads or writes one
// key and closes it again; nothing is cached, and the file's other lines stay.
#pragma once

#include <string>

// A missing file, section or key gives the default, and so does a value that is
// not a decimal integer.
int ReadIniInt(const std::string& file, const std::string& section, const std::string& key,
               int defaultValue);
std::string ReadIniString(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& defaultValue = {});

// Writes are serialised process-wide, so two threads writing the same file never
// lose each other's key. The file is replaced as a whole (ReplaceFile): after a
// failed write it holds what it held before. Returns false, with the log entry
// "设置写入失败：" naming the file and errno saying why, when the file cannot be
// written.
bool WriteIniInt(const std::string& file, const std::string& section, const std::string& key,
                 int value);
bool WriteIniString(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value);
