// Numbers of the messages and questions of the automatic fit, and the small helpers its files
// share. Numbers go to the host in decimal, as every message of the engine does.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "common/status_codes.h"
#include "engine/fit/lens_model.h"
#include "picset/kpic.h"
#include "picset/mccore.h"

inline constexpr int kMsgAllFittedRestart = 23;   // question: fit everything again?
inline constexpr int kMsgBaseRestored = 45;
inline constexpr int kMsgNoBasePicture = 46;
inline constexpr int kMsgFitIncomplete = 69;      // status pane text when some pictures stay unfitted
inline constexpr int kMsgUnequalSizes = 43;

inline std::string FitNumber(int n) { return std::to_string(n); }

// The turn (radians) of the neighbour's roll that the extra tries of a picture start from: the
// roll change the seeded refinement follows at most.
inline constexpr double kRolledStartTurn = 0.1;

// How far (a share) a picture's own focal may leave the focal of the other photos of its camera.
inline constexpr double FocalSpread = 0.01;

// The fewest points that hold a fitted picture.
inline constexpr int HeldByPoints = 4;

// A three-point walk over a parameter (of the lens, or a focal): moves by `step` towards the
// lower score until the centre is best, for at most `iterations` moves; `evaluate` scores a
// value, `goOn` is asked after every iteration.
template <class Evaluate, class GoOn>
inline double WalkParameter(double x, double step, int iterations, Evaluate evaluate, GoOn goOn)
{
    double e0 = evaluate(x);
    double ep = evaluate(x + step);
    double em = evaluate(x - step);
    for (int i = 0; i < iterations; ++i) {
        if (e0 <= em && e0 <= ep)
            break;
        if (ep < e0 && e0 <= em) {
            x += step;
            em = e0;
            e0 = ep;
            ep = evaluate(x + step);
        } else if (em < e0) {
            x -= step;
            ep = e0;
            e0 = em;
            em = evaluate(x - step);
        } else {
            break;
        }
        if (!goOn())
            break;
    }
    return x;
}

// How much better than a pose beside it a picture placed beside its neighbour in the row must
// agree with it as a whole (the share of that pose's colour difference it may keep); a step
// outside the row's range must agree as well as the pair match asks.
inline constexpr double RowStepAgreement = 0.6;

// The mean fit score of the fitted pictures that hold points (with `rowOnly`, of the photos of
// the row, row 0, alone).
inline double MeanPointScore(const CMcCore& set, bool rowOnly = false)
{
    double sum = 0.0;
    int n = 0;
    for (const auto& owned : set.m_Pictures)
        if (owned->m_Status >= 3 && (!rowOnly || owned->m_LayoutCell.y == 0) && owned->CountFittedPoints() > 0) {
            sum += owned->m_FitScore;
            ++n;
        }
    return n > 0 ? sum / n : 0.0;
}

// The mean fit score of the fitted photos of the row (row 0) that hold points.
inline double MeanRowPointScore(const CMcCore& set) { return MeanPointScore(set, true); }

// Forgets the tries made of a picture from each neighbour, so that the walks try it afresh.
inline void ClearTries(CKpic* p) { std::fill(std::begin(p->m_TryCounters), std::end(p->m_TryCounters), 0); }

// Frees the two halves of a point laid for a moment in two pictures (a slot below 0 was not
// laid) and closes the gaps they leave.
inline void FreeLaidPair(CKpic* a, int slotA, CKpic* b, int slotB)
{
    if (slotA >= 0)
        a->m_Points[static_cast<size_t>(slotA)].Free();
    if (slotB >= 0)
        b->m_Points[static_cast<size_t>(slotB)].Free();
    a->CompactControlPoints();
    b->CompactControlPoints();
}

// Copies the picture's current orientation into its best orientation.
inline void KeepAsBest(CKpic* p)
{
    p->m_BestDirection = p->m_Direction;
    p->m_BestRoll = p->m_Roll;
    p->m_BestFocal = p->m_Focal;
}

// A picture's place and points as a fit step found them, to be put back when a later step is
// taken back.
struct KeptPicture {
    CKpic* picture;
    int32_t status;
    double focal;
    CDPoint direction;
    double roll;
    CDPoint centre;
    double lensScale;
    double fitScore;
    std::array<ControlPoint, CONTROL_POINT_SLOTS> points;

    static KeptPicture Of(CKpic* p)
    {
        return {p, p->m_Status, p->m_Focal, p->m_Direction, p->m_Roll, p->m_OpticalCentre, p->m_LensScale,
                p->m_FitScore, p->m_Points};
    }
    void PutBack() const
    {
        picture->m_Status = status;
        picture->m_Focal = focal;
        picture->m_Direction = direction;
        picture->m_Roll = roll;
        picture->m_OpticalCentre = centre;
        picture->m_LensScale = lensScale;
        picture->m_FitScore = fitScore;
        picture->m_Points = points;
    }
};

