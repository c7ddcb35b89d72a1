// Times in seals and signatures, in the forms their producers write them.
//
// One reader for all of them: ASN.1 GeneralizedTime and UTCTime (also where
// producers leave out the "Z" that DER requires, add fractional seconds or
// give an offset such as "+0800"), and the texts of SignatureDateTime and of
// older seals' time field ("20201010151120", "2020-01-25 15:31:56",
// "2020-01-25T07:31:56.377Z", "2020-01-25T15:31:56+08:00"). A time without a
// zone is China Standard Time (UTC+8), where these documents are made.
// Every field is range-checked: 2020-13-01 or 02-30 is no time.
#pragma once

#include <openssl/asn1.h>

#include <ctime>
#include <optional>
#include <string_view>

namespace ofd {

// A text time with a four-digit year, separators optional, fractions and
// zone optional; white space around it is ignored.
std::optional<std::time_t> ParseSignTime(std::string_view text);

// The content octets of an ASN.1 time: `utc` for UTCTime (two-digit year,
// 50-99 meaning 19xx), else GeneralizedTime.
std::optional<std::time_t> ParseAsn1TimeText(std::string_view content, bool utc);

// An OpenSSL time object read as ParseAsn1TimeText reads its text.
std::optional<std::time_t> ParseAsn1Time(const ASN1_TIME* t);

}  // namespace ofd
