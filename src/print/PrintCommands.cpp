#include "print/PrintCommands.h"

#include "app/ReaderWindow.h"
#include "print/Ofdprintmgr.h"
#include "support/Log.h"
#include "tabs/PageImages.h"
#include "tabs/TabRegistry.h"

std::optional<__TabData> PrintCommands::ActiveWithImages(Wait mode) {
    const std::string key = m_window.ActiveTabKey();
    std::optional<__TabData> record = key.empty() ? std::nullopt : m_registry.Find(key);
    if (!record) {
        m_window.ShowMessage("请先打开ofd文件！");
        return std::nullopt;
    }
    if (PageImagesReady(*record)) return record;
    if (mode == Wait::Images) WriteLog("正在获取图片...");
    if (!m_wait(key, mode)) {
        WriteLog(mode == Wait::Images ? "转换图片已取消" : "打印已取消");
        return std::nullopt;
    }
    record = m_registry.Find(key);
    if (record && mode == Wait::Images)
        WriteLog("获取图片size" + std::to_string(record->pngPages.size()));
    return record ? record : __TabData{};
}

void PrintCommands::Send(const __TabData& record, const char* key, const char* missingMessage) {
    // Never a document with pages missing: the user is told instead.
    if (!PageImagesReady(record)) {
        m_window.ShowMessage(MissingImagesText(record, missingMessage));
        return;
    }
    std::string message;
    m_printer.PrintOFD(PageImageText(record.pngPages), key, message);
    if (!message.empty()) m_window.ShowMessage(message);
}

void PrintCommands::N3Click() {
    if (auto record = ActiveWithImages(Wait::Print))
        Send(*record, kPrintKey, "获取打印数据失败，请重新操作");
}

void PrintCommands::N9Click() {
    if (auto record = ActiveWithImages(Wait::Images))
        Send(*record, kImageKey, "获取图片数据失败，请重新操作");
}
