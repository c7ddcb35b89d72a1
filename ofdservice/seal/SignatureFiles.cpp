/*
 * Reads the XML side of OFD signatures. ReadLayout walks OFD.xml, then each DocBody's DocRoot
 * document, collecting page numbers by ID and by content path. It also collects Signatures lists
 * named in either place, and then every Signature entry in those lists, as deduplicated resolved
 * paths; unreadable lists and the entry limit are recorded as problems rather than thrown.
 * ReadSignatureFile turns one Signature.xml into a SignatureFile. It throws SignatureFileError
 * only when the file is missing, has the wrong root, or lacks SignedInfo or SignedValue; any other
 * missing piece is left empty.
 */
#include "SignatureFiles.h"

#include "OfdXml.h"
#include "RenderBudget.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <set>

namespace ofd {
namespace {

std::string Trim(std::string s) {
    auto space = [](unsigned char c) { return std::isspace(c) != 0; };
    s.erase(s.begin(), std::find_if_not(s.begin(), s.end(), space));
    s.erase(std::find_if_not(s.rbegin(), s.rend(), space).base(), s.end());
    return s;
}

std::string DecodeBase64(std::string_view text) {
    std::string in;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) in += c;
    // Whitespace-only text, a length that is not a multiple of 4, or input over 1 MiB gives an
    // empty string, which callers read as broken Base64.
    if (in.empty() || in.size() % 4 != 0 || in.size() > (1u << 20)) return {};
    std::string out(in.size() / 4 * 3, '\0');
    // EVP_DecodeBlock counts the zero bytes of the '=' padding in its result, hence the trimming
    // below. For example, "TWE=" decodes to 3 bytes, and one pad character cuts that to 2.
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(in.data()),
                            static_cast<int>(in.size()));
    if (n < 0) return {};
    // For input made only of '=', find_last_not_of gives npos and pad wraps to the whole length,
    // which the next check rejects.
    std::size_t pad = in.size() - in.find_last_not_of('=') - 1;
    if (pad > 2) return {};
    out.resize(static_cast<std::size_t>(n) - pad);
    return out;
}

// Reads numbers separated by white space, stopping at the first text that is not a number, so "10
// abc 20" gives only {10}. The copy supplies the terminating NUL that strtod needs.
std::vector<double> Numbers(std::string_view s) {
    std::vector<double> out;
    std::string text(s);
    const char* p = text.c_str();
    while (*p) {
        char* end = nullptr;
        double v = std::strtod(p, &end);
        if (end == p) break;
        out.push_back(v);
        p = end;
    }
    return out;
}

// `seen` indexes `v`: lists of many thousand entries stay linear.
void AddUnique(std::vector<std::string>& v, std::set<std::string>& seen, const std::string& s) {
    // Empty strings are dropped, and a repeated string keeps the position of its first occurrence.
    if (!s.empty() && seen.insert(s).second) v.push_back(s);
}

void ReadPages(const xml::Doc& doc, const std::string& docPath, DocumentLayout& layout) {
    int number = 0;
    xml::Node pages = xml::Child(doc.Root(), "Pages");
    for (xml::Node p = xml::FirstElement(pages); p; p = xml::NextElement(p)) {
        if (!xml::Is(p, "Page")) continue;
        // Page numbers count Page elements in document order from 1, whether or not their ID or
        // BaseLoc can be read.
        ++number;
        std::string_view id = xml::Attr(p, "ID").value_or("");
        // An ID that is not a number leaves the page out of pageOfId. emplace keeps the first page
        // for a repeated ID or BaseLoc.
        if (std::uint64_t n = 0;
            std::from_chars(id.data(), id.data() + id.size(), n).ec == std::errc{})
            layout.pageOfId.emplace(n, number);
        if (auto loc = xml::Attr(p, "BaseLoc"))
            layout.pageOfFile.emplace(Package::Resolve(docPath, *loc), number);
    }
}

}  // namespace

DocumentLayout ReadLayout(const Package& package, const std::atomic<bool>* stop) {
    DocumentLayout layout;
    std::set<std::string> lists, files;
    // A package without a readable OFD.xml gives an empty layout with no problems.
    auto ofd = package.ReadXml("OFD.xml");
    if (!ofd) return layout;
    for (xml::Node body = xml::FirstElement(ofd->Root()); body; body = xml::NextElement(body)) {
        if (!xml::Is(body, "DocBody")) continue;
        std::string docPath;
        if (xml::Node root = xml::Child(body, "DocRoot"))
            docPath = Package::Resolve("OFD.xml", Trim(xml::Text(root)));
        if (xml::Node sigs = xml::Child(body, "Signatures"))
            AddUnique(layout.signatureLists, lists,
                      Package::Resolve("OFD.xml", Trim(xml::Text(sigs))));
        // A DocBody without DocRoot still has its Signatures list kept above; only its pages and
        // its Document.xml list are skipped.
        if (docPath.empty()) continue;
        auto doc = package.ReadXml(docPath);
        if (!doc) continue;
        ReadPages(*doc, docPath, layout);
        // Some producers name the list in Document.xml instead.
        if (xml::Node sigs = xml::Child(doc->Root(), "Signatures"))
            AddUnique(layout.signatureLists, lists,
                      Package::Resolve(docPath, Trim(xml::Text(sigs))));
    }
    // Counts Signature elements across all lists, those without a BaseLoc included.
    std::size_t entries = 0;
    for (const std::string& list : layout.signatureLists) {
        auto doc = package.ReadXml(list);
        if (!doc) {
            layout.problems.push_back("签名列表文件“/" + list + "”缺失或已损坏");
            continue;
        }
        for (xml::Node s = xml::FirstElement(doc->Root()); s; s = xml::NextElement(s)) {
            if (!xml::Is(s, "Signature")) continue;
            ThrowIfStopped(stop);
            if (++entries > kMaxSignatures) {
                layout.problems.push_back("签名数量超过" + std::to_string(kMaxSignatures) +
                                          "个的限制");
                // Returns at once: later entries and lists stay unread, and signatureFiles keeps
                // the entries read so far.
                return layout;
            }
            auto loc = xml::Attr(s, "BaseLoc");
            if (!loc || Trim(std::string(*loc)).empty()) {
                layout.problems.push_back("签名列表文件“/" + list + "”中有签名未给出位置");
                continue;
            }
            // Resolved against the list's own path, so a relative BaseLoc points next to that
            // list.
            AddUnique(layout.signatureFiles, files,
                      Package::Resolve(list, Trim(std::string(*loc))));
        }
    }
    return layout;
}

