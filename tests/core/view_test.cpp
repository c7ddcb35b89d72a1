// The page view: page boxes, layouts, zoom steps, page HTML, wheel input and
// the toolbar's moves on a registry and a window held as plain data.
#include <gtest/gtest.h>

#include <cmath>

#include "FakeWindow.h"
#include "tabs/TabRegistry.h"
#include "tabs/TabSeal.h"
#include "view/PageCommands.h"
#include "view/PageGeometry.h"
#include "view/PageView.h"
#include "view/ViewInput.h"

using namespace coretest;

namespace {

// The boxes the local service writes for an invoice (210 × 140 mm) and an A4 page.
constexpr PageBox kInvoice{793.7008, 529.1339};
// Both widths are 210 mm at 96 / 25.4 px per mm, which gives 793.7008 px. The invoice's 140 mm
// gives 529.1339 and the A4 page's 297 mm gives 1122.5197 the same way.
constexpr PageBox kA4{793.7008, 1122.5197};

// Puts one svg start tag with the given attributes, and an optional body, into a grey page; tests
// below find which page is shown by its body text, such as ">1</svg>".
std::string Page(const std::string& attributes, const std::string& body = "<g/>") {
    return "<html><body bgcolor='#A0A0A0'><svg " + attributes + ">" + body + "</svg></body></html>";
}

// Its px size and its 210 × 140 viewBox agree, so one viewBox unit is one millimetre of paper; the
// PagePoint tests rely on this to read clicks back in millimetres.
const std::string kInvoicePage = Page(
    "xmlns=\"http://www.w3.org/2000/svg\" width=\"793.7008\" height=\"529.1339\" "
    "viewBox=\"0 0 210 140\"");

// The attribute `name` of the first svg start tag of `html`.
std::string SvgAttribute(const std::string& html, const std::string& name) {
    // Returns an empty string when there is no svg tag or no such attribute after it; the value
    // runs to the next double quote, so only double-quoted values are read.
    const auto tag = html.find("<svg");
    const auto at = html.find(name + "=\"", tag);
    if (tag == std::string::npos || at == std::string::npos) return "";
    // Skips the name, the equals sign and the opening quote.
    const auto from = at + name.size() + 2;
    return html.substr(from, html.find('"', from) - from);
}

}  // namespace

// Each case feeds a whole document to PageBoxOf and compares the box in CSS pixels to within 1e-9,
// or expects no box where the text has no svg start tag.
TEST(PageBox, ComesFromTheFirstSvgStartTag) {
    struct Case {
        const char* name;
        std::string document;
        std::optional<PageBox> box;
    };
    // CSS pixels per millimetre, 96 per inch over 25.4 mm per inch; points convert at 96 / 72, so
    // 612pt is 816 px, and 2.54cm is one inch, 96 px.
    const double mm = 96 / 25.4;
    // Worked cases: a width of 800 with a 210 × 140 viewBox gives 800 × 140 / 210 ≈ 533.3 high,
    // and a height of 280 gives 280 × 210 / 140 = 420 wide. An unusable side takes the browser's
    // 300 × 150, 1e200 is held to 100000, and 1e400, which overflows a double, counts as absent.
    for (const Case& c : std::vector<Case>{
             {"width and height in px", kInvoicePage, kInvoice},
             {"millimetres", Page("width=\"210mm\" height=\"297mm\""), PageBox{210 * mm, 297 * mm}},
             {"points, cm and inches", Page("width='612pt' height=\"2.54cm\""), PageBox{816, 96}},
             {"inches, unquoted", Page("width=8.5in height=11in"), PageBox{816, 1056}},
             {"viewBox only", Page("viewBox=\"0,0 400 300\""), PageBox{400, 300}},
             {"width and the viewBox's ratio", Page("width=\"800\" viewBox=\"0 0 210 140\""),
              PageBox{800, 800.0 * 140 / 210}},
             {"height and the viewBox's ratio", Page("height=\"280\" viewBox=\"0 0 210 140\""),
              PageBox{420, 280}},
             {"a percentage falls back to the viewBox",
              Page("width=\"100%\" height=\"100%\" viewBox=\"0 0 210 297\""), PageBox{210, 297}},
             {"nothing usable: the browser's own size", Page("width=\"-5\" height=\"0\""),
              PageBox{300, 150}},
             {"upper case tag and names", "<SVG WIDTH=\"100\" HEIGHT=\"50\"></SVG>",
              PageBox{100, 50}},
             {"a quoted '>' does not end the tag",
              Page("data-x=\"a>b\" width=\"100\" height=\"50\""), PageBox{100, 50}},
             {"an svg in a comment is not the page",
              "<!-- <svg width=\"1\" height=\"1\"> --><svg width=\"100\" height=\"50\"/>",
              PageBox{100, 50}},
             {"the nested svg does not count",
              Page("width=\"100\" height=\"50\"", "<svg width=\"7\" height=\"7\"/>"),
              PageBox{100, 50}},
             {"an absurd size is capped", Page("width=\"1e200\" height=\"5\""), PageBox{100000, 5}},
             {"a size past what a double holds is none", Page("width=\"1e400\" height=\"5\""),
              PageBox{300, 5}},
             {"svgfoo is no svg", "<svgfoo width=\"1\" height=\"1\"/>", std::nullopt},
             {"no svg", "<html><body>text</body></html>", std::nullopt},
             {"empty page", "", std::nullopt}}) {
        const std::optional<PageBox> box = PageBoxOf(c.document);
        ASSERT_EQ(box.has_value(), c.box.has_value()) << c.name;
        // A case that expects no box has nothing more to compare; where presence differed, the
        // ASSERT above already ended the test.
        if (!box) continue;
        EXPECT_NEAR(box->width, c.box->width, 1e-9) << c.name;
        EXPECT_NEAR(box->height, c.box->height, 1e-9) << c.name;
    }
}

