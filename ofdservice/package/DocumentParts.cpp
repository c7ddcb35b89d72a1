/*
 * Walks the first document of an OFD package, starting from OFD.xml, and records which entries a
 * reader opens and what it reads each one as. References are resolved the same way the drawing
 * resolves them. PartWalker goes from the entry file to the DocRoot document, then to its common
 * resources and templates, its pages, its annotation, tag and attachment lists and its bookmarks.
 * Last it picks up loose XML files in Attachs folders. Each use found is added to the entry's
 * sorted vector in DocumentParts::uses, and a reference to an absent entry is dropped.
 */
#include "DocumentParts.h"

#include <algorithm>
#include <set>

#include "support/AsciiCase.h"

namespace ofd {

// Example: fromFile "Doc_0/Pages/Page_0/Content.xml" with ref "Res/a.png" tries
// "Doc_0/Pages/Page_0/Res/a.png" first, then "Doc_0/Res/a.png" (docPath "Doc_0/Document.xml"),
// then "Res/a.png" from the root.
std::string ResolveInDocument(const Package& pkg, std::string_view docPath,
                              std::string_view fromFile, std::string_view ref) {
    std::string first = Package::Resolve(fromFile, ref);
    // An empty result means an empty or blank reference, so no fallback is tried.
    if (first.empty() || pkg.Contains(first)) return first;
    for (std::string_view base : {docPath, std::string_view("OFD.xml")}) {
        std::string alt = Package::Resolve(base, ref);
        if (pkg.Contains(alt)) return alt;
    }
    return first;
}

std::string ResolveResourceFile(const Package& pkg, std::string_view docPath,
                                std::string_view resPath, xml::Node res, std::string_view ref) {
    std::string base(resPath);
    if (auto loc = xml::Attr(res, "BaseLoc")) {
        // BaseLoc is relative to the resource file itself; appending "/x" turns the folder into a
        // file path, so Resolve takes the folder as its base: "Doc_0/Res.xml" with BaseLoc "Res"
        // and ref "f.ttf" gives "Doc_0/Res/f.ttf".
        std::string folder = Package::Resolve(resPath, *loc);
        if (!folder.empty()) base = folder + "/x";
    }
    std::string p = Package::Resolve(base, ref);
    if (pkg.Contains(p)) return p;
    std::string alt = ResolveInDocument(pkg, docPath, resPath, ref);
    // When nothing exists, the BaseLoc candidate is returned, not the fallback.
    return pkg.Contains(alt) ? alt : p;
}

bool IsLooseAttachment(std::string_view name) {
    // Compared in ASCII lower case, so "Attachs/" matches however it is cased, at any depth in the
    // path.
    const std::string lower = AsciiLower(name);
    return lower.ends_with(".xml") && lower.find("attachs/") != std::string::npos &&
           !lower.ends_with("/attachments.xml");
}

const char* PartUseName(PartUse use) {
    switch (use) {
        case PartUse::kPage:
            return "页面内容";
        case PartUse::kTemplate:
            return "模板";
        case PartUse::kAnnotation:
            return "注释";
        case PartUse::kPicture:
            return "图片";
        case PartUse::kFont:
            return "字体";
        case PartUse::kResource:
            return "资源";
        case PartUse::kTag:
            return "自定义标签";
        case PartUse::kAttachment:
            return "附件";
        case PartUse::kBookmarks:
            return "书签";
        case PartUse::kAnnotationList:
            return "注释列表";
        case PartUse::kTagList:
            return "自定义标签列表";
        case PartUse::kAttachmentList:
            return "附件列表";
        case PartUse::kDocument:
            return "文档";
        case PartUse::kEntry:
            return "入口文件";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

namespace {

// A file reference written as a child element (as the standard has it) or,
// by some producers, as an attribute.
std::string FileLoc(xml::Node n) {
    if (xml::Node loc = xml::Child(n, "FileLoc")) return xml::Text(loc);
    return std::string(xml::Attr(n, "FileLoc").value_or(""));
}

// True also when the root has no elements; a non-DocBody child, or any DocBody child other than
// the three listed, makes it false.
bool EntryIsPackaging(xml::Node ofd) {
    for (xml::Node body = xml::FirstElement(ofd); body; body = xml::NextElement(body)) {
        if (!xml::Is(body, "DocBody")) return false;
        for (xml::Node c = xml::FirstElement(body); c; c = xml::NextElement(c))
            if (!xml::Is(c, "DocInfo") && !xml::Is(c, "DocRoot") && !xml::Is(c, "Signatures"))
                return false;
    }
    return true;
}

class PartWalker {
  public:
    explicit PartWalker(const Package& pkg) : m_pkg(pkg) {}

    DocumentParts Walk() {
        // The entry file is recorded before it is parsed, so a malformed OFD.xml is still listed.
        Use("OFD.xml", PartUse::kEntry);
        const Package::Xml ofd = m_pkg.ReadXml("OFD.xml");
        if (!ofd) return std::move(m_parts);
        m_parts.entryIsPackaging = EntryIsPackaging(ofd->Root());
        xml::Node body = xml::Child(ofd->Root(), "DocBody");
        xml::Node root = xml::Child(body, "DocRoot");
        if (!root) return std::move(m_parts);
        // DocRoot is resolved from OFD.xml without ResolveInDocument's fallbacks, since m_docPath
        // is not known yet.
        m_docPath = Package::Resolve("OFD.xml", xml::Text(root));
        Use(m_docPath, PartUse::kDocument);
        if (const Package::Xml doc = m_pkg.ReadXml(m_docPath)) Document(doc->Root());
        // Runs even when the document is missing or malformed.
        AttachmentFolders();
        return std::move(m_parts);
    }

  private:
    // Records `path` as read for `use`; false when no entry answers to it.
    bool Use(const std::string& path, PartUse use) {
        const std::string* name = m_pkg.EntryName(path);
        if (!name) return false;
        // Keyed by the package's own entry name, so differently cased references to one entry
        // share a vector.
        std::vector<PartUse>& uses = m_parts.uses[*name];
        auto at = std::lower_bound(uses.begin(), uses.end(), use);
        // Insertion at lower_bound keeps the vector sorted with each use once; PartUse order puts
        // the most telling use first.
        if (at == uses.end() || *at != use) uses.insert(at, use);
        return true;
    }

    std::string Resolve(std::string_view fromFile, std::string_view ref) const {
        return ResolveInDocument(m_pkg, m_docPath, fromFile, ref);
    }

    void Document(xml::Node doc) {
        for (xml::Node c = xml::FirstElement(xml::Child(doc, "CommonData")); c;
             c = xml::NextElement(c)) {
            if (xml::Is(c, "PublicRes") || xml::Is(c, "DocumentRes"))
                ResourceFile(Resolve(m_docPath, xml::Text(c)));
            else if (xml::Is(c, "TemplatePage"))
                if (auto loc = xml::Attr(c, "BaseLoc"))
                    PageContent(Resolve(m_docPath, *loc), PartUse::kTemplate);
        }
        for (xml::Node p = xml::FirstElement(xml::Child(doc, "Pages")); p; p = xml::NextElement(p))
            if (xml::Is(p, "Page"))
                if (auto loc = xml::Attr(p, "BaseLoc"))
                    PageContent(Resolve(m_docPath, *loc), PartUse::kPage);
        List(doc, "Annotations", PartUse::kAnnotationList, "Page", PartUse::kAnnotation);
        List(doc, "CustomTags", PartUse::kTagList, "CustomTag", PartUse::kTag);
        List(doc, "Attachments", PartUse::kAttachmentList, "Attachment", PartUse::kAttachment);
        if (xml::Node marks = xml::Child(doc, "Bookmarks"))
            Use(Package::Resolve(m_docPath, xml::Text(marks)), PartUse::kBookmarks);
    }

    // A page or template, and the resource files it names. Only a content
    // that mentions PageRes is parsed for them: no other can name one.
    void PageContent(const std::string& path, PartUse use) {
        // Use fails for a missing entry, so nothing is read for it.
        if (!Use(path, use)) return;
        const Package::Bytes bytes = m_pkg.Read(path);
        // A cheap byte search avoids parsing every page just to find it names no resources.
        if (!bytes || bytes->find("PageRes") == std::string::npos) return;
        const Package::Xml content = m_pkg.ReadXml(path);
        if (!content) return;
        for (xml::Node r = xml::FirstElement(content->Root()); r; r = xml::NextElement(r))
            if (xml::Is(r, "PageRes")) ResourceFile(Resolve(path, xml::Text(r)));
    }

    void ResourceFile(const std::string& path) {
        // Recorded before the set check, but parsed only on the first visit to a given resolved
        // path.
        if (!Use(path, PartUse::kResource) || !m_resources.insert(path).second) return;
        const Package::Xml res = m_pkg.ReadXml(path);
        if (!res) return;
        for (xml::Node group = xml::FirstElement(res->Root()); group;
             group = xml::NextElement(group)) {
            for (xml::Node r = xml::FirstElement(group); r; r = xml::NextElement(r)) {
                // Resources sit two levels down (root, group, resource); only fonts and multimedia
                // name files, and any other resource kind is skipped.
                xml::Node file = xml::Is(r, "Font")         ? xml::Child(r, "FontFile")
                                 : xml::Is(r, "MultiMedia") ? xml::Child(r, "MediaFile")
                                                            : nullptr;
                if (file)
                    Use(ResolveResourceFile(m_pkg, m_docPath, path, res->Root(), xml::Text(file)),
                        xml::Is(r, "Font") ? PartUse::kFont : PartUse::kPicture);
            }
        }
    }

    // A list file named by the document and the files its entries name.
    void List(xml::Node doc, std::string_view element, PartUse listUse, std::string_view entry,
              PartUse entryUse) {
        xml::Node ref = xml::Child(doc, element);
        if (!ref) return;
        // Entries in the list file are resolved relative to the list file, not to the document.
        const std::string path = Resolve(m_docPath, xml::Text(ref));
        if (!Use(path, listUse)) return;
        const Package::Xml list = m_pkg.ReadXml(path);
        if (!list) return;
        for (xml::Node e = xml::FirstElement(list->Root()); e; e = xml::NextElement(e))
            if (xml::Is(e, entry)) Use(Resolve(path, FileLoc(e)), entryUse);
    }

    // The invoice reader also takes XML files from an "Attachs" folder that
    // no list names.
    void AttachmentFolders() {
        // Adds entries that no attachment list names; one already listed just keeps its
        // kAttachment use once.
        for (const std::string& name : m_pkg.Names())
            if (IsLooseAttachment(name)) Use(name, PartUse::kAttachment);
    }

    const Package& m_pkg;
    DocumentParts m_parts;
    std::string m_docPath;
    // Keyed by resolved path, which stops a resource file shared by many pages from being parsed
    // again.
    std::set<std::string> m_resources;  // resource files already followed
};

}  // namespace

DocumentParts ReadDocumentParts(const Package& pkg) {
    return PartWalker(pkg).Walk();
}

}  // namespace ofd
