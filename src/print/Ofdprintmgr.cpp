#include "print/Ofdprintmgr.h"

#include <dlfcn.h>

#include "support/Log.h"

COfdPrintMgr::COfdPrintMgr(const std::string& programFolder) {
    m_handle = dlopen((programFolder + kFileName).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        const char* reason = dlerror();
        WriteLog(std::string("打印模块加载失败：") + (reason ? reason : kFileName));
        return;
    }
    m_print = reinterpret_cast<Entry>(dlsym(m_handle, "PrintOFD"));
    if (!m_print) WriteLog(std::string(kFileName) + "没有PrintOFD入口");
}

COfdPrintMgr::~COfdPrintMgr() {
    if (m_handle) dlclose(m_handle);
}

int COfdPrintMgr::PrintOFD(const std::string& images, const std::string& key,
                           std::string& message) const {
    int result = kPrintNoModule;
    if (m_print) {
        try {
            result = m_print(images.c_str(), key.c_str());
        } catch (...) {
            result = kPrintFailed;
        }
    }
    message = PrintResultMessage(result, key);
    return result;
}

std::string PageImageText(const PageList& pngPages) {
    std::size_t size = pngPages.size();
    for (const auto& entry : pngPages) size += entry.second.size();
    std::string text;
    text.reserve(size);
    for (auto it = pngPages.begin(); it != pngPages.end(); ++it) {
        if (it != pngPages.begin()) text += '|';
        text += it->second;
    }
    return text;
}

std::string PrintResultMessage(int result, const std::string& key) {
    const bool images = key == kImageKey;
    switch (result) {
        case kPrintDone:
        case kPrintCancelled:
            return {};
        case kPrintNoModule:
            return std::string("打印模块") + COfdPrintMgr::kFileName + "不存在";
        case kPrintBadImages:
            return images ? "图片数据无法识别，请重新操作" : "打印数据无法识别，请重新操作";
        case kPrintFailed:
            return images ? "转换图片失败，请重新操作" : "打印失败，请检查打印机设置";
        case kPrintWriteFailed:
            return "图片文件保存失败，请检查保存位置";
        default:
            return (images ? "转换图片失败，错误码" : "打印失败，错误码") + std::to_string(result);
    }
}
