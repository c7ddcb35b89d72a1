// ofdservice: the local OFD conversion service. This entry point dispatches
// on the first argument; `convert` and `invoices` work offline on files; no
// argument or `--listen ADDR:PORT` serves HTTP (127.0.0.1:18750 by default).
#include <iostream>
#include <string>
#include <vector>

#include "ConvertCommand.h"
#include "InvoicesCommand.h"
#include "OfdServer.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--listen") return ofd::server::ServeMain(args);
    if (!args.empty() && args[0] == "convert")
        return ofd::cli::RunConvert({args.begin() + 1, args.end()}, std::cout, std::cerr);
    if (args[0] == "invoices")
        return ofd::cli::RunInvoices({args.begin() + 1, args.end()}, std::cout, std::cerr);
    std::cerr << "用法: ofdservice [--listen ADDR:PORT]\n"
                 "      ofdservice convert FILE.ofd OUTDIR [--png] [--dpi N] [--pdf] [--no-seals]\n"
                 "      ofdservice invoices PATH... --csv OUT.csv [--jobs N]\n";
    return 2;
}
