#include "view/ViewInput.h"

#include <algorithm>
#include <cmath>

namespace {

// Scroll positions come in fractions of a pixel on scaled screens.
constexpr double kEdgeSlack = 1;

}  // namespace

int StepGatherer::Add(double amount) {
    if (!std::isfinite(amount) || amount == 0) return 0;
    if ((amount > 0) != (m_gathered > 0) && m_gathered != 0) m_gathered = 0;
    m_gathered += amount;
    const double steps = std::trunc(m_gathered / m_perStep);
    m_gathered -= steps * m_perStep;
    return static_cast<int>(steps);
}

ScrollEdges EdgesOf(double scrollY, double contentWidth, double contentHeight,
                    const ViewBox& view) {
    bool vertical = contentHeight > view.height + kEdgeSlack;
    const bool horizontal =
        contentWidth > view.width - (vertical ? kScrollbarWidth : 0) + kEdgeSlack;
    const double clientHeight = view.height - (horizontal ? kScrollbarWidth : 0);
    const double bottom = std::max(0.0, contentHeight - clientHeight);
    return {scrollY <= kEdgeSlack, scrollY >= bottom - kEdgeSlack};
}

std::optional<PageMove> WheelPager::Wheel(double delta, const ScrollEdges& edges) {
    const bool up = delta > 0;
    if (delta == 0 || (up ? !edges.atTop : !edges.atBottom)) {
        m_past.Reset();
        return std::nullopt;
    }
    if (m_past.Add(delta) == 0) return std::nullopt;
    m_past.Reset();
    return up ? PageMove::Previous : PageMove::Next;
}