// In the expectations, corners come out as whole pixels rounded down, and scrolled extents are
// rounded up. An extent is 0 on an axis where the page fits.
TEST(PageLayout, PlacesThePageForItsStepRotationAndView) {
    struct Case {
        const char* name;
        PageBox page;
        int zoom;
        float rotation;
        ViewBox view;
        double scale, left, top, documentWidth, documentHeight, translateX, translateY;
    };
    // In these expectations the margin is 12 px. At 100% the invoice's left is (1280 − 793.7) / 2
    // = 243.15, placed at 243, and its top is (800 − 529.1) / 2 = 135.4, placed at 135.
    const ViewBox wide{1280, 800, 96};
    // At 300% the page is 2381.1 × 1587.4; one margin on each side makes 2405.1 and 1611.4,
    // rounded up to 2406 and 1612. A quarter turn at 100% is 529.1 wide and 817.7 high with
    // margins, so the bar leaves 1266 and left is (1266 − 529.1) / 2 ≈ 368.
    for (const Case& c : std::vector<Case>{
             {"100% fits: centred", kInvoice, 6, 0, wide, 1, 243, 135, 0, 0, 243, 135},
             {"300% is larger: one margin from the start, scrolled", kInvoice, 10, 0, wide, 3, 12,
              12, 2406, 1612, 12, 12},
             // Turned, it is taller than the view: the vertical bar takes 14 px of the width.
             {"a quarter turn swings the page left of its corner", kInvoice, 6, 90, wide, 1, 368,
              12, 0, 818, 368 + 529.1339, 12},
             {"a half turn", kInvoice, 4, 180, wide, 0.5, 441, 267, 0, 0, 441 + 396.8504,
              267 + 264.56695},
             {"three quarters", kInvoice, 4, 270, wide, 0.5, 507, 201, 0, 0, 507, 201 + 396.8504},
             {"-90 is three quarters", kInvoice, 4, -90, wide, 0.5, 507, 201, 0, 0, 507,
              201 + 396.8504},
             {"450 is a quarter turn", kInvoice, 4, 450, wide, 0.5, 507, 201, 0, 0, 507 + 264.56695,
              201},
             // (1280 - 24) / 793.7 would make it 837 px high: with the bar the width is 1242.
             {"fit width leaves room for the vertical bar", kInvoice, 1, 0, wide, 1242 / 793.7008,
              12, 12, 0, 852, 12, 12},
             {"fit width just too tall: the page that fits the height is larger, and needs no bar",
              kInvoice, 1, 0, ViewBox{1000, 670, 96}, 646 / 529.1339, 15, 12, 0, 0, 15, 12},
             {"fit height of an A4 page fills the height", kA4, 2, 0, wide, 776 / 1122.5197, 365,
              12, 0, 0, 365, 12},
             {"actual size on a 144 dpi screen is 150%", kInvoice, 0, 0, ViewBox{1280, 800, 144},
              1.5, 37, 12, 0, 818, 37, 12},
             {"actual size where the screen reports no density is 100%", kInvoice, 0, 0,
              ViewBox{1280, 800, 0}, 1, 243, 135, 0, 0, 243, 135},
             {"a density no screen has counts as none", kInvoice, 0, 0, ViewBox{1280, 800, 1e6}, 1,
              243, 135, 0, 0, 243, 135},
             {"a view not laid out yet: the smallest fit", kA4, 1, 0, ViewBox{0, 0, 96},
              kMinFitScale, 12, 12, 40, 47, 12, 12},
             {"out of the list: the nearest step", kInvoice, 15, 0, wide, 3, 12, 12, 2406, 1612, 12,
              12}}) {
        // Fit height for A4 is (800 − 24) / 1122.52 ≈ 0.691, which makes it 548.7 wide, so left ≈
        // 365. In the 1000 × 670 view, fit width needs the bar (674.7 > 670), but the height fit
        // (670 − 24) / 529.13 makes the page 969 wide, fitting with no bar. That fit is larger, so
        // it is taken.
        const PageLayout l = LayOutPage(c.page, c.zoom, c.rotation, c.view);
        EXPECT_NEAR(l.scale, c.scale, 1e-6) << c.name;
        EXPECT_NEAR(l.left, c.left, 1e-6) << c.name;
        EXPECT_NEAR(l.top, c.top, 1e-6) << c.name;
        EXPECT_NEAR(l.documentWidth, c.documentWidth, 1e-6) << c.name;
        EXPECT_NEAR(l.documentHeight, c.documentHeight, 1e-6) << c.name;
        EXPECT_NEAR(l.translateX, c.translateX, 1e-3) << c.name;
        EXPECT_NEAR(l.translateY, c.translateY, 1e-3) << c.name;
    }
}

