#pragma once

#include <QtGlobal>

namespace sorvane {

// The heights of Home's parts at their own size, as drawn.
struct HomeHeights {
    qreal readiness = 0;
    // The Dictation shortcut's line at full size.
    qreal headline = 0;
    // What follows the shortcut's line in the statement: its spacing and the promise.
    qreal statementRest = 0;
    // The "Needs you" block whole, and its label with the first item; 0 when it is hidden.
    qreal needsYou = 0;
    qreal needsYouMinimum = 0;
    // The facts and the Dictation button.
    qreal metadata = 0;
};

// How Home's column is laid out in a height. At their own sizes the parts fit with
// flexible spaces of 40 at least and margins of 72 above and below. Where they do not,
// the flexible spaces give way first (down to 16), then the margins (down to 32), then
// the shortcut's line (down to half its height), and last the "Needs you" list, which
// then scrolls in itself (down to its first item): the Dictation button stays in view.
// `height` is what the column then takes with its margins; more than the height given
// only when even that is too much.
struct HomeFit {
    qreal space = 40;
    qreal margin = 72;
    qreal headlineScale = 1;
    qreal needsYouHeight = 0;
    qreal height = 0;
    friend bool operator==(const HomeFit &, const HomeFit &) = default;
};

namespace HomeLayout {

inline constexpr qreal space = 40;
inline constexpr qreal smallestSpace = 16;
inline constexpr qreal margin = 72;
inline constexpr qreal smallestMargin = 32;
inline constexpr qreal smallestHeadlineScale = 0.5;

HomeFit fit(const HomeHeights &heights, qreal available);

} // namespace HomeLayout
} // namespace sorvane
