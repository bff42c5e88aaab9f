// Whether a picture tried beside a fitted neighbour is kept, and the two walks of the row
// driver: the initial search that measures the steps between horizontal neighbours and derives
// the common focal from them, and the walk that places the remaining pictures of a full row.
//
// Directions are (longitude, latitude) in radians; yaw steps are signed so that a step toward
// the picture's right is positive whichever side the partner lies on.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/fit/auto_fit_steps.h"
#include "engine/fit/fit_candidates.h"
#include "engine/fit/fit_messages.h"
#include "engine/fit/lens_model.h"
#include "geometry/sphere.h"
#include "picset/kpic.h"
#include "picset/mccore.h"
#include "picset/mchost.h"

namespace {

constexpr double kQuarterSnapshotLimit = UnusableScore / 4;
// A row picture's first try that passes with a fit score above this share of the tolerance is
// tried the wider way as well.
constexpr double WeakPassFactor = 0.7;
// The steps a walk of a full turn keeps between neighbours, as shares of the turn's share of
// each photo.
constexpr double ShortestRowStep = 0.5;
constexpr double LongestRowStep = 1.6;
// A fitted picture's score stands out when it is this many times the others' median and above
// this share of the tolerance.
constexpr double OutlierFactor = 5.0;
constexpr double OutlierFloor = 0.15;

void ApplyCandidate(CKpic* b, const FitCandidate& c)
{
    b->m_Direction = c.kcen;
    b->m_Roll = c.omg;
    b->m_Focal = c.dpr;
}

// The reference pixel a given fraction (1 / parts) of the picture's size off its centre along
// the keypad direction `code`. The row search first takes a tenth; its wider try takes the pair
// match's third, which reaches neighbours half as far again.
bool OffCentreReference(int code, const CKpic* p, int parts, CPoint& out)
{
    const int w = p->Width(), h = p->Height();
    out = CPoint(w / 2, h / 2);
    switch (RotateKeypadPosition(code, p->QuarterTurns)) {
    case 2: out.y += h / parts; return true;
    case 4: out.x += w / parts; return true;
    case 6: out.x -= w / parts; return true;
    case 8: out.y -= h / parts; return true;
    default: return false;
    }
}

// The pair match's window in the partner for a side neighbour on a second pass: about the
// partner's centre moved a quarter toward the picture, to the partner's far edge.
bool PairWindow(int code, const CKpic* partner, const CRect& layout, CRect& out)
{
    const int w = partner->Width(), h = partner->Height();
    CRect r(w / 2, h / 2, w / 2, h / 2);
    switch (RotateKeypadPosition(code, partner->QuarterTurns)) {
    case 2: r.OffsetRect(0, -h / 4); r.InflateRect(w / 7, h / 2); break;
    case 4: r.OffsetRect(-w / 4, 0); r.InflateRect(w / 2, h / 7); break;
    case 6: r.OffsetRect(w / 4, 0); r.InflateRect(w / 2, h / 7); break;
    case 8: r.OffsetRect(0, h / 4); r.InflateRect(w / 7, h / 2); break;
    default: return false;
    }
    if (layout.Width() == 0 || layout.Height() == 0) {
        r.InflateRect(w / 7, h / 7);
    } else {
        r.InflateRect(w / 6, h / 6);
        r.InflateRect(w / 6, h / 6);
    }
    CRect clipped;
    if (!clipped.IntersectRect(r, partner->m_PictureRect))
        return false;
    out = clipped;
    return true;
}

// Takes back a try: the picture goes back to unplaced and loses its points with their halves
// in the partners, except the row-closing point, which the initial search made and not the try.
void TakeBackTry(CMcCore& set, CKpic* picture)
{
    if (picture->FindPointStateM6() < 0) {
        set.ResetPicture(picture);
        return;
    }
    const int n = picture->CountControlPoints();
    for (int i = 0; i < n; ++i)
        if (picture->m_Points[static_cast<size_t>(i)].state != -6)
            set.RemoveControlPoint(picture, i);
    picture->CompactControlPoints();
    picture->m_Status = 0;
    picture->m_Direction = CDPoint(0.0, 0.0);
    picture->m_Roll = 0.0;
    set.ResetPictureCentre(picture);
    set.UpdateLensScale(picture);
    picture->m_Focal = picture->m_DefaultFocal;
    picture->m_FitScore = 0.0;
    set.m_RegionsValid = 0;
}

// The search window in the partner for a horizontal or vertical neighbour.
bool PartnerWindow(int code, const CKpic* partner, bool wide, CRect& out)
{
    const int w = partner->Width(), h = partner->Height();
    const int turned = RotateKeypadPosition(code, partner->QuarterTurns);
    CRect r(w / 2, h / 2, w / 2, h / 2);
    const bool sideways = turned == 4 || turned == 6;
    if (wide) {
        if (sideways)
            r.InflateRect(w / 3 + w / 4, h / 6);
        else
            r.InflateRect(w / 6, h / 4 + h / 3);
    } else {
        switch (turned) {
        case 2: r.OffsetRect(0, -w / 6); r.InflateRect(w / 6, h / 3); break;
        case 4: r.OffsetRect(-w / 6, 0); r.InflateRect(w / 3, h / 6); break;
        case 6: r.OffsetRect(w / 6, 0); r.InflateRect(w / 3, h / 6); break;
        case 8: r.OffsetRect(0, w / 6); r.InflateRect(w / 6, h / 3); break;
        default: return false;
        }
    }
    if (turned != 2 && turned != 4 && turned != 6 && turned != 8)
        return false;
    CRect clipped;
    if (!clipped.IntersectRect(r, partner->m_PictureRect))
        return false;
    out = clipped;
    return true;
}

// The fit score a picture's points give at the focal the set expects of it (the common focal,
// scaled by the lens focal lengths where both the picture and the base picture carry them)
// instead of the focal solved for it alone, its orientation re-solved to match. The picture is
// left exactly as it was found.
double ScoreAtSetFocal(CMcCore& set, CKpic* picture)
{
    const double focal = picture->m_Focal;
    const CDPoint direction = picture->m_Direction;
    const double roll = picture->m_Roll;
    const double fitScore = picture->m_FitScore;
    const int32_t status = picture->m_Status;
    const auto points = picture->m_Points;
    set.InitPictureFocal(picture);
    picture->RefreshControlPoints();
    const double score = picture->OptimizeOrientation();
    picture->m_Focal = focal;
    picture->m_Direction = direction;
    picture->m_Roll = roll;
    picture->m_FitScore = fitScore;
    picture->m_Status = status;
    picture->m_Points = points;
    return score;
}

// How far (a share) a picture's solved focal may leave the 35 mm equivalent its camera wrote:
// eight per cent of a wrong crop factor or focal, and the rounding of the equivalent on top.
constexpr double LensFocalReach = 0.15;

// A lens searched on a first pair must take the pair's misfit down to this share of what it was
// (LensExplainsMisfit); where the pair's focal lay beyond the lens's reach before the search, so
// that the pair is refused unless the lens explains it, down to the larger share.
constexpr double LensExplainsMisfit = 0.5;
constexpr double LensExplainsFocalBeyondReach = 0.75;
// A step of a walk around a full row whose points fit within this many times the tolerance may
// have the lens searched on it; the new lens must take the misfit down to this share of what it
// was.
constexpr double BentLensMisfit = 3.0;
constexpr double BentLensExplainsMisfit = 0.25;
// The pictures of a row a walk places before it searches the lens, where asked to.
constexpr int EarlyLensPictures = 4;

// Only a 35 mm equivalent measures the lens whatever the photo's size; a focal taken from the
// sensor's resolution is as far off as a photo was reduced after it was taken, and a camera
// value from a table can be anything.
bool WroteItsLens(const CKpic& p)
{
    return p.m_LensSource == 2 && p.m_DefaultFocal > 0.0;
}

bool FocalLeavesItsLens(const CKpic& p)
{
    return WroteItsLens(p) && std::fabs(p.m_Focal / p.m_DefaultFocal - 1.0) > LensFocalReach;
}

// The halves of the row's closing points that a picture holds, with the halves their partners
// hold. The pair match starts a picture afresh and takes its points with it, the closing point
// from both ends of the turn as well; they are laid back afterwards where they were.
class ClosingHalves {
public:
    ClosingHalves(CMcCore& set, CKpic* picture)
    {
        for (const ControlPoint& cp : picture->m_Points) {
            if (!cp.IsUsed() || cp.state != -6 || cp.pointId == 0)
                continue;
            m_Halves.push_back({picture, cp});
            int slot = -1;
            if (CKpic* other = set.FindUniquePartner(picture, cp.pointId, slot))
                m_Halves.push_back({other, other->m_Points[static_cast<size_t>(slot)]});
        }
    }

