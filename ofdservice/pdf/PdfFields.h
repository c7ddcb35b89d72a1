// The signed signature fields of a PDF file as qpdf reads its objects. Kept
// apart from the rest of the service, and within C++17, because qpdf's
// headers do not compile as C++20 under clang.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ofd::pdf {

struct SignedField {
    std::string name;                  // fully qualified field name
    int object = 0, generation = 0;    // the signature dictionary; object 0 when direct
    std::vector<long long> byteRange;  // /ByteRange's numbers; empty when not all integers
    std::string contents;              // /Contents as the dictionary holds it
    std::string subFilter;             // "/adbe.pkcs7.detached", ...
    std::string signerName, when;      // /Name and /M, when present
};

// Every signature field whose value is a signature dictionary, in the order
// qpdf finds them (also widgets reachable from pages only), a dictionary
// named by several fields as often as it is named. Throws std::exception for
// a file whose objects cannot be read.
std::vector<SignedField> ReadSignedFields(std::string_view file);

}  // namespace ofd::pdf
