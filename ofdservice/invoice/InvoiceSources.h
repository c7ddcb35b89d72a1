// Where an OFD invoice keeps its data: the attached invoice XML, the custom
// tags with the page texts they point at, OFD.xml's CustomDatas and the first
// page's title. Reads the first document of the package only, and only the
// parts it needs; every part that is missing, malformed or larger than an
// invoice's parts ever are (kMaxPartBytes) is skipped. A part's tree lives
// only while it is read: what stays is the few paths and texts taken from it.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "InvoiceFields.h"
#include "OfdPackage.h"
#include "OfdXml.h"
#include "Vouchers.h"

namespace ofd::invoice {

struct AttachedInvoice {
    std::string format;  // as InvoiceData::attachment
    FieldSet fields;
    std::optional<Voucher> voucher;  // a voucher's instance, with its own fields
};

// The invoice an XML tree holds, by its schema: nullopt when it is none (an
// XML of no known schema counts only when it names an invoice number).
std::optional<AttachedInvoice> ReadInvoiceXml(xml::Node root);

class DocumentSources {
  public:
    // Reads OFD.xml and the document's root file. Never throws except
    // std::bad_alloc; a package without them has no sources. With
    // `signedParts`, values are taken from those entries alone (the texts of
    // the pages that custom tags point at excepted: see ReadUnsigned).
    explicit DocumentSources(const Package& package,
                             const std::set<std::string>* signedParts = nullptr);
    ~DocumentSources();
    DocumentSources(const DocumentSources&) = delete;
    DocumentSources& operator=(const DocumentSources&) = delete;

    // Every attached XML that holds invoice fields, in the attachment list's
    // order, then those found in an "Attachs" folder without being listed.
    std::vector<AttachedInvoice> Attachments();
    // The custom tag files' fields, the first file's values first.
    FieldSet CustomTags();
    FieldSet CustomDatas();
    // The largest text on the first page (with its templates) that names a
    // kind of invoice ("…发票…" without a colon), white space removed.
    std::string Title();
    // Whether a custom tag's value came from a page or template that no
    // signature covers: then the tags show what is drawn, not what was signed.
    bool ReadUnsigned() const { return m_readUnsigned; }

  private:
    struct PageTexts;

    Package::Xml Part(const std::string& path) const;
    // Part, for a value source: nullptr when no signature covers it.
    Package::Xml SignedPart(const std::string& path) const;
    bool Signed(const std::string& path) const;
    std::string Resolve(const std::string& fromFile, std::string_view ref) const;
    const PageTexts& Texts(const std::string& path);
    std::vector<std::string> TemplatesOf(const PageTexts& page) const;
    std::optional<std::string> TagValue(xml::Node tag);
    const std::string* FindObject(std::string_view pageRef, std::string_view id);
    const std::string* FindOn(const std::string& path, std::string_view id);

    const Package& m_pkg;
    const std::set<std::string>* m_signed;  // nullptr: not signed, every part counts
    bool m_readUnsigned = false;
    std::map<std::string, std::unique_ptr<PageTexts>> m_texts;  // content path -> its texts
    std::string m_docPath;
    std::string m_attachmentsPath;  // the attachment list, "" without
    std::string m_customTagsPath;   // the custom tag list, "" without
    std::vector<std::pair<std::string, std::string>> m_customDatas;  // (Name, value)
    std::vector<std::pair<std::string, std::string>> m_pages;        // (ID, content path), in order
    std::map<std::string, std::string, std::less<>> m_templates;     // ID -> content path
    std::size_t m_objectRefs = 0;
    std::size_t m_tagBytes = 0;     // of all tag values taken from page objects
    std::size_t m_textObjects = 0;  // indexed on all pages together
};

}  // namespace ofd::invoice
