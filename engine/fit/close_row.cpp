// Closing a full row: the point seen at both ends of the row must lie one full turn apart and
// at the same height. The common focal scales every angle of the row, so its error shows as
// the miss of the turn. The height at which the two ends meet is measured, not levelled: the
// row stays as its points put it, and a row whose ends meet too far apart is not closed.
//
// Directions are (longitude, latitude) in radians; optical centres are picture pixels, y down.
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/fit/auto_fit_steps.h"
#include "engine/fit/closing_probes.h"
#include "engine/fit/fit_candidates.h"
#include "geometry/sphere.h"
#include "picset/kpic.h"
#include "picset/mccore.h"

namespace {

// The row-closing point's direction, seen with the picture's present orientation.
CDPoint ClosingPoint(CKpic* p, int slot)
{
    return p->PixelToSphere(p->m_Points[static_cast<size_t>(slot)].position);
}

// A point is looked at as a stray only above this residual in pixels, and it is dropped only
// when the picture's fit score without it is lower by more than StrayGain pixels. Once the
// set's lens and focal are searched (a turn that holds, the end of a plain fit), a view above or
// below the row also loses a point whose leaving out takes its score below StrayShare of what
// it was: there a stray a few pixels off costs less than a pixel of score but half a degree of
// turn (a view above a two-row turn was left 0.5 degree off its camera for one point 6 pixels
// off, scoring 1.0 where its other six points fitted to 0.1). Not before: the lens not yet
// searched, a view above can be held at one end by a true point alone (solved without it, its
// score fell from 0.96 to 0.44, and the turn was closed with one of its ends 0.7 degree off).
constexpr double StrayResidual = 3.0;
constexpr double StrayGain = 1.0;
constexpr double StrayShare = 0.5;

bool StrayLeavingGains(double with, double without, bool lensSettled)
{
    return without < with - StrayGain || (lensSettled && without < StrayShare * with);
}

// A picture keeps at least as many points as a fitted picture needs.
constexpr int FewestKeptPoints = 5;

// The slots of a picture's fitted points.
std::vector<int> FittedSlots(const CKpic& p)
{
    std::vector<int> slots;
    for (int i = 0; i < CONTROL_POINT_SLOTS; ++i) {
        const ControlPoint& cp = p.m_Points[static_cast<size_t>(i)];
        if (cp.kind > 0 && cp.state >= 3)
            slots.push_back(i);
    }
    return slots;
}

// How far (pixels at `focal`) a point lies from where its partner puts it.
double PointMiss(const ControlPoint& cp, double focal)
{
    return ApproxSphericalDistance(cp.spherePosition, cp.target) * focal;
}

// Two photos alone: a point is dropped as a stray where leaving it out takes the pair's score
// below this share of what it was (DropStraysOfAPair); at each of the walk's step sizes the focal
// takes at most this many steps, so that it can move by a sixth and more.
constexpr double PairStrayShare = 0.25;
constexpr int PairFocalSteps = 40;

// Where a picture stands in the list; the list's size when it is not in it.
size_t ListIndexOf(const std::vector<std::unique_ptr<CKpic>>& list, const CKpic* p)
{
    for (size_t k = 0; k < list.size(); ++k)
        if (list[k].get() == p)
            return k;
    return list.size();
}

// The ties by points among the fitted pictures of a set, as its pictures are solved again one
// after another: which pictures hold each point id (the first slot of each), and the order in
// which they were solved. Built once, so that finding a picture's ties does not search every
// slot of every picture solved before it.
class SolvedTies {
public:
    explicit SolvedTies(const std::vector<CKpic*>& pictures)
    {
        for (CKpic* k : pictures)
            for (int i = 0; i < CONTROL_POINT_SLOTS; ++i) {
                const ControlPoint& cp = k->m_Points[static_cast<size_t>(i)];
                if (cp.kind == 0)
                    continue;
                auto& held = m_Holders[cp.pointId];
                if (held.empty() || held.back().first != k)
                    held.emplace_back(k, i);
            }
    }

    void Solved(const CKpic* p) { m_Rank.emplace(p, m_Rank.size()); }

    // The picture solved already that `p`'s point in `slot` ties it to (the first solved of
    // those holding the id), with the slot of its half there; null when none does. The fitted
    // one of the two halves may lie on either side: the picture placed later holds it.
    CKpic* Tie(const CKpic& p, int slot, int& partnerSlot) const
    {
        const ControlPoint& cp = p.m_Points[static_cast<size_t>(slot)];
        partnerSlot = -1;
        if (cp.kind <= 0 || cp.pointId == PLACEMENT_ANCHOR_ID || cp.state == -6)
            return nullptr;
        const auto held = m_Holders.find(cp.pointId);
        if (held == m_Holders.end())
            return nullptr;
        CKpic* first = nullptr;
        size_t firstRank = 0;
        for (const auto& [k, at] : held->second) {
            const auto rank = m_Rank.find(k);
            if (k != &p && rank != m_Rank.end() && (!first || rank->second < firstRank)) {
                first = k;
                firstRank = rank->second;
                partnerSlot = at;
            }
        }
        if (!first || !(cp.state >= 3 || first->m_Points[static_cast<size_t>(partnerSlot)].state >= 3)) {
            partnerSlot = -1;
            return nullptr;
        }
        return first;
    }

