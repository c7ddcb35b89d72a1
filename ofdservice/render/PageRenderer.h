// Interprets one OFD page (templates, layers, page objects, annotations and
// seal stamps) and draws it through a Device.
//
// Broken objects (unknown resources, unusable CTM, malformed path data) are
// left out and the rest of the page is drawn; nesting of blocks, composite
// units and embedded documents is bounded. Objects, path points, glyphs,
// pictures and stamps are charged to the request's RenderBudget, whose
// BudgetError ends the page.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Device.h"
#include "DocModel.h"
#include "PageIssue.h"
#include "RenderBudget.h"
#include "SealStamp.h"

namespace ofd {

class PageRenderer {
  public:
    // `budget` is the conversion's, shared by its pages.
    PageRenderer(DocModel& model, Device& device, RenderBudget& budget)
        : m_model(model), m_dev(device), m_work(budget) {}

    // Draws page `index`; `base` maps page space (millimetres, PhysicalBox
    // coordinates) to the device's space. `stamps` whose pageId matches the
    // page are drawn over it. `nesting` counts embedded documents around this
    // one (a stamp drawn from an OFD document draws no stamps of its own).
    void DrawPage(int index, const Matrix& base, const std::vector<SealStamp>& stamps,
                  int nesting = 0);
    // What DrawPage left out and why, each once; a page with a failed part
    // also carries a notice saying so.
    const std::vector<PageIssue>& Issues() const { return m_issues; }

    static constexpr int kMaxDepth = 32;
    // Page objects drawn per page at most: composite units that use
    // themselves more than once would otherwise grow exponentially.
    static constexpr long kObjectBudget = 2'000'000;
    // Bytes of path data and text read per page at most, each character
    // counted with kBytesPerChar more for its position. The object budget
    // alone lets a composite unit repeat one long path a million times, and
    // an SVG page carries every repetition.
    static constexpr long long kDataBudget = 64ll << 20;
    static constexpr long long kBytesPerChar = 16;
    // Cells of one pattern fill drawn at most; a fill that needs more shows
    // the first ones and is reported.
    static constexpr long kMaxPatternCells = 4096;
    // Issues of objects left out reported per page at most.
    static constexpr std::size_t kMaxIssues = 50;
    // Drawing work of placing one picture, seal stamp or composite unit, in
    // path points: a few hundred placements are real, a million are not.
    static constexpr long kPlacementWork = 256;

  private:
    struct Style {
        std::optional<Rgba> fill, stroke;
        std::optional<Gradient> fillGradient;  // set when the fill colour is a shading
        xml::Node fillPattern = nullptr;       // set when the fill colour is a Pattern
        StrokeStyle line;
    };

    void DrawContent(xml::Node page, const Matrix& base);
    void DrawBlock(xml::Node block, const Matrix& m, const Style& style, int depth);
    void DrawObject(xml::Node obj, const Matrix& parent, const Style& inherited, int depth);
    void DrawPath(xml::Node obj, const Matrix& m, const Style& style, double alpha, int depth);
    void FillPattern(const PathData& path, const Matrix& m, FillRule rule, xml::Node pattern,
                     double alpha, int depth);
    void DrawTextObject(xml::Node obj, const Matrix& m, const Style& style, double alpha);
    void DrawImageObject(xml::Node obj, const Matrix& m, double alpha);
    int PushClips(xml::Node obj, const Matrix& boundarySpace);
    // Takes `bytes` from the data budget; false once it is spent.
    bool ChargeData(std::size_t bytes);
    void DrawAnnotations(std::uint64_t pageId, const Matrix& base);
    void Report(bool pageFailed, std::string message);
    void DrawNotice(const Rect& box, const Matrix& base);
    void DrawStamp(const SealStamp& s, const Matrix& base, int nesting);
    void DrawStampPicture(const SealStamp& s, const Matrix& base, int nesting);

    void ApplyDrawParam(Style& st, std::string_view id, int depth);
    void ApplyAttributes(Style& st, xml::Node n);
    bool ParseColor(xml::Node color, Rgba& out, int depth = 0);
    // An AxialShd or RadialShd inside a colour element, if there is one.
    std::optional<Gradient> ParseShading(xml::Node color);
    xml::Node FindRes(const std::map<std::string, xml::Node, std::less<>> ResourceTable::*table,
                      std::string_view id) const;

    DocModel& m_model;
    Device& m_dev;
    RenderBudget& m_work;
    ResourceTable m_pageRes;  // PageRes of the page being drawn
    long m_budget = kObjectBudget;
    long long m_dataLeft = kDataBudget;
    int m_pageIndex = 0;
    Matrix m_pageBase;  // page space to the device's, for patterns relative to the page
    std::vector<PageIssue> m_issues;
};

}  // namespace ofd
