// The probes laid around a row's closing point and found again in the other picture: where
// each was laid (its offset from the closing point, pixels) and how far from where the turn
// put it it was found. A true match moves them together.
#pragma once

#include <cmath>
#include <utility>
#include <vector>

#include "common/value_types.h"

// The move of a probe laid at `offset` from the closing point: shift + (scale, turn) * offset.
struct ProbeMove {
    CDPoint shift;
    double scale = 0.0;
    double turn = 0.0;
    CDPoint At(CDPoint o) const { return CDPoint(shift.x + scale * o.x - turn * o.y, shift.y + turn * o.x + scale * o.y); }
    double Residual(CDPoint o, CDPoint move) const
    {
        const CDPoint d = move - At(o);
        return std::hypot(d.x, d.y);
    }
};

// (offset, move) of each probe found again.
using ProbeMoves = std::vector<std::pair<CDPoint, CDPoint>>;

// Whether the probes move as a true match of the two pictures moves them: one shift, a small
// scale and a small turn that carry most of them within `reach` pixels of where they were
// found. `fit` gets that move.
bool ProbesMoveTogether(const ProbeMoves& moves, double reach, ProbeMove& fit);
