#include "print/InvoiceSheetJob.h"

std::vector<std::string> SheetArguments(const SheetRequest& request) {
    std::vector<std::string> args{"sheet"};
    args.insert(args.end(), request.files.begin(), request.files.end());
    args.insert(args.end(),
                {"--pdf", request.pdf, "--per-sheet", request.perSheet == 4 ? "4" : "2"});
    if (request.summary) args.push_back("--summary");
    return args;
}

std::string SheetOutcomeMessage(bool ran, int exitCode, const std::string& errors,
                                const std::string& pdf) {
    if (!ran) return "发票单生成失败：无法运行ofdservice";
    if (exitCode == 0) return {};
    // 3: written, but something was left out or not drawn whole.
    if (exitCode == 3)
        return pdf.empty() ? "以下内容未能完整放入发票单：\n" + errors
                           : "发票单已保存到" + pdf + "，但以下内容未能完整放入：\n" + errors;
    return "发票单生成失败：\n" + errors;
}
