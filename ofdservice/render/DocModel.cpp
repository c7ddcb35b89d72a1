#include "DocModel.h"

#include "DocumentParts.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "support/AsciiCase.h"

namespace ofd {

std::vector<double> ParseNumbers(std::string_view s, std::size_t max) {
    std::vector<double> out;
    const char* p = s.data();
    const char* end = p + s.size();
    while (p < end && out.size() < max) {
        while (p < end && (*p == ' ' || *p == ',' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
        if (p >= end) break;
        if (*p == '+') ++p;
        double v;
        auto [next, ec] = std::from_chars(p, end, v);
        if (ec != std::errc{}) break;
        out.push_back(v);
        p = next;
    }
    return out;
}

bool ParseBox(std::string_view s, Rect& r) {
    auto v = ParseNumbers(s, 4);
    if (v.size() < 4) return false;
    for (double x : v)
        if (!std::isfinite(x)) return false;
    r = {v[0], v[1], v[2], v[3]};
    return true;
}

bool ParseMatrix(std::string_view s, Matrix& m) {
    auto v = ParseNumbers(s, 6);
    if (v.size() < 6) return false;
    m = {v[0], v[1], v[2], v[3], v[4], v[5]};
    return true;
}

namespace {

std::string Trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

std::string AttrStr(xml::Node n, std::string_view name) {
    auto v = xml::Attr(n, name);
    return v ? Trimmed(*v) : std::string{};
}

std::uint64_t ParseId(std::string_view s) {
    std::uint64_t v = 0;
    std::string t = Trimmed(s);
    std::from_chars(t.data(), t.data() + t.size(), v);
    return v;
}

bool UsableBox(const Rect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && r.w > 0.01 && r.h > 0.01 &&
           std::fabs(r.x) < 1e5 && std::fabs(r.y) < 1e5;
}

Rect CapBox(Rect r) {
    r.w = std::min(r.w, DocModel::kMaxPageMm);
    r.h = std::min(r.h, DocModel::kMaxPageMm);
    return r;
}

// "JBIG2", and "GBIG2" as common producers misspell it.
bool DeclaresJbig2(std::string_view format) {
    const std::string f = AsciiLower(format);
    return f == "jbig2" || f == "gbig2";
}

// Names that JBIG2 pictures without a Format go by.
bool Jbig2Name(std::string_view path) {
    auto dot = path.rfind('.');
    if (dot == std::string_view::npos) return false;
    const std::string ext = AsciiLower(path.substr(dot + 1));
    return ext == "jb2" || ext == "jbig2" || ext == "jbg2";
}

bool BoxOfArea(xml::Node area, Rect& r) {
    if (!area) return false;
    xml::Node pb = xml::Child(area, "PhysicalBox");
    if (!pb) return false;
    return ParseBox(xml::Text(pb), r) && UsableBox(r);
}

}  // namespace

std::string DocModel::ResolveExisting(const std::string& fromFile, std::string_view ref) const {
    return ResolveInDocument(m_pkg, m_docPath, fromFile, ref);
}

xml::Node DocModel::Part(const std::string& path, std::string* why) {
    auto it = m_parts.find(path);
    if (it == m_parts.end()) {
        ParsedPart part;
        if (path.empty()) {
            part.error = "没有指定文件";
        } else {
            std::string error;
            part.doc = m_pkg.ReadXml(path, &error);
            if (!part.doc)
                part.error =
                    error.empty() ? "缺少文件 /" + path : "/" + path + " 不是有效的XML：" + error;
        }
        it = m_parts.emplace(path, std::move(part)).first;
    }
    if (!it->second.doc && why) *why = it->second.error;
    return it->second.doc ? it->second.doc->Root() : nullptr;
}

void DocModel::ReleasePage(int index) {
    if (index < 0 || index >= static_cast<int>(m_pages.size())) return;
    auto release = [&](const std::string& path) {
        if (path != m_docPath && !m_fontFiles.count(path)) m_parts.erase(path);
    };
    release(m_pages[index].path);
    if (const auto* files = AnnotFiles(m_pages[index].id))
        for (const std::string& file : *files) release(file);
}

DocModel::DocModel(const Package& pkg, std::string cssPrefix, std::shared_ptr<ImageCache> images)
    : m_pkg(pkg),
      m_prefix(cssPrefix),
      m_fonts(std::move(cssPrefix)),
      m_imageCache(images ? std::move(images) : std::make_shared<ImageCache>()) {
    xml::Node ofd = Part("OFD.xml");
    if (!ofd) throw PackageError("OFD文件中的OFD.xml不是有效的XML");
    xml::Node body = xml::Child(ofd, "DocBody");
    xml::Node root = body ? xml::Child(body, "DocRoot") : nullptr;
    if (!root) throw PackageError("OFD文件缺少DocRoot");
    m_docPath = Package::Resolve("OFD.xml", xml::Text(root));
    if (!pkg.Contains(m_docPath)) throw PackageError("OFD文件缺少文档 " + m_docPath);
    xml::Node doc = Part(m_docPath);
    if (!doc) throw PackageError("OFD文件的 " + m_docPath + " 不是有效的XML");

    if (xml::Node common = xml::Child(doc, "CommonData")) {
        Rect box;
        if (BoxOfArea(xml::Child(common, "PageArea"), box)) m_defaultBox = CapBox(box);
        for (xml::Node c = xml::FirstElement(common); c; c = xml::NextElement(c)) {
            if (xml::Is(c, "PublicRes") || xml::Is(c, "DocumentRes")) {
                LoadResources(ResolveExisting(m_docPath, xml::Text(c)), m_res);
            } else if (xml::Is(c, "TemplatePage")) {
                auto loc = xml::Attr(c, "BaseLoc");
                if (!loc) continue;
                m_templates[AttrStr(c, "ID")] = {ResolveExisting(m_docPath, *loc),
                                                 AttrStr(c, "ZOrder")};
            }
        }
    }
    if (xml::Node pages = xml::Child(doc, "Pages")) {
        for (xml::Node p = xml::FirstElement(pages); p; p = xml::NextElement(p)) {
            if (!xml::Is(p, "Page")) continue;
            auto loc = xml::Attr(p, "BaseLoc");
            m_pages.push_back({ParseId(AttrStr(p, "ID")),
                               loc ? ResolveExisting(m_docPath, *loc) : std::string{}});
        }
    }
    if (m_pages.empty()) throw PackageError("OFD文档没有页面");

    if (xml::Node annots = xml::Child(doc, "Annotations")) {
        std::string annPath = ResolveExisting(m_docPath, xml::Text(annots));
        if (xml::Node list = Part(annPath)) {
            for (xml::Node p = xml::FirstElement(list); p; p = xml::NextElement(p)) {
                if (!xml::Is(p, "Page")) continue;
                xml::Node loc = xml::Child(p, "FileLoc");
                if (!loc) continue;
                m_annots[ParseId(AttrStr(p, "PageID"))].push_back(
                    ResolveExisting(annPath, xml::Text(loc)));
            }
        }
    }
}

void DocModel::LoadResources(const std::string& path, ResourceTable& into) {
    xml::Node res = Part(path);
    if (!res) return;
    // Fonts are document-wide: a resource file read again (a PageRes shared
    // by pages, each render) keeps the entries, and their loaded programs.
    const bool fontsKnown = !m_fontFiles.insert(path).second;
    auto file = [&](std::string_view ref) {
        return ResolveResourceFile(m_pkg, m_docPath, path, res, ref);
    };
    for (xml::Node group = xml::FirstElement(res); group; group = xml::NextElement(group)) {
        for (xml::Node r = xml::FirstElement(group); r; r = xml::NextElement(r)) {
            std::string id = AttrStr(r, "ID");
            if (id.empty()) continue;
            if (xml::Is(r, "Font")) {
                if (fontsKnown) continue;
                std::string_view bytes;
                if (xml::Node ff = xml::Child(r, "FontFile"))
                    if (auto b = m_pkg.Read(file(Trimmed(xml::Text(ff))))) {
                        bytes = *b;
                        m_pinned.push_back(std::move(b));
                    }
                m_fonts.Add(id, AttrStr(r, "FontName"), AttrStr(r, "FamilyName"),
                            AttrStr(r, "Bold") == "true", AttrStr(r, "Italic") == "true", bytes);
            } else if (xml::Is(r, "ColorSpace")) {
                into.colorSpaces[id] = r;
            } else if (xml::Is(r, "DrawParam")) {
                into.drawParams[id] = r;
            } else if (xml::Is(r, "MultiMedia")) {
                if (xml::Node mf = xml::Child(r, "MediaFile")) {
                    std::string media = file(Trimmed(xml::Text(mf)));
                    if (DeclaresJbig2(AttrStr(r, "Format"))) m_jbig2Files.insert(media);
                    into.media[id] = std::move(media);
                }
            } else if (xml::Is(r, "CompositeGraphicUnit")) {
                into.compositeUnits[id] = r;
            }
        }
    }
}

const DocModel::TemplateRef* DocModel::Template(std::string_view id) const {
    auto it = m_templates.find(id);
    return it == m_templates.end() ? nullptr : &it->second;
}

const std::vector<std::string>* DocModel::AnnotFiles(std::uint64_t pageId) const {
    auto it = m_annots.find(pageId);
    return it == m_annots.end() ? nullptr : &it->second;
}

Rect DocModel::PageBox(int index) {
    Rect box;
    if (index < 0 || index >= static_cast<int>(m_pages.size())) return m_defaultBox;
    xml::Node page = Part(m_pages[index].path);
    if (page && BoxOfArea(xml::Child(page, "Area"), box)) return CapBox(box);
    if (page)
        if (xml::Node t = xml::Child(page, "Template"))
            if (auto* tpl = Template(AttrStr(t, "TemplateID")))
                if (xml::Node tp = Part(tpl->path); tp && BoxOfArea(xml::Child(tp, "Area"), box))
                    return CapBox(box);
    return m_defaultBox;
}

const ImageResource* DocModel::Image(const std::string& path) {
    auto it = m_images.find(path);
    if (it == m_images.end()) {
        std::unique_ptr<ImageResource> img;
        if (auto bytes = m_pkg.Read(path)) {
            img = std::make_unique<ImageResource>(
                m_prefix + "-i" + std::to_string(m_images.size()), *bytes,
                m_jbig2Files.count(path) > 0 || Jbig2Name(path), m_imageCache.get());
            m_pinned.push_back(std::move(bytes));
        }
        it = m_images.emplace(path, std::move(img)).first;
    }
    return it->second.get();
}

}  // namespace ofd

namespace ofd {

const ImageResource* DocModel::MaskedImage(const std::string& path, const std::string& maskPath) {
    std::string key = path + "\n" + maskPath;  // no package name holds a newline
    auto it = m_images.find(key);
    if (it == m_images.end()) {
        const ImageResource* img = Image(path);
        const ImageResource* mask = Image(maskPath);
        std::unique_ptr<ImageResource> masked;
        if (img && mask)
            masked = ImageResource::Masked(m_prefix + "-i" + std::to_string(m_images.size()), *img,
                                           *mask, m_imageCache.get());
        it = m_images.emplace(key, std::move(masked)).first;
    }
    return it->second.get();
}

}  // namespace ofd

namespace ofd {

DocModel::~DocModel() = default;

const ImageResource& DocModel::StampImage(const std::shared_ptr<const std::string>& data) {
    auto& img = m_stampImages[data];
    if (!img)
        img =
            std::make_unique<ImageResource>(m_prefix + "-s" + std::to_string(m_stampImages.size()),
                                            *data, false, m_imageCache.get());
    return *img;
}

DocModel* DocModel::StampDocument(const std::shared_ptr<const std::string>& data) {
    auto [it, added] = m_stampDocs.try_emplace(data);
    StampDoc& doc = it->second;
    if (added) {
        try {
            doc.pkg = Package::Open(*data);
            doc.model = std::make_unique<DocModel>(
                *doc.pkg, m_prefix + "-d" + std::to_string(m_stampDocs.size()), m_imageCache);
        } catch (const std::exception&) {
            doc.model.reset();  // a seal picture that is not a readable OFD document
        }
    }
    return doc.model.get();
}

}  // namespace ofd