    // How many of `p`'s points tie it to pictures solved already.
    int Count(const CKpic& p) const
    {
        int n = 0;
        for (int i = 0; i < CONTROL_POINT_SLOTS; ++i) {
            int at = -1;
            if (Tie(p, i, at))
                ++n;
        }
        return n;
    }

private:
    std::unordered_map<int32_t, std::vector<std::pair<CKpic*, int>>> m_Holders;
    std::unordered_map<const CKpic*, size_t> m_Rank;
};

// Solves `p` again on the points that tie it to pictures solved already, whichever of the two
// halves holds the fit; every point keeps its state.
void SolveOnTies(CKpic* p, const SolvedTies& ties)
{
    std::vector<std::pair<int, int32_t>> states;
    for (int i = 0; i < CONTROL_POINT_SLOTS; ++i) {
        ControlPoint& cp = p->m_Points[static_cast<size_t>(i)];
        if (cp.kind == 0)
            continue;
        states.emplace_back(i, cp.state);
        int at = -1;
        if (CKpic* partner = ties.Tie(*p, i, at)) {
            cp.target = partner->m_Points[static_cast<size_t>(at)].spherePosition;
            cp.state = 3;
        } else {
            cp.state = 0;
        }
    }
    p->UpdatePointSpherePositions();
    p->OptimizeOrientation();
    for (const auto& [slot, state] : states)
        p->m_Points[static_cast<size_t>(slot)].state = state;
    p->RefreshControlPoints();
}

// How far apart, in the share of the picture's size, the probes of the row ends lie around
// their closing point; a probe that a true match of the ends puts more than this share of the
// fit tolerance away from where it is found again disagrees.
constexpr double ProbeSpreadX = 0.1;
// A closed turn misses a full one by less than this (radians; a tenth of a degree).
constexpr double ClosedMiss = 0.002;
constexpr double ProbeSpreadY = 1.0 / 6.0;
constexpr double ProbeAgreement = 0.5;
// Probes found again that a match of the ends needs, of the nine laid.
constexpr int ProbesAgreeing = 5;
// The scale and turn of the probes' offsets that a true match can show: a focal within the
// range the row may give it, a roll within a few degrees.
constexpr double ProbeScaleLimit = 0.2;
constexpr double ProbeTurnLimit = 0.1;
// How far apart the moves of two probes of a true match can lie, per pixel between the probes,
// while the row's focal is still off (a scale of a tenth).
constexpr double SeedScaleRoom = 0.1;

// A seam closed at the meeting of a plain fit's walks misses by less than this (pixels); the
// focal is corrected at most this many times, and by no more than this share in all (the walk
// measured it pair by pair: a miss that asks for more is no miss of the focal).
constexpr double ClosedSeamPixels = 0.5;
constexpr int MostClosingRounds = 10;
constexpr double ClosingFocalReach = 0.03;
// The share by which a match of two pictures where the walks met may correct the focal: as far
// as a walk's focal can be off (a photo that carries no focal starts 18 per cent long by its
// size, which takes a correction of 15.3 per cent, and a barrelled turn's first pairs held a
// focal 11 to 14 per cent long, a barrelled two-row turn's first pair 22). A reach of 15 per cent
// left a two-row turn walked 16 per cent long unclosed, a camera 24 degrees off and the fit
// reporting success; a reach of 20 per cent did the same to one walked 25 per cent long (fitted
// again after its first fit had failed), whose ends' closing asked for 21.
constexpr double MatchedFocalReach = 0.3;

// How many times the probes of a closing pair are laid, each look from where the last one's
// probes that moved alike put the pair; the least of them that must move alike to move it.
constexpr int ClosingLooks = 3;
constexpr int ProbesLeading = 3;
// Where the grid of probes around a closing point finds too few, further probes are laid on the
// left picture's detail: cells with any (stronger than the flat cells the points' placing passes
// over), within this many grid steps of the centre across and up or down, the nearest first, at
// most this many of them.
constexpr int FlatCell = 2;
constexpr double DetailReachX = 2.0;
constexpr double DetailReachY = 1.5;
constexpr int MostDetailProbes = 12;

// The move that the most probes made alike (each within `reach` of it), averaged over them;
// false when fewer than ProbesLeading did.
bool CommonProbeMove(const ProbeMoves& moves, double reach, CDPoint& common)
{
    size_t best = 0;
    for (const auto& seed : moves) {
        CDPoint sum(0.0, 0.0);
        size_t n = 0;
        for (const auto& m : moves)
            if (std::hypot(m.second.x - seed.second.x, m.second.y - seed.second.y) <= reach) {
                sum = sum + m.second;
                ++n;
            }
        if (n > best) {
            best = n;
            common = CDPoint(sum.x / static_cast<double>(n), sum.y / static_cast<double>(n));
        }
    }
    return best >= ProbesLeading;
}

// Least squares over the probes marked in `use`; false with fewer than three.
bool FitProbeMove(const ProbeMoves& moves, const std::vector<bool>& use, ProbeMove& fit)
{
    CDPoint meanO, meanM;
    int n = 0;
    for (size_t k = 0; k < moves.size(); ++k)
        if (use[k]) {
            meanO = meanO + moves[k].first;
            meanM = meanM + moves[k].second;
            ++n;
        }
    if (n < 3)
        return false;
    meanO = meanO / n;
    meanM = meanM / n;
    double oo = 0.0, scale = 0.0, turn = 0.0;
    for (size_t k = 0; k < moves.size(); ++k)
        if (use[k]) {
            const CDPoint o = moves[k].first - meanO, m = moves[k].second - meanM;
            oo += o.x * o.x + o.y * o.y;
            scale += o.x * m.x + o.y * m.y;
            turn += o.x * m.y - o.y * m.x;
        }
    fit.scale = oo > 0.0 ? scale / oo : 0.0;
    fit.turn = oo > 0.0 ? turn / oo : 0.0;
    fit.shift = meanM - CDPoint(fit.scale * meanO.x - fit.turn * meanO.y, fit.turn * meanO.x + fit.scale * meanO.y);
    return true;
}

// The mean residual (radians) of the points two pictures share and fit; -1 when none.
double SharedPointTension(const CKpic& a, const CKpic& b)
{
    double sum = 0.0;
    int n = 0;
    for (const ControlPoint& p : a.m_Points) {
        if (!p.IsUsed() || p.state == -6 || p.pointId == 0)
            continue;
        for (const ControlPoint& q : b.m_Points)
            if (q.IsUsed() && q.state != -6 && q.pointId == p.pointId && (p.state >= 3 || q.state >= 3)) {
                sum += SphericalDistance(p.spherePosition, q.spherePosition);
                ++n;
            }
    }
    return n > 0 ? sum / n : -1.0;
}

// The focal a turn may close on, as a share of the one the camera wrote: eight per cent of a
// wrong crop factor or focal, and the rounding of a 35 mm equivalent on top, either way. (The
// pictures' own focal estimates keep their narrower range.)
constexpr double TurnFocalLow = 0.85;
constexpr double TurnFocalHigh = 1.15;

// `focal` where the turn may close on it; else the base picture's focal as it stands, when that
// is within the range, else the camera's.
double TurnFocal(const CKpic& base, double focal)
{
    const double d = base.m_DefaultFocal;
    if (TurnFocalLow * d < focal && focal < TurnFocalHigh * d)
        return focal;
    if (TurnFocalLow * d < base.m_Focal && base.m_Focal < TurnFocalHigh * d)
        return base.m_Focal;
    return d;
}

} // namespace

