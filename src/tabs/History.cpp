#include "tabs/History.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "support/Aeslib.h"
#include "support/Log.h"
#include "support/ReplaceFile.h"

namespace {

std::mutex g_historyLock;

// White space and control characters, as trimmed at both ends.
bool IsTrimmed(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

std::string Trim(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && IsTrimmed(text[begin])) ++begin;
    while (end > begin && IsTrimmed(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

// The non-empty pieces between "*", each trimmed, in stored order.
std::vector<std::string> Split(const std::string& history) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        std::size_t star = history.find('*', start);
        std::string piece = Trim(std::string_view(history).substr(
            start, star == std::string::npos ? std::string::npos : star - start));
        if (!piece.empty()) pieces.push_back(std::move(piece));
        if (star == std::string::npos) break;
        start = star + 1;
    }
    return pieces;
}

}  // namespace

RecentFiles::RecentFiles(std::string programFolder, const CAESLib& aes)
    : m_folder(std::move(programFolder)), m_aes(aes) {}

std::string RecentFiles::ReadHistory() const {
    std::ifstream in(m_folder + kFileName, std::ios::binary);
    if (!in) return {};
    std::stringstream all;
    all << in.rdbuf();
    std::string stored = Trim(all.str());
    if (stored.empty()) return {};
    return m_aes.aes_decode(stored, kHistoryKey);
}

void RecentFiles::AddRecentFile(const std::string& path) {
    if (path.find('*') != std::string::npos) {
        // "*" separates the entries: such a path would come back as several
        // bogus entries and be added again at every open.
        WriteLog("最近打开不记录含*的路径：" + path);
        return;
    }
    try {
        std::lock_guard lock(g_historyLock);
        std::vector<std::string> pieces = Split(ReadHistory());

        // Newest first: keep pieces until 16 paths other than `path` are kept.
        std::vector<std::string> kept;
        int others = 0;
        for (auto it = pieces.rbegin(); it != pieces.rend() && others < kKeep; ++it) {
            if (*it == path) return;  // already listed: file and order stay
            kept.push_back(*it);
            ++others;
        }
        std::string history;
        for (auto it = kept.rbegin(); it != kept.rend(); ++it) history += "*" + *it;
        history += "*" + path;

        std::string stored = m_aes.aes_encode(history, kHistoryKey);
        if (stored.empty()) return;
        std::error_code ec;
        std::filesystem::create_directories(m_folder, ec);
        ReplaceFile(std::filesystem::path(m_folder) / kFileName, stored);
    } catch (...) {
        // The history is a convenience: a failure leaves the file as it was.
    }
}

bool RecentFiles::RemoveRecentFile(const std::string& path) {
    try {
        std::lock_guard lock(g_historyLock);
        std::vector<std::string> pieces = Split(ReadHistory());
        std::string history;
        bool found = false;
        for (const std::string& piece : pieces) {
            if (piece == path)
                found = true;
            else
                history += "*" + piece;
        }
        if (!found) return true;
        const std::filesystem::path file = std::filesystem::path(m_folder) / kFileName;
        if (history.empty()) return std::filesystem::remove(file);
        const std::string stored = m_aes.aes_encode(history, kHistoryKey);
        return !stored.empty() && ReplaceFile(file, stored);
    } catch (...) {
        return false;
    }
}

std::optional<std::vector<std::string>> RecentFiles::RecentFileList() const {
    try {
        std::lock_guard lock(g_historyLock);
        std::string history = ReadHistory();
        if (history.empty()) return std::nullopt;
        return Split(history);
    } catch (...) {
        return std::nullopt;
    }
}
