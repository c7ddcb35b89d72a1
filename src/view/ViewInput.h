// Wheel and pinch input on a page view, turned into the reader's own steps:
// Ctrl+wheel and pinch step the zoom list, and the wheel turned on past the end
// or the start of a page turns to the next or previous page. Fine-grained input
// (touchpads) is gathered until it makes a whole step.
#pragma once

#include <optional>

#include "view/PageGeometry.h"
#include "view/PageView.h"

// A wheel notch, in the units of a wheel event's angle (eighths of a degree).
inline constexpr double kWheelNotch = 120;
// The pinch that makes one zoom step (the sum of the gesture's scale changes).
inline constexpr double kPinchStep = 0.2;

class StepGatherer {
  public:
    explicit StepGatherer(double perStep) : m_perStep(perStep) {}
    // Adds `amount`, whose sign is its direction, and returns the whole steps
    // gathered so far (negative for the other direction), keeping the rest.
    // Input in the other direction starts over.
    int Add(double amount);
    void Reset() { m_gathered = 0; }

  private:
    double m_perStep;
    double m_gathered = 0;
};

struct ScrollEdges {
    bool atTop = true;
    bool atBottom = true;
};

// Whether a document of `contentWidth` by `contentHeight`, scrolled down by
// `scrollY`, shows its top and its bottom in `view` (the page document's own
// scroll bars taking their room). A document that fits shows both.
ScrollEdges EdgesOf(double scrollY, double contentWidth, double contentHeight, const ViewBox& view);

class WheelPager {
  public:
    // One wheel event, `delta` positive when turned away from the user (up).
    // Returns the page move once a notch's worth has gone on past the edge it
    // scrolls towards; otherwise the view scrolls as usual.
    std::optional<PageMove> Wheel(double delta, const ScrollEdges& edges);

  private:
    StepGatherer m_past{kWheelNotch};
};