    void LayBack() const
    {
        for (const Half& half : m_Halves) {
            bool held = false;
            for (const ControlPoint& cp : half.picture->m_Points)
                held = held || (cp.IsUsed() && cp.pointId == half.point.pointId);
            if (held)
                continue;
            const int slot = half.picture->AddPointAt(half.point.pointId, half.point.position);
            if (slot < 0)
                continue;
            half.picture->m_Points[static_cast<size_t>(slot)] = half.point;
            half.picture->RefreshControlPoints();
        }
    }

private:
    struct Half {
        CKpic* picture;
        ControlPoint point;
    };
    std::vector<Half> m_Halves;
};

// The fitted points of a picture whose other half some other picture still holds.
int TiedFittedPoints(const CMcCore& set, const CKpic& picture)
{
    int n = 0;
    for (const ControlPoint& cp : picture.m_Points) {
        if (!cp.IsUsed() || cp.state <= 2)
            continue;
        bool tied = false;
        for (const auto& owned : set.m_Pictures) {
            if (owned.get() == &picture)
                continue;
            for (const ControlPoint& other : owned->m_Points)
                tied = tied || (other.IsUsed() && other.pointId == cp.pointId);
        }
        n += tied ? 1 : 0;
    }
    return n;
}

} // namespace

int CMcCore::FitPictureFromCandidates(CKpic* partner, CKpic* picture, int code, int pass, double rollTurn,
                                      ScanWeights weights)
{
    if (m_JobMode == -1 || !picture || !partner)
        return -1;
    const int k = m_FittedCount + 1;
    FitStatus(m_Host, kMsgFindingFitPosition);
    if (m_Host)
        m_Host->BeginStep(MessageNumberText(kMsgFindingPosition), MessageNumberText(kMsgFindPositionStep),
                          MessageNumberText(kMsgGoOnFindingPosition), picture->m_Path);
    CKpic* first = GetFirstPicture();
    if (k == 2 && first) {
        first->m_Focal = first->m_DefaultFocal;
        m_CommonFocal = first->m_Focal;
    }
    ResetPicture(picture);
    CopyRollFromNeighbour(picture, nullptr);
    const int r = MatchPicturePair(partner, picture, code, pass, rollTurn, weights);
    picture->m_Status = 0;
    if (m_Host)
        m_Host->EndStep();
    m_RegionsValid = 0;
    // A try that is not kept leaves the fitted count as it found it (the match may have counted
    // the picture as fitted on the way), so that the next try of the second picture again starts
    // the base picture from its default focal. The second picture's try solves the base
    // picture's focal too: a rejected one gives the base picture back the focal it started from,
    // so that a failed fit does not leave it with the rejected pair's focal.
    auto rejectTry = [&]() {
        ResetPicture(picture);
        picture->m_Status = 0;
        SortPlacedFirst();
        if (k == 2 && first) {
            first->m_Focal = first->m_DefaultFocal;
            m_CommonFocal = first->m_Focal;
        }
        return -1;
    };
    if (r < 1 && pass < 3)
        return rejectTry();

    const double t = m_FitTolerance;
    const int fp = picture->CountFittedPoints();
    const double s = picture->m_FitScore;
    auto commit = [&](bool bounds) {
        if (bounds)
            CommitPictureAndBounds(picture);
        else
            CommitPicture(picture);
        SortPlacedFirst();
    };
    if (k == 2) {
        if (fp >= 5 && s < t) {
            commit(false);
        } else {
            picture->m_Status = 0;
        }
        if (picture->m_Status < 3 && FitMode >= 2 && pass >= 2) {
            double f = m_CommonFocal;
            if (picture->m_Snapshot.error < kQuarterSnapshotLimit && picture->m_Snapshot.fitScore < 3.0 * t) {
                picture->RestoreSnapshot();
                f = picture->m_Snapshot.commonFocal;
            }
            const int fpNow = picture->CountFittedPoints();
            if ((fpNow >= 2 && picture->m_FitScore < 3.0 * t) || pass == 3) {
                if (f != m_CommonFocal) {
                    m_CommonFocal = f;
                    if (first)
                        first->m_Focal = f;
                }
                picture->m_Status = 3;
                if (fpNow < 3 || pass == 3) {
                    CreatePointPair(picture, nullptr);
                    picture->m_SearchMark = -2;
                }
                commit(false);
                for (const auto& owned : m_Pictures) {
                    if (owned->m_Status < 3) {
                        owned->m_Snapshot.error = UnusableScore;
                        ClearTries(owned.get());
                    }
                }
            }
        }
    } else {
        const double factor = (m_LayoutRect.Width() >= 1 && m_LayoutRect.Height() >= 1 && pass == 1) ? 0.7 : 1.0;
        // Around a full row the bar is the same whatever the pass: five points within the
        // tolerance.
        if (fp >= 5 && s < (FitMode >= 2 ? 1.0 : factor) * t)
            commit(true);
        if (picture->m_Status < 3 && pass == 3) {
            if (picture->m_Snapshot.commonFocal == m_CommonFocal && picture->m_Snapshot.error < kQuarterSnapshotLimit &&
                picture->m_Snapshot.fitScore < 3.0 * t)
                picture->RestoreSnapshot();
            if (picture->CountFittedPoints() >= 5 && picture->m_FitScore < 2.0 * t) {
                picture->m_Status = 3;
                MatchPicturePoints(picture);
                picture->m_Status = 0;
                // The re-match drops the points it cannot find again; the picture is kept on the
                // same bar as any other, five points or more within the tolerance. (A false match
                // on look-alike texture can lose every point here while its score stays small.)
                if (picture->CountFittedPoints() >= 5 && picture->m_FitScore < t)
                    commit(true);
            }
        }
        if (picture->m_Status < 3) {
            const bool narrow = m_LayoutRect.Width() == 0 || m_LayoutRect.Height() == 0;
            const bool forced = narrow && picture->CountFittedPoints() >= 2 && picture->Height() < 500 && FitMode < 2;
            if (forced) {
                picture->m_Status = 3;
                if (picture->CountFittedPoints() < 3) {
                    CreatePointPair(picture, nullptr);
                    picture->m_SearchMark = -2;
                }
                if (FitMode < 0)
                    picture->m_Status = 0;
                if (picture->m_FitScore < 2.0 * t) {
                    CommitPictureAndBounds(picture);
                    RepairPointLinks(picture);
                    SortPlacedFirst();
                } else {
                    picture->m_SearchMark = 0;
                }
            }
        }
    }

    // Around a full row a picture is kept on the same bar as in a plain fit, five points within
    // the tolerance: a picture placed on fewer, or on points that do not agree, is not fitted.
    if (FitMode >= 2 && picture->m_Status >= 3 && !(picture->CountFittedPoints() >= 5 && picture->m_FitScore < t)) {
        rejectTry();
        UpdateBoundingRect();
        return -1;
    }
    if (picture->m_Status < 3)
        return rejectTry();
    // In a plain fit the pictures come from one camera: a picture's own focal may drift a little
    // from the set's, but its points must still agree at the set's focal. A picture kept beside
    // a fitted neighbour on points that agree only at a focal solved for it alone (a false match
    // on look-alike texture pulls that focal a fifth or more away) is not kept. The fit pass
    // after the second, fourth and eighth picture re-checks the set as a whole, but no pass
    // follows the third, fifth, sixth, seventh or ninth on: this check runs for every picture
    // from the third on.
    if (k >= 3 && FitMode < 1 && picture->CountFittedPoints() >= 5 && !(ScoreAtSetFocal(*this, picture) < t)) {
        rejectTry();
        UpdateBoundingRect();
        return -1;
    }
    // The second picture's try solves the focal from its pair alone, through the lens the model
    // starts from, and a strongly barrelled lens bends the pair's points as a longer focal
    // would: on rings whose lens draws the corners in by 8 per cent every first pair agreed only
    // at a focal a fifth to a quarter long, was refused below, and the fit ended with the base
    // picture alone. A focal that the lens carried long can also lie within the lens's reach,
    // where the camera wrote its equivalent long: a two-row turn with the corners drawn in by 6
    // per cent, the equivalent written 13 per cent long, had its first pair kept at a focal 16
    // per cent long, and the walk went round on it, every step 5 degrees short; the lens search
    // at the end stayed there, and the fit reported success with photos 22 degrees off. The
    // lens is searched on every first pair whose camera wrote its equivalent. The pair's new
    // lens is kept where the focal then lies within the lens's reach and its points agree at
    // least twice as well as before: a lens explains a focal that far off only by bending every
    // point back (there the misfit fell to a tenth to under half), while a pair held off by
    // parallax agrees little better under any lens (on a real hand-held turn, by a tenth to a
    // third) and, where its focal is beyond the reach, stays refused. A pair whose focal lay
    // beyond the reach before the search is refused unless the lens explains it, and there a
    // lens that brings the focal within the reach and takes the misfit down by a quarter does:
    // two hand-held photos taken close up with an 18 mm zoom, 600 pixels wide, matched on eight
    // points that agree only to a pixel or two, had their focal come out a fifth long; the lens
    // searched brought it within 8 per cent of the camera's and took the misfit to 0.68-0.70 of
    // what it was. Held to the half, every such pair was refused, and one kept on a later try was
    // bent by the fit pass to a focal 15 per cent short and reported fitted, its turn 35 degrees
    // where the photos turned 29. Where the focal lies within the reach already, the half
    // stays: on a ring without distortion, its corners darker, the lens searched on the first
    // pair took the misfit to 0.70 by fitting what the vignetting left in the points, and four
    // pictures walked from one placed on that lens were left 3.4 degrees off.
    if (FitMode < 1 && k == 2 && first && m_JobMode != -1 && (WroteItsLens(*picture) || WroteItsLens(*first))) {
        const PassState before(*this);
        const double misfit = picture->m_FitScore;
        const bool beyondReach = FocalLeavesItsLens(*picture) || FocalLeavesItsLens(*first);
        SearchLensRadius();
        const bool bent = m_JobMode != -1 && !FocalLeavesItsLens(*picture) && !FocalLeavesItsLens(*first) &&
                          picture->CountFittedPoints() >= 5 && picture->m_FitScore < t &&
                          picture->m_FitScore < (beyondReach ? LensExplainsFocalBeyondReach : LensExplainsMisfit) * misfit;
        if (!bent && m_JobMode != -1)
            before.Restore(*this);
    }
    // A try whose points agree only at a focal far from the 35 mm equivalent the camera wrote,
    // for the picture or, for the second picture, for the base picture its pair solved as well,
    // has a focal the lens did not have: a wrong match hides behind it. From the third picture
    // on, the set's focal has been solved over the pictures already kept and may itself lie
    // beyond the reach (the equivalent written off by more than a crop factor's error); a
    // picture whose own focal agrees with the set's is then refused for nothing its match
    // hides. (A ring of upright photos whose equivalent read 27 per cent long, written over the
    // short side, had its first pair kept at a focal 12 per cent short of it; the fit pass took
    // the set's focal to 15 per cent short, and every later picture, its own focal within a
    // quarter of a per cent of the set's, was refused, on that focal and again on the one the
    // lens search then found, within 0.3 per cent of the true one: the fit ended with the base
    // picture alone.)
    const bool leavesItsLens =
        k == 2 ? FocalLeavesItsLens(*picture) || (first && FocalLeavesItsLens(*first))
               : FocalLeavesItsLens(*picture) && !(std::fabs(picture->m_Focal / m_CommonFocal - 1.0) < FocalSpread);
    if (FitMode < 1 && leavesItsLens) {
        if (std::find(m_RefusedOnLensFocal.begin(), m_RefusedOnLensFocal.end(), picture) == m_RefusedOnLensFocal.end())
            m_RefusedOnLensFocal.push_back(picture);
        rejectTry();
        UpdateBoundingRect();
        return -1;
    }
    // Nor is a picture kept whose score stands far above the other fitted pictures' while its
    // overlap with its partner agrees no better as a whole than a pose a degree or two beside
    // it: points seeded on sky, sand or leaves between views that do not overlap pass every
    // test of the points themselves.
    if (ScoreStandsOut(picture->m_FitScore, picture) && !OverlapAgreesAsAWhole(partner, picture)) {
        rejectTry();
        UpdateBoundingRect();
        return -1;
    }
    if (m_Host && !picture->m_Path.empty())
        m_Host->ShowViewMessage(0, picture->m_Path);
    // Around a full row no fit pass runs here: the row's focal is the one its turn measures,
    // and a pass over the part of the row placed so far would solve it from that part (on a
    // short real turn a pass after its fourth picture took the focal a fifth long, and every
    // later step of the walk with it).
    if (m_JobMode > 1 && FitMode < 2 && (m_FittedCount == 2 || m_FittedCount == 4 || m_FittedCount == 8)) {
        // In a plain fit, a picture kept on five or more points within the tolerance must still
        // meet that after the fit pass has re-matched every point finer and solved the focal
        // over the whole set. Points seeded on look-alike texture (sand, leaves) between
        // pictures that do not overlap pass the first test and fall apart here: half of them
        // fail to re-match, or the fit score grows past the tolerance. The pass is then taken
        // back and the try rejected, rather than a wrong placement kept as fitted. (Fit around
        // 360 degrees places unmatched pictures by the row's steps on purpose; it is left alone.)
        const bool fullBar = FitMode < 1 && picture->CountFittedPoints() >= 5 && picture->m_FitScore < t;
        const PassState before(*this);
        OptimizeFit();
        if (fullBar && m_JobMode != -1 && (picture->CountFittedPoints() < 5 || picture->m_FitScore >= t)) {
            before.Restore(*this);
            return rejectTry();
        }
        if (AdjustBaseAnchor() > 0) {
            const int mode = m_JobMode;
            m_JobMode = 0;
            NotifyHost(')');
            if (mode == 2)
                m_JobMode = 2;
        }
    }
    return 1;
}

