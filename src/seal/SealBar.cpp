#include "seal/SealBar.h"

namespace {

bool Trusted(const __SEAL_INFO& s) {
    return s.signerTrusted == "true";
}

bool ValidWhenSigned(const __SEAL_INFO& s) {
    return s.certValid != "false";
}

// What a signer that cannot be confirmed means, in one sentence.
std::string Meaning(const __SEAL_INFO& s) {
    std::string why;
    if (!Trusted(s))
        why = s.signerTrusted == "false" && !s.trustMessage.empty()
                  ? "签章人的证书未通过验证（" + s.trustMessage + "）"
                  : "签章人的证书没有追溯到您信任的根证书";
    if (!ValidWhenSigned(s))
        why += (why.empty() ? "" : "，且") + std::string("签章时证书不在有效期内") +
               (s.certMessage.empty() ? "" : "（" + s.certMessage + "）");
    return "文档自签章后未被修改，但" + why + "，这个签章不能证明是谁签的章。";
}

}  // namespace

SealBar SealBarFor(const std::vector<__SEAL_INFO>& seals) {
    // The first failing seal that says why; the first failing one when none does.
    const __SEAL_INFO* failing = nullptr;
    for (const __SEAL_INFO& s : seals)
        if (s.docVerified != "true" &&
            (!failing || (failing->verifyMessage.empty() && !s.verifyMessage.empty())))
            failing = &s;
    if (failing)
        return {SealBar::Kind::kAlert, kChangedTitle,
                failing->verifyMessage.empty() ? "签章验证失败" : failing->verifyMessage,
                static_cast<int>(failing - seals.data())};
    for (std::size_t i = 0; i < seals.size(); ++i)
        if (!Trusted(seals[i]) || !ValidWhenSigned(seals[i]))
            return {SealBar::Kind::kWarning, kUnconfirmedTitle, Meaning(seals[i]),
                    static_cast<int>(i)};
    return {};
}
