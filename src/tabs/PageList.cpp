#include "tabs/PageList.h"

#include <algorithm>

#include "support/Aeslib.h"
#include "support/Log.h"
#include "support/Xmlex.h"

namespace {

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

std::string MakePageDocument(const std::string& svg) {
    return "<html><body bgcolor='#A0A0A0'>" + svg + "</body></html>";
}

std::string DecryptPage(const std::string& item, const CAESLib& aes) {
    std::string page = aes.aes_decodebase64(item, kPageKey);
    ReplaceAll(page, "￥", "&yen");
    return page;
}

int ReadPageItems(const std::string& pageList, std::vector<std::string>& items, std::string& error,
                  const char* kind) {
    try {
        XmlEX xml(pageList);
        if (!xml.ErrorText().empty()) {
            error = "xml数据格式解析错误！" + xml.ErrorText();
            return -1;
        }
        std::vector<std::string> read;
        if (xmlNodePtr list = XmlEX::Child(xml.Find("ofd"), kind))
            for (xmlNodePtr item = XmlEX::FirstElement(list->children); item;
                 item = XmlEX::NextElement(item))
                read.push_back(XmlEX::Text(item));
        items = std::move(read);
        return 0;
    } catch (...) {
        error = "页面数据格式不正确";
        return -1;
    }
}

std::optional<std::pair<std::int32_t, std::int32_t>> NextPageRange(const PageList& have,
                                                                   std::int32_t pageCount,
                                                                   std::int32_t wanted,
                                                                   std::int32_t length) {
    std::int32_t first = 0;
    if (wanted >= 1 && wanted <= pageCount && !have.count(wanted)) {
        first = wanted;
    } else {
        for (std::int32_t page = 1; page <= pageCount && first == 0; ++page)
            if (!have.count(page)) first = page;
    }
    if (first == 0) return std::nullopt;
    std::int32_t last = std::min(pageCount, first + std::max(length, 1) - 1);
    if (auto next = have.upper_bound(first); next != have.end())
        last = std::min(last, next->first - 1);
    return std::pair{first, last};
}

int FillTabPages(__TabData& record, const std::string& pageList, const std::string& path,
                 const CAESLib& aes, std::string& error) {
    try {
        XmlEX xml(pageList);
        if (!xml.ErrorText().empty()) {
            error = "xml数据格式解析错误！" + xml.ErrorText();
            return -1;
        }
        PageList pages;
        std::int32_t n = 0;
        if (xmlNodePtr svg = XmlEX::Child(xml.Find("ofd"), "svg")) {
            for (xmlNodePtr item = XmlEX::FirstElement(svg->children); item;
                 item = XmlEX::NextElement(item)) {
                std::string page = DecryptPage(XmlEX::Text(item), aes);
                if (page.empty()) continue;
                pages[++n] = MakePageDocument(page);
            }
        }
        record.svgPages = std::move(pages);
        record.fileFullName = path;
        record.curPage = 1;
        record.pageCount = n;
        return 0;
    } catch (...) {
        WriteLog("异常：FillTabDataEx");
        return -1;
    }
}