// For every page, view, step and rotation: the page is centred where it fits,
// starts one margin in and is scrolled to in full where it does not, a fit
// fills its axis, and the transform maps the page's box onto the placed box.
TEST(PageLayout, EveryPageIsCentredOrFullyReachable) {
    // Pages wider than tall, taller than wide, far wider than any view and smaller than any view,
    // against views with a normal, a high and no reported density.
    const std::vector<PageBox> pages = {kInvoice, kA4, {2000, 100}, {50, 30}};
    const std::vector<ViewBox> views = {{1280, 800, 96}, {900, 740, 144}, {400, 300, 0}};
    const double m = kPageMargin;
    for (const PageBox& page : pages)
        for (const ViewBox& view : views)
            for (int zoom = 0; zoom < kZoomStepCount; ++zoom)
                for (float rotation : {0.0f, 90.0f, 180.0f, 270.0f, -90.0f, 450.0f}) {
                    const PageLayout l = LayOutPage(page, zoom, rotation, view);
                    const std::string at =
                        "page " + std::to_string(page.width) + "x" + std::to_string(page.height) +
                        " view " + std::to_string(view.width) + " zoom " + std::to_string(zoom) +
                        " rotation " + std::to_string(rotation);
                    // The browser shows a bar where the document is larger than the view.
                    const double clientWidth =
                        view.width - (l.documentHeight > 0 ? kScrollbarWidth : 0);
                    const double clientHeight =
                        view.height - (l.documentWidth > 0 ? kScrollbarWidth : 0);
                    // A documentWidth of 0 means no horizontal scrolling. The page and both
                    // margins then fit the client width, and the gaps on each side agree to within
                    // 2 px, allowing for the rounded-down corner.
                    if (l.documentWidth == 0) {
                        EXPECT_LE(l.width + 2 * m, clientWidth + 0.01) << at;
                        EXPECT_NEAR(l.left, clientWidth - l.left - l.width, 2) << at;
                    } else {
                        // Otherwise the page overflows and sits exactly one margin in, and the
                        // extent reaches one margin past its far edge, so every part of it can be
                        // scrolled to.
                        EXPECT_GT(l.width + 2 * m, clientWidth) << at;
                        EXPECT_EQ(l.left, m) << at;
                        EXPECT_GE(l.documentWidth, l.left + l.width + m - 0.01) << at;
                    }
                    if (l.documentHeight == 0) {
                        EXPECT_LE(l.height + 2 * m, clientHeight + 0.01) << at;
                        EXPECT_NEAR(l.top, clientHeight - l.top - l.height, 2) << at;
                    } else {
                        EXPECT_GT(l.height + 2 * m, clientHeight) << at;
                        EXPECT_EQ(l.top, m) << at;
                        EXPECT_GE(l.documentHeight, l.top + l.height + m - 0.01) << at;
                    }
                    // For fit width and fit height, unless the smallest fit scale took over in a
                    // view too small, the page fills that client axis: no larger than it, and no
                    // smaller than the view less a bar.
                    if (zoom == 1 && l.scale > kMinFitScale) {
                        EXPECT_LE(l.width + 2 * m, clientWidth + 0.01) << at;
                        EXPECT_GE(l.width + 2 * m, view.width - kScrollbarWidth - 0.01) << at;
                    }
                    if (zoom == 2 && l.scale > kMinFitScale) {
                        EXPECT_LE(l.height + 2 * m, clientHeight + 0.01) << at;
                        EXPECT_GE(l.height + 2 * m, view.height - kScrollbarWidth - 0.01) << at;
                    }
                    // translate(T) scale(s) rotate(q × 90°) about the corner, y downwards.
                    const double pi = std::acos(-1.0);
                    // The four corners of the unturned page go through that transform, and their
                    // bounding box must be exactly the placed box given by left, top, width and
                    // height.
                    const double a = l.quarterTurns * pi / 2;
                    double minX = 1e18, minY = 1e18, maxX = -1e18, maxY = -1e18;
                    for (auto [x, y] : {std::pair{0.0, 0.0},
                                        {page.width, 0.0},
                                        {0.0, page.height},
                                        {page.width, page.height}}) {
                        const double X =
                            l.translateX + l.scale * (x * std::cos(a) - y * std::sin(a));
                        const double Y =
                            l.translateY + l.scale * (x * std::sin(a) + y * std::cos(a));
                        minX = std::min(minX, X), maxX = std::max(maxX, X);
                        minY = std::min(minY, Y), maxY = std::max(maxY, Y);
                    }
                    EXPECT_NEAR(minX, l.left, 1e-6) << at;
                    EXPECT_NEAR(minY, l.top, 1e-6) << at;
                    EXPECT_NEAR(maxX, l.left + l.width, 1e-6) << at;
                    EXPECT_NEAR(maxY, l.top + l.height, 1e-6) << at;
                }
}

