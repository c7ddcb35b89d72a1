// The page view's documents and moves: the page HTML with its layout written
// into it (the transform into the page's svg, the document's extent and scroll
// bars around it), and the paging moves of the toolbar and the page box. Pure
// functions: no registry, no window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tabs/TabData.h"
#include "view/PageGeometry.h"

// The layout of the record's current page at its zoom step and rotation in
// `view`; nullopt when there is no such page or it holds no svg.
std::optional<PageLayout> CurrentPageLayout(const __TabData& record, const ViewBox& view);

// Sets translateX, translateY (rounded), scale, scaleInt and zoomIndex of
// `record` for the step `zoomIndex` (clamped) of its current page in `view`;
// nothing else changes. A record without a page keeps its transform.
void ApplyZoomStep(__TabData& record, int zoomIndex, const ViewBox& view);

// The page document with `layout` written into it: the first svg start tag is
// placed at the document's top left, sized to `page` and given
// transform="translate(X,Y)scale(S)rotate(A)" about its corner; a style sheet
// (no margin, the scroll bars' look and thickness) and a block as large as the
// scrolled extent go before it. Nested svg elements are left as they are. A
// document without an svg comes back unchanged.
std::string MakePageHtml(const std::string& page, const PageBox& box, const PageLayout& layout);

// Whether the record's current page is one of the document's that has not
// arrived yet (a long document's pages come after the opening).
bool CurrentPageMissing(const __TabData& record);

// What the view shows while page `page` is on its way: that it is being read,
// or, after `failure`, that reason and that paging there again tries again.
std::string WaitingPageHtml(std::int32_t page, const std::string& failure);

// The HTML that shows the record's current page in `view` (page 1 when curPage
// is below 1; the waiting page for a page still missing; "" past the end).
std::string CurrentPageHtml(const __TabData& record, const ViewBox& view);

enum class PageMove { First, Previous, Next, Last };
// The new current page, or nullopt when the move cannot act (already on the
// first or last page, a one-page document).
std::optional<std::int32_t> MovedPage(PageMove move, std::int32_t curPage, std::int32_t pageCount);

// The page typed into the page box: a number from 1 to `pageCount` in ASCII or
// full-width digits, spaces around it and a "/count" after it allowed ("3",
// " ３ ", "3/5"); nullopt for anything else.
std::optional<std::int32_t> TypedPage(const std::string& text, std::int32_t pageCount);
