#include "tabs/PageList.h"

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
                std::string page = aes.aes_decodebase64(XmlEX::Text(item), kPageKey);
                ReplaceAll(page, "￥", "&yen");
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
