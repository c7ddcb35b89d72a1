// libFuzzer target for the request envelope, layer by layer. The first byte
// says where the rest goes: a raw module body (Base64 of the sealed request
// XML), a raw relay body (a form with the field xml), the request XML itself,
// the request XML sealed into a module body (the GBK road), or the request
// XML as the relay form's field. The stop flag is up, so a document inside is
// opened and checked but no page is drawn: the page interpreter and PDF
// input have targets of their own.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "OfdServer.h"
#include "support/Aeslib.h"
#include "support/Envelope.h"
#include "support/cipher/AesGcm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const std::atomic<bool> stop{true};
    const ofd::server::RequestContext context{&stop, nullptr};
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 5) {
        case 0:
            ofd::server::HandleModuleBody(rest, context);
            break;
        case 1:
            ofd::server::HandleRelayBody(rest, context);
            break;
        case 2:
            ofd::server::HandleRequestXml(rest, context);
            break;
        case 3:
            ofd::server::HandleModuleBody(
                envelope::ModuleBody(cipher::SealBase64(rest, kRequestKey)), context);
            break;
        default:
            ofd::server::HandleRelayBody("xml=" + envelope::RelayValue(rest), context);
            break;
    }
    return 0;
}
