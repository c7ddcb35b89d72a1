// The OFD service envelope: the encoding rules both ends share. The reader's
// client applies them forwards, the local OFD service in reverse; the cipher
// (aes_encodebase64 with the request key) stays with each end.
//
// Request bodies:
//   relay form   xml=FormEncode(Base64(UTF-8 XML) with every "+" as "%2B")
//   module body  Base64(UTF-8 of <REQUEST><DATA_TYPE>1</DATA_TYPE><YH_ZD_BS>PC
//                </YH_ZD_BS><DATA>encrypted GBK XML</DATA></REQUEST>)
// Answers (no declaration; the receiver puts its own in front, and finds the
// code and message elements by plain text search, so they carry no attributes):
//   relay        <RESPONSE><RESULT/><MSG/><DATA/></RESPONSE>, UTF-8
//   module       <business><body><returncode/><returnmsg/><returnitem>
//                <RESPONSE><CODE/><MESSAGE/><DATA/></RESPONSE></returnitem>
//                </body></business>, GBK
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace envelope {

inline constexpr std::string_view kGbkDeclaration = "<?xml version=\"1.0\" encoding=\"GBK\" ?>";
inline constexpr std::string_view kUtf8Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";
// Appended to the service base address (after one "/").
inline constexpr std::string_view kServicePath = "rlx-ofdservice/OFDService";
// The relay endpoint's path; the relay base ends in "/transfer/".
inline constexpr std::string_view kRelayPath = "/transfer/transfer.do";
inline constexpr std::string_view kRelayField = "xml";

// Text between the first "<name>" and the first "</name>"; "" when the text is
// empty, a tag is missing or the closing tag comes first.
std::string TagValue(std::string_view text, std::string_view name);
// The same, as a view into `text`.
std::string_view TagView(std::string_view text, std::string_view name);
// Spaces and control characters trimmed from both ends.
std::string_view Trim(std::string_view text);
// `text` as a decimal integer with an optional sign; nullopt for anything else
// (an empty text, other characters, a value out of range). Nothing is trimmed.
std::optional<int> DecimalInt(std::string_view text);
// A code text as an integer: trimmed, "" reads 0, anything but a decimal
// integer (or one out of range) reads -9.
int ReadCode(std::string_view text);

// The form encoding of the built-in exchange: "*", "#", "%", "<", ">", " ", "[",
// "]" and every byte outside 33..128 as "%XX" (upper-case hex), others as is.
std::string FormEncode(std::string_view value);
// Every "%XX" back to its byte; a "%" without two hex digits stays.
std::string FormDecode(std::string_view encoded);
// The decoded value of field `name` in an urlencoded body, or nullopt.
std::optional<std::string> FormField(std::string_view body, std::string_view name);
// The same field's value as it stands in the body, still encoded.
std::optional<std::string_view> FormFieldEncoded(std::string_view body, std::string_view name);

// True when `text` is non-empty canonical Base64: alphabet only, a multiple of
// four characters, "=" only as the last one or two.
bool IsBase64(std::string_view text);

// Relay form value from the UTF-8 request XML, and back. The reverse gives
// nullopt when the value is not Base64 or the XML is not UTF-8.
std::string RelayValue(std::string_view xmlUtf8);
std::optional<std::string> RelayXml(std::string_view value);
// RelayXml in one pass over the value, which may still be form-encoded as the
// body carries it (`formEncoded`): the XML is appended to `xml`; false when
// the value is not Base64 or the XML not UTF-8.
bool DecodeRelayValue(std::string_view value, bool formEncoded, std::string& xml);

// Module body around the already encrypted request, and back to that text
// (nullopt when the body is not Base64, not UTF-8, or has no DATA).
std::string ModuleBody(std::string_view encrypted);
std::optional<std::string> ModuleData(std::string_view body);
// The same DATA text found in the body's already decoded text `wrapped`.
std::optional<std::string_view> ModuleDataIn(std::string_view wrapped);

// The relay answer (UTF-8). `data` is DATA's inner markup, inserted as is.
std::string RelayAnswer(int result, std::string_view message, std::string_view data);
// The RESPONSE item of a module answer, in UTF-8; ModuleAnswer converts it.
std::string ModuleItem(int code, std::string_view message, std::string_view data);
// The whole module answer in GBK. `returnmsg` and `item` are UTF-8; "" when a
// text has no GBK form.
std::string ModuleAnswer(std::string_view returncode, std::string_view returnmsg,
                         std::string_view item);

// An answer as the text before DATA's inner markup and the text after it, so
// that a large DATA goes out as it is, without being copied into the answer.
struct AnswerFrame {
    std::string head, tail;
};
AnswerFrame RelayAnswerFrame(int result, std::string_view message);
// The module answer's frame in GBK, around DATA of its item; nullopt when a
// text has no GBK form. DATA itself must be GBK: ASCII is.
std::optional<AnswerFrame> ModuleAnswerFrame(std::string_view returncode,
                                             std::string_view returnmsg, int code,
                                             std::string_view message);

}  // namespace envelope
