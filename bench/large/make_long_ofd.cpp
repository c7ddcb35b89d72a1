// Writes an OFD of N pages: fonts-images-3pages.ofd's three A4 pages
// repeated, each page with its own content file.
//   make_long_ofd N OUT.ofd
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "LargeOfd.h"

int main(int argc, char** argv) {
    const int pages = argc == 3 ? std::atoi(argv[1]) : 0;
    if (pages <= 0) {
        std::cerr << "usage: make_long_ofd N OUT.ofd\n";
        return 2;
    }
    const std::string bytes = ofdtest::MakeLongOfd(pages);
    std::ofstream out(argv[2], std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : 1;
}