namespace {

constexpr double kPxPerMm = 96 / 25.4;

// Where the point (x, y) mm of a page laid out as `l` lands in the page
// document: turned about the svg's corner, scaled, moved.
std::pair<double, double> Shown(const PageLayout& l, double x, double y) {
    const double u = x * kPxPerMm * l.scale, v = y * kPxPerMm * l.scale;
    // Each case turns (u, v) by a multiple of a quarter turn with y downwards. A quarter turn
    // sends (u, v) to (−v, u), so the page swings left of translateX, as translateX = left +
    // height in the layout cases shows.
    switch (l.quarterTurns) {
        case 1:
            return {l.translateX - v, l.translateY + u};
        case 2:
            return {l.translateX - u, l.translateY - v};
        case 3:
            return {l.translateX + v, l.translateY - u};
        default:
            return {l.translateX + u, l.translateY + v};
    }
}

}  // namespace

// A click in the view back to the page's own millimetres, whatever the zoom
// and the rotation; nothing off the page.
TEST(PagePoint, AClickComesBackToThePagesMillimetres) {
    const ViewBox wide{1280, 800, 96};
    // The same invoice with its viewBox starting at (10, 20): a click at 105, 70 mm of the drawing
    // comes back as 115, 90 in viewBox units.
    const std::string shifted =
        Page("width=\"793.7008\" height=\"529.1339\" viewBox=\"10 20 210 140\"");
    // Without a viewBox the svg's user units are CSS pixels, so the same click comes back
    // multiplied by 96 / 25.4.
    const std::string noViewBox = Page("width=\"793.7008\" height=\"529.1339\"");
    struct Case {
        const char* name;
        std::string page;
        int zoom;
        float rotation;
        double x, y;                        // clicked, in millimetres of the page
        std::optional<PagePoint> expected;  // as PagePointAt gives it back
    };
    for (const Case& c : std::vector<Case>{
             {"100%", kInvoicePage, 6, 0, 105, 70, PagePoint{105, 70}},
             {"a quarter turn", kInvoicePage, 6, 90, 30, 20, PagePoint{30, 20}},
             {"a half turn at 50%", kInvoicePage, 4, 180, 30, 20, PagePoint{30, 20}},
             {"three quarters at 50%", kInvoicePage, 4, 270, 200, 135, PagePoint{200, 135}},
             {"300%, scrolled", kInvoicePage, 10, 0, 190, 10, PagePoint{190, 10}},
             {"fit width", kInvoicePage, 1, 0, 1, 1, PagePoint{1, 1}},
             {"a viewBox with an origin", shifted, 6, 0, 105, 70, PagePoint{115, 90}},
             {"no viewBox: CSS pixels", noViewBox, 6, 0, 105, 70,
              PagePoint{105 * kPxPerMm, 70 * kPxPerMm}},
             {"left of the page", kInvoicePage, 6, 0, -2, 70, std::nullopt},
             {"below the turned page", kInvoicePage, 6, 90, 30, 141, std::nullopt}}) {
        SCOPED_TRACE(c.name);
        // Shown turns the chosen millimetres into document pixels the way this layout places the
        // page; PagePointAt must undo that for each rotation and zoom.
        const PageLayout l = LayOutPage(*PageBoxOf(c.page), c.zoom, c.rotation, wide);
        const auto [x, y] = Shown(l, c.x, c.y);
        const std::optional<PagePoint> at = PagePointAt(c.page, l, x, y);
        ASSERT_EQ(at.has_value(), c.expected.has_value());
        if (!at) continue;
        // The page's width in pixels is written to four places.
        EXPECT_NEAR(at->x, c.expected->x, 1e-4);
        EXPECT_NEAR(at->y, c.expected->y, 1e-4);
    }
    // Without an svg there is nothing to map onto, even with a default layout.
    EXPECT_FALSE(PagePointAt("<html>no page</html>", PageLayout{}, 10, 10));
}

// A click on a seal's stamp names that seal; where stamps overlap, the one
// drawn last (on top); on another page's stamp or beside it, none.
TEST(PagePoint, AClickOnAStampNamesItsSeal) {
    const ViewBox wide{1280, 800, 96};
    __TabData r;
    r.svgPages = PageList{{1, kInvoicePage}, {2, kInvoicePage}};
    r.pageCount = 2;
    r.curPage = 1;
    r.zoomIndex = 6;
    // A quarter turn, so a stamp is hit only if the click is turned back before the boxes are
    // tested.
    r.rotation = 90;
    r.sealLookup = SealLookup::kSealed;
    r.seals.resize(2);
    // Each stamp starts with its page number. Read against the clicks, seal 0's box spans 20–60 by
    // 10–50 mm and seal 1's first box spans 50–90 by 30–70 mm, so (55, 40) lies in both.
    r.seals[0].stamps = {{1, 20, 10, 40, 40}};
    r.seals[1].stamps = {{1, 50, 30, 40, 40}, {2, 150, 20, 40, 40}};
    r.sealInfo = r.seals[0];
    const auto click = [&](double x, double y) {
        // Clicks go through the current page's layout: the same millimetres land on other pixels
        // after a turn or a zoom, yet must name the same seal.
        const auto [px, py] = Shown(*CurrentPageLayout(r, wide), x, y);
        return SealAtPoint(r, wide, px, py);
    };
    EXPECT_EQ(click(30, 20), 0);
    EXPECT_EQ(click(55, 40), 1);  // both stamps: the later one is on top
    EXPECT_EQ(click(100, 100), std::nullopt);
    EXPECT_EQ(click(160, 30), std::nullopt);  // page 2's stamp
    r.curPage = 2;
    EXPECT_EQ(click(160, 30), 1);
    // Until seals have been looked up, no stamp counts, even one under the click.
    r.sealLookup = SealLookup::kNotYet;
    EXPECT_EQ(click(160, 30), std::nullopt);
}

