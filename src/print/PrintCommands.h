// "打印" and "转换为图片": the active document's page images to printofdlib.so,
// waiting behind the waiting box when they have not been loaded yet. Main
// thread only; the print library's call blocks until its job is done.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "tabs/TabData.h"

class COfdPrintMgr;
class ReaderWindow;
class TabRegistry;

class PrintCommands {
  public:
    // What the waiting box waits for: printing, or conversion to images.
    enum class Wait { Print = 1, Images = 2 };
    // Shows the waiting box for the tab until its page images are loaded,
    // however the loading ended; returns when the box has closed: false when
    // the user cancelled the wait (the loading goes on for a later command).
    using WaitForImages = std::function<bool(const std::string& tabKey, Wait mode)>;

    PrintCommands(TabRegistry& registry, ReaderWindow& window, const COfdPrintMgr& printer,
                  WaitForImages wait)
        : m_registry(registry), m_window(window), m_printer(printer), m_wait(std::move(wait)) {}

    void N3Click();  // "打印"
    void N9Click();  // "转换为图片"

  private:
    // A copy of the active tab's record with its page images loaded if they
    // can be; nullopt, with "请先打开ofd文件！" shown, when no tab is active,
    // and nullopt, with nothing shown, when the user cancelled the wait.
    std::optional<__TabData> ActiveWithImages(Wait mode);
    void Send(const __TabData& record, const char* key, const char* missingMessage);

    TabRegistry& m_registry;
    ReaderWindow& m_window;
    const COfdPrintMgr& m_printer;
    WaitForImages m_wait;
};
