// Selecting text on a page in the browser reads like the page: from a label
// into its value takes just those two, and selecting everything reads each
// label with its value.
#include <QString>
#include <string>

#include "ShellFixture.h"
#include "TestData.h"

using namespace shelltest;

namespace {

// What a selection from the start of the text element holding `from` to the
// end of the one holding `to` copies, as the browser gives it.
QString SelectionScript(const QString& from, const QString& to) {
    return QStringLiteral(R"((() => {
        const texts = [...document.querySelectorAll('text')];
        const a = texts.find(t => t.textContent === '%1');
        const b = texts.find(t => t.textContent === '%2');
        if (!a || !b) return 'missing';
        const range = document.createRange();
        range.setStart(a.firstChild, 0);
        range.setEnd(b.firstChild, b.firstChild.length);
        const selection = getSelection();
        selection.removeAllRanges();
        selection.addRange(range);
        return selection.toString();
    })())")
        .arg(from, to);
}

std::string WithoutSpace(std::string text) {
    std::erase_if(text, [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; });
    return text;
}

}  // namespace

TEST_F(ReaderTest, SelectingFromALabelIntoItsValueTakesJustThose) {
    BrowserView* view = Open(testdata::Path("invoice.ofd").string());
    ASSERT_NE(view, nullptr);
    const std::pair<const char*, const char*> pairs[] = {
        {"发票号码：", "24112000000048542163"},
        {"开票日期：", "2024年05月28日"},
        {"名称：", "海南麒麟云服科技有限公司"},
        {"统一社会信用代码/纳税人识别号：", "91460300MAA92DJN95"},
    };
    for (const auto& [label, value] : pairs) {
        SCOPED_TRACE(label);
        EXPECT_EQ(WithoutSpace(Evaluate(
                      view, SelectionScript(QString::fromUtf8(label), QString::fromUtf8(value)))),
                  std::string(label) + value);
    }
    // Everything, as Ctrl+A copies it: the buyer's name comes right after its label.
    const std::string all = WithoutSpace(Evaluate(view, QStringLiteral(R"((() => {
        getSelection().selectAllChildren(document.body);
        return getSelection().toString();
    })())")));
    EXPECT_NE(all.find("名称：海南麒麟云服科技有限公司"), std::string::npos) << all;
    EXPECT_NE(all.find("开票人：于俪"), std::string::npos) << all;
}