int CMcCore::FindPairCandidates(CKpic* partner, CKpic* picture, int code, int pass)
{
    if (!partner || !picture || m_JobMode == -1)
        return -1;
    if (EnsurePictureImage(picture) < 0)
        return -1;
    picture->EnsureReady();
    // One scan: reach 0 as the row search makes it, reach 1 with the pair match's reference
    // and window (neighbours half as far again).
    auto scan = [&](int reach, FitCandidate& best) {
        CPoint p;
        CRect r;
        if (reach == 0 ? !OffCentreReference(code, picture, 10, p) || !PartnerWindow(code, partner, pass == 1, r)
                       : !OffCentreReference(code, picture, 3, p) || !PairWindow(code, partner, m_LayoutRect, r))
            return -1;
        CopyRollFromNeighbour(picture, nullptr);
        CopyRollFromNeighbour(partner, nullptr);
        FitCandidateList list;
        if (ScanOffsets(partner, r, picture, p, list) < 0)
            return -1;
        if (list.empty())
            return 0;
        best = list.front();
        return best.score <= 5000.0 ? 3 : 1;
    };
    FitCandidate best;
    int result = scan(0, best);
    // A scan that finds no clear match is made once more with the wider reach; the better of
    // the two is kept.
    if (result < 3 && m_JobMode != -1) {
        FitCandidate wider;
        const int second = scan(1, wider);
        if (second > result || (second == result && second > 0 && wider.score < best.score)) {
            result = second;
            best = wider;
        }
    }
    if (result > 0 && best.score < UnusableScore / 2)
        ApplyCandidate(picture, best);
    return result;
}

