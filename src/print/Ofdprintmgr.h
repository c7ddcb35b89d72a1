// COfdPrintMgr: printofdlib.so loaded at run time from the program folder.
//
// The module shows its own dialogs, so PrintOFD must be called on the thread of
// the reader's QApplication; it returns when the job is done or cancelled.
#pragma once

#include <string>

#include "print/PrintContract.h"
#include "tabs/TabData.h"

class COfdPrintMgr {
  public:
    static constexpr const char* kFileName = "printofdlib.so";

    explicit COfdPrintMgr(const std::string& programFolder);
    ~COfdPrintMgr();
    COfdPrintMgr(const COfdPrintMgr&) = delete;
    COfdPrintMgr& operator=(const COfdPrintMgr&) = delete;

    // True when the library itself loaded, whether or not PrintOFD was found.
    bool Loaded() const { return m_handle != nullptr; }

    // Hands `images` and `key` to the module's PrintOFD and returns its result
    // (PrintResult). Without the module or its entry nothing is called and the
    // result is kPrintNoModule. `message` becomes what the user should be told:
    // empty after a finished or cancelled job.
    int PrintOFD(const std::string& images, const std::string& key, std::string& message) const;

  private:
    using Entry = int (*)(const char*, const char*);

    void* m_handle = nullptr;
    Entry m_print = nullptr;
};

// The page-image text: the images in ascending page order joined with "|".
std::string PageImageText(const PageList& pngPages);

// The text shown for `result` of a call with `key`; empty for success and cancel.
std::string PrintResultMessage(int result, const std::string& key);