// Turns the points two neighbours of the row share into the row's closing point: the one
// nearest the middle of their overlap stays, as the closing point (state -6 in both, used by no
// fit), the others go. Each picture keeps its points with its other neighbour.
bool CMcCore::OpenRowSeam(CKpic* a, CKpic* b)
{
    const CDPoint mid = GreatCircleMidpoint(a->m_Direction, b->m_Direction);
    int keepA = -1;
    double nearest = 0.0;
    std::vector<int32_t> shared;
    for (int k = 0; k < CONTROL_POINT_SLOTS; ++k) {
        const ControlPoint& p = a->m_Points[static_cast<size_t>(k)];
        if (!p.IsUsed() || p.state == -6 || p.pointId == 0)
            continue;
        for (int l = 0; l < CONTROL_POINT_SLOTS; ++l) {
            const ControlPoint& q = b->m_Points[static_cast<size_t>(l)];
            if (!q.IsUsed() || q.state == -6 || q.pointId != p.pointId)
                continue;
            shared.push_back(p.pointId);
            const double d = SphericalDistance(p.spherePosition, mid);
            if (keepA < 0 || d < nearest) {
                keepA = k;
                nearest = d;
            }
        }
    }
    if (keepA < 0)
        return false;
    const int32_t kept = a->m_Points[static_cast<size_t>(keepA)].pointId;
    for (CKpic* p : {a, b})
        for (ControlPoint& cp : p->m_Points)
            if (cp.IsUsed() && cp.pointId == kept) {
                cp.kind = 4;
                cp.state = -6;
            }
    for (const int32_t id : shared) {
        if (id == kept)
            continue;
        for (int k = 0; k < CONTROL_POINT_SLOTS; ++k)
            if (a->m_Points[static_cast<size_t>(k)].IsUsed() && a->m_Points[static_cast<size_t>(k)].pointId == id) {
                RemoveControlPoint(a, k);
                a->CompactControlPoints();
                break;
            }
    }
    m_RegionsValid = 0;
    return true;
}

bool ProbesMoveTogether(const ProbeMoves& moves, double reach, ProbeMove& fit)
{
    // The probes of a true match move together: by what the coarse search that laid the closing
    // point was off, and, with a focal that is not yet right, a little more the farther they lie
    // from it (the row's focal scales the two ends' pixels alike, but not their angles alike).
    // That is a shift, a small scale and a small turn of the probes' offsets; the probes that
    // this move carries to where they were found agree, and the agreeing ones are fitted again.
    // The first guess is the median move, which probes on sky or water that the matcher
    // placed anywhere do not pull away.
    if (moves.size() < 3)
        return false;
    std::vector<double> xs, ys;
    for (const auto& m : moves) {
        xs.push_back(m.second.x);
        ys.push_back(m.second.y);
    }
    std::nth_element(xs.begin(), xs.begin() + xs.size() / 2, xs.end());
    std::nth_element(ys.begin(), ys.begin() + ys.size() / 2, ys.end());
    // The fit over all probes is the other first guess (it follows a turn between the two
    // pictures that the median alone does not); the guess that more probes agree with is kept.
    auto agreeWith = [&](const ProbeMove& m, std::vector<bool>& in) {
        int n = 0;
        for (size_t k = 0; k < moves.size(); ++k) {
            in[k] = m.Residual(moves[k].first, moves[k].second) <= reach;
            n += in[k] ? 1 : 0;
        }
        return n;
    };
    fit = ProbeMove();
    fit.shift = CDPoint(xs[xs.size() / 2], ys[ys.size() / 2]);
    std::vector<bool> inlier(moves.size(), true);
    int agreeing = agreeWith(fit, inlier);
    // A move fitted over the probes marked in `use` takes the place of the guess so far where
    // more probes agree with it.
    auto tryGuess = [&](const std::vector<bool>& use) {
        ProbeMove m;
        if (!FitProbeMove(moves, use, m))
            return;
        std::vector<bool> held(moves.size(), false);
        const int n = agreeWith(m, held);
        if (n > agreeing) {
            fit = m;
            inlier = held;
            agreeing = n;
        }
    };
    tryGuess(std::vector<bool>(moves.size(), true));
    // Where neither guess gathers enough probes, the focal is still far from the row's: the
    // probes' moves then spread by that scale, a pixel or more for every ten they lie apart,
    // and the median move sits between them. Each probe's own move is then a guess, with the
    // others taken in as far as a scale of a tenth allows; the move fitted over those is kept
    // where more probes agree with it than with any guess before, and held to the same bar
    // below.
    if (agreeing < ProbesAgreeing) {
        for (size_t seed = 0; seed < moves.size(); ++seed) {
            std::vector<bool> in(moves.size(), false);
            for (size_t k = 0; k < moves.size(); ++k) {
                const CDPoint apart = moves[k].first - moves[seed].first;
                const CDPoint d = moves[k].second - moves[seed].second;
                in[k] = std::hypot(d.x, d.y) <= reach + SeedScaleRoom * std::hypot(apart.x, apart.y);
            }
            tryGuess(in);
        }
    }
    for (int round = 0; round < 2; ++round) {
        if (!FitProbeMove(moves, inlier, fit))
            return false;
        agreeing = agreeWith(fit, inlier);
    }
    const int disagreeing = static_cast<int>(moves.size()) - agreeing;
    return agreeing >= ProbesAgreeing && disagreeing * 2 <= agreeing && std::fabs(fit.scale) <= ProbeScaleLimit &&
           std::fabs(fit.turn) <= ProbeTurnLimit;
}