// The scale shown picks the neighbours, not the step index. A scale equal to a step moves past it
// (100% goes to 7 and 5, around 6), a scale between steps takes the nearest on each side, and
// there is none past 25% or 300%.
TEST(ZoomSteps, ZoomInAndOutMoveFromTheScaleShown) {
    struct Case {
        const char* name;
        double shown;
        std::optional<int> in, out;
    };
    for (const Case& c :
         std::vector<Case>{{"100%", 1, 7, 5},
                           {"25%: nothing smaller", 0.25, 4, std::nullopt},
                           {"300%: nothing larger", 3, std::nullopt, 9},
                           {"a fit at 137%", 1.37, 8, 7},
                           {"actual size at 70%: out goes down, not up", 0.7, 5, 4},
                           {"a fit below 25%", 0.2, 3, std::nullopt},
                           {"a fit above 300%", 4.2, std::nullopt, 10},
                           {"within half a percent of 100% counts as 100%", 0.998, 7, 5},
                           {"actual size on a 96.1 dpi screen", 96.11 / 96, 7, 5}}) {
        // A scale within half a percent of a step counts as that step, so an actual size of 96.11
        // / 96 ≈ 1.0011 still leaves 100% behind in both directions.
        EXPECT_EQ(ZoomInIndex(c.shown), c.in) << c.name;
        EXPECT_EQ(ZoomOutIndex(c.shown), c.out) << c.name;
    }
}

TEST(PageHtml, TheLayoutGoesIntoTheFirstSvgStartTagOnly) {
    // The invoice at 100% in 1280 × 800; every laid-out case below must carry its corner (243,
    // 135) and scale 1.
    const PageLayout layout = LayOutPage(kInvoice, 6, 0.0f, ViewBox{1280, 800, 96});
    struct Case {
        const char* name;
        std::string page;
        bool laidOut;
        std::string rest;  // what follows the inserted attributes
    };
    // 'rest' is the tail after the inserted transform and style: the tag's own attributes and all
    // that follows stay as they were, in order.
    for (const Case& c : std::vector<Case>{
             {"the page's svg", "<svg width=\"1\"></svg>", true, " width=\"1\"></svg>"},
             {"nested svg left alone", "<svg><svg x=\"1\"/></svg>", true, "><svg x=\"1\"/></svg>"},
             {"upper case", "<SVG a=\"1\"></SVG>", true, " a=\"1\"></SVG>"},
             {"its own transform and style come after ours and lose",
              "<svg transform=\"scale(9)\" style=\"left:9px\">", true,
              " transform=\"scale(9)\" style=\"left:9px\">"},
             {"no svg", "<html>text</html>", false, ""},
             {"empty page", "", false, ""}}) {
        const std::string html = MakePageHtml(c.page, kInvoice, layout);
        if (!c.laidOut) {
            // Without an svg start tag the page comes back unchanged, with no style block and no
            // extent block.
            EXPECT_EQ(html, c.page) << c.name;
            continue;
        }
        EXPECT_EQ(SvgAttribute(html, "transform"), "translate(243,135)scale(1)rotate(0)") << c.name;
        // The svg is pinned to the body's corner at its own px size, with the origin of its
        // transform at that corner so turns and scales pivot there.
        EXPECT_EQ(SvgAttribute(html, "style"),
                  "position:absolute;left:0;top:0;margin:0;width:793.701px;height:529.134px;"
                  "transform-origin:0 0")
            << c.name;
        EXPECT_EQ(html.substr(html.size() - c.rest.size()), c.rest) << c.name;
        // The body margin is zeroed, so translate(243,135) measures from the view's corner.
        EXPECT_NE(html.find("<style>body{margin:0}"), std::string::npos) << c.name;
    }
    // The scrolled extent is written for a page larger than the view.
    const PageLayout large = LayOutPage(kInvoice, 10, 90.0f, ViewBox{1280, 800, 96});
    const std::string html = MakePageHtml(kInvoicePage, kInvoice, large);
    // At 300% a quarter turn makes the page 1587.4 wide and 2381.1 high; with margins and rounding
    // up that is 1612 × 2406, written as a block before the svg so the body scrolls that far.
    EXPECT_NE(html.find("<div style=\"width:1612px;height:2406px\"></div><svg"), std::string::npos);
    // Larger on one axis only: the block keeps an area, or it would add nothing.
    const PageLayout tall = LayOutPage(kInvoice, 6, 90.0f, ViewBox{1280, 800, 96});
    EXPECT_NE(
        MakePageHtml(kInvoicePage, kInvoice, tall).find("<div style=\"width:1px;height:818px\">"),
        std::string::npos);
    // translateX is 12 + 1587.402: the turn swings the page left of its translate point, so that
    // point sits one turned width right of the margin. The print rule below drops the margin,
    // giving 1587.402 and 0, and hides the extent block.
    EXPECT_EQ(SvgAttribute(html, "transform"), "translate(1599.402,12)scale(3)rotate(90)");
    // Printed, it keeps its zoom and turn but starts at the paper's corner.
    EXPECT_NE(html.find("@media print{body>div{display:none}"
                        "body>svg{transform:translate(1587.402,0)scale(3)rotate(90)}}"),
              std::string::npos);
}

