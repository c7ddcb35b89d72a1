// The daily diagnostic log: lqreaderlog/log_yyyymmdd.txt in a folder only this
// user can reach: $XDG_STATE_HOME/lqreader/ (else ~/.local/state/lqreader/,
// else $XDG_RUNTIME_DIR/lqreader/). Write-only; nothing in the system reads it
// back. The entries name the user's invoices and hold whole service answers,
// so the folders are created 0700, must belong to this user, and no link is
// followed inside them.
#pragma once

#include <exception>
#include <string>
#include <string_view>

// Appends one entry. An empty title gives "yyyy-mm-dd hh:nn:ss:zzz message\r\n";
// a title gives "[" stamp title " \r\n" message "\r\n". The file is opened and
// closed on every call under one process-wide lock, so entries of different
// threads never interleave. Never throws; an entry that cannot be written is lost.
void WriteLog(std::string_view message, std::string_view title = {});

// The folder entries go to, with a trailing "/"; "" when the user has none
// (no state, home or runtime folder).
std::string LogFolder();

// Opens the file `name` of the log folder for appending (created 0600), after
// creating the folders as needed. Refused, with -1, when a folder is not a
// folder of this user, or the name is a link or anything but this user's
// regular file; a refusal is reported once on standard error. The caller
// closes the descriptor, which is close-on-exec. Never throws.
int OpenLogFile(const std::string& name);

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
