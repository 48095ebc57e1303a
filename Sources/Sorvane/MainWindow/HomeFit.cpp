#include "HomeFit.h"

#include <algorithm>

namespace sorvane::HomeLayout {

namespace {

int spacesOf(const HomeHeights &heights)
{
    // Between readiness and statement, statement and the next part, and after "Needs you".
    return heights.needsYou > 0 ? 3 : 2;
}

qreal heightOf(const HomeHeights &heights, const HomeFit &fit)
{
    return 2 * fit.margin + heights.readiness + heights.headline * fit.headlineScale + heights.statementRest
        + fit.needsYouHeight + heights.metadata + spacesOf(heights) * fit.space;
}

} // namespace

HomeFit fit(const HomeHeights &heights, qreal available)
{
    HomeFit result;
    result.needsYouHeight = heights.needsYou;
    qreal excess = heightOf(heights, result) - available;

    // Each part gives up what is still too much, down to its floor, before the next.
    const int spaces = spacesOf(heights);
    if (excess > 0) {
        const qreal given = std::min(excess / spaces, space - smallestSpace);
        result.space -= given;
        excess -= given * spaces;
    }
    if (excess > 0) {
        const qreal given = std::min(excess / 2, margin - smallestMargin);
        result.margin -= given;
        excess -= given * 2;
    }
    if (excess > 0 && heights.headline > 0) {
        const qreal scale = std::max(smallestHeadlineScale, 1 - excess / heights.headline);
        excess -= (result.headlineScale - scale) * heights.headline;
        result.headlineScale = scale;
    }
    if (excess > 0 && heights.needsYou > 0) {
        const qreal floor = std::min(heights.needsYouMinimum, heights.needsYou);
        const qreal given = std::min(excess, heights.needsYou - floor);
        result.needsYouHeight -= given;
        excess -= given;
    }
    result.height = heightOf(heights, result);
    return result;
}

} // namespace sorvane::HomeLayout