// Lays nine probes around `centre`, a pixel of `left`, in both pictures where they now lie,
// seeks each afresh in `right`'s image and frees them again. `moves` gets each probe found
// again: where it was laid (its offset from the centre) and how far from where the pictures'
// places put it, moved by `lead`, the matcher found it. With `onDetail`, where fewer are found
// than a match needs, further probes are laid where `left` has detail around the centre: the
// grid can lie on a washed-out stretch of the overlap (an upright ring whose walks met over sand
// and water shot a stop apart, its corners darker: six of the nine found nothing, the three
// others went three ways, and the turn was not closed).
void CMcCore::LayProbes(CKpic* left, CKpic* right, CDPoint centre, ProbeMoves& moves, CDPoint lead, bool onDetail)
{
    const double dx = left->Width() * ProbeSpreadX, dy = left->Height() * ProbeSpreadY;
    // One probe at `offset` from the centre; false once the pictures have no slot left for it.
    auto probe = [&](CDPoint offset) {
        if (left->CountControlPoints() >= CONTROL_POINT_SLOTS - 1 || right->CountControlPoints() >= CONTROL_POINT_SLOTS - 1)
            return false;
        const CDPoint at = centre + offset;
        const CDPoint predicted = right->SphereToPixel(left->PixelToSphere(at)) + lead;
        if (!left->ContainsPoint(int(at.x), int(at.y), 8) || !right->ContainsPoint(int(predicted.x), int(predicted.y), 8))
            return true;
        const int32_t id = NewPointId();
        const int li = left->AddPointAt(id, at);
        const int rj = li >= 0 ? right->AddPointAt(id, predicted) : -1;
        if (li >= 0 && rj >= 0) {
            left->m_Points[static_cast<size_t>(li)].kind = 4;
            left->m_Points[static_cast<size_t>(li)].state = -6;
            right->m_Points[static_cast<size_t>(rj)].kind = 4;
            right->m_Points[static_cast<size_t>(rj)].state = 2;
            if (RefinePointPosition(right, rj) == 1)
                moves.emplace_back(offset, right->m_Points[static_cast<size_t>(rj)].position - predicted);
        }
        FreeLaidPair(left, li, right, rj);
        return true;
    };
    const std::vector<CDPoint> grid{CDPoint(0, 0),     CDPoint(-dx, 0), CDPoint(dx, 0),   CDPoint(0, -dy), CDPoint(0, dy),
                                    CDPoint(-dx, -dy), CDPoint(dx, -dy), CDPoint(-dx, dy), CDPoint(dx, dy)};
    for (const CDPoint offset : grid)
        if (m_JobMode == -1 || !probe(offset))
            return;
    if (!onDetail || moves.size() >= static_cast<size_t>(ProbesAgreeing) || m_JobMode == -1)
        return;
    left->EnsureReady();
    if (left->FeaturesReady != 1)
        return;
    std::vector<CDPoint> detail;
    for (const auto& column : left->FeatureCells)
        for (const SamplePoint& cell : column) {
            const CDPoint offset = CDPoint(cell.centre.x, cell.centre.y) - centre;
            if (cell.Strength > FlatCell && std::fabs(offset.x) <= DetailReachX * dx && std::fabs(offset.y) <= DetailReachY * dy)
                detail.push_back(offset);
        }
    std::stable_sort(detail.begin(), detail.end(), [](CDPoint a, CDPoint b) { return std::hypot(a.x, a.y) < std::hypot(b.x, b.y); });
    // Each further probe lies half a grid step or more from every probe laid before it.
    std::vector<CDPoint> laid = grid;
    for (const CDPoint offset : detail) {
        if (moves.size() >= grid.size() || laid.size() >= grid.size() + MostDetailProbes || m_JobMode == -1)
            break;
        if (std::any_of(laid.begin(), laid.end(), [&](CDPoint o) { return std::hypot(o.x - offset.x, o.y - offset.y) < dx / 2; }))
            continue;
        laid.push_back(offset);
        if (!probe(offset))
            break;
    }
}

// Whether the match of a closing pair (the row's two ends, or the two pictures where the row's
// two walks met) holds by its own points. For a moment the first picture is turned so that the
// two halves of the closing point coincide; probe points around it are then laid in the first
// picture where that turn sees them and sought afresh in the second's image. A true match finds
// them where the turn puts them, within a fraction of the fit tolerance; a match on look-alike
// texture does not. The miss of the turn is no test: a focal a few per cent off misses by a
// fifth of a radian, and that miss is what the closing corrects. When the pair agrees, the
// second picture's half of the closing point takes the place the matcher found for it (the
// search that laid it compared coarse levels only).
bool CMcCore::ClosingPairAgrees(CKpic* left, int i, CKpic* right, int j)
{
    if (!left || !right || i < 0 || j < 0 || m_JobMode == -1)
        return false;
    // The matcher seeks a point in the picture that comes later in the list, beside its
    // partner before it: the probes are sought in that one.
    if (ListIndexOf(m_Pictures, right) < ListIndexOf(m_Pictures, left)) {
        std::swap(left, right);
        std::swap(i, j);
    }
    const CDPoint direction = left->m_Direction;
    ControlPoint& cp = right->m_Points[static_cast<size_t>(j)];
    const CDPoint laid = cp.position;
    const double reach = ProbeAgreement * m_FitTolerance;
    // Where the probes moved together by more than they reach, the point is where their fitted
    // move puts it, carried there by that move's scale and turn from probes that may lie far
    // from it; they are laid once more around it there and, where they agree again, their move
    // from there is taken (a pair shot a stop and a half apart, half of the brighter burnt out,
    // moved 30 pixels with a turn fitted over probes 150 pixels below the point, which was left
    // 1.3 pixels from its place).
    bool agreed = false;
    for (int look = 0; look < ClosingLooks; ++look) {
        for (int round = 0; round < 3; ++round) {
            const CDPoint cl = ClosingPoint(left, i), cr = ClosingPoint(right, j);
            left->m_Direction.x += NormalizeAngle(cr.x - cl.x);
            left->m_Direction.y += cr.y - cl.y;
        }
        const CDPoint centre = left->m_Points[static_cast<size_t>(i)].position;
        ProbeMoves moves;
        // A row's walks meet, and its ends lie, wherever the photos fall, washed out or not:
        // where the grid finds too few there, the probes go on to the overlap's detail.
        LayProbes(left, right, centre, moves, CDPoint(), true);
        left->m_Direction = direction;
        left->RefreshControlPoints();
        if (m_JobMode == -1)
            break;
        ProbeMove fit;
        if (ProbesMoveTogether(moves, reach, fit)) {
            cp.position = cp.position + fit.shift;
            right->RefreshControlPoints();
            if (agreed || std::hypot(fit.shift.x, fit.shift.y) <= reach || look + 1 == ClosingLooks)
                return true;
            agreed = true;
            continue;
        }
        if (agreed)
            return true;
        // The probes reach a few dozen pixels. Two pictures that the walks left that far apart
        // (their links' small errors add up over the turn), seen at exposures two stops apart,
        // find only some probes at their place, the others on look-alike texture of the
        // washed-out one. Where a few probes still moved alike, the closing point is moved by
        // that and the probes laid once more from there, held to the same bar.
        CDPoint common;
        if (!CommonProbeMove(moves, reach, common))
            break;
        cp.position = cp.position + common;
        right->RefreshControlPoints();
    }
    cp.position = laid;
    right->RefreshControlPoints();
    return false;
}