// A page number below 1 shows page 1, and one past the last page gives an empty string.
TEST(PageHtml, CurrentPageBeforeTheStartShowsPageOneAndPastTheEndNothing) {
    __TabData r;
    r.svgPages = {{1, Page("width=\"10\" height=\"10\"", "1")}, {2, Page("", "2")}};
    r.curPage = 0;
    // An empty ViewBox is passed, so only the choice of page is checked, not its placement.
    EXPECT_NE(CurrentPageHtml(r, {}).find(">1</svg>"), std::string::npos);
    r.curPage = 3;
    EXPECT_EQ(CurrentPageHtml(r, {}), "");
    EXPECT_EQ(r.svgPages.size(), 2u);  // showing never adds an entry
}

TEST(PageMoves, PagingAndTypedPages) {
    struct Page {
        PageMove move;
        std::int32_t cur, count;
        std::optional<std::int32_t> to;
    };
    // A move gives a page only when it changes the page. Next or Last from the last page, First or
    // Previous from page 1, and any move with no pages give none.
    for (const Page& p : std::vector<Page>{{PageMove::Next, 1, 3, 2},
                                           {PageMove::Last, 2, 3, 3},
                                           {PageMove::Next, 3, 3, std::nullopt},
                                           {PageMove::Last, 3, 3, std::nullopt},
                                           {PageMove::Previous, 3, 3, 2},
                                           {PageMove::First, 3, 3, 1},
                                           {PageMove::First, 1, 3, std::nullopt},
                                           {PageMove::Previous, 1, 3, std::nullopt},
                                           {PageMove::Next, 1, 1, std::nullopt},
                                           {PageMove::Previous, 1, 1, std::nullopt},
                                           {PageMove::Next, 1, 0, std::nullopt}}) {
        EXPECT_EQ(MovedPage(p.move, p.cur, p.count), p.to)
            << static_cast<int>(p.move) << " from " << p.cur << "/" << p.count;
    }
    EXPECT_EQ(PageIndicatorText(2, 5), "2/5");
    struct Typed {
        const char* text;
        std::optional<std::int32_t> page;
    };
    // Typed text is trimmed, including an ideographic space, and full-width digits count. The text
    // before a '/' is read, so a copy of the indicator such as "3/5" works. Anything outside 1 to
    // the count, too large for the type, signed or with trailing letters is rejected.
    for (const Typed& t : std::vector<Typed>{{"3", 3},
                                             {" 5 ", 5},
                                             {"\xEF\xBC\x94", 4},  // full-width 4
                                             {"\xE3\x80\x80"
                                              "2",
                                              2},  // after an ideographic space
                                             {"3/5", 3},
                                             {"007", std::nullopt},
                                             {"0", std::nullopt},
                                             {"6", std::nullopt},
                                             {"99999999999999999999", std::nullopt},
                                             {"-1", std::nullopt},
                                             {"2a", std::nullopt},
                                             {"", std::nullopt},
                                             {"/5", std::nullopt}}) {
        EXPECT_EQ(TypedPage(t.text, 5), t.page) << "'" << t.text << "'";
    }
    // Leading zeros are accepted: "007" fails only because 7 is past the 5 pages, while "004"
    // gives 4.
    EXPECT_EQ(TypedPage("004", 5), 4);
}

