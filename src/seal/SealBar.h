// The bar across the top of a tab's page view that says what the seal
// verdict means for the document, where the reader is looking: red when the
// content cannot be believed, yellow when it is unchanged but its signer
// cannot be confirmed, none otherwise. The window only shows it.
#pragma once

#include <string>
#include <vector>

#include "seal/SealInfo.h"

struct SealBar {
    enum class Kind {
        kNone,     // no bar: no seal, or every seal verified and trusted
        kWarning,  // yellow: unchanged, but the signer is not confirmed
        kAlert,    // red: changed after signing, or showing unsigned content
    };
    Kind kind = Kind::kNone;
    std::string title;  // the verdict, first and bold
    std::string text;   // the reason, or what the verdict means
    int seal = 0;       // the seal "查看详情" opens the seal dialog at (from 0)

    bool operator==(const SealBar&) const = default;
};

inline constexpr const char* kChangedTitle = "此文档签名后已被修改，内容不可信";
inline constexpr const char* kUnconfirmedTitle = "无法确认签章人的身份";
inline constexpr const char* kDetailsButton = "查看详情";

// The bar for a document's seals (first first). Red when any docVerified is
// not "true", with the first failing seal's verifyMessage; yellow when every
// one is, but a signer is not traced to a trusted root (signerTrusted other
// than "true") or its certificate was not valid when it signed (certValid
// "false"); no bar for no seals.
SealBar SealBarFor(const std::vector<__SEAL_INFO>& seals);
