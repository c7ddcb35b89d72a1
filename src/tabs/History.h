// The recent-files history: "history.txt" in the program folder, the list
// "*path1*path2..." (oldest first) encrypted with aes_encode under the history
// key.
//
// Every read and every read-modify-write holds one process-wide lock, so
// additions from several loader threads and the menu's reading never
// interleave. The file is replaced by writing a temporary file beside it and
// renaming it over the old one: a crash mid-write leaves the old history or the
// new one, never a broken one. Nothing here throws or reports a failure; a
// failure leaves the file as it was.
#pragma once

#include <optional>
#include <string>
#include <vector>

class CAESLib;

class RecentFiles {
  public:
    static constexpr const char* kFileName = "history.txt";
    // At most this many earlier paths stay when a path is added, so the file
    // holds at most kKeep + 1 paths.
    static constexpr int kKeep = 16;

    // `programFolder` ends in "/"; `aes` must outlive the object.
    RecentFiles(std::string programFolder, const CAESLib& aes);

    // Records `path` as the newest entry. A path already listed (compared byte for
    // byte) leaves the file untouched, in its old place. A path holding "*", the
    // separator, is not recorded (logged). Otherwise the newest 16
    // other paths of the walk from newest to oldest stay, in their order, and the
    // new path follows. An undecryptable history is replaced by the new path.
    void AddRecentFile(const std::string& path);

    // Drops every entry equal to `path` (byte for byte), keeping the others in
    // their order; with none left the file goes. False when the history could
    // not be rewritten.
    bool RemoveRecentFile(const std::string& path);

    // The entries for the "最近打开" menu, oldest first; nullopt when the menu
    // should stay as it is (no file, an empty file, or a text that does not
    // decrypt).
    std::optional<std::vector<std::string>> RecentFileList() const;

  private:
    // The decrypted history text; "" when the file is missing, empty or does not decrypt.
    std::string ReadHistory() const;

    std::string m_folder;
    const CAESLib& m_aes;
};