TEST(ViewInput, WheelAndPinchGatherIntoWholeSteps) {
    // Add returns the whole steps gathered so far and keeps the remainder: 40 + 40 + 50 = 130
    // gives one step of Add(120)'s size with 10 left over.
    StepGatherer wheel(kWheelNotch);
    EXPECT_EQ(wheel.Add(120), 1);
    EXPECT_EQ(wheel.Add(-360), -3);
    EXPECT_EQ(wheel.Add(40), 0);  // a touchpad's small steps
    EXPECT_EQ(wheel.Add(40), 0);
    EXPECT_EQ(wheel.Add(50), 1);
    EXPECT_EQ(wheel.Add(-100), 0);  // the other way starts over
    // Turning back again also drops the −100, so this 100 builds from zero and stays short of a
    // step.
    EXPECT_EQ(wheel.Add(100), 0);
    // Pinch deltas gather the same way with their own step: 0.15 alone is short, 0.3 makes one,
    // and the reversal to −0.45 starts from zero before giving two.
    StepGatherer pinch(kPinchStep);
    EXPECT_EQ(pinch.Add(0.15), 0);
    EXPECT_EQ(pinch.Add(0.15), 1);
    EXPECT_EQ(pinch.Add(-0.45), -2);

    struct Edge {
        const char* name;
        double scrollY, contentWidth, contentHeight;
        bool atTop, atBottom;
    };
    const ViewBox view{800, 600, 96};
    // The view is 800 × 600. The vertical bar leaves 786 px, so a page 786 wide needs no
    // horizontal bar and the bottom is at 1000 − 600 = 400. A page 2000 wide adds the horizontal
    // bar, leaving 586 px of height and moving the bottom to 414. A scroll of 399.4 still counts
    // as the bottom.
    for (const Edge& e : std::vector<Edge>{
             {"fits: both ends", 0, 800, 600, true, true},
             {"taller, at the top", 0, 786, 1000, true, false},
             {"taller, at the bottom", 400, 786, 1000, false, true},
             {"taller, a fraction short of the bottom", 399.4, 786, 1000, false, true},
             {"taller and wider: the horizontal bar shortens the view", 414, 2000, 1000, false,
              true},
             {"taller and wider, above the bottom", 400, 2000, 1000, false, false}}) {
        const ScrollEdges edges = EdgesOf(e.scrollY, e.contentWidth, e.contentHeight, view);
        EXPECT_EQ(edges.atTop, e.atTop) << e.name;
        EXPECT_EQ(edges.atBottom, e.atBottom) << e.name;
    }

    // At an edge, a wheel turn toward that edge goes to the next or previous page instead of
    // scrolling; a turn away from it scrolls as usual.
    WheelPager pager;
    const ScrollEdges top{true, false}, middle{false, false}, bottom{false, true};
    EXPECT_EQ(pager.Wheel(-120, top), std::nullopt);  // scrolls down
    EXPECT_EQ(pager.Wheel(-120, bottom), PageMove::Next);
    EXPECT_EQ(pager.Wheel(120, top), PageMove::Previous);
    EXPECT_EQ(pager.Wheel(120, bottom), std::nullopt);  // scrolls up
    EXPECT_EQ(pager.Wheel(-60, bottom), std::nullopt);
    EXPECT_EQ(pager.Wheel(-60, middle), std::nullopt);  // left the edge: starts over
    // Half notches gather toward a page turn only while the edge is held: leaving it drops what
    // was gathered, and two halves at the bottom make the move.
    EXPECT_EQ(pager.Wheel(-60, bottom), std::nullopt);
    EXPECT_EQ(pager.Wheel(-60, bottom), PageMove::Next);
}

// Each test starts with one registered tab, tA, of three 800 × 400 pages on page 1, in a sheet of
// the fake window. PageCommands works on both, and the helpers read back the stored record and the
// HTML last shown for its window.
class PageCommandsTest : public ::testing::Test {
  protected:
    PageCommandsTest() {
        __TabData r;
        r.tabKey = "tA";
        r.ofdMd5 = "A";
        // 800 × 400: fit width in 1280 × 800 is (1280 - 24) / 800 = 157%.
        PageList pages;
        for (int p = 1; p <= 3; ++p)
            pages[p] = Page("width=\"800\" height=\"400\"", std::to_string(p));
        r.svgPages = pages;
        r.pageCount = 3;
        r.curPage = 1;
        r.chromiumWindow = m_window.AddSheet("a.ofd", "tA");
        m_registry.Insert(r);
    }
    __TabData Record() { return *m_registry.Find("tA"); }
    const std::string& Shown() { return m_window.shown[Record().chromiumWindow]; }
    std::string Transform() { return SvgAttribute(Shown(), "transform"); }

    TabRegistry m_registry;
    FakeWindow m_window;
    PageCommands m_view{m_registry, m_window};
};

TEST_F(PageCommandsTest, ZoomChangesStoreOnlyTheViewFieldsAndShowThePage) {
    // A seal loader stores back while the user zooms: both survive.
    __TabData sealed = Record();
    sealed.sealInfo.companyId = "91110000";
    // The record is first written back as the seal owner; the zoom change after it must keep that
    // companyId and write only the view fields.
    m_registry.StoreBack("tA", sealed, TabOwner::Seal);
    m_window.SetZoomListIndex(9);
    // Step 9 is 200%: the 800 × 400 page becomes 1600 × 800, larger than 1280 × 800 on both axes,
    // so it sits one margin in at (12, 12).
    m_view.cbxzoomChange();
    EXPECT_EQ(Record().sealInfo.companyId, "91110000");
    EXPECT_EQ(Record().zoomIndex, 9);
    EXPECT_EQ(Record().scale, 2.0f);
    EXPECT_EQ(Record().translateX, 12);
    EXPECT_EQ(Transform(), "translate(12,12)scale(2)rotate(0)");
    EXPECT_NE(Shown().find(">1</svg>"), std::string::npos);
}

TEST_F(PageCommandsTest, ZoomInAndOutGoToTheNextPercentageFromTheScaleShown) {
    struct Case {
        const char* name;
        int from;
        double dpi;
        std::optional<int> in, out;  // nullopt: nothing changes, nothing is shown again
    };
    // Fit height is 190%, not (800 − 24) / 400 = 194%: at that scale the page is 1552 wide and
    // needs the horizontal bar, which leaves (786 − 24) / 400 = 1.905.
    for (const Case& c : std::vector<Case>{{"fit width at 157%", 1, 96, 9, 8},
                                           {"fit height at 190%", 2, 96, 9, 8},
                                           {"actual size at 100%", 0, 96, 7, 5},
                                           {"actual size at 150%", 0, 144, 9, 7},
                                           {"100%", 6, 96, 7, 5},
                                           {"300%", 10, 96, std::nullopt, 9},
                                           {"25%", 3, 96, 4, std::nullopt}}) {
        m_window.viewBox.dpi = c.dpi;
        for (bool in : {true, false}) {
            m_view.SelectZoomStep(c.from);
            // A zoom that finds no further step must not show the page again, so the load count is
            // compared before and after.
            const int loads = m_window.loads;
            in ? m_view.ZoomIn() : m_view.ZoomOut();
            const std::optional<int> to = in ? c.in : c.out;
            EXPECT_EQ(m_window.zoom, to.value_or(c.from)) << c.name << (in ? " in" : " out");
            EXPECT_EQ(m_window.loads, loads + (to ? 1 : 0)) << c.name << (in ? " in" : " out");
            EXPECT_EQ(Record().zoomIndex, to.value_or(c.from)) << c.name;
        }
    }
}

