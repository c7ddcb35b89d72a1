#include "InvoiceSources.h"

#include <algorithm>
#include <charconv>

#include "DocumentParts.h"
#include "InvoiceValues.h"
#include "support/AsciiCase.h"

namespace ofd::invoice {
namespace {

// Bounds per document: attached files and tag files read, pages and
// templates listed, pages searched for an object, objects looked up, bytes of
// all tag values together, text objects indexed on all pages together.
constexpr std::size_t kMaxFiles = 16;
constexpr std::size_t kMaxPagesListed = 1000;
constexpr std::size_t kMaxPagesSearched = 200;
constexpr std::size_t kMaxObjectRefs = 20000;
constexpr std::size_t kMaxTagBytes = std::size_t{1} << 20;
constexpr std::size_t kMaxTextObjects = 100000;
constexpr std::size_t kMaxCustomDatas = 1000;
constexpr int kMaxVisits = 500000;
constexpr int kMaxDepth = 64;
constexpr std::size_t kMaxTitleChars = 40;

bool EndsWithXml(std::string_view path) {
    return path.size() >= 4 && AsciiLower(path.substr(path.size() - 4)) == ".xml";
}

std::string AttrText(xml::Node n, std::string_view name) {
    auto v = xml::Attr(n, name);
    return v ? std::string(Trim(*v)) : std::string{};
}

// A file reference written as a child element (as the standard has it) or,
// by some producers, as an attribute.
std::string FileLoc(xml::Node n) {
    if (xml::Node loc = xml::Child(n, "FileLoc")) return std::string(Trim(xml::Text(loc)));
    return AttrText(n, "FileLoc");
}

std::optional<std::string> XmlLeaf(xml::Node n) {
    if (xml::FirstElement(n)) return std::nullopt;
    return xml::Text(n);
}

std::size_t CharCount(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

bool NamesNamespace(xml::Node n, std::string_view part) {
    if (!n) return false;
    if (n->ns && n->ns->href &&
        std::string_view(reinterpret_cast<const char*>(n->ns->href)).find(part) !=
            std::string_view::npos)
        return true;
    for (const xmlNs* ns = n->nsDef; ns; ns = ns->next)
        if (ns->href && std::string_view(reinterpret_cast<const char*>(ns->href)).find(part) !=
                            std::string_view::npos)
            return true;
    return false;
}

// The kind of invoice XML `root` is, by its root element and namespaces.
std::string FormatOf(xml::Node root) {
    const std::string name = AsciiLower(xml::LocalName(root));
    if (name == "xbrl") return "XBRL";
    if (name != "einvoice") return "XML";
    // The fully digital invoice's root is "EInvoice", the schemas' "eInvoice":
    // the case is not to be trusted, the parts are.
    if (xml::Child(root, "EInvoiceData") || xml::Child(root, "TaxSupervisionInfo"))
        return "数电发票";
    for (xml::Node n : {root, xml::FirstElement(root)}) {
        if (NamesNamespace(n, "e-invoice/2016")) return "eInvoice 2016";
        if (NamesNamespace(n, "e-invoice/2019")) return "eInvoice 2019";
    }
    return "eInvoice";
}

}  // namespace

std::optional<AttachedInvoice> ReadInvoiceXml(xml::Node root) {
    if (!root) return std::nullopt;
    if (std::optional<Voucher> v = ReadXbrlVoucher(root)) {
        if (v->fields[Field::kNumber].empty()) return std::nullopt;
        FieldSet fields = v->fields;
        return AttachedInvoice{"XBRL", std::move(fields), std::move(v)};
    }
    AttachedInvoice a{FormatOf(root), ReadFields(root, XmlLeaf), std::nullopt};
    // Any other XML counts only when it names an invoice number.
    const bool known = a.format != "XML";
    if (known ? a.fields.Empty() : a.fields[Field::kNumber].empty()) return std::nullopt;
    return a;
}

struct DocumentSources::PageTexts {
    std::map<std::string, std::string, std::less<>> byId;  // text object ID -> its text
    std::vector<std::pair<double, std::string>> sized;     // (font size, text)
    std::vector<std::string> templateIds;

    // `objects` counts the text objects of the whole document: a page is
    // indexed only while the document's share lasts.
    void Collect(xml::Node n, int depth, int& visits, std::size_t& objects) {
        if (depth >= kMaxDepth) return;
        for (xml::Node c = xml::FirstElement(n); c && ++visits <= kMaxVisits;
             c = xml::NextElement(c)) {
            if (xml::Is(c, "TextObject")) {
                if (++objects > kMaxTextObjects) return;
                AddText(c);
            } else if (xml::Is(c, "Template") && depth == 0) {
                templateIds.push_back(AttrText(c, "TemplateID"));
            } else {
                Collect(c, depth + 1, visits, objects);
            }
        }
    }