bool CMcCore::SeamShift(CKpic* a, CKpic* b, CDPoint centre, CDPoint& shift)
{
    const double reach = ProbeAgreement * m_FitTolerance;
    // The probes reach a few dozen pixels, and the walks can leave a seam farther off than that
    // (a focal 0.13 per cent long left 28 pixels over a turn of views 3600 wide): only some
    // probes are then found at their place. Where a few moved alike, they are laid once more
    // from where those put the seam, each look held to the same bar (as a closing pair's are).
    CDPoint lead(0.0, 0.0);
    for (int look = 0; look < ClosingLooks && m_JobMode != -1; ++look) {
        ProbeMoves moves;
        LayProbes(a, b, centre, moves, lead);
        ProbeMove fit;
        if (m_JobMode == -1)
            return false;
        if (ProbesMoveTogether(moves, reach, fit)) {
            shift = lead + fit.shift;
            return true;
        }
        CDPoint common;
        if (!CommonProbeMove(moves, reach, common))
            return false;
        lead = lead + common;
    }
    return false;
}

bool CMcCore::CloseTurnAtMeeting(CKpic* a, CKpic* b, double* firstMiss)
{
    if (!a || !b || a == b || m_JobMode == -1)
        return false;
    // Seen over the seam, `a` lies on b's left (over the row's ends, a is the right end and b the
    // left one).
    CKpic* const seamLeft = a;
    CKpic* const seamRight = b;
    if (ListIndexOf(m_Pictures, b) < ListIndexOf(m_Pictures, a))
        std::swap(a, b);
    // How far (radians, along the row) the pictures' places miss the match of their overlap:
    // the longitude between where b's place puts the middle of the overlap and where the probes
    // found it (whichever way b's photo is turned).
    int ci = -1, cj = -1;
    auto seamMiss = [&](double& miss) {
        if (ci >= 0) {
            miss = NormalizeAngle(ClosingPoint(seamLeft, ci).x - ClosingPoint(seamRight, cj).x);
            return true;
        }
        const CDPoint centre = a->SphereToPixel(GreatCircleMidpoint(a->m_Direction, b->m_Direction));
        CDPoint shift;
        if (!SeamShift(a, b, centre, shift))
            return false;
        const CDPoint placed = b->SphereToPixel(a->PixelToSphere(centre));
        miss = NormalizeAngle(b->PixelToSphere(placed + shift).x - b->PixelToSphere(placed).x);
        return true;
    };
    // Every fitted picture re-solved on the focal scaled by `ratio`, from the base picture
    // around the turn: each on its points tied to pictures re-solved before it.
    auto rescale = [&](double ratio) {
        m_CommonFocal *= ratio;
        CKpic* first = GetFirstPicture();
        std::vector<CKpic*> fitted, pending;
        for (const auto& owned : m_Pictures)
            if (owned->m_Status >= 3)
                fitted.push_back(owned.get());
        SolvedTies ties(fitted);
        for (CKpic* p : fitted) {
            p->m_Focal *= ratio;
            if (p == first) {
                p->RefreshControlPoints();
                ties.Solved(p);
            } else {
                pending.push_back(p);
            }
        }
        // The list's order need not be the order the pictures were placed in: a picture sent back
        // and placed again stands after the pictures placed beside it before. Solved in the
        // list's order, each of those found no partner in front of it and was not solved, nor
        // was any picture tied to it; they did not follow the focal, and the seam's miss hardly
        // answered to it (on a barrelled turn laid from its first photo, ten rounds moved the
        // focal by 4 per cent and closed the seam by a third). The picture most tied to those
        // solved already goes next.
        while (!pending.empty()) {
            size_t next = pending.size();
            int most = 2;
            for (size_t k = 0; k < pending.size(); ++k)
                if (const int n = ties.Count(*pending[k]); n > most) {
                    most = n;
                    next = k;
                }
            if (next == pending.size())
                break;
            SolveOnTies(pending[next], ties);
            ties.Solved(pending[next]);
            pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(next));
        }
        m_RegionsValid = 0;
        // Pictures that no point ties to the base picture's side (a side sent back and placed
        // again from its own far neighbour) do not follow the focal: the turn cannot be closed
        // by it.
        return pending.empty();
    };
    const double start = m_CommonFocal;
    double miss = 0.0;
    if (!seamMiss(miss)) {
        // A turn's two ends can lie farther apart than the probes reach: a ring without a
        // written focal, its lens drawing the corners in, was walked on a focal 9 per cent long,
        // and its ends missed by 28 degrees (every link 2-4 degrees off, the points all fitting).
        // So can two neighbours where walks met inside the row (one walk went over the ends): a
        // turn walked 11 per cent long missed there by 33 degrees. The two are then matched as
        // the ends of a closed row are, the match held by its own points, and the miss between
        // the two halves of that closing point corrects the focal.
        if (m_JobMode == -1 || !LayClosingPoint(seamLeft, seamRight, true) ||
            !ClosingSlots(*seamLeft, *seamRight, ci, cj))
            return false;
        seamMiss(miss);
    }
    if (firstMiss)
        *firstMiss = std::fabs(miss);
    auto freeClosingPoint = [&]() {
        if (ci >= 0 && ClosingSlots(*seamLeft, *seamRight, ci, cj))
            FreeLaidPair(seamLeft, ci, seamRight, cj);
    };
    // The miss is a share of the turn that the focal scales; which way the row's order runs
    // over the seam decides its sign, so the first correction is tried both ways.
    double sign = 0.0;
    for (const double s : {1.0, -1.0}) {
        const PassState before(*this);
        double after = 0.0;
        if (rescale(1.0 + s * miss / EngineTwoPi) && seamMiss(after) && std::fabs(after) < std::fabs(miss)) {
            sign = s;
            miss = after;
            break;
        }
        before.Restore(*this);
    }
    if (sign == 0.0) {
        freeClosingPoint();
        return false;
    }
    for (int round = 0; round < MostClosingRounds && std::fabs(miss) * b->m_Focal > ClosedSeamPixels && m_JobMode != -1;
         ++round) {
        const PassState before(*this);
        double after = 0.0;
        if (!rescale(1.0 + sign * miss / EngineTwoPi) || !seamMiss(after) || !(std::fabs(after) < std::fabs(miss))) {
            before.Restore(*this);
            break;
        }
        miss = after;
    }
    const bool matched = ci >= 0;
    freeClosingPoint();
    UpdateBoundingRect();
    return m_JobMode != -1 && std::fabs(m_CommonFocal / start - 1.0) <= (matched ? MatchedFocalReach : ClosingFocalReach);
}

