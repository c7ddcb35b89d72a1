// libFuzzer target for the DER readers of signature values: any input must end
// in a decoded record or a DerError/Pkcs7Error, never in a crash or a leak.
#include "Der.h"
#include "Pkcs7Signature.h"
#include "SesSignature.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        ofd::ParseSesSignature(bytes);
    } catch (const ofd::der::DerError&) {
    }
    try {
        if (ofd::LooksLikePkcs7(bytes)) ofd::CheckPkcs7(bytes, "<Signature/>");
    } catch (const ofd::Pkcs7Error&) {
    }
    return 0;
}
