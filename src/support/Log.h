// The daily diagnostic log: lqreaderlog/log_yyyymmdd.txt under the temporary-files
// folder ($TMPDIR, else /tmp). Write-only; nothing in the system reads it back.
#pragma once

#include <exception>
#include <string>
#include <string_view>

// Appends one entry. An empty title gives "yyyy-mm-dd hh:nn:ss:zzz message\r\n";
// a title gives "[" stamp title " \r\n" message "\r\n". The file is opened and
// closed on every call under one process-wide lock, so entries of different
// threads never interleave. Never throws; an entry that cannot be written is lost.
void WriteLog(std::string_view message, std::string_view title = {});

// The folder entries go to, with a trailing "/".
std::string LogFolder();

// Runs `body`; an exception ends it with the entry "<name> except..." and its
// message, and the caller goes on. Never throws.
template <typename F>
void RunLogged(const char* name, F&& body) noexcept {
    try {
        body();
    } catch (const std::exception& e) {
        WriteLog(std::string(name) + " except..." + e.what());
    } catch (...) {
        WriteLog(std::string(name) + " except...");
    }
}