// A picture of the row can be held by one point matched on look-alike texture, stable enough
// that matching it again finds the same place: with seven points that agree and one ten pixels
// off, the picture is turned toward that point by a third of a degree, every picture after it
// follows, and the one point's residual outweighs all the others in the mean fit score that the
// lens search minimises. Such a point is dropped when the picture, solved without it, fits its
// remaining points better by more than a pixel (or, the lens settled, by half: StrayLeavingGains);
// the picture keeps five points or more.
// The stray is found by leaving each point out in turn, not as the point farthest from its
// partner: a picture held by a strip of points (a view above the row, where the rows overlap)
// turns about the strip toward a stray at its end until the stray fits better than the true
// point at the other end (a view 1.5 degrees off, its stray fitting to 2 pixels and a true
// point missing by 5.5; solved without the stray, the others fitted to half a pixel).
int CMcCore::DropStrayPoints(CKpic* p, bool lensSettled)
{
    int dropped = 0;
    while (p->CountFittedPoints() > FewestKeptPoints && m_JobMode != -1) {
        const KeptPicture start = KeptPicture::Of(p);
        const auto& points = start.points;
        const double with = p->OptimizeOrientation();
        p->RefreshControlPoints();
        start.PutBack();
        // Each point in turn is left out and the picture solved on the others: the stray is
        // the point they put more than the stray residual from where its partner does whose
        // leaving out lets the others fit best. (Not the one they put farthest: in a view above
        // a two-row turn, that was a point whose leaving out gained less than another's, and
        // the turn ended with its focal 0.6 per cent short and a view above 1.2 degrees off.)
        int worst = -1;
        double worstScore = 0.0;
        for (int i = 0; i < CONTROL_POINT_SLOTS; ++i) {
            const ControlPoint& cp = points[static_cast<size_t>(i)];
            if (cp.kind <= 0 || cp.state < 3)
                continue;
            p->m_Points[static_cast<size_t>(i)].state = -1;
            const double without = p->OptimizeOrientation();
            p->RefreshControlPoints();
            const ControlPoint& left = p->m_Points[static_cast<size_t>(i)];
            const double d = PointMiss(left, m_CommonFocal);
            if (d > StrayResidual && (worst < 0 || without < worstScore)) {
                worst = i;
                worstScore = without;
            }
            start.PutBack();
        }
        if (worst < 0 || !StrayLeavingGains(with, worstScore, lensSettled))
            break;
        p->m_Points[static_cast<size_t>(worst)].state = -1;
        p->OptimizeOrientation();
        p->RefreshControlPoints();
        ++dropped;
    }
    if (dropped > 0)
        m_RegionsValid = 0;
    return dropped;
}

int CMcCore::DropStrayRowPoints()
{
    int dropped = 0;
    CKpic* first = GetFirstPicture();
    for (const auto& owned : m_Pictures)
        if (owned.get() != first && owned->m_Status >= 3)
            dropped += DropStrayPoints(owned.get());
    return dropped;
}

namespace {

// Two strays can bear each other out (two points matched on one look-alike texture, a degree
// off together at one end of a strip of points): leaving either out, the other still holds the
// picture, and neither is found alone. The picture is then set on every pair of its points in
// turn; the pair that the most of the others agree with (within the stray residual, then the
// closest) gives the points that stand, and the rest are dropped when at least five stand, no
// more than a third go, and the picture solved without them fits better by more than the
// stray gain. (A view above a two-row turn, 1.1 degrees off on eight points: six agreed, and
// solved on them it fitted to 0.8 pixel instead of 4.3.)
int DropStraysByConsensus(CKpic* p, double focal)
{
    const std::vector<int> fitted = FittedSlots(*p);
    const size_t n = fitted.size();
    if (n <= static_cast<size_t>(FewestKeptPoints))
        return 0;
    const KeptPicture start = KeptPicture::Of(p);
    auto restore = [&] {
        start.PutBack();
        p->RefreshControlPoints();
    };
    const double with = p->OptimizeOrientation();
    restore();
    std::vector<int> standing;
    double standingMiss = 0.0;
    for (size_t a = 0; a < n; ++a)
        for (size_t b = a + 1; b < n; ++b) {
            if (p->EstimateFromPointPair(fitted[a], fitted[b]) != 1)
                continue;
            p->RefreshControlPoints();
            std::vector<int> agree;
            double miss = 0.0;
            for (int i : fitted) {
                const ControlPoint& cp = p->m_Points[static_cast<size_t>(i)];
                const double d = PointMiss(cp, focal);
                if (d < StrayResidual) {
                    agree.push_back(i);
                    miss += d;
                }
            }
            if (agree.size() > standing.size() || (agree.size() == standing.size() && miss < standingMiss)) {
                standing = agree;
                standingMiss = miss;
            }
            restore();
        }
    const size_t going = n - standing.size();
    if (standing.size() < static_cast<size_t>(FewestKeptPoints) || going < 1 || 3 * going > n)
        return 0;
    for (int i : fitted)
        if (std::find(standing.begin(), standing.end(), i) == standing.end())
            p->m_Points[static_cast<size_t>(i)].state = -1;
    const double without = p->OptimizeOrientation();
    p->RefreshControlPoints();
    if (!StrayLeavingGains(with, without, true)) {
        restore();
        return 0;
    }
    return static_cast<int>(going);
}

} // namespace