// What a fit pass changes: every picture's geometry and points, the common focal and the lens
// model. Kept before the pass that follows a picture's acceptance, so that a picture the pass
// does not bear out can be taken back with the set as the pass found it.
class PassState {
public:
    explicit PassState(const CMcCore& set)
        : m_CommonFocal(set.m_CommonFocal), m_Distortion(set.m_Distortion), m_LensFactor(set.m_LensModelFactor),
          m_CentreFractions(set.m_CentreFractions), m_Activity(set.m_Activity), m_FitState(set.m_FitState)
    {
        for (const auto& owned : set.m_Pictures)
            m_Pictures.push_back(KeptPicture::Of(owned.get()));
    }

    void Restore(CMcCore& set) const
    {
        set.m_CommonFocal = m_CommonFocal;
        const bool lensChanged = set.m_Distortion != m_Distortion || set.m_LensModelFactor != m_LensFactor;
        set.m_Distortion = m_Distortion;
        set.m_LensModelFactor = m_LensFactor;
        set.m_CentreFractions = m_CentreFractions;
        set.m_Activity = m_Activity;
        set.m_FitState = m_FitState;
        if (lensChanged)
            RebuildLensTable(m_Distortion, m_LensFactor);
        for (const KeptPicture& kept : m_Pictures)
            kept.PutBack();
        set.m_RegionsValid = 0;
    }

private:
    double m_CommonFocal;
    double m_Distortion;
    double m_LensFactor;
    CDPoint m_CentreFractions;
    int32_t m_Activity;
    int32_t m_FitState;
    std::vector<KeptPicture> m_Pictures;
};

// The pictures in the cells at the left and right ends of the home row; none where a cell is
// empty.
inline void FindRowEnds(const CMcCore& set, CKpic*& left, CKpic*& right)
{
    left = set.PictureAtLayoutCell(CPoint(set.m_HomeRowExtent.left, 0));
    right = set.PictureAtLayoutCell(CPoint(set.m_HomeRowExtent.right, 0));
}

// How many control points two pictures hold the two halves of that the fit of one of them
// uses (the other's half may be open: a base picture solves nothing), counted up to `enough`:
// the count stops there.
inline int FittedPointsShared(const CKpic& a, const CKpic& b, int enough = CONTROL_POINT_SLOTS)
{
    int shared = 0;
    for (const ControlPoint& p : a.m_Points) {
        if (shared >= enough)
            break;
        if (!p.IsUsed() || p.state == -6 || p.pointId == 0)
            continue;
        for (const ControlPoint& q : b.m_Points)
            if (q.IsUsed() && q.state != -6 && q.pointId == p.pointId && (p.state >= 3 || q.state >= 3)) {
                ++shared;
                break;
            }
    }
    return shared;
}

// Whether they hold one such point at least.
inline bool ShareFittedPoint(const CKpic& a, const CKpic& b)
{
    return FittedPointsShared(a, b, 1) > 0;
}

// The slots of the two halves of the closing point that two pictures share (state -6 in both);
// false when they share none.
inline bool ClosingSlots(const CKpic& a, const CKpic& b, int& i, int& j)
{
    for (int k = 0; k < CONTROL_POINT_SLOTS; ++k) {
        const ControlPoint& p = a.m_Points[static_cast<size_t>(k)];
        if (!p.IsUsed() || p.state != -6 || p.pointId == 0)
            continue;
        for (int l = 0; l < CONTROL_POINT_SLOTS; ++l) {
            const ControlPoint& q = b.m_Points[static_cast<size_t>(l)];
            if (q.IsUsed() && q.state == -6 && q.pointId == p.pointId) {
                i = k;
                j = l;
                return true;
            }
        }
    }
    return false;
}

// Mean and population standard deviation of a running sum; false on a negative variance.
struct StepTally {
    double sum = 0.0;
    double squares = 0.0;
    int count = 0;
    void Add(double v)
    {
        sum += v;
        squares += v * v;
        ++count;
    }
    double Mean() const { return count > 0 ? sum / count : 0.0; }
    bool Deviation(double& out) const
    {
        if (count == 0)
            return false;
        const double m = Mean();
        const double var = squares / count - m * m;
        if (var < 0.0) {
            // Rounding can leave a tiny negative remainder for equal steps.
            if (var > -1e-12 * (squares / count + 1e-300)) {
                out = 0.0;
                return true;
            }
            return false;
        }
        out = std::sqrt(var);
        return true;
    }
};
