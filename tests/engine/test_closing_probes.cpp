// The probes around a row's closing point: a true match moves them together (a shift, with the
// scale a focal still off gives and a little turn), a match on look-alike texture scatters
// them. The moves below were found on real closings of rings, the first with the focal the
// camera wrote 7.6 per cent long.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/fit/closing_probes.h"

namespace {

// The nine probes as the closing lays them (a tenth of the width and a sixth of the height
// apart on a 1000 x 750 picture), each with its move.
ProbeMoves Probes(const std::vector<CDPoint>& found)
{
    const double dx = 100.0, dy = 125.0;
    const CDPoint offsets[] = {{0, 0}, {-dx, 0}, {dx, 0}, {0, -dy}, {0, dy}, {-dx, -dy}, {dx, -dy}, {-dx, dy}, {dx, dy}};
    ProbeMoves moves;
    for (size_t k = 0; k < found.size() && k < 9; ++k)
        moves.emplace_back(offsets[k], found[k]);
    return moves;
}

// The tolerance the closing gives a 1000 x 750 ring: half the fit tolerance.
constexpr double Reach = 2.64;

TEST(ClosingProbes, TrueMatchesMoveTogetherAndLookAlikesDoNot)
{
    struct Case {
        std::string what;
        std::vector<CDPoint> found;
        bool together;
        CDPoint shift;  // of a match that holds
    };
    const Case cases[] = {
        // The focal right: every probe moves by what the coarse search was off.
        {"one shift", {{5, 3}, {5, 3}, {6, 3}, {5, 2}, {5, 4}, {4, 3}, {6, 2}, {5, 3}, {5, 4}}, true, {5, 3}},
        // The focal 7.6 per cent long, the walks a tenth of a turn apart: six probes move by
        // 114-120 pixels, spread by the focal's scale over their offsets; two found on
        // look-alike texture, one on sky. The median move (115, -19) lay more than the reach
        // from all but two of them, and the closing was refused.
        {"a focal still off",
         {{119, -19}, {115, -20}, {84, -12}, {120, -24}, {118, -16}, {115, -22}, {34, -12}, {114, -18}, {-30, -42}},
         true,
         {118, -20}},
        // The same pair matched the other way: five probes within a few pixels, four scattered.
        {"four scattered",
         {{70, -15}, {100, -21}, {22, -5}, {105, -24}, {102, -18}, {16, -9}, {66, -21}, {99, -19}, {77, -11}},
         false,
         {}},
        // A match on look-alike texture: the probes land anywhere the texture repeats.
        {"look-alike", {{3, 40}, {-60, 2}, {25, -31}, {80, 12}, {-12, -70}, {44, 44}, {-90, 15}, {10, 95}, {60, -48}}, false, {}},
        // Too few probes found again to tell.
        {"two probes", {{5, 3}, {5, 3}}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProbeMove fit;
        const bool together = ProbesMoveTogether(Probes(c.found), Reach, fit);
        EXPECT_EQ(together, c.together);
        if (together && c.together) {
            EXPECT_NEAR(fit.shift.x, c.shift.x, 1.5);
            EXPECT_NEAR(fit.shift.y, c.shift.y, 1.5);
            EXPECT_LT(std::fabs(fit.scale), 0.1);
        }
    }

    // Two walks that met 40 pixels apart on a 1200 x 900 ring, seven probes found again, two of
    // them (below, on water) 30 pixels off the others. Taking in every probe that a scale of a
    // tenth allows from one of the far ones gathers all seven, and the move fitted over them
    // held only one: the guess is judged by the probes its fitted move holds.
    const ProbeMoves met = {{{0, 0}, {-41, 3}},   {{120, 0}, {-39, 3}},     {{0, -150}, {-42, 1}},  {{0, 150}, {-42, 5}},
                            {{120, -150}, {-39, 3}}, {{-120, 150}, {-12, 6}}, {{120, 150}, {-13, 11}}};
    ProbeMove fit;
    ASSERT_TRUE(ProbesMoveTogether(met, Reach, fit));
    EXPECT_NEAR(fit.shift.x, -41, 1.5);
    EXPECT_NEAR(fit.shift.y, 3, 1.5);
}

} // namespace
