// Where an OFD invoice keeps its data: the attached invoice XML, the custom
// tags with the page texts they point at, OFD.xml's CustomDatas and the first
// page's title. Reads the first document of the package only, and only the
// parts it needs; every part that is missing or malformed is skipped.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "InvoiceFields.h"
#include "OfdPackage.h"
#include "OfdXml.h"

namespace ofd::invoice {

struct AttachedInvoice {
    std::string format;  // as InvoiceData::attachment
    FieldSet fields;
};

class DocumentSources {
  public:
    // Reads OFD.xml and the document's root file. Never throws except
    // std::bad_alloc; a package without them has no sources.
    explicit DocumentSources(const Package& package);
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

  private:
    struct PageTexts;

    xml::Node Part(const std::string& path);
    std::string Resolve(const std::string& fromFile, std::string_view ref) const;
    const PageTexts& Texts(const std::string& path);
    std::vector<std::string> TemplatesOf(const PageTexts& page) const;
    std::optional<std::string> TagValue(xml::Node tag);
    const std::string* FindObject(std::string_view pageRef, std::string_view id);
    const std::string* FindOn(const std::string& path, std::string_view id);

    const Package& m_pkg;
    std::map<std::string, std::unique_ptr<xml::Doc>> m_parts;   // path -> parsed, null if bad
    std::map<std::string, std::unique_ptr<PageTexts>> m_texts;  // content path -> its texts
    std::string m_docPath;
    xml::Node m_ofd = nullptr;
    xml::Node m_doc = nullptr;
    std::vector<std::pair<std::string, std::string>> m_pages;     // (ID, content path), in order
    std::map<std::string, std::string, std::less<>> m_templates;  // ID -> content path
    std::size_t m_objectRefs = 0;
    std::size_t m_tagBytes = 0;  // of all tag values taken from page objects
};

}  // namespace ofd::invoice
