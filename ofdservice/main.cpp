// ofdservice: the local OFD service. This entry point dispatches on the first
// argument; `convert`, `invoices`, `sheet` and `thumbnail` work offline on files; no argument
// or an option serves HTTP (ServeMain): by default to this user only, on the
// socket in the user's runtime folder; with `--listen ADDR:PORT` on TCP. Every mode
// takes `--trust DIR` (any number of times): certificates there are trust
// anchors for seal checks, beside /etc/lqreader/trust and the user's own folder.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "ConvertCommand.h"
#include "InvoicesCommand.h"
#include "OfdPackage.h"
#include "OfdServer.h"
#include "SheetCommand.h"
#include "ThumbnailCommand.h"
#include "Trust.h"

#ifdef LQ_JEMALLOC
// Two arenas, as the service asks of glibc's allocator: each worker thread
// would otherwise come to hold the peak of the largest request it ran.
extern "C" {
const char* malloc_conf = "narenas:2";
}
#endif

namespace {

// Takes every "--trust DIR" out of `args` into the trust folders. False, with
// the reason on standard error, when DIR is missing or no folder.
bool TakeTrustFolders(std::vector<std::string>& args) {
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--trust") {
            rest.push_back(args[i]);
            continue;
        }
        std::error_code ec;
        if (i + 1 >= args.size() || !std::filesystem::is_directory(args[i + 1], ec)) {
            std::cerr << "--trust 需要一个存放可信根证书的目录"
                      << (i + 1 < args.size() ? "，不是目录: " + args[i + 1] : std::string{})
                      << "\n";
            return false;
        }
        ofd::AddTrustFolder(args[++i]);
    }
    args = std::move(rest);
    // Read now, before any work starts; files that hold no certificate are named.
    for (const std::string& file : ofd::DefaultTrust()->Problems())
        std::cerr << "不是证书文件，未用作可信根证书: " << file << "\n";
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    ofd::PinLocalTimeZone();
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!TakeTrustFolders(args)) return 2;
    if (args.empty() || args[0].starts_with("--")) return ofd::server::ServeMain(args);
    if (args[0] == "convert")
        return ofd::cli::RunConvert({args.begin() + 1, args.end()}, std::cout, std::cerr);
    if (args[0] == "invoices")
        return ofd::cli::RunInvoices({args.begin() + 1, args.end()}, std::cout, std::cerr);
    if (args[0] == "sheet")
        return ofd::cli::RunSheet({args.begin() + 1, args.end()}, std::cout, std::cerr);
    if (args[0] == "thumbnail")
        return ofd::cli::RunThumbnail({args.begin() + 1, args.end()}, std::cerr);
    std::cerr << "用法: ofdservice [--socket PATH] [--idle-exit SECONDS] [--trust DIR]\n"
                 "      ofdservice --listen ADDR:PORT [--host NAME]... [--trust DIR]\n"
                 "      ofdservice convert FILE.ofd OUTDIR [--png] [--dpi N] [--pdf] [--no-seals] "
                 "[--trust DIR]\n"
                 "      ofdservice invoices PATH... --csv OUT.csv [--jobs N] [--trust DIR]\n"
                 "      ofdservice sheet FILE... --pdf OUT.pdf [--per-sheet 2|4] [--summary]\n"
                 "      ofdservice thumbnail FILE OUT.png SIZE\n";
    return 2;
}
