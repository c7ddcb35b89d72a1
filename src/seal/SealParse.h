// Reading the service's seal text (Base64 of the seal XML) into a seal record.
#pragma once

#include <string>
#include <vector>

#include "seal/SealInfo.h"

// The seal text kept for a document the service found no signature in.
inline constexpr const char* kNoSealText = "(no-seal)";
// The seal text kept for a document without any signature whose page shows a
// picture like a seal's stamp: the service's answer was an empty DATA with
// the message kSealPictureMessage.
inline constexpr const char* kSealPictureText = "(no-seal:seal-picture)";
inline constexpr const char* kSealPictureMessage = "seal-picture-only";
// Every error text of a request to an OFD service that could not be reached
// starts with kServiceUnreachableStem: either kServiceUnreachable followed by
// the transport's own reason, or the request's own plain words, which name
// the address ("无法连接OFD服务（地址），…").
inline constexpr const char* kServiceUnreachableStem = "无法连接OFD服务";
inline constexpr const char* kServiceUnreachable = "无法连接OFD服务：";

// Fills `seal` from `sealText`. Results:
//   0  parsed; `error` untouched
//  -1  the seal text decodes to nothing; `error` untouched
//  -1  not well-formed XML; "xml数据格式解析错误！" + the parser's message
//  -3  no document element "ofd" or no "SEAL" in it; "印章数据为空验章失败！"
//  -2  no "signerCertificate" in SEAL; "印章证书数据为空验章失败！"; `seal` unchanged
//  -1  anything else (no "creatorCertificate", a field that holds elements):
//      the log line "异常：FillTabDataYZ"; values read before stay in `seal`.
// Names are matched exactly and the first match wins; the first SEAL fills
// `seal`. Given `allSeals`, a successful parse also puts every SEAL there in
// document order, the first equal to `seal`; a further SEAL that cannot be read
// whole keeps what could be read. Never throws.
int ParseSealText(const std::string& sealText, __SEAL_INFO& seal, std::string& error,
                  std::vector<__SEAL_INFO>* allSeals = nullptr);