// Two photos alone rest on the few points of their one overlap, and nothing else measures the
// focal: a false point among them is fitted by moving the focal and the lens, where a stray of
// a longer set is outvoted. Two neighbours of a ring, their camera's focal written 4 per cent
// long, were matched on five points, one of them false: the lens search bent the lens and took
// the focal 18 per cent long to fit it, and the pair was reported fitted with its link 5.6
// degrees off. So the pair is solved without each of its points in turn, and without each two
// (two false points can bear each other out), the focal walked to where the others fit best;
// the points whose leaving out takes the score below a quarter of what it was, and which then
// miss their partners by more than the stray residual, are dropped. A lens that differs from
// the one the model starts from spreads its misfit over every point, and leaving out two true
// ones took the score no lower than a third. At most a third of the points go, and the second
// photo keeps as many as hold a fitted picture. Only the points change: the pair is put back as
// it was and its second photo solved on those that stand.
int CMcCore::DropStraysOfAPair(CKpic* p)
{
    const std::vector<int> fitted = FittedSlots(*p);
    const size_t most = fitted.size() / 3;
    if (fitted.size() <= static_cast<size_t>(HeldByPoints) || m_JobMode == -1)
        return 0;
    const PassState start(*this);
    const KeptPicture kept = KeptPicture::Of(p);
    // The pair's score at the focal where the points that stand fit best, walked from the focal
    // the search found in shrinking steps.
    const double from = m_CommonFocal;
    auto scoreAt = [this](double f) { return f > 0.0 ? ScoreSharedFocal(f) : std::numeric_limits<double>::max(); };
    auto goOn = [this] {
        PollBreak();
        return m_JobMode >= 0;
    };
    auto solve = [&]() {
        double f = from;
        for (const double share : {0.04, 0.01, 0.0025})
            f = WalkParameter(f, share * from, PairFocalSteps, scoreAt, goOn);
        return scoreAt(f);
    };
    std::vector<int> standing = fitted;
    std::vector<int> gone;
    double with = solve();
    while (m_JobMode != -1) {
        std::vector<int> best;
        double bestScore = std::numeric_limits<double>::max();
        auto tryWithout = [&](const std::vector<int>& going) {
            if (gone.size() + going.size() > most ||
                standing.size() - going.size() < static_cast<size_t>(HeldByPoints))
                return;
            for (int i : going)
                p->m_Points[static_cast<size_t>(i)].state = -1;
            const double without = solve();
            const bool apart = std::all_of(going.begin(), going.end(), [&](int i) {
                return PointMiss(p->m_Points[static_cast<size_t>(i)], m_CommonFocal) > StrayResidual;
            });
            if (apart && without < bestScore) {
                bestScore = without;
                best = going;
            }
            for (int i : going)
                p->m_Points[static_cast<size_t>(i)] = kept.points[static_cast<size_t>(i)];
        };
        for (size_t a = 0; a < standing.size() && m_JobMode != -1; ++a) {
            tryWithout({standing[a]});
            for (size_t b = a + 1; b < standing.size() && m_JobMode != -1; ++b)
                tryWithout({standing[a], standing[b]});
        }
        if (best.empty() || !(bestScore < PairStrayShare * with) || m_JobMode == -1)
            break;
        for (int i : best) {
            p->m_Points[static_cast<size_t>(i)].state = -1;
            standing.erase(std::find(standing.begin(), standing.end(), i));
            gone.push_back(i);
        }
        with = solve();
    }
    start.Restore(*this);
    if (!gone.empty() && m_JobMode != -1) {
        for (int i : gone)
            p->m_Points[static_cast<size_t>(i)].state = -1;
        p->OptimizeOrientation();
        p->RefreshControlPoints();
        m_RegionsValid = 0;
    }
    return m_JobMode != -1 ? static_cast<int>(gone.size()) : 0;
}

int CMcCore::DropStrayPointsOffTheRow()
{
    int dropped = 0;
    for (const auto& owned : m_Pictures) {
        const CPoint cell = owned->m_LayoutCell;
        if (owned->m_Status >= 3 && cell != NO_LAYOUT_CELL && cell.y != 0 && m_JobMode != -1) {
            const int together = DropStraysByConsensus(owned.get(), m_CommonFocal);
            dropped += together > 0 ? together : DropStrayPoints(owned.get(), true);
        }
    }
    if (dropped > 0)
        m_RegionsValid = 0;
    return dropped;
}