SignatureFile ReadSignatureFile(const Package& package, const std::string& path) {
    auto bytes = package.Read(path);
    if (!bytes) throw SignatureFileError("签名描述文件“/" + path + "”缺失");
    auto doc = xml::Doc::Parse(*bytes);
    if (!doc || !xml::Is(doc->Root(), "Signature"))
        throw SignatureFileError("签名描述文件“/" + path + "”已损坏");
    SignatureFile f;
    f.path = path;
    xml::Node info = xml::Child(doc->Root(), "SignedInfo");
    if (!info) throw SignatureFileError("签名描述文件“/" + path + "”缺少签名信息");
    if (xml::Node provider = xml::Child(info, "Provider")) {
        if (auto company = xml::Attr(provider, "Company")) f.providerCompany = *company;
        // A Company element overrides the Company attribute. ProviderName, as element over
        // attribute, is used only when neither gives a company.
        if (xml::Node c = xml::Child(provider, "Company")) f.providerCompany = Trim(xml::Text(c));
        if (f.providerCompany.empty()) {
            if (auto name = xml::Attr(provider, "ProviderName")) f.providerCompany = *name;
            if (xml::Node c = xml::Child(provider, "ProviderName"))
                f.providerCompany = Trim(xml::Text(c));
        }
    }
    if (xml::Node m = xml::Child(info, "SignatureMethod")) f.signatureMethod = Trim(xml::Text(m));
    if (xml::Node t = xml::Child(info, "SignatureDateTime"))
        f.signatureDateTime = Trim(xml::Text(t));
    xml::Node refs = xml::Child(info, "References");
    if (auto method = xml::Attr(refs, "CheckMethod")) f.checkMethod = Trim(std::string(*method));
    for (xml::Node r = xml::FirstElement(refs); r; r = xml::NextElement(r)) {
        if (!xml::Is(r, "Reference")) continue;
        SignedReference ref;
        // An absent FileRef becomes an empty string, and is still resolved against the signature
        // file's path.
        ref.fileRef = Trim(std::string(xml::Attr(r, "FileRef").value_or("")));
        ref.path = Package::Resolve(path, ref.fileRef);
        // A broken or absent CheckValue leaves the bytes empty rather than failing the file.
        ref.checkValue = DecodeBase64(xml::Text(xml::Child(r, "CheckValue")));
        f.references.push_back(std::move(ref));
    }
    for (xml::Node a = xml::FirstElement(info); a; a = xml::NextElement(a)) {
        if (!xml::Is(a, "StampAnnot")) continue;
        StampAnnotation s;
        std::string_view page = xml::Attr(a, "PageRef").value_or("");
        auto [ptr, ec] = std::from_chars(page.data(), page.data() + page.size(), s.pageId);
        (void)ptr;
        std::vector<double> box = Numbers(xml::Attr(a, "Boundary").value_or(""));
        // A stamp whose PageRef is not a number, or whose Boundary is not exactly four numbers, is
        // dropped without a problem being recorded.
        if (ec != std::errc{} || box.size() != 4) continue;
        s.x = box[0];
        s.y = box[1];
        s.w = box[2];
        s.h = box[3];
        // A clip that cannot be read shows the whole seal rather than none.
        std::vector<double> clip = Numbers(xml::Attr(a, "Clip").value_or(""));
        if (clip.size() == 4) s.clip = Rect{clip[0], clip[1], clip[2], clip[3]};
        f.stamps.push_back(s);
    }
    // sealPath stays empty when there is no Seal/BaseLoc.
    if (xml::Node seal = xml::Child(info, "Seal"))
        if (xml::Node loc = xml::Child(seal, "BaseLoc"))
            f.sealPath = Package::Resolve(path, Trim(xml::Text(loc)));
    xml::Node value = xml::Child(doc->Root(), "SignedValue");
    std::string valueRef = value ? Trim(xml::Text(value)) : std::string{};
    // The signature value's location is the one part beyond SignedInfo without which the file is
    // refused.
    if (valueRef.empty()) throw SignatureFileError("签名描述文件“/" + path + "”未给出签名值位置");
    f.signedValuePath = Package::Resolve(path, valueRef);
    return f;
}

}  // namespace ofd
