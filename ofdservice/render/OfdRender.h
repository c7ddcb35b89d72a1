// Conversion of OFD documents to SVG pages, PNG page images and PDF.
//
// A Document holds one package in memory; it is a PageSource (budget, page
// images, issues). Its calls may come from any thread; calls on the same
// Document are serialised, different Documents render in parallel (each has
// its own FreeType handles; fontconfig lookups are guarded process-wide).
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "Geometry.h"
#include "OfdPackage.h"
#include "PageIssue.h"
#include "PageSource.h"
#include "RenderBudget.h"
#include "SealStamp.h"
#include "TextDevice.h"

namespace ofd {

class DocModel;
class Device;

class Document : public PageSource {
  public:
    // Reads the package and the structure of its first document. Throws
    // PackageError with a Chinese message when the bytes are not a usable
    // OFD package (not a zip, no OFD.xml, no document, no pages, limits).
    // The package keeps the bytes: moved in, they are not copied.
    static std::unique_ptr<Document> Open(std::string&& ofdBytes);
    static std::unique_ptr<Document> Open(std::string_view ofdBytes);
    ~Document() override;

    int PageCount() const override;
    // The page's PhysicalBox in millimetres. Throws RenderError for a bad index.
    Rect PageBox(int pageIndex) const override;
    const Package& GetPackage() const { return *m_package; }

    // Seal pictures to draw over their pages (from the seal reader).
    void SetSealStamps(std::vector<SealStamp> stamps);

    // The page as SVG (see SvgDevice): text kept as text.
    std::string RenderSvg(int pageIndex) const override;
    // All pages as one PDF (cairo's PDF surface, same drawing as the PNGs).
    std::string RenderPdf() const;
    // The words drawn on the page, in millimetres from its top left corner.
    // Throws RenderError for a bad index, BudgetError as drawing does.
    std::vector<TextWord> PageWords(int pageIndex) const;
    // The same PDF handed to `write` a piece at a time as it is made, so
    // that no more than a page's drawing is held besides what `write`
    // keeps. An exception from `write` (a budget) ends the conversion: it is
    // thrown again once cairo has let go of the page.
    void RenderPdf(const std::function<void(std::string_view)>& write) const;
    // The first of the first `pages` pages (numbered from 1) that shows a
    // picture looking like a seal's stamp (SealPictures.h), seal stamps set
    // with SetSealStamps left out; 0 when none does. Throws BudgetError as
    // drawing does.
    int SealPicturePage(int pages) const;

    // Painting per page image is capped at this many times its pixel count
    // (objects past the cap are left out); real pages use a few.
    static constexpr double kPagesOfWork = 200;

  protected:
    void DrawLocked(int pageIndex, cairo_t* cr, double pxPerMm, int width,
                    int height) const override;

  private:
    Document() = default;
    // Draws page `pageIndex` through `dev` and reports its issues; call
    // with m_mutex held.
    void DrawPage(int pageIndex, Device& dev, const Matrix& base) const;

    std::unique_ptr<Package> m_package;
    std::unique_ptr<DocModel> m_model;
    std::string m_prefix;
    std::vector<SealStamp> m_stamps;
};

}  // namespace ofd