int CMcCore::Close360Loop(const RowMeeting& meeting, double* heightMiss)
{
    if (m_JobMode == -1)
        return -1;
    if (m_LayoutRect.Width() == 0) {
        BuildLayoutGrid();
        if (m_LayoutRect.Width() == 0)
            return -1;
    }
    CKpic* left = nullptr;
    CKpic* right = nullptr;
    FindRowEnds(*this, left, right);
    if (!left || !right)
        return -1;
    // The turn is measured around the whole row: every picture of it fitted, and every two
    // neighbours tied by points that their fits use, but at the row's seam. The seam is the pair
    // that holds the closing point, the same scene seen from both sides of the turn: the two
    // ends when the row was walked from the base picture to them, or the two pictures where the
    // walk back over the ends met the pictures walked from the base. The turn from one half of
    // the closing point to the other over the row's links must be a full one. A row broken
    // anywhere else hangs from the base picture in pieces that the turn says nothing about.
    std::vector<CKpic*> row;
    for (int column = m_HomeRowExtent.left; column <= m_HomeRowExtent.right; ++column) {
        CKpic* here = PictureAtLayoutCell(CPoint(column, 0));
        if (!here || here->m_Status < 3)
            return -1;
        row.push_back(here);
    }
    CKpic* seamLeft = nullptr;
    CKpic* seamRight = nullptr;
    int si = -1, sj = -1;
    std::vector<size_t> untied;
    for (size_t k = 0; k < row.size(); ++k) {
        CKpic* a = row[k];
        CKpic* b = row[(k + 1) % row.size()];
        int i = -1, j = -1;
        if (!seamLeft && ClosingSlots(*a, *b, i, j)) {
            seamLeft = a;
            seamRight = b;
            si = i;
            sj = j;
        } else if (!ShareFittedPoint(*a, *b)) {
            untied.push_back(k);
        }
    }
    // A row untied at one link alone, without a closing point, is one chain of links from one
    // side of that link round to the other: the walks met there, and the picture placed last
    // took points from the side it was placed from only (the ends' closing point was taken
    // away where the walk back tied the ends by points). The closing point is laid there, as
    // where the walk back over the ends meets the pictures walked from the base, and must hold
    // by its own points. (A ring laid from its first photo, Fit around 360 run again on the
    // list the first fit left, met so, the walk back having missed the last picture on a
    // knife's edge; it ended with the base picture alone, where the first fit had closed it
    // with every camera within 0.15 degree.)
    if (!seamLeft && untied.size() == 1 && m_JobMode != -1) {
        CKpic* a = row[untied.front()];
        CKpic* b = row[(untied.front() + 1) % row.size()];
        if (LayClosingPoint(a, b, true) && ClosingSlots(*a, *b, si, sj)) {
            seamLeft = a;
            seamRight = b;
        }
    }
    if (!seamLeft && !untied.empty())
        return -1;
    // A row tied all round by points (the last picture the walks placed took points from both
    // its neighbours, on the focal the row had then) has no closing point. Its ties cannot
    // stand for one: points matched while a picture was pulled between two sides that a wrong
    // focal keeps apart agree with that wrong place, and every score stays small. The row is
    // opened where the ties pull hardest and the tie there kept as the closing point, which
    // must then hold by its own points as any closing point does; else the row is not closed.
    // Where the row's two walks met without a closing point, the row is opened there: that is
    // where the two walks' errors meet. Opened anywhere else, the picture on the far side of
    // the tie loses the points its walk placed it by, and every picture walked from it after (a
    // barrelled ring laid from its first photo was opened at the base picture's one link, its
    // ties pulled hardest by a lens not yet searched, and the three pictures walked from it
    // lost their fit).
    if (!seamLeft) {
        for (size_t k = 0; k < row.size() && !seamLeft; ++k)
            if (row[k] == meeting.left && row[(k + 1) % row.size()] == meeting.right) {
                seamLeft = meeting.left;
                seamRight = meeting.right;
            }
        const bool met = seamLeft != nullptr;
        double tension = -1.0;
        for (size_t k = 0; k < row.size() && !met; ++k) {
            const double t = SharedPointTension(*row[k], *row[(k + 1) % row.size()]);
            if (t > tension) {
                tension = t;
                seamLeft = row[k];
                seamRight = row[(k + 1) % row.size()];
            }
        }
        if (!seamLeft || !OpenRowSeam(seamLeft, seamRight))
            return -2;
        TiltRow();
        if (!ClosingSlots(*seamLeft, *seamRight, si, sj) || !ClosingPairAgrees(seamLeft, si, seamRight, sj)) {
            // The tie kept was matched where the picture was pulled between both sides: the
            // closing point is then sought afresh between the two as they now lie.
            if (ClosingSlots(*seamLeft, *seamRight, si, sj)) {
                RemoveControlPoint(seamLeft, si);
                seamLeft->CompactControlPoints();
            }
            if (!LayClosingPoint(seamLeft, seamRight, true) || !ClosingSlots(*seamLeft, *seamRight, si, sj))
                return -2;
        }
    }
    CKpic* first = GetFirstPicture();

    // The seam's points are read where their pictures now lie, not where the search that laid
    // them left them. Re-solving the row on a new focal moves them again, so the correction is
    // repeated until the turn misses by less than a thousandth of a radian or stops getting
    // better. The turn runs from the seam's right picture over the row to its left one, taken
    // as the nearest to a full one.
    auto turnOf = [&]() {
        const double d = ClosingPoint(seamLeft, si).x - ClosingPoint(seamRight, sj).x;
        return d + EngineTwoPi * std::round((EngineTwoPi - d) / EngineTwoPi);
    };
    auto miss = [&]() { return turnOf() - EngineTwoPi; };
    auto correctFocal = [&]() {
        const double turn = turnOf();
        if (turn > 0.0)
            m_CommonFocal = TurnFocal(*first, m_CommonFocal * turn / EngineTwoPi);
    };
    auto closeTurn = [&]() {
        double before = std::fabs(miss());
        for (int round = 0; round < 20 && before >= 0.001 && m_JobMode != -1; ++round) {
            const double focal = m_CommonFocal;
            correctFocal();
            if (m_CommonFocal == focal)
                break;
            TiltRow();
            const double after = std::fabs(miss());
            if (!(after < before))
                break;
            before = after;
        }
    };
    auto seamHeight = [&]() { return ClosingPoint(seamRight, sj).y - ClosingPoint(seamLeft, si).y; };
    // A turn that still misses when the focal has stopped changing is not closed (the focal
    // would have to leave the range a lens of the pictures' size can have). The height at which
    // its two ends meet is given to the caller.
    auto closedResult = [&]() {
        if (heightMiss)
            *heightMiss = seamHeight();
        return m_JobMode != -1 && std::fabs(miss()) < ClosedMiss ? 1 : -2;
    };
    correctFocal();
    TiltRow();
    closeTurn();
    // A single row is not levelled by shifting the optical centres of the pictures on either
    // side of the seam until its two ends meet at one height. Each picture's points hold it
    // where it is; a centre moved off the lens's own turns the picture's view away from its
    // camera by as much, and its points follow it there (a ring whose points all matched true,
    // within 0.04 degree, was bent 11 pixels at a focal of 866, and three of its pictures ended
    // 0.24 to 0.42 degree from their cameras, within 0.08 unlevelled; bent 30 pixels, another
    // ring was reported closed with a picture 1.1 degrees off). The height at which the ends
    // still meet is the caller's to judge.
    return closedResult();
}

int CMcCore::TiltRow()
{
    CKpic* first = GetFirstPicture();
    // The base picture is not moved, but it is seen with the row's focal like every other.
    if (first && first->m_Status >= 3) {
        first->m_Focal = m_CommonFocal;
        first->RefreshControlPoints();
    }
    for (const auto& owned : m_Pictures) {
        CKpic* p = owned.get();
        // Pictures the row search left unfitted have no points to be re-solved on.
        if (p == first || p->m_Status < 3)
            continue;
        ResolvePointPartners(p);
        p->UpdatePointSpherePositions();
        p->m_Focal = m_CommonFocal;
        if (p->ComputePointError() >= UnusableScore / 2)
            InitPictureFocal(p);
        p->OptimizeOrientation();
        p->RefreshControlPoints();
    }
    m_RegionsValid = 0;
    UpdateBoundingRect();
    return 1;
}
