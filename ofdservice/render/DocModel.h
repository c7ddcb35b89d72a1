// The structure of the first document of an OFD package: its pages,
// templates, resources (fonts, colour spaces, draw parameters, pictures,
// composite units) and annotation files, read from OFD.xml, Document.xml and
// the resource files they name.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Fonts.h"
#include "Geometry.h"
#include "Images.h"
#include "OfdPackage.h"
#include "OfdXml.h"

namespace ofd {

// Resources by ID. Fonts live in the FontCache.
struct ResourceTable {
    std::map<std::string, xml::Node, std::less<>> drawParams, colorSpaces, compositeUnits;
    std::map<std::string, std::string, std::less<>> media;  // ID -> package path
};

class DocModel {
  public:
    // Reads the document's structure. Throws PackageError when the package
    // has no usable first document. Pictures go to `images`, or to a cache of
    // the model's own.
    DocModel(const Package& pkg, std::string cssPrefix,
             std::shared_ptr<ImageCache> images = nullptr);
    ~DocModel();

    struct PageRef {
        std::uint64_t id = 0;
        std::string path;  // Content.xml
    };
    struct TemplateRef {
        std::string path;
        std::string zorder;  // "Background" (default) or "Foreground"
    };

    const Package& Pkg() const { return m_pkg; }
    FontCache& Fonts() { return m_fonts; }
    const std::string& Prefix() const { return m_prefix; }
    const std::vector<PageRef>& Pages() const { return m_pages; }
    const TemplateRef* Template(std::string_view id) const;
    const ResourceTable& Res() const { return m_res; }
    const std::vector<std::string>* AnnotFiles(std::uint64_t pageId) const;

    // The page's PhysicalBox in millimetres: its own Area, else its first
    // template's, else the document's PageArea, else A4. Invalid boxes fall
    // back the same way; sizes are capped at kMaxPageMm.
    Rect PageBox(int index);
    static constexpr double kMaxPageMm = 5000;

    // The parsed XML part at `path`, or nullptr when missing or malformed;
    // `why` then says which (in Chinese, naming the part). Parsed once per
    // document.
    xml::Node Part(const std::string& path, std::string* why = nullptr);
    // Lets go of the parsed content and annotation files of page `index`
    // once it is drawn, so that converting a long document holds one page's
    // XML at a time; drawing the page again parses them again. Files that
    // also serve as resources, and no Node of them is held past a page, stay.
    void ReleasePage(int index);
    // Reads a resource file (PublicRes, DocumentRes, PageRes) into `into`;
    // fonts go to the FontCache.
    void LoadResources(const std::string& path, ResourceTable& into);
    // The picture at package path `path`, or nullptr when the package has none.
    const ImageResource* Image(const std::string& path);
    // The picture at `path` with the picture at `maskPath` as its mask
    // (ImageMask), or nullptr when either is missing.
    const ImageResource* MaskedImage(const std::string& path, const std::string& maskPath);
    // A seal's picture, one per picture however many stamps show it. The
    // model keeps `data` for as long as it keeps the picture.
    const ImageResource& StampImage(const std::shared_ptr<const std::string>& data);
    // A seal's picture given as an OFD document, read once; nullptr when it is
    // not a readable one. The model keeps `data`.
    DocModel* StampDocument(const std::shared_ptr<const std::string>& data);
    // The decoded pictures of this document (and of its seals' documents).
    ImageCache& Images() { return *m_imageCache; }
    // Resolves `ref` written in `fromFile`; when that names no entry, tries it
    // relative to the document's folder and to the package root, as producers
    // disagree on the base. Returns the first candidate when none exists.
    std::string ResolveExisting(const std::string& fromFile, std::string_view ref) const;

  private:
    const Package& m_pkg;
    // The entries that fonts and pictures read their bytes from in place;
    // declared first so that they go last.
    std::vector<Package::Bytes> m_pinned;
    std::string m_prefix;
    FontCache m_fonts;
    std::string m_docPath;
    Rect m_defaultBox{0, 0, 210, 297};
    std::vector<PageRef> m_pages;
    std::map<std::string, TemplateRef, std::less<>> m_templates;
    ResourceTable m_res;
    std::map<std::uint64_t, std::vector<std::string>> m_annots;
    struct ParsedPart {
        Package::Xml doc;
        std::string error;  // why there is no doc
    };
    std::map<std::string, ParsedPart> m_parts;
    // Shared with the models of seal documents drawn on this one's pages.
    std::shared_ptr<ImageCache> m_imageCache;
    std::map<std::string, std::unique_ptr<ImageResource>> m_images;
    // Keyed by the bytes they hold on to, so that no key can come back for
    // other bytes.
    std::map<std::shared_ptr<const std::string>, std::unique_ptr<ImageResource>> m_stampImages;
    struct StampDoc {
        std::unique_ptr<Package> pkg;
        std::unique_ptr<DocModel> model;  // nullptr: not a readable document
    };
    std::map<std::shared_ptr<const std::string>, StampDoc> m_stampDocs;
    std::set<std::string> m_fontFiles;   // resource files whose fonts are in m_fonts
    std::set<std::string> m_jbig2Files;  // pictures a MultiMedia Format declares JBIG2
};

// Number lists as OFD writes them ("1 2.5 3", commas tolerated).
std::vector<double> ParseNumbers(std::string_view s, std::size_t max = 64);
bool ParseBox(std::string_view s, Rect& r);
bool ParseMatrix(std::string_view s, Matrix& m);

}  // namespace ofd