// Lays the point that closes a row between two pictures that meet from opposite sides: the
// picture on the right of the pair is searched beside the one on its left as a new neighbour
// would be, and the point is laid midway between them where that search puts them. When the
// pictures are already placed (`keep`), the right one goes back to where it lay and the pair's
// match must hold by its own points. Both halves carry state -6: no fit uses them, the closing
// reads them.
bool CMcCore::LayClosingPoint(CKpic* leftSide, CKpic* rightSide, bool keep)
{
    const KeptPicture keptLeft = KeptPicture::Of(leftSide), keptRight = KeptPicture::Of(rightSide);
    // One search of the pair: the right picture beside the left one (Search), the left one
    // beside the right one (Mirrored), or none (AsTheyLie: the two are taken where the walks put
    // them).
    enum class Way { Search, Mirrored, AsTheyLie };
    auto lay = [&](Way way) {
        const bool found = way == Way::AsTheyLie ? true
                           : way == Way::Mirrored ? FindPairCandidates(rightSide, leftSide, 4, 1) >= 3
                                                  : FindPairCandidates(leftSide, rightSide, 6, 1) >= 3;
        int i = -1, j = -1;
        if (found) {
            const int32_t id = NewPointId();
            const CDPoint mid = GreatCircleMidpoint(rightSide->m_Direction, leftSide->m_Direction);
            i = rightSide->AddPointAt(id, rightSide->SphereToPixel(mid));
            j = i >= 0 ? leftSide->AddPointAt(id, leftSide->SphereToPixel(mid)) : -1;
        }
        if (keep) {
            for (const KeptPicture& kept : {keptLeft, keptRight}) {
                const auto points = kept.picture->m_Points;
                kept.PutBack();
                kept.picture->m_Points = points;
                kept.picture->RefreshControlPoints();
            }
        }
        if (i >= 0 && j >= 0) {
            for (auto [pic, slot] : {std::pair{rightSide, i}, std::pair{leftSide, j}}) {
                pic->m_Points[static_cast<size_t>(slot)].kind = 4;
                pic->m_Points[static_cast<size_t>(slot)].state = -6;
            }
            if (!keep || ClosingPairAgrees(rightSide, i, leftSide, j))
                return true;
        }
        FreeLaidPair(rightSide, i, leftSide, j);
        return false;
    };
    if (lay(Way::Search))
        return true;
    // The offset scan compares the pair around a reference pixel of the picture it moves, and
    // a pair whose scan one way finds look-alike texture can be found the other way (the row's
    // walks match each pair from whichever side they come). Where the pictures already lie
    // and the pair is judged by its own points, the other way is tried as well, and last the
    // pair as the walks left it: the probes then find how far off that is. (A wide ring laid
    // from its fourth photo met where neither scan found the pair, though both walks had put
    // their pictures within a tenth of a degree; the row was not closed.)
    if (keep && m_JobMode != -1 && lay(Way::Mirrored))
        return true;
    return keep && m_JobMode != -1 && lay(Way::AsTheyLie);
}

double CMcCore::MeasureRowEnds()
{
    if (m_JobMode == -1)
        return -1.0;
    CKpic* left = nullptr;
    CKpic* right = nullptr;
    FindRowEnds(*this, left, right);
    if (!left || !right || left == right)
        return UnusableScore;
    left->m_Focal = left->m_DefaultFocal;
    right->m_Focal = right->m_DefaultFocal;
    if (!LayClosingPoint(right, left, false))
        return UnusableScore;
    return left->Yaw() - right->Yaw();
}

int CMcCore::FindInitialPairs()
{
    if (m_JobMode == -1)
        return -1;
    if (m_LayoutRect.Width() < 3)
        return -1;
    if (m_Host)
        m_Host->BeginStep(MessageNumberText(kMsgFindingFitPosition), " all pics", MessageNumberText(kMsgFindPositionStep),
                          MessageNumberText(kMsgGoOnFindingPosition));
    auto endStep = [&]() {
        if (m_Host)
            m_Host->EndStep();
    };
    const int count = GetPictureCount();
    m_Progress[2] = (count - m_FittedCount) * 110;
    int reachable = 0;
    CountConnectedPictures(-1, reachable);
    const int n = m_HomeRowExtent.Width();
    const double nominal = EngineTwoPi / (n + 1);

    StepTally yaw, pitch, roll;
    const double m = MeasureRowEnds();
    if (m_JobMode == -1) {
        endStep();
        return -1;
    }
    if (m >= EngineHalfPi) {
        const int answer = m_Host ? m_Host->AskQuestion(MessageNumberText(kMsgRowEndsDoNotOverlap), 1, "", "") : 1;
        if (answer != 1) {
            endStep();
            return -1;
        }
    } else {
        yaw.Add(m);
    }

    for (int step = 0; step < reachable; ++step) {
        m_Progress[2] = (count - m_FittedCount) * 110;
        if (m_JobMode == -1) {
            endStep();
            return -1;
        }
        const FitCandidate c = BestGridCandidate(2);
        if (c.score >= UnusableScore / 2 || !c.picture || !c.uppic)
            break;
        CKpic* picture = c.picture;
        CKpic* partner = c.uppic;
        const int code = c.hp.x;
        int& counter = picture->m_TryCounters[9 - code];
        if (code % 2 == 1) {
            counter = 3;
        } else if (code == 2 || code == 8) {
            // The pictures above and below the row are fitted once the row is: fitted here, the
            // first of them would set the base picture's focal from a vertical pair before the
            // row has measured it (on a hand-held set of two rows that left every camera 3.5 to
            // 5.5 degrees off).
            counter = 3;
        } else if (counter == 0) {
            const int r = FindPairCandidates(partner, picture, code, 0);
            if (r < 0)
                break;
            const double sign = code == 4 ? -1.0 : 1.0;
            if (r == 0) {
                const double s = (yaw.count == 0 ? nominal : yaw.Mean()) * sign;
                picture->m_Direction = CDPoint(partner->Yaw() + s, partner->Pitch());
            } else {
                yaw.Add(sign * NormalizeAngle(picture->Yaw() - partner->Yaw()));
                pitch.Add(picture->Pitch() - partner->Pitch());
                roll.Add(sign * DeviationFromRightAngle(picture->m_Roll - partner->m_Roll));
            }
            KeepAsBest(picture);
            picture->m_Direction.y = partner->Pitch();
            picture->m_Roll = picture->QuarterTurns * EngineHalfPi;
            picture->m_Status = 2;
            if (m_Host && !picture->m_Path.empty())
                m_Host->ShowViewMessage(0, picture->m_Path);
            counter = 3;
        } else {
            // Tried already on this side: the walk moves on.
            counter = std::max(counter, 3);
        }
    }
    endStep();
    if (yaw.count < 2)
        return -1;
    double yawDev = 0.0, pitchDev = 0.0, rollDev = 0.0;
    if (!yaw.Deviation(yawDev) || !pitch.Deviation(pitchDev) || !roll.Deviation(rollDev))
        return -1;
    const double ratio = (n + 1) * yaw.Mean() / EngineTwoPi;
    m_CommonFocal *= ratio;
    m_RowEstimate.v[0] = m_CommonFocal;
    m_RowEstimate.v[1] = nominal;
    m_RowEstimate.v[2] = pitch.Mean();
    if (ratio != 0.0)
        m_RowEstimate.v[3] = 3.0 * yawDev / ratio;
    m_RowEstimate.v[4] = pitchDev;
    m_RowEstimate.v[5] = roll.Mean();
    m_RowEstimate.v[6] = rollDev + 0.1;
    return 1;
}