    // A text object's text is its TextCode texts in order, joined as they
    // are: producers split a long name over several codes or lines.
    void AddText(xml::Node obj) {
        std::string text;
        for (xml::Node c = xml::FirstElement(obj); c; c = xml::NextElement(c))
            if (xml::Is(c, "TextCode")) text += xml::Text(c);
        text = Truncated(std::move(text), kMaxValueBytes);
        double size = 0;
        const std::string sizeText = AttrText(obj, "Size");
        std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size);
        sized.emplace_back(size, text);
        const std::string id = AttrText(obj, "ID");
        if (!id.empty()) byId.emplace(id, std::move(text));
    }
};

DocumentSources::DocumentSources(const Package& package, const std::set<std::string>* signedParts)
    : m_pkg(package), m_signed(signedParts) {
    const auto ofdXml = Part("OFD.xml");
    xml::Node body = xml::Child(ofdXml ? ofdXml->Root() : nullptr, "DocBody");
    // Many producers leave OFD.xml out of what they sign: its CustomDatas
    // then vouch for nothing.
    for (xml::Node d = Signed("OFD.xml") ? xml::FirstElement(xml::Child(xml::Child(body, "DocInfo"),
                                                                        "CustomDatas"))
                                         : nullptr;
         d && m_customDatas.size() < kMaxCustomDatas; d = xml::NextElement(d))
        m_customDatas.emplace_back(AttrText(d, "Name"), Truncated(xml::Text(d), kMaxValueBytes));
    xml::Node root = xml::Child(body, "DocRoot");
    if (!root) return;
    m_docPath = Package::Resolve("OFD.xml", xml::Text(root));
    const auto docXml = Part(m_docPath);
    xml::Node doc = docXml ? docXml->Root() : nullptr;
    // An invoice has a page or a few; a list of millions is cut, so that each
    // object lookup stays short.
    for (xml::Node c = xml::FirstElement(xml::Child(doc, "CommonData"));
         c && m_templates.size() < kMaxPagesListed; c = xml::NextElement(c))
        if (xml::Is(c, "TemplatePage"))
            m_templates[AttrText(c, "ID")] = Resolve(m_docPath, AttrText(c, "BaseLoc"));
    for (xml::Node p = xml::FirstElement(xml::Child(doc, "Pages"));
         p && m_pages.size() < kMaxPagesListed; p = xml::NextElement(p))
        if (xml::Is(p, "Page"))
            m_pages.emplace_back(AttrText(p, "ID"), Resolve(m_docPath, AttrText(p, "BaseLoc")));
    if (xml::Node node = xml::Child(doc, "Attachments"))
        m_attachmentsPath = Resolve(m_docPath, Trim(xml::Text(node)));
    if (xml::Node node = xml::Child(doc, "CustomTags"))
        m_customTagsPath = Resolve(m_docPath, Trim(xml::Text(node)));
}

DocumentSources::~DocumentSources() = default;

Package::Xml DocumentSources::Part(const std::string& path) const {
    auto bytes = m_pkg.Read(path);
    if (!bytes || bytes->size() > kMaxPartBytes) return nullptr;
    // Under the package's node budget, and shared with the drawing's model.
    return m_pkg.ReadXml(path);
}

bool DocumentSources::Signed(const std::string& path) const {
    if (!m_signed) return true;
    const std::string* name = m_pkg.EntryName(path);
    return name && m_signed->count(*name);
}

Package::Xml DocumentSources::SignedPart(const std::string& path) const {
    return Signed(path) ? Part(path) : nullptr;
}

// Producers disagree on what a reference is relative to: the file it is
// written in (as the standard says), the document's folder or the package.
std::string DocumentSources::Resolve(const std::string& fromFile, std::string_view ref) const {
    const std::string candidates[] = {Package::Resolve(fromFile, ref),
                                      Package::Resolve(m_docPath, ref), Package::Normalize(ref)};
    for (const std::string& c : candidates)
        if (!c.empty() && m_pkg.Contains(c)) return c;
    return candidates[0];
}

const DocumentSources::PageTexts& DocumentSources::Texts(const std::string& path) {
    auto it = m_texts.find(path);
    if (it != m_texts.end()) return *it->second;
    auto texts = std::make_unique<PageTexts>();
    // Page contents are parsed for their texts and let go: only the index stays.
    if (auto doc = Part(path)) {
        int visits = 0;
        texts->Collect(doc->Root(), 0, visits, m_textObjects);
    }
    return *m_texts.emplace(path, std::move(texts)).first->second;
}

std::vector<std::string> DocumentSources::TemplatesOf(const PageTexts& page) const {
    std::vector<std::string> paths;
    for (const std::string& id : page.templateIds)
        if (auto it = m_templates.find(id); it != m_templates.end()) paths.push_back(it->second);
    return paths;
}

const std::string* DocumentSources::FindOn(const std::string& path, std::string_view id) {
    const PageTexts& texts = Texts(path);
    auto it = texts.byId.find(id);
    if (it == texts.byId.end()) return nullptr;
    if (!Signed(path)) m_readUnsigned = true;
    return &it->second;
}

// On the page named, else on its templates, else anywhere: object IDs are
// unique in a document, and some producers name the wrong page or none.
const std::string* DocumentSources::FindObject(std::string_view pageRef, std::string_view id) {
    if (++m_objectRefs > kMaxObjectRefs) return nullptr;
    for (const auto& [pageId, path] : m_pages) {
        if (pageId != pageRef) continue;
        if (const std::string* t = FindOn(path, id)) return t;
        for (const std::string& tpl : TemplatesOf(Texts(path)))
            if (const std::string* t = FindOn(tpl, id)) return t;
        break;
    }
    std::size_t searched = 0;
    for (const auto& page : m_pages) {
        if (++searched > kMaxPagesSearched) break;
        if (const std::string* t = FindOn(page.second, id)) return t;
    }
    searched = 0;
    for (const auto& tpl : m_templates) {
        if (++searched > kMaxPagesSearched) break;
        if (const std::string* t = FindOn(tpl.second, id)) return t;
    }
    return nullptr;
}

// A tag's value is the text of the objects it points at, in order; a tag
// with a text of its own and no pointers is taken as written.
std::optional<std::string> DocumentSources::TagValue(xml::Node tag) {
    bool pointers = false;
    std::string value;
    for (xml::Node c = xml::FirstElement(tag); c; c = xml::NextElement(c)) {
        if (!xml::Is(c, "ObjectRef")) continue;
        pointers = true;
        const std::string id(Trim(xml::Text(c)));
        const std::string* t = FindObject(AttrText(c, "PageRef"), id);
        if (!t) continue;
        // Every value is capped; all of them together too, as one text object
        // can be pointed at thousands of times.
        if (m_tagBytes + t->size() > kMaxTagBytes) break;
        m_tagBytes += t->size();
        value += *t;
        if (value.size() > kMaxValueBytes) break;
    }
    if (pointers) return value;
    return XmlLeaf(tag);
}

std::vector<AttachedInvoice> DocumentSources::Attachments() {
    std::vector<std::string> files;
    auto add = [&](std::string path) {
        if (files.size() < kMaxFiles && std::find(files.begin(), files.end(), path) == files.end())
            files.push_back(std::move(path));
    };
    if (const auto list = m_attachmentsPath.empty() ? nullptr : SignedPart(m_attachmentsPath)) {
        for (xml::Node a = xml::FirstElement(list->Root()); a; a = xml::NextElement(a)) {
            if (!xml::Is(a, "Attachment")) continue;
            const std::string path = Resolve(m_attachmentsPath, FileLoc(a));
            const std::string format = AsciiLower(AttrText(a, "Format"));
            if (format == "xml" || format == "xbrl" || EndsWithXml(path)) add(path);
        }
    }
    for (const std::string& name : m_pkg.Names())
        if (IsLooseAttachment(name)) add(name);
    std::vector<AttachedInvoice> found;
    for (const std::string& path : files) {
        const auto doc = SignedPart(path);
        if (!doc) continue;
        if (auto a = ReadInvoiceXml(doc->Root())) found.push_back(std::move(*a));
    }
    return found;
}

FieldSet DocumentSources::CustomTags() {
    FieldSet all;
    std::vector<std::string> paths;
    if (const auto list = m_customTagsPath.empty() ? nullptr : SignedPart(m_customTagsPath)) {
        for (xml::Node t = xml::FirstElement(list->Root()); t && paths.size() < kMaxFiles;
             t = xml::NextElement(t))
            if (xml::Is(t, "CustomTag")) paths.push_back(Resolve(m_customTagsPath, FileLoc(t)));
    }  // the list's tree goes before the tag files are read
    const LeafValue leaf = [this](xml::Node n) { return TagValue(n); };
    for (const std::string& path : paths)
        if (const auto tags = SignedPart(path)) all.FillFrom(ReadFields(tags->Root(), leaf));
    return all;
}

FieldSet DocumentSources::CustomDatas() {
    FieldSet set;
    for (const auto& [name, value] : m_customDatas) {
        auto field = FieldByName(name);
        if (!field || !set[*field].empty()) continue;
        set[*field] = std::string(Trim(value));
    }
    return set;
}

std::string DocumentSources::Title() {
    if (m_pages.empty() || !Signed(m_pages.front().second)) return {};
    const PageTexts& first = Texts(m_pages.front().second);
    std::vector<const PageTexts*> parts{&first};
    for (const std::string& tpl : TemplatesOf(first))
        if (Signed(tpl)) parts.push_back(&Texts(tpl));
    std::string best;
    double bestSize = -1;
    for (const PageTexts* part : parts) {
        for (const auto& [size, raw] : part->sized) {
            const std::string text = WithoutSpaces(raw);
            if (text.find("发票") == std::string::npos || text.find("：") != std::string::npos ||
                text.find(':') != std::string::npos || CharCount(text) > kMaxTitleChars)
                continue;
            if (size > bestSize) best = text, bestSize = size;
        }
    }
    return best;
}

}  // namespace ofd::invoice