TEST_F(PageCommandsTest, AViewThatChangesSizeIsLaidOutAgainWhenThatMovesThePage) {
    m_view.ReLayOut("tA");  // not shown yet: its first showing lays it out
    EXPECT_EQ(m_window.loads, 0);
    m_view.SelectZoomStep(1);
    // Fit width here is (1280 − 24) / 800. In the 1000-wide view it becomes (1000 − 24) / 800, and
    // the step stays fit width.
    EXPECT_EQ(Record().scale, 1256.0f / 800);
    m_window.viewBox = {1000, 800, 96};
    m_view.ReLayOut("tA");
    EXPECT_EQ(m_window.loads, 2);
    EXPECT_EQ(Record().scale, 976.0f / 800);
    EXPECT_EQ(Record().zoomIndex, 1);
    // At 300% the page is larger than either view: it stays where it is.
    m_view.SelectZoomStep(10);
    m_window.viewBox = {1100, 700, 96};
    m_view.ReLayOut("tA");
    // Three loads: SelectZoomStep showed the page at 300%, and the resize added none.
    EXPECT_EQ(m_window.loads, 3);
    // At 50% it is centred: a wider view moves it.
    m_view.SelectZoomStep(4);
    m_window.viewBox = {1300, 700, 96};
    m_view.ReLayOut("tA");
    EXPECT_EQ(m_window.loads, 5);
    // 400 × 200 at 50%, centred in 1300 × 700: (1300 − 400) / 2 = 450 and (700 − 200) / 2 = 250.
    EXPECT_EQ(Transform(), "translate(450,250)scale(0.5)rotate(0)");
    m_view.ReLayOut("tB");  // no such tab
    EXPECT_EQ(m_window.loads, 5);
}

TEST_F(PageCommandsTest, RotationPagingAndTypedPagesSurviveZoomChanges) {
    m_view.SelectZoomStep(6);
    // The stored rotation grows past 360, while the transform writes it within one turn;
    // Rotate(false) takes 90 away.
    for (int i = 0; i < 4; ++i) m_view.Rotate(true);
    EXPECT_EQ(Record().rotation, 360.0f);
    EXPECT_NE(Transform().find("rotate(0)"), std::string::npos);
    m_view.Rotate(false);
    EXPECT_EQ(Record().rotation, 270.0f);
    EXPECT_NE(Transform().find("rotate(270)"), std::string::npos);

    EXPECT_TRUE(m_view.MovePage(PageMove::Next));
    EXPECT_EQ(m_window.indicator, "2/3");
    EXPECT_NE(Shown().find(">2</svg>"), std::string::npos);
    EXPECT_TRUE(m_view.MovePage(PageMove::Last));
    EXPECT_EQ(m_window.indicator, "3/3");
    const int loads = m_window.loads;
    // Next from the last page returns false and shows nothing.
    EXPECT_FALSE(m_view.MovePage(PageMove::Next));
    EXPECT_EQ(m_window.loads, loads);

    m_view.GoToTypedPage("1");
    EXPECT_EQ(m_window.indicator, "1/3");
    EXPECT_NE(Shown().find(">1</svg>"), std::string::npos);
    m_window.indicator = "9";
    m_view.GoToTypedPage("9");  // no such page: the box shows the page again
    EXPECT_EQ(m_window.indicator, "1/3");
    // Only the move to page 1 loaded. The rejected "9" resets the indicator text without showing
    // the page again.
    EXPECT_EQ(m_window.loads, loads + 1);

    // A zoom change keeps the page and the turn.
    m_view.SelectZoomStep(4);
    EXPECT_EQ(Record().curPage, 1);
    EXPECT_EQ(Record().rotation, 270.0f);
}

TEST_F(PageCommandsTest, WithoutADocumentTheCommandsDoNothing) {
    // With no active sheet every command does nothing: the zoom list keeps what was set, nothing
    // loads and the record is unchanged.
    m_window.active.clear();
    m_window.SetZoomListIndex(6);
    m_view.ZoomIn();
    m_view.ZoomOut();
    m_view.Rotate(true);
    EXPECT_FALSE(m_view.MovePage(PageMove::Next));
    m_view.GoToTypedPage("2");
    EXPECT_EQ(m_window.zoom, 6);
    EXPECT_EQ(m_window.loads, 0);
    EXPECT_EQ(Record().rotation, 0.0f);
    EXPECT_EQ(Record().curPage, 1);
}