// A fitted picture whose points agree far worse than those of the others was matched on
// texture that only looks alike, or placed before the row's focal was known and held there by
// too few points: its fit score stands many times above the others' (a camera-true row scores
// a tenth to a third of a pixel, such a picture two pixels and more).
bool CMcCore::IsScoreOutlier(const CKpic* picture) const
{
    if (!picture || picture->m_Status < 3 || picture->CountFittedPoints() == 0)
        return false;
    return ScoreStandsOut(picture->m_FitScore, picture);
}

// Two views above a turn share a sliver of sky and tree tops, and ten points on it passed the
// tolerance 13 degrees along the row from the true place (a view above the ninth photo of a
// two-row turn was kept there, and the fit reported success). Over 66 fits of two-row turns
// from cameras with known poses, most views above kept beside a view above on an overlap that
// agreed neither way lay 5 to 70 degrees off, and not one of those had an overlap with a photo
// of the home row that agreed; the true ones among them mostly had (a view that neither bears
// out is left to the photos beneath it). The overlap with a photo of the row is judged with the
// picture turned aside: judged with the row's photo turned aside, a view turned 13 degrees
// along its row still passed.
bool CMcCore::OffRowStepBorneOut(CKpic* partner, CKpic* picture)
{
    if (!partner || !picture)
        return false;
    if (OverlapAgreesAsAWhole(partner, picture, RowStepAgreement))
        return true;
    for (const auto& owned : m_Pictures) {
        CKpic* q = owned.get();
        if (q != picture && q->m_Status >= 3 && q->m_LayoutCell.y == 0 && OverlapAgreesAsAWhole(q, picture, RowStepAgreement))
            return true;
    }
    return false;
}

bool CMcCore::ScoreStandsOut(double score, const CKpic* except) const
{
    std::vector<double> scores;
    for (const auto& owned : m_Pictures)
        if (owned.get() != except && owned->m_Status >= 3 && owned->CountFittedPoints() > 0)
            scores.push_back(owned->m_FitScore);
    if (scores.size() < 3)
        return false;
    std::nth_element(scores.begin(), scores.begin() + scores.size() / 2, scores.end());
    const double median = scores[scores.size() / 2];
    return score > OutlierFactor * median && score > OutlierFloor * m_FitTolerance;
}

// Photos of one camera (its model, its lens focal and its size) share one focal. A picture
// whose own focal leaves the median of the others' by more than FocalSpread fits its points at
// a focal the camera did not have.
bool CMcCore::LeavesItsCameraFocal(const CKpic* picture) const
{
    if (!picture || picture->m_Status < 3 || picture->CountFittedPoints() == 0)
        return false;
    std::vector<double> focals;
    for (const auto& owned : m_Pictures) {
        const CKpic* q = owned.get();
        if (q == picture || q->m_Status < 3 || q->m_CameraModel != picture->m_CameraModel ||
            q->m_DefaultFocal != picture->m_DefaultFocal || !IsSameSizeAnyTurn(q->m_PictureRect, picture->m_PictureRect))
            continue;
        focals.push_back(q->m_Focal);
    }
    if (focals.size() < 3)
        return false;
    std::nth_element(focals.begin(), focals.begin() + focals.size() / 2, focals.end());
    const double median = focals[focals.size() / 2];
    return median > 0.0 && std::fabs(picture->m_Focal / median - 1.0) > FocalSpread;
}

int CMcCore::TakeBackScoreOutliers()
{
    CKpic* first = GetFirstPicture();
    std::vector<CKpic*> outliers;
    for (const auto& owned : m_Pictures)
        if (owned.get() != first && IsScoreOutlier(owned.get()))
            outliers.push_back(owned.get());
    return TakeBackPictures(outliers);
}

int CMcCore::TakeBackPictures(const std::vector<CKpic*>& pictures)
{
    if (pictures.empty())
        return 0;
    CKpic* first = GetFirstPicture();
    // Taking a picture back takes its points with it, and with them the ties of the pictures
    // that were fitted from it: a picture left with fewer points than a fitted one needs goes
    // back as well, to be tried again from its neighbours. (A picture fitted after it keeps its
    // halves of those points, which then tie it to nothing: they are not counted.)
    auto takeBack = [&](CKpic* picture) {
        const CDPoint direction = picture->m_Direction;
        const double roll = picture->m_Roll;
        TakeBackTry(*this, picture);
        picture->m_Direction = direction;
        picture->m_Roll = roll;
        KeepAsBest(picture);
        ClearTries(picture);
    };
    for (CKpic* picture : pictures)
        takeBack(picture);
    for (bool more = true; more;) {
        more = false;
        for (const auto& owned : m_Pictures) {
            CKpic* p = owned.get();
            if (p != first && p->m_Status >= 3 && TiedFittedPoints(*this, *p) < 5) {
                takeBack(p);
                more = true;
            }
        }
    }
    SortPlacedFirst();
    return static_cast<int>(pictures.size());
}

bool CMcCore::PassesRowAcceptance(const CKpic* picture) const
{
    return picture && picture->m_Status > 0 && picture->CountFittedPoints() >= RowAcceptancePoints &&
           picture->m_FitScore < m_FitTolerance;
}

namespace {

// Removes from `picture` its halves of the points it shares with `other`, but for the closing
// point; the other halves go with them where `picture` held them alone.
void SeverSharedPoints(CMcCore& set, CKpic* picture, const CKpic* other)
{
    for (int k = 0; k < CONTROL_POINT_SLOTS; ++k) {
        const ControlPoint& p = picture->m_Points[static_cast<size_t>(k)];
        if (!p.IsUsed() || p.state == -6 || p.pointId == 0)
            continue;
        for (const ControlPoint& q : other->m_Points)
            if (q.IsUsed() && q.state != -6 && q.pointId == p.pointId) {
                set.RemoveControlPoint(picture, k);
                break;
            }
    }
    picture->CompactControlPoints();
}

} // namespace

int CMcCore::PlaceRemainingPictures(RowMeeting* meeting, RowWalkLens lens)
{
    if (meeting)
        *meeting = RowMeeting();
    if (m_JobMode == -1 || m_LayoutRect.Width() < 3)
        return -1;
    if (m_Host)
        m_Host->BeginStep(MessageNumberText(kMsgFindingFitPosition), " all pics", MessageNumberText(kMsgFindPositionStep),
                          MessageNumberText(kMsgGoOnFindingPosition));
    const int count = GetPictureCount();
    const double nominal = EngineTwoPi / (m_HomeRowExtent.Width() + 1);
    StepTally yaw, roll;
    int lensTries = 0;
    bool lensSearched = false;

    // The pair match's second and third passes, the scans weighing roll and pitch as a plain
    // Fit's do, until one places the picture; with `rolledStarts`, then the third pass from the
    // neighbour's roll turned either way. Whether one placed it.
    auto matchAsPlainPair = [&](CKpic* partner, CKpic* picture, int code, bool rolledStarts) {
        for (int pass = 2; pass <= 3 && m_JobMode != -1; ++pass)
            if (FitPictureFromCandidates(partner, picture, code, pass, 0.0, ScanWeights::PlainPair) >= 0)
                return true;
        for (const double turn : {-kRolledStartTurn, kRolledStartTurn})
            if (rolledStarts && m_JobMode != -1 &&
                FitPictureFromCandidates(partner, picture, code, 3, turn, ScanWeights::PlainPair) >= 0)
                return true;
        return false;
    };

    // A picture of the row that no try placed through the lens the walk started from is tried
    // again once the lens is searched: its misfit may have been the lens's alone. (A ring whose
    // lens draws the corners in by 9 per cent, laid around its middle: the base picture's
    // neighbour a short step away, the overlap half the picture, fitted its points to 10 to 23
    // pixels and was left beside the base; the lens searched four pictures later brought every
    // other step to half a pixel, but that neighbour's side was not tried again, and from its
    // other side the overlap held four points. The turn was not closed.)
    auto tryRowAgainThroughTheNewLens = [&]() {
        for (const auto& owned : m_Pictures)
            if (owned->m_Status < 3 && owned->m_LayoutCell.y == 0)
                ClearTries(owned.get());
    };

    // One try of a picture beside a fitted horizontal neighbour: the scan as the row search
    // makes it, and, when that gives no match the points bear out, once more with the reach and
    // the roll weight of the pair match (steps up to about 45 degrees, neighbours rolled against
    // each other as a hand-held camera leaves them). A picture is fitted only on five points
    // within the tolerance; any other is put one step beside its partner and left unfitted.
    auto trySide = [&](CKpic* partner, CKpic* picture, int code) {
        const double sign = code == 4 ? -1.0 : 1.0;
        // The home row was laid as one full turn of its photos: a match a step less than half or
        // more than 1.6 times the turn's share away from its neighbour was made on
        // look-alike texture (a soft enlarged view was kept 13 degrees beside its neighbour,
        // where the step was 30, on points its score let pass), unless the overlap agrees as a
        // whole there (a photo laid twice lies on itself). A step within the range is still
        // made on points: five of them close together pass the score while the picture is
        // rolled 7 degrees off (a soft enlarged view), and every picture walked from it
        // follows. Its overlap must agree as a whole as well, as the links of a closed row
        // must. Rows above and below the home row may hold fewer photos over the same turn, and
        // their steps are not measured against the home row's; a picture placed beside a
        // neighbour of its own row is kept only where an overlap bears it out
        // (OffRowStepBorneOut).
        const bool homeRow = picture->m_LayoutCell.y == 0 && partner->m_LayoutCell.y == 0;
        auto holdsAsMatched = [&](int r) {
            if (r < 1 || !PassesRowAcceptance(picture))
                return false;
            if (!homeRow)
                return OffRowStepBorneOut(partner, picture);
            const double step = sign * NormalizeAngle(picture->Yaw() - partner->Yaw());
            return step > ShortestRowStep * nominal && step < LongestRowStep * nominal
                       ? OverlapAgreesAsAWhole(partner, picture, RowStepAgreement)
                       : OverlapAgreesAsAWhole(partner, picture);
        };
        // The walk places its pictures through the lens the model starts from, and a strongly
        // barrelled lens bends every overlap's points apart toward both pictures' edges: the
        // scans find the true step, on points that agree as a whole, but the points fit only
        // to about the tolerance, no picture is kept, and the fit ends with the base picture
        // alone (a ring whose lens draws the corners in by 8 per cent, its equivalent written 8
        // per cent short: 6 pixels where the tolerance is 5). Where a step within the row's
        // range fails on its misfit alone, the lens is searched on the pictures placed so far
        // with that one, its points matched again through the new lens and the lens searched
        // once more; the new lens is kept where the points then fit within the tolerance and
        // at least four times as well. A barrelled lens's misfit falls to a tenth to a
        // twentieth; on a real hand-held turn whose pairs parallax holds off it fell to 0.4,
        // and a lens bent there closed the turn with cameras 2 degrees off. A walk searches at
        // most three times, until one is kept.
        auto bendsLens = [&](int r) {
            if (lensSearched || lensTries >= 3 || r < 1 || !homeRow || picture->CountFittedPoints() < 5 ||
                !(picture->m_FitScore < BentLensMisfit * m_FitTolerance))
                return false;
            const double step = sign * NormalizeAngle(picture->Yaw() - partner->Yaw());
            if (!(step > ShortestRowStep * nominal && step < LongestRowStep * nominal) ||
                !OverlapAgreesAsAWhole(partner, picture, RowStepAgreement))
                return false;
            ++lensTries;
            const PassState before(*this);
            const double misfit = picture->m_FitScore;
            CommitPictureAndBounds(picture);
            SortPlacedFirst();
            SearchLensRadius();
            if (m_JobMode != -1) {
                MatchPicturePoints(picture);
                SearchLensRadius();
            }
            if (m_JobMode != -1 && PassesRowAcceptance(picture) &&
                picture->m_FitScore < BentLensExplainsMisfit * misfit) {
                lensSearched = true;
                tryRowAgainThroughTheNewLens();
                return true;
            }
            if (m_JobMode != -1)
                before.Restore(*this);
            SortPlacedFirst();
            return false;
        };
        auto holds = [&](int r) { return holdsAsMatched(r) || (m_JobMode != -1 && bendsLens(r)); };
        int r = SearchPicturePosition(partner, picture, code, 0);
        if (m_JobMode != -1 && !holds(r)) {
            TakeBackTry(*this, picture);
            CopyRollFromNeighbour(picture, nullptr);
            r = SearchPicturePosition(partner, picture, code, 1);
            // The scans start from the neighbour's roll, and their coarse levels cannot tell a
            // roll a few degrees away: a hand-held camera turns 5 degrees between two shots, and
            // the true place then loses to look-alike texture. As in the pair match, the picture
            // is tried once more from the neighbour's roll turned either way, and such a try is
            // kept only when its overlap agrees as a whole.
            for (const double turn : {-kRolledStartTurn, kRolledStartTurn}) {
                if (m_JobMode == -1 || holds(r))
                    break;
                TakeBackTry(*this, picture);
                CopyRollFromNeighbour(picture, nullptr);
                r = SearchPicturePosition(partner, picture, code, 1, turn);
                if (m_JobMode != -1 && holds(r) && !OverlapAgreesAsAWhole(partner, picture))
                    r = 0;
            }
        } else if (m_JobMode != -1 && !(picture->m_FitScore < WeakPassFactor * m_FitTolerance)) {
            // A first try whose points only just pass may be a candidate on look-alike texture
            // that the row search's scan found short of a step it cannot reach: the wider try
            // is made too, and the one whose points agree better is kept.
            const PassState first(*this);
            const double firstScore = picture->m_FitScore;
            TakeBackTry(*this, picture);
            CopyRollFromNeighbour(picture, nullptr);
            const int wider = SearchPicturePosition(partner, picture, code, 1);
            if (m_JobMode != -1 && holds(wider) && picture->m_FitScore < firstScore)
                r = wider;
            else
                first.Restore(*this);
        }
        KeepAsBest(picture);
        if (m_JobMode == -1)
            return false;
        // Where the row's scans find no match that holds, the picture is matched beside its
        // neighbour as a plain Fit matches it, by the pair match's second and third passes (a
        // wider window, its reference moved a tenth of the picture one way, then the other), on
        // the bar every picture of the row meets, with the step checks above. On a wide ring laid
        // from its first photo, the one pair of neighbours on sand that no scan matched broke
        // the row where the walk from the base and the walk back over the ends met, and the
        // turn could not be closed. Its scans weigh roll and pitch as a plain Fit's do: with the
        // row's weights (a roll 20 times a yaw) views enlarged four times, their neighbours
        // rolled 3 to 6 degrees apart, kept one or two points, and the ring ended with its base
        // picture alone where plain Fit placed every photo. The pair match starts the picture
        // afresh; its half of the row's closing point, and the half at the other end of the
        // turn, are laid back. (Beside the base picture alone the pair match solves the pair's
        // own focal, which the turn has yet to measure; the first pair of a short real turn
        // solves one a fifth long. That picture keeps the row's search.)
        bool held = holds(r);
        if (!held && m_FittedCount >= 2) {
            TakeBackTry(*this, picture);
            CopyRollFromNeighbour(picture, nullptr);
            const ClosingHalves closing(*this, picture);
            if (matchAsPlainPair(partner, picture, code, false))
                r = 1;
            closing.LayBack();
            if (m_JobMode == -1)
                return false;
            held = holds(r);
        }
        if (held) {
            yaw.Add(sign * NormalizeAngle(picture->Yaw() - partner->Yaw()));
            roll.Add(sign * (picture->m_Roll - partner->m_Roll));
            CommitPictureAndBounds(picture);
        } else {
            const double step = yaw.count ? yaw.Mean() : (m_RowEstimate.v[1] != 0.0 ? m_RowEstimate.v[1] : nominal);
            TakeBackTry(*this, picture);
            picture->m_Direction = CDPoint(partner->Yaw() + sign * step, partner->Pitch());
            picture->m_Roll = partner->m_Roll;
            KeepAsBest(picture);
            picture->m_Status = 2;
        }
        SortPlacedFirst();
        // Where asked, the lens is searched once the walk has placed four pictures of the row
        // (and kept where the points then fit better), unless a step has had it searched
        // already.
        if (held && lens == RowWalkLens::SearchedEarly && !lensSearched && homeRow && m_JobMode != -1 &&
            m_FittedCount == EarlyLensPictures) {
            lensSearched = true;
            const PassState before(*this);
            const double score = MeanPointScore(*this);
            SearchLensRadius();
            if (m_JobMode != -1 && !(MeanPointScore(*this) < score))
                before.Restore(*this);
            else if (m_JobMode != -1)
                tryRowAgainThroughTheNewLens();
        }
        if (picture->m_Status >= 3 && (m_FittedCount == 4 || m_FittedCount == 8)) {
            AdjustBaseAnchor();
            m_JobMode = 0;
            NotifyHost(')');
            m_JobMode = 2;
        } else if (m_Host && !picture->m_Path.empty()) {
            m_Host->ShowViewMessage(0, picture->m_Path);
        }
        return picture->m_Status >= 3;
    };

    // The walk over the best grid candidates ends when none is left: every try raises a try
    // counter, so it ends after at most nine tries per picture.
    std::vector<int*> deferred;
    auto walk = [&](bool rowFirst) {
        for (int step = 0; step < 9 * count + 9; ++step) {
            m_Progress[2] = (count - m_FittedCount) * 55;
            if (m_JobMode == -1)
                return;
            // The row is one turn: a row above or below it meets itself over the turn's ends.
            const FitCandidate c = BestGridCandidate(3, true, true);
            if (c.score >= UnusableScore / 2 || !c.picture || !c.uppic)
                return;
            CKpic* picture = c.picture;
            CKpic* partner = c.uppic;
            const int code = c.hp.x;
            int& counter = picture->m_TryCounters[9 - code];
            if (code % 2 == 1) {
                counter = 3;
                // A picture above or below the row whose neighbour straight below or above
                // cannot hold it (mostly sky, or a quarter of overlap on leaves) is tried from
                // the row's pictures beside that neighbour as well, as the plain fit tries it,
                // once the row is closed. The row itself is walked only sideways.
                if (picture->m_LayoutCell.y != 0) {
                    if (rowFirst)
                        deferred.push_back(&counter);
                    else
                        FitPictureFromCandidates(partner, picture, code, 2);
                }
                continue;
            }
            // Two pictures that hold the row's closing point meet over it alone: points between
            // them would tie the turn where it is measured. (A picture taken back keeps its half
            // of the closing point and is tried from its other neighbour.)
            int closingSlot = -1, partnerSlot = -1;
            if (ClosingSlots(*picture, *partner, closingSlot, partnerSlot)) {
                counter = 3;
                continue;
            }
            // The row is walked first, its neighbours above and below once it is closed.
            if ((code == 2 || code == 8) && rowFirst) {
                counter = 3;
                deferred.push_back(&counter);
                continue;
            }
            if (code == 2 || code == 8) {
                // The plain fit's third pass (the reference moved the other way) where the
                // second finds nothing: a 35-degree step up with a quarter of overlap needs it.
                // Where that fails too, the picture is tried from its neighbour's roll turned
                // either way, as the plain fit's last pass does: the scans start from the
                // neighbour's roll, and a hand-held camera tilted up turns a few degrees more.
                // These tries weigh roll and pitch as the plain fit does, not as the row does (a
                // roll 20 times a yaw): a view above laid over the row's eighth photo scored 5.8
                // to 9.8 on its best eight points under the row's weights and stayed unfitted.
                matchAsPlainPair(partner, picture, code, true);
                counter = 3;
                continue;
            }
            if (counter != 0) {
                counter = std::max(counter, 3);
                continue;
            }
            counter = 3;
            // A picture of the row placed where its other neighbour is already fitted, from the
            // other walk, closes the gap between the two walks: the row meets itself at that
            // neighbour, tied by whatever points the picture took from it.
            if (trySide(partner, picture, code) && meeting && picture->m_LayoutCell.y == 0 &&
                partner->m_LayoutCell.y == 0) {
                const int beyond = picture->m_LayoutCell.x + (code == 4 ? -1 : 1);
                CKpic* other = PictureAtLayoutCell(CPoint(beyond, 0));
                int i = -1, j = -1;
                if (other && other->m_Status >= 3 && !ClosingSlots(*picture, *other, i, j))
                    *meeting = code == 4 ? RowMeeting{other, picture} : RowMeeting{picture, other};
            }
        }
    };
    // The row first, then the pictures above and below it.
    walk(true);

    // The grid does not know that the row is closed: the leftmost and rightmost pictures meet
    // behind the viewer. Where the walk from the base picture stopped on one side, the pictures
    // of that side are tried from their other neighbours: from the row's far end over the ends,
    // toward the base picture, and the grid walk then goes on from what that fitted.
    CKpic* left = nullptr;
    CKpic* right = nullptr;
    FindRowEnds(*this, left, right);
    // `from` is the fitted end, `step` the way the walk goes over the columns (-1: from the left
    // end over the ends to the right end and leftward; +1 the other way round).
    auto walkBack = [&](CKpic* from, int step) {
        CKpic* partner = from;
        CKpic* previous = nullptr;
        const int code = step < 0 ? 4 : 6;
        const int first = step < 0 ? m_HomeRowExtent.right : m_HomeRowExtent.left;
        // The row runs on past the full turn, as the walk from the end laid it.
        auto layOnPastTheTurn = [&](CKpic* picture) {
            const bool behind = step < 0 ? picture->Yaw() < from->Yaw() : picture->Yaw() > from->Yaw();
            if (behind) {
                picture->m_Direction.x += step < 0 ? EngineTwoPi : -EngineTwoPi;
                picture->RefreshControlPoints();
                KeepAsBest(picture);
            }
        };
        // The walk goes on to the end it started from: where the walk from the base picture
        // placed nothing on this side (the base at the row's end, its first neighbour not
        // matched), the walk back places every picture to the base picture's neighbour and
        // meets the base picture itself there. (It stopped one column short: the turn then
        // had no closing point where the walks met, the row was opened where its ties pulled
        // hardest, at the base picture's one true link, and every picture lost its fit.)
        const int end = (step < 0 ? m_HomeRowExtent.left : m_HomeRowExtent.right) + step;
        for (int column = first; column != end && m_JobMode != -1; column += step) {
            CKpic* picture = PictureAtLayoutCell(CPoint(column, 0));
            if (picture && picture->m_Status >= 3) {
                // The walk back has reached the pictures fitted from the base: the row's turn
                // closes between this picture and the one it walked from, not at the row ends
                // that the walk tied directly (the end it walked to first included).
                if (partner != from) {
                    CKpic* leftSide = step < 0 ? picture : partner;
                    CKpic* rightSide = step < 0 ? partner : picture;
                    const bool laid = LayClosingPoint(leftSide, rightSide, true);
                    if (!laid && meeting)
                        *meeting = RowMeeting{leftSide, rightSide};
                    // The walk's last picture took over the open points of this one as well,
                    // matched where a focal the turn has not yet measured put it: they would
                    // tie the two ends of the turn across its seam. The pair meets over the
                    // closing point alone, as the row's ends do. A picture left with too few
                    // points to stay placed is matched again beside the one it was walked from.
                    if (laid) {
                        SeverSharedPoints(*this, partner, picture);
                        if (previous && !PassesRowAcceptance(partner)) {
                            TakeBackTry(*this, partner);
                            ClearTries(partner);
                            if (trySide(previous, partner, code))
                                layOnPastTheTurn(partner);
                        }
                    }
                }
                break;
            }
            if (!picture || !trySide(partner, picture, code))
                break;
            // The ends are now tied by points: their closing point measures nothing of the
            // turn, which closes where this walk meets the pictures walked from the base.
            int i = -1, j = -1;
            if (partner == from && ClosingSlots(*from, *picture, i, j)) {
                RemoveControlPoint(from, i);
                from->CompactControlPoints();
            }
            layOnPastTheTurn(picture);
            previous = partner;
            partner = picture;
        }
        walk(true);
    };
    if (m_JobMode != -1 && left && right && left != right && left->m_Status >= 3 && right->m_Status < 3)
        walkBack(left, -1);
    else if (m_JobMode != -1 && left && right && left != right && right->m_Status >= 3 && left->m_Status < 3)
        walkBack(right, 1);
    // The row's ends close it only where their match holds by its own points.
    FindRowEnds(*this, left, right);
    int i = -1, j = -1;
    if (m_JobMode != -1 && left && right && left != right && left->m_Status >= 3 && right->m_Status >= 3 &&
        ClosingSlots(*left, *right, i, j) && !ClosingPairAgrees(left, i, right, j)) {
        RemoveControlPoint(left, i);
        left->CompactControlPoints();
        // Where the ends meet on foliage, grass or sand their match cannot be confirmed, though
        // the row is right. The end that is not the base picture is then walked again from the
        // other end, over the ends, so that the turn closes between it and its neighbour: two
        // pictures whose overlap the walk has already matched side by side. Should that walk
        // not place it, the row stays as it was, not closed.
        CKpic* again = right != GetFirstPicture() ? right : left;
        CKpic* from = again == right ? left : right;
        const PassState before(*this);
        TakeBackTry(*this, again);
        ClearTries(again);
        walkBack(from, again == right ? -1 : 1);
        if (m_JobMode != -1 && again->m_Status < 3)
            before.Restore(*this);
    }
    // The row is closed before the pictures above and below it are hung from it, so that they
    // are matched against the row's own focal and the row does not bend toward them.
    if (!deferred.empty() && m_JobMode != -1)
        Close360Loop();
    for (int* counter : deferred)
        *counter = 0;
    deferred.clear();
    walk(false);
    if (m_Host)
        m_Host->EndStep();
    if (yaw.count == 0)
        return -1;
    double dev = 0.0;
    if (yaw.count > 2) {
        if (!yaw.Deviation(dev))
            return -1;
        m_RowEstimate.v[3] = dev;
    }
    if (roll.count > 2) {
        if (!roll.Deviation(dev))
            return -1;
        m_RowEstimate.v[5] = roll.Mean();
        m_RowEstimate.v[6] = dev;
    }
    return 1;
}

int CMcCore::SearchPicturePosition(CKpic* partner, CKpic* picture, int code, int reach, double rollTurn)
{
    if (!partner || !picture || m_JobMode == -1)
        return -1;
    if (EnsurePictureImage(picture) < 0)
        return -1;
    picture->EnsureReady();
    CPoint p;
    CRect r;
    if (reach == 0) {
        if (!OffCentreReference(code, picture, 10, p) || !PartnerWindow(code, partner, false, r))
            return -1;
    } else if (!OffCentreReference(code, picture, 3, p) || !PairWindow(code, partner, m_LayoutRect, r)) {
        return -1;
    }
    CopyRollFromNeighbour(picture, nullptr);
    picture->m_Roll += rollTurn;
    FitCandidateList list;
    // The wider try weighs the roll as the pair match does.
    const int scanned = ScanOffsets(partner, r, picture, p, list, reach != 0 ? ScanWeights::MilderRoll : ScanWeights::Fit);
    if (scanned < 0 || list.empty())
        return -1;

    FitCandidateList weighted;
    const double meanRoll = m_RowEstimate.v[5], rollSpread = m_RowEstimate.v[6];
    for (FitCandidate c : list) {
        double d = DeviationFromRightAngle(c.omg);
        if (code == 4)
            d = -d;
        const double weight = rollSpread != 0.0 ? std::fabs(d - meanRoll) / rollSpread + 1.0 : 1.0;
        c.score *= weight;
        InsertCandidateSorted(weighted, c, 10, 0.0);
    }
    const double t = m_FitTolerance;
    if (weighted.front().score < UnusableScore / 2)
        ApplyCandidate(picture, weighted.front());
    int r1 = RefineMatchedPicture(picture);
    auto good = [&](double strict, double rowFactor, int fpMin) {
        if (picture->m_Status <= 0 || picture->CountFittedPoints() < fpMin)
            return false;
        const double s = picture->m_FitScore;
        return s < strict * t || (m_LayoutRect.Height() == 0 && s < rowFactor * t);
    };
    if (picture->m_Status > 0 && picture->CountFittedPoints() >= 5 && picture->m_FitScore < 0.7 * t)
        return 1;
    // A single row is held to five points as any other layout: fewer are no match.
    if (picture->m_Status > 0 && m_LayoutRect.Height() == 0 && picture->CountFittedPoints() >= 5 &&
        picture->m_FitScore < t)
        return 1;
    const double e = picture->ComputeFitMeasure(m_CommonFocal);
    picture->SaveSnapshot(m_CommonFocal, e);
    if (r1 < 1 && weighted.size() > 1 && weighted[1].score < UnusableScore / 2) {
        picture->ResetAutoPointStates();
        ApplyCandidate(picture, weighted[1]);
        r1 = RefineMatchedPicture(picture);
        const double e2 = picture->ComputeFitMeasure(m_CommonFocal);
        if (e2 > picture->m_Snapshot.error) {
            picture->ResetAutoPointStates();
            picture->RestoreSnapshot();
        }
    }
    return good(1.0, 1.5, 5) ? 1 : 0;
}
