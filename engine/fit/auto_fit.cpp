// The automatic fit: checks and prepares the set, then grows the fitted area from the base
// picture in cycles (Fit), or runs the row driver that measures a full turn, places every
// picture of the row and closes it (Fit around 360 degrees).
//
// Directions are (longitude, latitude) in radians; picture positions in pixels, y down.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "common/status_codes.h"
#include "engine/fit/auto_fit_steps.h"
#include "engine/fit/detail_scale.h"
#include "engine/fit/fit_candidates.h"
#include "engine/fit/fit_messages.h"
#include "engine/fit/lens_model.h"
#include "geometry/sphere.h"
#include "picset/kpic.h"
#include "picset/mccore.h"
#include "picset/mchost.h"

namespace {

// What the row driver answers when the row's turn could not be closed.
constexpr int RowNotClosed = -2;

// How much better than a pose beside it a link of a closed row must agree as a whole (the
// share of that pose's colour difference it may keep). True links keep up to 0.31 of it on
// every ring tried (sharp, soft, barrelled, under- and overexposed); a barrelled ring laid from
// its first photo closed on a link 5.8 degrees off that kept 0.55.
constexpr double RowLinkAgreement = 0.45;

// The fit passes after the lens search at the speed setting: at most this many, until a pass
// moves the common focal by less than this share.
constexpr int MostLensPasses = 3;
constexpr double FocalHolds = 0.001;
// The ends of a closed row meet within this height (radians): the closing tilts the row until
// they meet within 0.003, and the closed rows of the fresh and shared sets ended within 0.007.
constexpr double ClosedHeightMiss = 0.01;
// How much worse than before it a pass of the lens search may leave the points' mean fit
// score: over the fresh and shared sets, passes that settle the lens changed it by a quarter
// at the most.
constexpr double LensPassWorsens = 1.5;
// A pass that leaves the points' mean fit score of a closed row under this share of what it was
// has found the lens the row's points were waiting for; a picture it left short of the row's bar
// is then placed again on that lens before the pass is judged. Passes that did less (a ring laid
// from its first photo kept 0.72 of its score) had such a picture placed again a degree off.
constexpr double LensPassFound = 0.6;
// A closing over the turn's ends that moves the focal by more than this share searches the lens
// again at the closed turn's focal.
constexpr double FarClosing = 0.03;
// How far (radians) a turn's ends, or the two photos where its walks met, may miss their match
// and a plain fit that could not close them still keep the walks' places.
constexpr double UnclosedTurnMiss = 0.25;
// The share of a pose beside it (OverlapAgreement) that a fitted view above or below the row
// must keep, either way, with at least one picture it overlaps to be borne out by them.
constexpr double OffRowAgreement = 0.4;
// A fitted picture held by fewer points than HeldByPoints is given more where it lies, at the
// end of a fit; they are kept where the picture then moves by less than ThinlyHeldMove (radians,
// direction and roll together; such pictures of the fresh sets moved 0.07 to 0.27 degree).
constexpr double ThinlyHeldMove = 0.01;

// What a try of a picture may change in the set, kept so that extra tries that fail leave the
// set exactly as the passes before them did. A failed try is not without traces: removing its
// points also frees the open points of the partner they were taken from, and its feature search
// moves the feature memory and the picture's feature weights.
class TryState {
public:
    TryState(const CMcCore& set, const CKpic* picture)
        : m_CommonFocal(set.m_CommonFocal), m_Activity(set.m_Activity), m_FitState(set.m_FitState),
          m_LastPicture(LastFeaturePicture), m_LastCell(LastFeatureCell), m_Picture(picture)
    {
        for (const auto& owned : set.m_Pictures)
            m_Pictures.push_back({KeptPicture::Of(owned.get()), owned->m_Snapshot});
        std::copy(&picture->FeatureCells[0][0], &picture->FeatureCells[0][0] + 32 * 32, &m_Cells[0][0]);
    }

    void Restore(CMcCore& set) const
    {
        set.m_CommonFocal = m_CommonFocal;
        set.m_Activity = m_Activity;
        set.m_FitState = m_FitState;
        LastFeaturePicture = m_LastPicture;
        LastFeatureCell = m_LastCell;
        for (const Picture& kept : m_Pictures) {
            kept.place.PutBack();
            CKpic* p = kept.place.picture;
            p->m_Snapshot = kept.snapshot;
            if (p == m_Picture)
                std::copy(&m_Cells[0][0], &m_Cells[0][0] + 32 * 32, &p->FeatureCells[0][0]);
        }
        set.m_RegionsValid = 0;
    }

private:
    struct Picture {
        KeptPicture place;
        PictureSnapshot snapshot;
    };
    double m_CommonFocal;
    int32_t m_Activity;
    int32_t m_FitState;
    CKpic* m_LastPicture;
    CPoint m_LastCell;
    const CKpic* m_Picture;
    SamplePoint m_Cells[32][32];
    std::vector<Picture> m_Pictures;
};

// Everything a walk around a row or a search of the focal and the lens changes, kept so that
// the set can be put back as it was: the pictures with their order, places, points, snapshots,
// lens focals and feature memory, and the set's focal, lens and fit mode. A row walked again
// from the state its first walk started from gives what that walk gave.
class FitState {
public:
    explicit FitState(const CMcCore& set)
        : m_CommonFocal(set.m_CommonFocal), m_Distortion(set.m_Distortion), m_LensFactor(set.m_LensModelFactor),
          m_CentreFractions(set.m_CentreFractions), m_Activity(set.m_Activity), m_FitState(set.m_FitState),
          m_FitMode(FitMode), m_LastPicture(LastFeaturePicture), m_LastCell(LastFeatureCell)
    {
        std::copy(std::begin(set.m_LensModelValues), std::end(set.m_LensModelValues), std::begin(m_LensValues));
        for (const auto& owned : set.m_Pictures) {
            const CKpic& k = *owned;
            Picture kept{KeptPicture::Of(owned.get()), k.m_Snapshot, k.m_DefaultFocal, k.m_LensFocal, k.m_MinFocal,
                         k.m_SearchMark, k.m_BestFocal, k.m_BestDirection, k.m_BestRoll, k.m_ColourWord,
                         k.m_ReferenceColour, k.FeaturesReady, k.FeatureCellSize, {}};
            kept.cells.assign(&owned->FeatureCells[0][0], &owned->FeatureCells[0][0] + 32 * 32);
            m_Pictures.push_back(std::move(kept));
        }
    }

    void Restore(CMcCore& set) const
    {
        set.m_CommonFocal = m_CommonFocal;
        set.m_Distortion = m_Distortion;
        set.m_LensModelFactor = m_LensFactor;
        set.m_CentreFractions = m_CentreFractions;
        std::copy(std::begin(m_LensValues), std::end(m_LensValues), std::begin(set.m_LensModelValues));
        RebuildLensTable(m_Distortion, m_LensFactor);
        set.m_Activity = m_Activity;
        set.m_FitState = m_FitState;
        FitMode = m_FitMode;
        LastFeaturePicture = m_LastPicture;
        LastFeatureCell = m_LastCell;
        std::vector<const CKpic*> order;
        for (const Picture& kept : m_Pictures) {
            kept.place.PutBack();
            CKpic* p = kept.place.picture;
            p->m_Snapshot = kept.snapshot;
            p->m_DefaultFocal = kept.defaultFocal;
            p->m_LensFocal = kept.lensFocal;
            p->m_MinFocal = kept.minFocal;
            p->m_SearchMark = kept.searchMark;
            p->m_BestFocal = kept.bestFocal;
            p->m_BestDirection = kept.bestDirection;
            p->m_BestRoll = kept.bestRoll;
            p->m_ColourWord = kept.colourWord;
            p->m_ReferenceColour = kept.referenceColour;
            p->FeaturesReady = kept.featuresReady;
            p->FeatureCellSize = kept.featureCellSize;
            std::copy(kept.cells.begin(), kept.cells.end(), &p->FeatureCells[0][0]);
            ClearTries(p);
            order.push_back(p);
        }
        std::stable_sort(set.m_Pictures.begin(), set.m_Pictures.end(),
                         [&order](const std::unique_ptr<CKpic>& a, const std::unique_ptr<CKpic>& b) {
                             return std::find(order.begin(), order.end(), a.get()) <
                                    std::find(order.begin(), order.end(), b.get());
                         });
        set.SortPlacedFirst();
        set.m_RegionsValid = 0;
        set.UpdateBoundingRect();
    }

    // The lens focals the camera wrote go back to the pictures that carry them.
    void RestoreLensFocals() const
    {
        for (const Picture& kept : m_Pictures)
            if (kept.place.picture->m_LensSource >= 1)
                kept.place.picture->m_DefaultFocal = kept.defaultFocal;
    }

private:
    struct Picture {
        KeptPicture place;
        PictureSnapshot snapshot;
        double defaultFocal;
        double lensFocal;
        double minFocal;
        int32_t searchMark;
        double bestFocal;
        CDPoint bestDirection;
        double bestRoll;
        int32_t colourWord;
        COLORREF referenceColour;
        int32_t featuresReady;
        int32_t featureCellSize;
        std::vector<SamplePoint> cells;
    };
    double m_CommonFocal;
    double m_Distortion;
    double m_LensFactor;
    double m_LensValues[3];
    CDPoint m_CentreFractions;
    int32_t m_Activity;
    int32_t m_FitState;
    int m_FitMode;
    CKpic* m_LastPicture;
    CPoint m_LastCell;
    std::vector<Picture> m_Pictures;
};

// How far (a share) the focal a row's first steps measured over its turn must lie from the
// focal the camera wrote for a walk from it to be worth a second try.
constexpr double MeasuredFocalApart = 0.01;

// Resets every picture for a fit that starts over, on the layout the pictures lie in: the
// reset also takes each picture out of its cell, so the cells are put back (the base picture's
// home cell among them) and the grid already built from them stays true.
void ResetAllPicturesInTheirCells(CMcCore& set)
{
    std::vector<std::pair<CKpic*, CPoint>> cells;
    cells.reserve(set.m_Pictures.size());
    for (const auto& owned : set.m_Pictures)
        cells.emplace_back(owned.get(), owned->m_LayoutCell);
    set.ResetAllPictures();
    for (const auto& [picture, cell] : cells)
        picture->m_LayoutCell = cell;
}

// How far (a share) the turn that the fitted part of a row's steps make over all its columns
// may leave a full one for the row's ends to be tried against each other. A focal still a
// tenth or more off scales every step alike.
constexpr double RowTurnReach = 0.3;

// A row laid as a full turn has its two end pictures side by side behind the viewer, but the
// grid has no cell beyond either end. When the walk from the base picture has stopped on one
// side with one end of the home row fitted and the other not, the unfitted end is tried beside
// the fitted one over the ends (the walk then goes on from it toward the base picture): only
// where the fitted pictures from that end on step about a full turn over the row's columns.
FitCandidate RowEndsCandidate(const CMcCore& set)
{
    FitCandidate none;
    none.score = UnusableScore;
    CKpic* left = nullptr;
    CKpic* right = nullptr;
    FindRowEnds(set, left, right);
    if (!left || !right || left == right || (left->m_Status >= 3) == (right->m_Status >= 3))
        return none;
    CKpic* fitted = left->m_Status >= 3 ? left : right;
    CKpic* open = fitted == left ? right : left;
    const int code = fitted == left ? 4 : 6;
    if (open->m_TryCounters[9 - code] >= 3)
        return none;
    const CRect& row = set.m_HomeRowExtent;
    const int inward = fitted == left ? 1 : -1;
    CKpic* last = fitted;
    int steps = 0;
    for (int column = fitted->m_LayoutCell.x + inward; column >= row.left && column <= row.right; column += inward) {
        CKpic* next = set.PictureAtLayoutCell(CPoint(column, 0));
        if (!next || next->m_Status < 3)
            break;
        last = next;
        ++steps;
    }
    if (steps < 2)
        return none;
    const double turn = std::fabs(last->Yaw() - fitted->Yaw()) / steps * (row.Width() + 1);
    if (!(std::fabs(turn / EngineTwoPi - 1.0) <= RowTurnReach))
        return none;
    FitCandidate c;
    c.picture = open;
    c.uppic = fitted;
    c.hp = CPoint(code, open->m_TryCounters[9 - code]);
    c.score = 0.0;
    return c;
}

// Whether a picture above or below the home row is still unfitted.
bool AnyUnfittedOffTheRow(const CMcCore& set)
{
    for (const auto& owned : set.m_Pictures)
        if (owned->m_Status < 3 && owned->m_LayoutCell.y != 0)
            return true;
    return false;
}

// Sends a picture back to unfitted where it lies, its last try's result unusable, so that the
// next walk tries it again from its neighbours.
void SendBack(CKpic* p)
{
    p->m_Status = 0;
    p->m_Snapshot.error = UnusableScore;
}

} // namespace

// Memory that runs short stops no fit half way: a step whose allocation fails is given up as
// a step that finds nothing is, a failure that escapes a step ends the fit as a break does, and
// the fit then reports the shortage instead of pictures it could not fix.
int CMcCore::RunAutoFit()
{
    m_MemoryShort = 0;
    int result = -1;
    try {
        result = FitAtTheScaleOfTheirDetail();
    } catch (const std::bad_alloc&) {
        NoteMemoryShort(false);
        m_IndividualFocal = m_FocalModeSetting;
        for (const auto& owned : m_Pictures)
            if (owned->m_Status < 3) {
                ResetPicture(owned.get());
                owned->m_Status = 0;
            }
        m_JobMode = 0;
        SortPlacedFirst();
        NotifyHost(')');
    }
    if (m_MemoryShort == 0)
        return result;
    if (m_MemoryShort == 2 && m_Host)
        m_Host->ShowMessage(MessageNumberText(kMsgOutOfMemory), 1, "", "");
    m_MemoryShort = 0;
    return kResultOutOfMemory;
}

// Soft photos fit at half their size far more often than at full size (a ring enlarged three
// times and shot at +-1.2 stops fitted its base picture alone at full size, and whole at half
// size), but not always: a few rings that fitted at full size missed a seam or a step at half
// size. Such a fit is run again at full size from the state the first started from, as a fit of
// sharp photos runs, and the fit that placed more photos is kept. A break or a shortage of
// memory ends the fit where it is.
int CMcCore::FitAtTheScaleOfTheirDetail()
{
    m_BreakSeen = false;
    if (!EveryPhotoIsSoft(*this))
        return RunAutoFitSteps();
    const FitState start(*this);
    int result = 0;
    {
        const HalfSizeFit atTheirDetail(*this);
        result = RunAutoFitSteps();
        if (!atTheirDetail.Active() || result == 1 || m_BreakSeen || m_JobMode == -1 || m_MemoryShort != 0)
            return result;
    }
    // The fit keeps the pictures in their layout cells, so the states hold all that differs.
    const int placedAtHalf = m_FittedCount;
    const FitState atHalf(*this);
    start.Restore(*this);
    const int full = RunAutoFitSteps();
    if (full == 1 || m_BreakSeen || m_JobMode == -1 || m_MemoryShort != 0 || m_FittedCount >= placedAtHalf)
        return full;
    atHalf.Restore(*this);
    return result;
}

namespace {

// The fitted pictures that meet a placed picture's bar: five points within the fit tolerance.
std::vector<const CKpic*> PicturesMeetingTheBar(const CMcCore& set)
{
    std::vector<const CKpic*> held;
    for (const auto& owned : set.m_Pictures)
        if (owned->m_Status >= 3 && set.PassesRowAcceptance(owned.get()))
            held.push_back(owned.get());
    return held;
}

} // namespace

int CMcCore::RunAutoFitSteps(bool goingOn)
{
    CKpic* first = GetFirstPicture();
    if (!first)
        return -1;
    m_IndividualFocal = m_FocalModeSetting;
    const int measure = std::max(first->Width(), first->Height());
    if (measure < 1)
        return -1;
    CKpic* base = FindPictureAtHomeCell();
    if (!base) {
        if (m_Host)
            m_Host->ShowMessage(FitNumber(kMsgNoBasePicture), 1, "", "");
        return -1;
    }
    BuildLayoutGrid();
    EnsureAllPictureImages();

    bool unequal = false;
    for (const auto& owned : m_Pictures) {
        CKpic* p = owned.get();
        if (p->m_Status < 3)
            ResetPicture(p);
        ClearTries(p);
        if (p->m_LayoutCell != NO_LAYOUT_CELL && !IsSameSizeAnyTurn(p->m_PictureRect, base->m_PictureRect)) {
            unequal = true;
            if (p->m_LensSource < 1 && m_Host)
                m_Host->ShowMessage(FitNumber(kMsgUnequalSizes), 1, "", "");
        }
    }
    if (unequal && FitMode >= 1 && m_LayoutRect.Height() > 0) {
        if (m_Host)
            m_Host->AskQuestion(FitNumber(kMsgUnequalSizes), 0, "", "");
        return -1;
    }
    if (m_FittedCount == GetPictureCount() && first == base) {
        const int answer = m_Host ? m_Host->AskQuestion(FitNumber(kMsgAllFittedRestart), 1, "", "") : 1;
        if (answer != 1) {
            m_Activity = 10;
            return 1;
        }
        ResetAllPicturesInTheirCells(*this);
    }
    first = GetFirstPicture();
    if (first->m_Status >= 3 && first != base) {
        if (base->m_Status < 3) {
            ResetAllPicturesInTheirCells(*this);
        } else {
            m_JobMode = 2;
            SaveFitSnapshot();
            UnfitAll();
            base->m_Roll = 0.0;
            base->m_Direction = CDPoint(0.0, 0.0);
            CentreFirstPicture(base);
            SortPlacedFirst();
            SetCommonFocal(0);
            m_JobMode = 0;
            if (m_Host)
                m_Host->ShowMessage(FitNumber(kMsgBaseRestored), 1, "", "");
        }
    }

    // A full turn needs at least two pictures in the home row; a shorter row has no turn to
    // derive the focal from.
    const int homeColumns = m_HomeRowExtent.Width();
    if (FitMode >= 1 && (GetPictureCount() < 2 || homeColumns < 1)) {
        if (m_Host)
            m_Host->ShowMessage(MessageNumberText(kMsgCannotFixPositions), 1, "", "");
        return -1;
    }

    ResetProgress();
    m_Progress[9] = 20735;
    m_Progress[4] = m_FittedCount * 20 * 6;
    m_Progress[7] = m_FittedCount * 80 + 1;
    PollBreak();
    m_JobMode = 2;

    const int individualFocal = m_IndividualFocal;
    if (m_LayoutRect.Width() == 0) {
        m_FitTolerance = std::sqrt(static_cast<double>(measure)) / 5.0;
        m_IndividualFocal = 0;
    } else {
        m_FitTolerance = std::sqrt(static_cast<double>(measure)) / 6.0;
    }
    if (m_LayoutRect.Height() < 2 && m_LayoutRect.Width() > 14)
        m_FitTolerance = std::sqrt(static_cast<double>(measure)) / 5.0;

    base = FindPictureAtHomeCell();
    // The base picture keeps the home cell through the resets above; should none lie there,
    // nothing can be fitted.
    if (!base) {
        m_JobMode = 0;
        if (m_Host)
            m_Host->ShowMessage(FitNumber(kMsgNoBasePicture), 1, "", "");
        return -1;
    }
    // The set as Fit around 360 found it, the fitted pictures with the focal they were fitted at.
    std::optional<FitState> entry;
    if (FitMode >= 2)
        entry.emplace(*this);
    if (FitMode >= 1 && m_LayoutRect.Width() > 3) {
        const int w = (base->QuarterTurns == 1 || base->QuarterTurns == 3) ? base->Height() : base->Width();
        m_CommonFocal = (0.8 * w / 2.0) / std::tan((EngineTwoPi / (homeColumns + 1.001)) / 2.0);
        for (const auto& owned : m_Pictures)
            if (owned->m_LensSource < 1)
                owned->m_DefaultFocal = m_CommonFocal;
        base->m_Focal = base->m_DefaultFocal;
    }
    if (base->m_Status < 3) {
        base->m_Focal = base->ClampFocal(base->m_DefaultFocal);
        base->m_Roll = 0.0;
        CentreFirstPicture(base);
        SortPlacedFirst();
        if (m_Host)
            m_Host->ShowViewMessage(5, base->m_Path);
    }

    // A full row shares one focal: its turn measures it.
    if (FitMode >= 2) {
        m_IndividualFocal = 0;
        const FitState start(*this);
        int row = FitAllPictures();
        // A row whose walk did not start (no first pair to measure the turn by) changed nothing
        // but the focal it would have started from, and the pictures already fitted go back as
        // they were: a second run on a row whose first run had left one picture unfitted kept the
        // others fitted at a focal guessed from the number of columns, 65 per cent long, and every
        // camera 10 degrees off.
        if (row == -1 && m_JobMode != -1)
            entry->Restore(*this);
        // The walk starts from the focal the camera wrote, and its closing corrects that focal
        // by what the turn misses. A camera's 35 mm equivalent can be so far off (a crop factor
        // or a rounding nine per cent long) that no step of the walk matches at it, while the
        // row's first steps, matched over the turn before the walk, measured the focal within
        // a per cent. A row that could not be closed from the camera's focal is walked once
        // more from the state the first walk started from, with the measured focal.
        const double measured = m_RowEstimate.v[0];
        RowFocalStart walked = RowFocalStart::Camera;
        if (row == RowNotClosed && m_JobMode != -1 && m_MemoryShort == 0 && base->m_LensSource >= 1 &&
            base->m_DefaultFocal > 0.0 && measured > 0.0 &&
            std::fabs(measured / base->m_DefaultFocal - 1.0) > MeasuredFocalApart) {
            start.Restore(*this);
            walked = RowFocalStart::Measured;
            row = FitAllPictures(walked);
            start.RestoreLensFocals();
        }
        // The walk places its pictures through the lens the model starts from, and a lens that
        // differs from it (one without distortion, or barrelled) makes every step a little long
        // or short: over the turn the walks then meet too far apart for the probes to lay the
        // closing point (a ring shot up to a stop and a half apart, its corners 40 per cent
        // darker: each step a quarter of a degree long, the pictures where the walks met 1.4
        // degrees off). A row still not closed is walked once more as it was last, with the
        // lens searched once the walk has placed four pictures of the row. Only then: searched
        // so early on every row, the lens is held by few points, and four rows that closed
        // through the lens the model starts from did not close through it.
        if (row == RowNotClosed && m_JobMode != -1 && m_MemoryShort == 0) {
            start.Restore(*this);
            row = FitAllPictures(walked, RowWalkLens::SearchedEarly);
            start.RestoreLensFocals();
        }
        // A row whose turn does not close has not measured its focal: the focal the camera
        // wrote can be a few per cent off, and every angle of the row is scaled by its error
        // (4 per cent leave the far end of the row 7 degrees off). Nothing but the base
        // picture is left fitted; the pictures stay where the row put them.
        if (row == RowNotClosed && m_JobMode != -1)
            for (const auto& owned : m_Pictures)
                if (owned.get() != base && owned->m_Status >= 3)
                    owned->m_Status = 0;
        // A break leaves no picture half placed: what was not fitted goes back to unfitted.
        if (m_JobMode == -1)
            for (const auto& owned : m_Pictures)
                if (owned->m_Status < 3) {
                    ResetPicture(owned.get());
                    owned->m_Status = 0;
                }
        // Pictures the row could not fit are left where the row's steps put them, unfitted, and
        // the fit says so instead of reporting success.
        for (const auto& owned : m_Pictures)
            if (owned->m_Status < 3)
                owned->m_Status = 0;
        SortPlacedFirst();
        int reachableInRow = 0;
        if (CountConnectedPictures(-1, reachableInRow) < reachableInRow || row == RowNotClosed) {
            FitStatus(m_Host, kMsgFitIncomplete);
            if (m_Host && m_MemoryShort == 0)
                m_Host->ShowMessage(MessageNumberText(kMsgCannotFixPositions), 1, "", "");
            return -1;
        }
        return 1;
    }

    int fitted = 0, reachable = 0;
    // The seam where the walks met whose pictures beyond it the row's checks sent back.
    std::optional<int> seamSentBack;
    // How far the places of two photos that a closing matched as a turn's ends, or where its
    // walks met, missed that match, where the closing was not kept (the most of them); 0 once one
    // is kept.
    double unclosedMiss = 0.0;
    auto count = [&]() {
        int r = 0;
        const int f = CountConnectedPictures(-1, r);
        reachable = r;
        return f;
    };
    // The one picture placed beside the base picture where the fit has placed two; none else.
    auto secondOfAPair = [&]() -> CKpic* {
        if (count() != 2)
            return nullptr;
        for (const auto& owned : m_Pictures)
            if (owned.get() != base && owned->m_Status >= 3)
                return owned.get();
        return nullptr;
    };
    // Whether a picture placed beside the base picture in its row holds so with it, as a link of
    // a row must; a picture placed anywhere else is not judged here.
    auto pairLinkHolds = [&](CKpic* second) {
        if (base->m_LayoutCell.y != 0 || second->m_LayoutCell.y != 0 ||
            std::abs(second->m_LayoutCell.x - base->m_LayoutCell.x) != 1)
            return true;
        return RowLinkHoldsEitherWay(base, second);
    };
    auto optimiseWhenGained = [&](int gain) {
        if (gain > 0 && m_Activity != 10 && m_JobMode != -1 && m_FitPriority >= 2)
            OptimizeFit();
    };
    fitted = count();
    const int fittedBefore = fitted;
    // The pictures the walk refuses for their focal alone are listed for this fit only: the list
    // is emptied now and whichever way the fit ends, and holds no picture past it.
    struct EmptiedOnExit {
        std::vector<CKpic*>& list;
        ~EmptiedOnExit() { list.clear(); }
    } refusedOnLensFocal{m_RefusedOnLensFocal};
    m_RefusedOnLensFocal.clear();
    FitNextPicture(reachable);
    int now = count();
    optimiseWhenGained(now - fitted);
    now = count();
    int gain = now - fitted;
    fitted = now;
    AdjustBaseAnchor();
    LevelPanorama();
    m_FitTolerance *= 1.5;
    while (fitted < reachable && gain > 0) {
        for (const auto& owned : m_Pictures) {
            CKpic* p = owned.get();
            if (p != base && (p->m_Status <= 0 || p->m_FitScore > m_FitTolerance))
                SendBack(p);
            ClearTries(p);
        }
        SortPlacedFirst();
        FitNextPicture(reachable);
        now = count();
        gain = now - fitted;
        if (gain < 1)
            break;
        optimiseWhenGained(gain);
        now = count();
        gain = now - fitted;
        fitted = now;
        AdjustBaseAnchor();
        LevelPanorama();
    }

    // At the speed setting no fit pass searched the lens: the pictures were placed through the
    // distortion the lens model starts from, with the focal the points gave for it. Where the
    // lens does not have that distortion every link between neighbours is off by as much as a
    // degree (the focal a few per cent short). One fit pass (the points matched again, the
    // common focal searched) and the lens search that the fit pass runs at the quality setting
    // run once now, over everything this fit placed: a strongly barrelled lens otherwise leaves
    // the focal 3 per cent long and every link more than a degree off. The points were matched
    // through the lens the model started from; once the lens has moved, they are matched again
    // through the new one and the focal and lens searched anew (a fit pass after the first
    // searches the lens as well), until the focal holds: a lens that draws its edges in by 8
    // per cent at the corners otherwise leaves the focal 1.7 per cent long and the row's far
    // ends 2.3 degrees off, with every picture still fitted.
    auto searchLensAndFocal = [&]() {
        // The checks below still look at every picture this pass leaves.
        const int32_t activity = m_Activity;
        OptimizeFit();
        // Two photos alone: a point that the others of their one overlap do not bear out is
        // dropped once the pass has matched the points again, before the lens is searched to it.
        if (FitMode < 1 && m_JobMode != -1 && reachable == 2)
            if (CKpic* second = secondOfAPair())
                DropStraysOfAPair(second);
        if (m_JobMode != -1)
            SearchLensRadius();
        // Focal and lens can trade against each other along a row that does not close: a
        // barrelled lens and a focal a sixth long bend a row's links alike. A pass that leaves
        // the points fitting far worse than before it has walked off along that trade (on a
        // barrelled ring laid from its first photo, the third pass took the focal from 0.1 per
        // cent short to 15 per cent long, every link 4 degrees off, the mean score from 0.26 to
        // 1.30 pixels) and is taken back.
        for (int pass = 0; pass < MostLensPasses && m_JobMode != -1; ++pass) {
            const double focal = m_CommonFocal;
            const PassState before(*this);
            const double score = MeanPointScore(*this);
            OptimizeFit();
            if (m_JobMode != -1 && score > 0.0 && MeanPointScore(*this) > LensPassWorsens * score) {
                before.Restore(*this);
                break;
            }
            if (std::fabs(m_CommonFocal / focal - 1.0) < FocalHolds)
                break;
        }
        if (m_JobMode != -1)
            m_Activity = activity;
    };
    const bool lensSearched = m_FitPriority < 2 && m_JobMode != -1 && fitted >= 2 && fitted > fittedBefore;
    // Tries the pictures still unfitted once more (where asked, from the pictures beyond an empty
    // cell as well) and, where that placed any, searches the focal and the lens again.
    auto fitMoreAndSearch = [&](bool acrossEmptyCells) {
        FitNextPicture(reachable, acrossEmptyCells);
        const int now = count();
        if (now <= fitted)
            return;
        const int gain = now - fitted;
        fitted = now;
        if (lensSearched)
            searchLensAndFocal();
        else
            optimiseWhenGained(gain);
    };
    if (lensSearched) {
        const double walked = m_CommonFocal;
        searchLensAndFocal();
        // The walk refuses a picture whose points agree only at a focal far from the one its
        // camera wrote. A barrelled lens, not yet searched, can carry the set's focal that far
        // on the first pair alone: a ring whose lens draws the corners in by 8 per cent went to
        // a focal a fifth long after its second picture, every picture after it was refused,
        // and the search then brought the focal back within 1.4 per cent. Pictures left
        // unplaced for that alone are tried once more on the searched lens and focal (not those
        // refused for anything else: a view that overlaps nothing, tried again, matched on a
        // focal 8 per cent short and was placed 140 degrees off).
        std::vector<CKpic*> again;
        for (CKpic* p : m_RefusedOnLensFocal)
            if (p->m_Status < 3)
                again.push_back(p);
        if (!again.empty() && m_JobMode != -1 && std::fabs(m_CommonFocal / walked - 1.0) > FocalSpread) {
            for (CKpic* p : again)
                ClearTries(p);
            fitMoreAndSearch(false);
        }
    }

    // A row above or below the turn laid over every second column has its pictures side by side
    // across an empty cell, and a view above whose neighbour below overlaps it by a sliver
    // (mostly sky, or a trunk a few pixels high) is held only by the views beside it. They are
    // tried from those once the set's focal has been searched over the pictures the walk
    // placed: tried before, from a first pair's focal 3 per cent short, a chain of five views
    // above a turn was laid on it, each step 2 degrees off, and held the focal there.
    if (FitMode < 1 && m_JobMode != -1 && fitted < reachable)
        fitMoreAndSearch(true);

    // The focal and the lens searched again once pictures have been sent back or placed again.
    // The new search is kept only where it moves the focal by more than the photos of one camera
    // may differ: a plain fit's focal moves by a few tenths of a per cent with any one picture
    // more or less, and the search is then left as it was. Nor is it kept where it leaves the
    // points fitting far worse than before it: it has then walked off along the trade of focal
    // and lens (on a barrelled two-row set laid from its first photo it took the focal from 1 to
    // 15 per cent long, the mean score from 0.24 to 1.88 pixels, and left views 24 degrees off).
    // Where nothing tries the pictures again after it, it must also leave every picture placed:
    // a picture whose points it matched away no longer counts in the score (on a two-row set
    // laid from its first photo, eleven went so and the score fell to a third).
    auto searchAgainWhereFocalMoves = [&](bool keepEveryPicture) {
        if (!lensSearched || m_JobMode == -1 || fitted < 2)
            return;
        const FitState before(*this);
        const double focal = m_CommonFocal;
        const double score = MeanPointScore(*this);
        const int placed = keepEveryPicture ? count() : 0;
        searchLensAndFocal();
        if (m_JobMode != -1 && (!(std::fabs(m_CommonFocal / focal - 1.0) > FocalSpread) ||
                                (keepEveryPicture && count() < placed) ||
                                (score > 0.0 && MeanPointScore(*this) > LensPassWorsens * score)))
            before.Restore(*this);
    };

    // No picture is left fitted that its points do not bear out as well as the others': one
    // whose fit score stands far above the others', or whose focal, solved for it alone, leaves
    // the focal of the other photos of its camera (a false match fits its few points by
    // changing the focal). Such pictures are sent back and tried once more; what then still
    // stands out stays unfitted, and the fit says so. A score can stand out for one point alone,
    // matched on look-alike texture while the others agree: such a point is dropped, and a
    // picture that then no longer stands out keeps its place (a soft ring laid around its middle
    // had a picture placed 0.2 degree from where its camera looked, one of its eight points off:
    // it scored 4.3 pixels where most others scored 0.2 to 0.7, was sent back twice, and the fit
    // ended with it unfitted; without that point it scored 1.6).
    for (int round = 0; round < 2 && m_JobMode != -1 && m_Activity != 10; ++round) {
        const int sent = UnfitPicturesStandingOut(base);
        for (const auto& owned : m_Pictures)
            ClearTries(owned.get());
        if (sent == 0)
            break;
        SortPlacedFirst();
        fitted = count();
        // The focal and the lens were searched with these pictures among the others, and a
        // false match pulls them both: on a two-row set one view above, matched on bark, left
        // the focal 2 per cent short, and every picture of the turn with it up to 3.4 degrees
        // off once it had been sent back. They are searched again over the pictures that stay,
        // before the pictures sent back are tried again.
        searchAgainWhereFocalMoves(false);
        if (round == 0) {
            FitNextPicture(reachable, true);
            const int now = count();
            optimiseWhenGained(now - fitted);
            fitted = count();
        }
    }

    // Where the row was walked over its ends, the two walks meet between neighbours that lie on
    // the two sides of the seam, tied by no point. A focal or lens a little off adds up over
    // the turn: a focal 0.13 per cent long left such a seam half a degree off (28 pixels on
    // views 3600 wide) with every other link within 0.06. The turn is closed there first: the
    // miss that the match of their overlap shows corrects the focal, as a closed row's turn
    // does. The closing is kept where the pictures then still bear their points as before and
    // the seam's overlap agrees as a whole (each seen from the other) as well as a step of a
    // walk around the row must: held to the pair match's bar, rings shot up to a stop and a
    // half apart, their corners 40 per cent darker, were closed to within 0.01 degree at the
    // seam and still had the pictures past it sent back. Where it is not, the seam must agree
    // as the walks left it (on the pair match's bar), or the pictures walked over the ends go
    // back to unfitted.
    // The pictures sent back are tried once more. Pictures placed again can hold other points
    // than the focal and the lens were searched on: two photos without a written focal, first
    // matched on a focal half as long again (four of their eight points false), were placed
    // again on true points, and the fit reported success with their link 3 degrees off, on the
    // lens searched through the false ones. Both are searched again.
    auto tryPicturesSentBack = [&]() {
        SortPlacedFirst();
        fitted = count();
        if (m_JobMode == -1)
            return;
        for (const auto& owned : m_Pictures)
            ClearTries(owned.get());
        const int left = fitted;
        FitNextPicture(reachable, true);
        fitted = count();
        if (fitted > left)
            searchAgainWhereFocalMoves(true);
    };
    // The checks below each send back what they find (`sendBack` returns how many) and try the
    // pictures once more; what a check finds again then stays unfitted.
    auto sendBackAndTryOnce = [&](auto sendBack) {
        for (int round = 0; round < 2 && m_JobMode != -1; ++round) {
            if (sendBack() == 0)
                break;
            if (round == 0) {
                tryPicturesSentBack();
            } else {
                SortPlacedFirst();
                fitted = count();
            }
        }
    };
    // The seams of the row where walks can meet: between neighbours of the row, and the turn's
    // two ends. The checks below look at a seam whose two pictures are fitted more than half a
    // turn apart and, at the turn's ends, tied by no point; the seams they looked at are listed.
    auto rowSeams = [&]() {
        std::vector<std::pair<int, int>> seams;
        for (int column = m_HomeRowExtent.left; column < m_HomeRowExtent.right; ++column)
            seams.emplace_back(column, column + 1);
        seams.emplace_back(m_HomeRowExtent.right, m_HomeRowExtent.left);
        return seams;
    };
    auto seamToLookAt = [&](int left, int right) -> std::pair<CKpic*, CKpic*> {
        CKpic* a = PictureAtLayoutCell(CPoint(left, 0));
        CKpic* b = PictureAtLayoutCell(CPoint(right, 0));
        if (!a || !b || a == b || a->m_Status < 3 || b->m_Status < 3 || !(std::fabs(a->Yaw() - b->Yaw()) > EnginePi) ||
            (left > right && ShareFittedPoint(*a, *b)))
            return {nullptr, nullptr};
        return {a, b};
    };
    std::vector<std::pair<int, int>> seamsLookedAt;
    // Where no walk went over the row's ends (the row laid around its middle photo, or
    // walked to one side from its first), a full turn's two ends see the same scene from the
    // two sides of the turn, tied by no point. The focal error of the walks adds up there as
    // at a seam walked over the ends: a focal 0.6 per cent long left a turn's ends 2 degrees
    // apart with every link within 0.21. They are closed as such a seam is; where that does
    // not hold they stay as the walks left them (a plain fit need not close a turn, and
    // pictures that fit their own neighbours are not sent back for it).
    //
    // A turn's ends that only a match of the two ends brought together (the probes reach a
    // few dozen pixels) can ask the focal to move by several per cent: a ring without a
    // written focal, its lens drawing the corners in, was walked on a focal 9 per cent long,
    // every link 2-4 degrees off with every point fitting, and its ends missed by 28 degrees.
    // Focal and lens trade against each other along a row that does not close, so the lens
    // the walk was searched to belongs to the wrong focal, and so do the points matched
    // through it: the lens is walked at the focal the closed turn gives, the turn closed again
    // on that lens, the points matched anew through both, and pictures whose scores then
    // stand out (false matches the wrong focal let pass, views above the row 6 to 15 pixels
    // off) are sent back and tried again before the lens is searched as usual and the turn
    // closed once more; what was not placed again is tried once more on that lens (a view
    // above a turn walked 11 per cent long was placed only then). The closing is kept where
    // every picture is placed again, those that met the bar before still fit within the
    // tolerance on points enough to hold them, and the points fit better than before the
    // closing. So is a seam where the walks met inside the row, one of them gone over the
    // ends.
    //
    // A closing that moves the focal less is kept where every photo of the row that met the
    // bar before still meets it. A picture it brings onto the bar is no reason to take it
    // back (a ring's seam where its walks met, closed on a focal 0.1 per cent longer,
    // brought an eleventh photo onto the bar and was taken back for it; the fit ended with
    // the message and that photo unplaced); nor is a view above or below the row that the
    // walks placed on their focal and the closed one leaves off the bar: such views are sent
    // back and placed again on the closed turn's focal once the seams are closed (below). A
    // two-row turn walked 1.9 per cent short and closed at its ends to 0.3 per cent long had
    // two views below score 8.7 pixels where they had scored under one; the closing was
    // taken back for them, and the fit ended with the message and a photo of the row 3.5
    // degrees off.
    auto closeFarTurn = [&](CKpic* a, CKpic* b, const std::vector<const CKpic*>& held, double score,
                            double rowScore) {
        const int placed = count();
        // The points the walks matched through the wrong focal hold the lens they were
        // matched through: a two-row turn walked 3.3 per cent short and closed over its ends
        // to 0.6 per cent long kept its lens drawing the corners in by 2 per cent where its
        // photos have none, its points then fitted worse than before the closing, and the
        // closing was taken back (every link of the row about a degree off). The lens is
        // walked on points matched at the closed focal.
        MatchFittedPictures(1.0, 4);
        MatchFittedPictures(0.25, 4);
        SearchDistortionAtFocal();
        CloseTurnAtMeeting(a, b);
        OptimizeFit();
        for (const auto& owned : m_Pictures) {
            CKpic* p = owned.get();
            if (p != base && p->m_Status >= 3 && IsScoreOutlier(p))
                SendBack(p);
        }
        // A picture whose every point ran to pictures sent back now hangs from nothing; it is
        // placed again with them. Left where it was, it lost its points when they were placed
        // again, the lens search unfitted it, and the turn was closed against its old place:
        // a two-row turn's end photo, both its neighbours sent back, took the closed focal 1
        // per cent short, the closing was taken back, and the fit reported success on the
        // walks' focal, 9 per cent long, with links of the row up to 4 degrees off.
        UnfitPicturesTiedToNone();
        for (const auto& owned : m_Pictures)
            ClearTries(owned.get());
        SortPlacedFirst();
        FitNextPicture(reachable, true);
        if (m_JobMode == -1 || a->m_Status < 3 || b->m_Status < 3)
            return false;
        SearchLensRadius();
        CloseTurnAtMeeting(a, b);
        if (count() < placed) {
            for (const auto& owned : m_Pictures)
                ClearTries(owned.get());
            FitNextPicture(reachable, true);
        }
        // As a closing that moves the focal less, it is judged by the photos of the row: a view
        // above a two-row turn walked 16 per cent long and closed over its ends to the true
        // focal fitted its three points to a quarter of a pixel, and the closing was taken
        // back for the points it had lost (a camera 24 degrees off, the fit reporting success).
        return m_JobMode != -1 && count() >= placed && ClosingFitsThePointsBetter(score, rowScore) &&
               ClosingKeepsTheRowHeld(held, HeldByPoints);
    };
    auto closeSeam = [&](CKpic* a, CKpic* b, const std::vector<const CKpic*>& heldBefore, double scoreBefore,
                         double rowScoreBefore) {
        const double walkedFocal = m_CommonFocal;
        double miss = 0.0;
        bool closed = CloseTurnAtMeeting(a, b, &miss) && m_JobMode != -1;
        if (closed && lensSearched && std::fabs(m_CommonFocal / walkedFocal - 1.0) > FarClosing)
            closed = closeFarTurn(a, b, heldBefore, scoreBefore, rowScoreBefore);
        else
            closed = closed && ClosingKeepsTheRowHeld(heldBefore);
        closed = closed && m_JobMode != -1 && OverlapAgreesAsAWhole(a, b, RowStepAgreement) &&
                 OverlapAgreesAsAWhole(b, a, RowStepAgreement);
        unclosedMiss = closed ? 0.0 : std::max(unclosedMiss, miss);
        return closed;
    };
    // The seams of the row where the walks met, closed where they hold (the gap between two walks'
    // last pictures first).
    auto closeRowSeams = [&]() {
        // Walks that meet on a focal far off leave a gap: the picture between their last ones fits
        // the points of one side only, and is left unplaced or sent back for the focal its points
        // ask (a turn walked 11 per cent long, from its first photo over the ends, had its eighth
        // picture 33 degrees from where the left walk put it; the others stayed fitted up to 15
        // degrees from where their cameras looked, and the fit ended with only that picture
        // missing). It is placed beside each of its neighbours in turn and the seam to the other
        // closed as the walks' meeting is; where neither holds, the set is as the walks left it.
        for (int column = m_HomeRowExtent.left + 1; column < m_HomeRowExtent.right && m_JobMode != -1; ++column) {
            CKpic* gap = PictureAtLayoutCell(CPoint(column, 0));
            CKpic* a = PictureAtLayoutCell(CPoint(column - 1, 0));
            CKpic* b = PictureAtLayoutCell(CPoint(column + 1, 0));
            if (!gap || !a || !b || gap->m_Status >= 3 || a->m_Status < 3 || b->m_Status < 3 ||
                !(std::fabs(a->Yaw() - b->Yaw()) > EnginePi))
                continue;
            for (const bool fromLeft : {true, false}) {
                CKpic* side = fromLeft ? a : b;
                const FitState before(*this);
                const auto heldBefore = PicturesMeetingTheBar(*this);
                const double scoreBefore = MeanPointScore(*this);
                const double rowScoreBefore = MeanRowPointScore(*this);
                int r = -1;
                for (int pass = 1; pass <= 3 && r < 0 && m_JobMode != -1; ++pass)
                    r = FitPictureFromCandidates(side, gap, fromLeft ? 6 : 4, pass); // 6: the partner on its left
                const bool closed = r >= 0 && gap->m_Status >= 3 &&
                                    (fromLeft ? closeSeam(gap, b, heldBefore, scoreBefore, rowScoreBefore)
                                              : closeSeam(a, gap, heldBefore, scoreBefore, rowScoreBefore));
                if (closed)
                    break;
                before.Restore(*this);
            }
        }
        bool anyClosed = false;
        for (const auto& [left, right] : rowSeams()) {
            const bool rowEnds = left > right;
            const auto [a, b] = seamToLookAt(left, right);
            if (!a)
                continue;
            seamsLookedAt.emplace_back(left, right);
            const FitState before(*this);
            const bool closed =
                closeSeam(a, b, PicturesMeetingTheBar(*this), MeanPointScore(*this), MeanRowPointScore(*this));
            if (m_JobMode == -1)
                break;
            anyClosed = anyClosed || closed;
            if (closed)
                continue;
            before.Restore(*this);
            if (rowEnds || UnfitPastMeetingNotBorneOut(left) == 0)
                continue;
            seamSentBack = left;
            fitted = count();
            break;
        }
        // A closing moves the focal, and with it every picture the walks placed on the focal they
        // walked: a picture held where that focal put it by points of look-alike texture then
        // fits its points far worse than the others. (A pan laid from its first photo, walked on
        // a focal 1.8 per cent long, was closed at its ends to 0.4 per cent short; three views
        // above then scored 4.1 to 5.8 pixels against 0.4 to 1.1 before, one 3.5 and one 1.2
        // degrees off, and the fit reported success.) They are sent back and tried once more on
        // the closed turn's focal, as the pictures that stood out before it were; what still
        // stands out stays unfitted.
        if (anyClosed)
            sendBackAndTryOnce([&] { return UnfitPicturesStandingOut(base); });
    };
    if (FitMode < 1 && m_JobMode != -1)
        closeRowSeams();

    // Nor is a picture of the row kept beside a neighbour whose points tie them while their
    // overlap agrees neither way as every link of a closed row must: a soft enlarged ring laid
    // from its first photo had its eleventh picture matched on five points of look-alike texture
    // 24 degrees from its place (a score of 5 pixels against a tolerance of 9.4 on photos 3200
    // wide, so it did not stand out), the twelfth placed beside it, and the fit reported success
    // with that link 23 degrees off. (Over the 2308 tied links that the fresh camera-like sets'
    // plain fits ended with, every true link agreed one way at least.) The pictures beyond such a
    // link, seen from the base picture, go back and are tried once more; where a link still does
    // not hold, they stay unfitted.
    if (FitMode < 1)
        sendBackAndTryOnce([&] { return UnfitBeyondLinksNotBorneOut(); });

    // Nor is a view above or below the row kept whose overlaps do not bear it out. A view above
    // a pan's first photo, all foliage, was matched on look-alike leaves 5.5 degrees from its
    // place: its few points fitted to 2 pixels, and the fit reported success. Its overlap with
    // every picture it met agreed no better than a pose two degrees beside it (0.83 to 1.43 of
    // that, either way). Of 869 views above and below fitted in 160 fits of two-row sets, each
    // of the 857 within a degree of its camera agreed with a photo of the row to 0.33 or better,
    // or, where no overlap with the row could be measured, with a view beside it to 0.21 or
    // better (OffRowPicturesNotBorneOut). Such a view goes back and is tried once more; where it
    // is still not borne out, it stays unfitted.
    if (FitMode < 1)
        sendBackAndTryOnce([&] {
            const std::vector<CKpic*> unborne = OffRowPicturesNotBorneOut();
            if (m_JobMode == -1)
                return 0;
            for (CKpic* p : unborne)
                SendBack(p);
            return static_cast<int>(unborne.size());
        });

    // A view above or below the row held off its place by one stray point a few pixels off (a
    // score under a pixel, but its other points fitting to a tenth of one) is set on its others,
    // as around 360 degrees once the turn holds: a two-row turn laid around its middle was
    // reported fitted with a view above 0.5 degree off for one such point at the end of a strip.
    // Only the view moves: the pictures that hold it keep their places.
    if (FitMode < 1 && m_JobMode != -1)
        DropStrayPointsOffTheRow();

    // A first pair that no other picture could join rests on its own points alone, and nothing
    // bears out the focal they were matched at. Two photos without a written focal, matched on
    // the focal the model starts from (half as long again as theirs), were placed on eight
    // points, four of them false, every other photo of the ring was then refused on that focal,
    // and the fit ended with the pair 11 degrees off. The second picture goes back and is tried
    // once more, on the focal and lens searched since (placed again on true points, the ring
    // was then fitted whole). What that try places stays: a true pair beside a photo that
    // overlaps neither is placed again where it was.
    //
    // That try's walk goes on past the pair, round a full turn as well, and its walks meet at a
    // seam the closings above never saw (they ran while the pair stood alone): a soft ring of
    // eleven without a written focal, laid from its first photo, was placed whole so, its walks
    // meeting between its fifth and sixth photos, and the fit reported success with that link
    // 1.01 degrees off, the turn never closed (a second Fit went the same way). The seams are
    // looked at once that walk has placed more than the pair; closed there, every link came within
    // 0.1 degree and the focal within 0.01 per cent.
    //
    // Where that try ends with a pair again, it is held to what every link of a row must show:
    // an overlap that agrees as a whole, seen from one side at least. A soft ring without a
    // written focal, laid around its middle, had a true pair (the link agreeing) sent back for
    // that try, which placed the photo on the base picture's other side instead, on five points
    // of look-alike texture and a focal more than twice the true one: the fit ended with the
    // message and that pair left fitted 8.4 degrees off. A pair that does not hold gives way to
    // the pair before the try where that one held, and is sent back where it did not.
    if (FitMode < 1 && m_JobMode != -1 && reachable > 2) {
        if (CKpic* second = secondOfAPair()) {
            const FitState pairBefore(*this);
            const bool heldBefore = pairLinkHolds(second);
            SendBack(second);
            tryPicturesSentBack();
            if (m_JobMode != -1 && count() > 2)
                closeRowSeams();
            else if (CKpic* again = m_JobMode != -1 ? secondOfAPair() : nullptr; again && !pairLinkHolds(again)) {
                if (heldBefore)
                    pairBefore.Restore(*this);
                else
                    SendBack(again);
                SortPlacedFirst();
                fitted = count();
            }
        }
    }

    // A picture placed beside a neighbour that was sent back since hangs from nothing: no point
    // ties it to a fitted picture any more, and it lies where a match the fit no longer bears
    // out put it (on a hand-held turn, one was left fitted 4 degrees off with both its
    // neighbours unfitted, another 9 degrees off beside the one it was placed from). It goes
    // back to unfitted as well. (Pictures still tied to one another keep their places: a run of
    // seven, placed right beside one that was sent back later, stays.)
    if (FitMode < 1 && m_JobMode != -1 && UnfitPicturesTiedToNone() > 0)
        fitted = count();
    // A group of pictures tied to one another but, through the ties, not to the base picture
    // lies where matches the fit no longer holds put it. A picture of a turn, whose points to its
    // neighbours on both sides disagreed (the pictures beyond it had been walked on a focal a
    // sixth long), was sent back and placed again beside one neighbour: the four pictures beyond
    // it, tied only to one another, stayed 2.1 degrees off with every point fitting, and the fit
    // reported success. Such a group is kept where its overlap with each fitted neighbour in the
    // layout agrees as a whole (a run placed right beside a picture sent back later); otherwise
    // it goes back to unfitted and is tried again from the pictures the base picture holds. A
    // group beside none of them goes back too: a two-row turn laid from its first photo, whose
    // three pictures beside the base were sent back, ended with the message and the twelve
    // pictures beyond them kept 2 degrees off the base, held by nothing.
    if (FitMode < 1 && m_JobMode != -1 && UnfitGroupsOffTheirNeighbours() > 0) {
        for (const auto& owned : m_Pictures)
            ClearTries(owned.get());
        FitNextPicture(reachable, true);
        fitted = count();
    }

    // The checks above try once more what they send back, and every picture not fitted is tried
    // then: the pictures past a seam where the walks met, sent back above for an overlap that did
    // not agree, are placed again from the same side and meet at the same seam. (A soft enlarged
    // ring laid from its first photo had its three pictures past such a seam sent back, their
    // overlap there 0.66 and 0.91 of a pose beside it; a check later sent the row back and tried
    // it again, the three were placed where they had been, and the fit reported success with
    // that link 1.07 degrees off.) That seam is looked at once more as the fit leaves it; where
    // it still does not agree, the pictures past it stay unfitted.
    //
    // Where that look sends them back, the fit goes on once from the pictures it keeps, as a
    // second Fit run by the user does: the pictures sent back are placed again from the base
    // picture's side, and the turn's ends are closed then as a seam where the walks met is. (A
    // two-row turn without a written focal, laid from its first photo and walked 23 per cent
    // long, had the four pictures past such a seam sent back and ended with the message, the
    // fourteen it kept up to 37 degrees off; a second Fit placed the four again, closed the turn
    // at its ends and fitted all eighteen within a quarter of a degree.) The second round is
    // judged as the first is, and ends with the message where it does not place every picture.
    bool goOn = false;
    if (FitMode < 1 && m_JobMode != -1 && seamSentBack && UnfitPastMeetingNotBorneOut(*seamSentBack) > 0) {
        fitted = count();
        goOn = !goingOn && m_JobMode != -1;
    }
    // The checks after the seams' closings try again what they send back, and can place a turn's
    // end only then: a two-row turn without a written focal, laid from its first photo, had eight
    // of its twelve photos of the row sent back for their scores (the walks had gone round on a
    // focal 27 per cent long), was placed again whole on a focal 21 per cent long once a view
    // above had been sent back, and the fit reported success with its ends 84 degrees apart
    // where they overlap, no closing having looked at them. Where the fit leaves a seam that the
    // closings would look at and did not, it goes on once, as above: its second round closes the
    // turn there or ends with the message.
    auto seamLeftUnlooked = [&]() {
        for (const auto& seam : rowSeams())
            if (seamToLookAt(seam.first, seam.second).first &&
                std::find(seamsLookedAt.begin(), seamsLookedAt.end(), seam) == seamsLookedAt.end())
                return true;
        return false;
    };
    if (FitMode < 1 && m_JobMode != -1 && !goingOn && !goOn && seamLeftUnlooked())
        goOn = true;
    // Where the second round leaves such a seam inside the row as well, that link is one no
    // closing bore out, and the pictures past it (seen from the base picture) go back: a ring
    // fitted with the quality priority met so at the seam beside its base picture in both
    // rounds, the turn's ends having been looked at instead, and the fit reported success with
    // that link 1.5 degrees off, its focal 0.4 per cent long.
    if (FitMode < 1 && m_JobMode != -1 && goingOn && !goOn)
        for (const auto& [left, right] : rowSeams())
            if (left < right && seamToLookAt(left, right).first &&
                std::find(seamsLookedAt.begin(), seamsLookedAt.end(), std::pair(left, right)) == seamsLookedAt.end() &&
                UnfitRowPastLink(left) > 0)
                fitted = count();
    // A plain fit need not close a turn, but where it matched the turn's two ends, or two photos
    // where its walks met, and could not close them, the walks' places miss that match: by a
    // quarter of a radian or more, they went round on a focal far off and every link of the row
    // is off with it. (A two-row turn without a written focal, laid from its first photo, was
    // walked 13 per cent long; its ends' match lay 61 degrees from where the walks put them, the
    // closing was refused, and the fit kept sixteen of eighteen pictures up to 21 degrees off.
    // Rendered through the same lens and laid so, a turn walked 13 per cent long was reported
    // fitted with every link 3 to 4 degrees off.) In a fit that ends with the message, so do the
    // walks' places where the gap between two photos they met at misses the row's other steps
    // so: a turn walked 11 per cent long left 95 degrees for the two steps around a photo it
    // could not place, where its other steps were 26 degrees, and kept its pictures up to 16
    // degrees off. Nothing but the base picture is left fitted, the others stay where the walks
    // put them, and the fit ends with the message, as Fit around 360 does with a row it cannot
    // close.
    if (FitMode < 1 && m_JobMode != -1 && !goOn &&
        std::max(unclosedMiss, count() < reachable ? WalksMeetingGapMiss() : 0.0) > UnclosedTurnMiss) {
        for (const auto& owned : m_Pictures)
            if (owned.get() != base && owned->m_Status >= 3)
                owned->m_Status = 0;
        SortPlacedFirst();
        fitted = count();
    }
    // A break leaves no picture half placed: what was not fitted goes back to unfitted.
    for (const auto& owned : m_Pictures)
        if (owned->m_Status < 3 && owned->m_Status > 0) {
            ResetPicture(owned.get());
            owned->m_Status = 0;
        }
    m_BreakSeen = m_BreakSeen || m_JobMode == -1;
    m_JobMode = 0;
    if (m_Host)
        m_Host->OnListChanged(2);
    SortPlacedFirst();
    // A picture sent back and placed again from its other side goes behind the pictures placed
    // beside it before: one of them, listed in front of every picture it shares points with,
    // was held by no point of its own (a point finds its partner only in front of it). Its place
    // was right, but any later fit pass found it unsolvable: refined once more in the window
    // program, a ring of twelve lost it and the three placed from it, and kept the others up to
    // 0.86 degree off. The list is ordered by the pictures' ties, and a picture held by fewer
    // than four points (its others went with that neighbour) is given more where it lies.
    ListTiedAfterTheirPartners();
    if (m_JobMode != -1)
        HoldThinlyHeldPictures();
    NotifyHost(')');
    m_IndividualFocal = individualFocal;
    if (goOn)
        return RunAutoFitSteps(true);
    // Nor is a picture left fitted whose score stands far above the others' or whose focal
    // leaves its camera's, as the fit leaves them. The checks above send such pictures back and
    // try them once more, but the steps after them (the lens and the focal searched again, seams
    // closed, pictures sent back placed again) can leave one so: a real hand-held turn fitted
    // with the quality priority ended with two photos 4 and 10 per cent short of their camera's
    // focal, one of them 5 degrees from its place, its points all on a pillar close to the
    // camera, and the fit reported success. What still stands out here stays unfitted, and the
    // fit says so.
    if (FitMode < 1 && UnfitPicturesLeftStandingOut(base) > 0 && m_Host)
        m_Host->OnListChanged(2);
    // The verdict counts the pictures as the fit leaves them. The lens search can leave a
    // picture it cannot solve under the lens it settles on (its orientation found from none of
    // its points), and the count the walk had made still held it: the fit reported success with
    // three photos of a barrelled ring unplaced.
    fitted = count();
    if (fitted < reachable) {
        FitStatus(m_Host, kMsgFitIncomplete);
        // Pictures left for want of memory are not the pictures' fault: the caller says so.
        if (m_Host && m_MemoryShort == 0)
            m_Host->ShowMessage(MessageNumberText(kMsgCannotFixPositions), 1, "", "");
        return -1;
    }
    FitStatus(m_Host, kMsgReady62);
    return 1;
}

int CMcCore::UnfitPicturesStandingOut(const CKpic* base)
{
    int sent = 0;
    for (const auto& owned : m_Pictures) {
        CKpic* p = owned.get();
        if (p == base || p->m_Status < 3)
            continue;
        const bool offItsCamera = LeavesItsCameraFocal(p);
        if (!offItsCamera && !IsScoreOutlier(p))
            continue;
        if (!offItsCamera && DropStrayPoints(p) > 0 && !IsScoreOutlier(p))
            continue;
        SendBack(p);
        ++sent;
    }
    return sent;
}

int CMcCore::UnfitPicturesLeftStandingOut(const CKpic* base)
{
    // Judged all against the same fitted set: the medians do not move as pictures go.
    std::vector<CKpic*> standing;
    for (const auto& owned : m_Pictures) {
        CKpic* p = owned.get();
        if (p != base && p->m_Status >= 3 && (LeavesItsCameraFocal(p) || IsScoreOutlier(p)))
            standing.push_back(p);
    }
    if (standing.empty())
        return 0;
    for (CKpic* p : standing)
        SendBack(p);
    SortPlacedFirst();
    return static_cast<int>(standing.size()) + UnfitPicturesTiedToNone();
}

int CMcCore::UnfitBeyondLinksNotBorneOut()
{
    // The first such link from the row's left end decides; the pictures beyond it go.
    for (int column = m_HomeRowExtent.left; column < m_HomeRowExtent.right && m_JobMode != -1; ++column) {
        CKpic* a = PictureAtLayoutCell(CPoint(column, 0));
        CKpic* b = PictureAtLayoutCell(CPoint(column + 1, 0));
        if (!a || !b || a->m_Status < 3 || b->m_Status < 3 || !ShareFittedPoint(*a, *b) || RowLinkHoldsEitherWay(a, b) ||
            m_JobMode == -1)
            continue;
        return UnfitRowPastLink(column);
    }
    return 0;
}

// A far closing takes every picture from the focal the walks went round on, and the views above
// or below the row that they placed on it can fit their points worse at the closed focal before
// they are sent back and placed again (below): a two-row turn walked 18 per cent long, closed to
// within 0.2 per cent, had the photos of its row fit their points to 0.44 pixel on average where
// they had fitted them to 1.69, but a view above fitted its own to 14 pixels, the mean over every
// picture rose from 1.77 to 1.84, and the closing was taken back: the fit ended with the message
// and its pictures left fitted up to 26 degrees off. Either mean that falls bears the closing out.
bool CMcCore::ClosingFitsThePointsBetter(double score, double rowScore) const
{
    return MeanPointScore(*this) < score || MeanRowPointScore(*this) < rowScore;
}

bool CMcCore::ClosingKeepsTheRowHeld(const std::vector<const CKpic*>& heldBefore, int fewestPoints) const
{
    return std::all_of(heldBefore.begin(), heldBefore.end(), [&](const CKpic* p) {
        return p->m_LayoutCell.y != 0 ||
               (p->m_Status >= 3 && p->CountFittedPoints() >= fewestPoints && p->m_FitScore < m_FitTolerance);
    });
}

int CMcCore::UnfitPastMeetingNotBorneOut(int left)
{
    auto seam = [](const CKpic* p, const CKpic* q) {
        return p && q && p != q && p->m_Status >= 3 && q->m_Status >= 3 && std::fabs(p->Yaw() - q->Yaw()) > EnginePi;
    };
    CKpic* a = PictureAtLayoutCell(CPoint(left, 0));
    CKpic* b = PictureAtLayoutCell(CPoint(left + 1, 0));
    if (!a || !b || a->m_Status < 3 || b->m_Status < 3)
        return 0;
    if (!seam(a, b)) {
        // The pictures past the seam were placed again from the base picture's side: the walks
        // now meet at the row's ends, which a walk over them had matched as neighbours, and the
        // focal error of the walks adds up there. (A two-row turn without a written focal,
        // laid from its first photo, was walked 23 per cent long; its walks met 90 degrees
        // apart, where the match of the two neighbours did not hold, and the pictures past the
        // seam were sent back and placed again from the base's side. The row's ends then lay 88
        // degrees apart, tied by no point, with nothing between them, and the fit reported
        // success with every link 5 to 8 degrees off.) Where they are tied by no point and their
        // overlap does not agree, the pictures past the seam go back as well, and the fit says
        // it could not place them.
        a = PictureAtLayoutCell(CPoint(m_HomeRowExtent.right, 0));
        b = PictureAtLayoutCell(CPoint(m_HomeRowExtent.left, 0));
        if (!seam(a, b) || ShareFittedPoint(*a, *b))
            return 0;
    }
    if (OverlapAgreesAsAWhole(a, b) && OverlapAgreesAsAWhole(b, a))
        return 0;
    return UnfitRowPastLink(left);
}

double CMcCore::WalksMeetingGapMiss() const
{
    double steps = 0.0, gap = 0.0;
    int counted = 0, spanned = 0;
    const CKpic* last = nullptr;
    int lastColumn = 0;
    for (int column = m_HomeRowExtent.left; column <= m_HomeRowExtent.right; ++column) {
        const CKpic* p = PictureAtLayoutCell(CPoint(column, 0));
        if (!p || p->m_Status < 3)
            continue;
        if (last) {
            const double step = std::fabs(p->Yaw() - last->Yaw());
            if (step > EnginePi) {
                gap = EngineTwoPi - step;
                spanned = column - lastColumn;
            } else if (column == lastColumn + 1) {
                steps += step;
                ++counted;
            }
        }
        last = p;
        lastColumn = column;
    }
    if (spanned < 1 || counted < 2)
        return 0.0;
    return std::fabs(gap - spanned * steps / counted);
}

int CMcCore::UnfitRowPastLink(int left)
{
    const CKpic* base = GetFirstPicture();
    if (!base)
        return 0;
    const bool baseLeft = left >= base->m_LayoutCell.x;
    int sent = 0;
    for (int c = baseLeft ? left + 1 : m_HomeRowExtent.left; c <= (baseLeft ? m_HomeRowExtent.right : left); ++c)
        if (CKpic* p = PictureAtLayoutCell(CPoint(c, 0)); p && p != base) {
            sent += p->m_Status >= 3 ? 1 : 0;
            p->m_Status = 0;
        }
    SortPlacedFirst();
    return sent;
}

int CMcCore::UnfitPicturesTiedToNone()
{
    // Ties are mutual: sending back a picture that has none unties no other picture.
    const CKpic* base = GetFirstPicture();
    std::vector<CKpic*> loose;
    for (const auto& owned : m_Pictures) {
        if (owned.get() == base || owned->m_Status < 3)
            continue;
        bool tied = false;
        for (const auto& other : m_Pictures)
            tied = tied || (other != owned && other->m_Status >= 3 && ShareFittedPoint(*owned, *other));
        if (!tied)
            loose.push_back(owned.get());
    }
    for (CKpic* p : loose)
        p->m_Status = 0;
    if (!loose.empty())
        SortPlacedFirst();
    return static_cast<int>(loose.size());
}

std::vector<CKpic*> CMcCore::OffRowPicturesNotBorneOut(bool byViewsBeside)
{
    const CKpic* base = GetFirstPicture();
    std::vector<CKpic*> unborne;
    // Two views above a turn can be hung one from the other a few degrees off, the first from a
    // photo of the row diagonally below it, on points that agree with that photo alone; its
    // partner may overlap no photo of the row at all (a two-row turn was reported fitted with
    // two views above 2.1 and 2.4 degrees off; another failed with two left fitted 5.9 degrees
    // off). Such a view disagrees both ways with a view beside it that the row bears out: one
    // whose overlaps with the row agree, none of them disagreeing both ways. Around 360
    // (`byViewsBeside`) a view that does is not borne out either: the true views of those turns
    // agreed with the views beside them within 0.3, the ones off by a degree or more disagreed
    // by 0.9 to 1.3. (One photo of the row disagreeing is not enough: a true view's small corner
    // overlap with one photo of the row disagreed as much in 4 of 164 fits of two-row turns.
    // Nor is the rule used at the end of a plain Fit, whose views may drift apart along their
    // row: there it refused two true views above a hand-held two-row set.)
    //
    // Nor is a view borne out that agrees well with nothing it overlaps (OffRowAgreement). A
    // view above a two-row turn, mostly sky over a strip of distant tree line, was placed from
    // the view beside it on look-alike texture on that strip, rolled 19 degrees and 15 degrees
    // from its place; its overlaps agreed 0.59 at best, with a photo of the row, and the fit
    // reported success. Over the fits of every two-row render, plain and around 360, the true
    // views agreed with some picture they overlap to 0.23 or better.
    struct Overlap {
        CKpic* view;
        const CKpic* other;
        double agreement;  // the better of the two ways
    };
    std::vector<Overlap> besideViews;
    std::vector<const CKpic*> rowBorne;
    for (const auto& owned : m_Pictures) {
        CKpic* p = owned.get();
        if (p == base || p->m_Status < 3 || p->m_LayoutCell == NO_LAYOUT_CELL || p->m_LayoutCell.y == 0)
            continue;
        if (m_JobMode == -1)
            break;
        bool rowMeasured = false, rowAgrees = false, rowGainsays = false, measured = false, agrees = false,
             agreesWell = false;
        for (const auto& other : m_Pictures) {
            CKpic* q = other.get();
            if (q == p || q->m_Status < 3)
                continue;
            const bool laid = q->m_LayoutCell != NO_LAYOUT_CELL;
            const bool inRow = laid && q->m_LayoutCell.y == 0;
            double best = -1.0;
            for (const double agreement : {OverlapAgreement(q, p), OverlapAgreement(p, q)}) {
                if (agreement < 0.0)
                    continue;
                best = best < 0.0 ? agreement : std::min(best, agreement);
                measured = true;
                agrees = agrees || agreement <= RowStepAgreement;
                agreesWell = agreesWell || agreement <= OffRowAgreement;
                rowMeasured = rowMeasured || inRow;
                rowAgrees = rowAgrees || (inRow && agreement <= RowStepAgreement);
            }
            if (best > RowStepAgreement && inRow)
                rowGainsays = true;
            else if (byViewsBeside && best >= 0.0 && laid && !inRow)
                besideViews.push_back({p, q, best});
        }
        if (m_JobMode == -1)
            break;
        if ((rowMeasured ? !rowAgrees : measured && !agrees) || (measured && !agreesWell))
            unborne.push_back(p);
        else if (byViewsBeside && rowMeasured && !rowGainsays)
            rowBorne.push_back(p);
    }
    auto listed = [](const auto& list, const CKpic* p) { return std::find(list.begin(), list.end(), p) != list.end(); };
    for (const Overlap& o : besideViews)
        if (m_JobMode != -1 && o.agreement > RowStepAgreement && listed(rowBorne, o.other) && !listed(unborne, o.view))
            unborne.push_back(o.view);
    return unborne;
}

int CMcCore::UnfitGroupsOffTheirNeighbours()
{
    CKpic* base = GetFirstPicture();
    if (!base || base->m_Status < 3)
        return 0;
    // The fitted pictures tied to `from` through one tie after another, but those `left` names:
    // a picture joins where `fewest` fitted points at least tie it to the pictures gathered.
    auto tiedGroup = [&](CKpic* from, auto left, int fewest) {
        std::vector<CKpic*> group{from};
        std::vector<int> ties(m_Pictures.size(), 0); // fitted points to the pictures gathered so far
        for (size_t k = 0; k < group.size(); ++k)
            for (size_t i = 0; i < m_Pictures.size(); ++i) {
                CKpic* other = m_Pictures[i].get();
                if (other->m_Status < 3 || left(other) || std::find(group.begin(), group.end(), other) != group.end())
                    continue;
                ties[i] += FittedPointsShared(*other, *group[k], fewest - ties[i]);
                if (ties[i] >= fewest)
                    group.push_back(other);
            }
        return group;
    };
    // A picture tied to the pictures the base holds by one point alone can turn about it. A view
    // of a two-row turn's second row, placed where a false match put it, had its true points to
    // the view beside it dropped as strays; held to the row by one point, with the next view tied
    // only to it, the two were left 1.2 degrees off and the fit reported success. A picture is
    // held where two fitted points at least tie it to the pictures held.
    const std::vector<CKpic*> held = tiedGroup(base, [](const CKpic*) { return false; }, 2);
    auto isHeld = [&](const CKpic* p) { return std::find(held.begin(), held.end(), p) != held.end(); };
    int unfitted = 0;
    std::vector<CKpic*> seen;
    for (const auto& owned : m_Pictures) {
        CKpic* start = owned.get();
        if (start->m_Status < 3 || isHeld(start) || std::find(seen.begin(), seen.end(), start) != seen.end())
            continue;
        const std::vector<CKpic*> group = tiedGroup(start, isHeld, 1);
        seen.insert(seen.end(), group.begin(), group.end());
        // A group beside no picture the base holds has nothing that measured where it lies
        // against them: it goes back as well.
        bool agrees = true;
        bool besideHeld = false;
        for (CKpic* p : group)
            for (CKpic* q : held) {
                const CPoint d = p->m_LayoutCell - q->m_LayoutCell;
                if (std::abs(d.x) + std::abs(d.y) != 1)
                    continue;
                besideHeld = true;
                agrees = agrees && OverlapAgreesAsAWhole(q, p) && OverlapAgreesAsAWhole(p, q);
            }
        if (besideHeld && agrees)
            continue;
        for (CKpic* p : group)
            p->m_Status = 0;
        unfitted += static_cast<int>(group.size());
    }
    if (unfitted > 0)
        SortPlacedFirst();
    return unfitted;
}

void CMcCore::ListTiedAfterTheirPartners()
{
    SortPlacedFirst();
    const size_t n = static_cast<size_t>(m_FittedCount);
    if (n < 3)
        return;
    std::vector<std::vector<char>> tied(n, std::vector<char>(n, 0));
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            tied[i][j] = tied[j][i] = ShareFittedPoint(*m_Pictures[i], *m_Pictures[j]) ? 1 : 0;
    // The base picture first; then, again and again, the first picture in the list's order that
    // is tied to one listed already; last any picture tied to none of them.
    std::vector<size_t> order{0};
    std::vector<char> listed(n, 0);
    listed[0] = 1;
    for (bool grew = true; grew;) {
        grew = false;
        for (size_t k = 0; k < n && !grew; ++k)
            if (!listed[k] && std::any_of(order.begin(), order.end(), [&](size_t q) { return tied[k][q] != 0; })) {
                order.push_back(k);
                listed[k] = 1;
                grew = true;
            }
    }
    for (size_t k = 0; k < n; ++k)
        if (!listed[k])
            order.push_back(k);
    if (std::is_sorted(order.begin(), order.end()))
        return;
    // Where a pair's two pictures change places in the list, the point's two halves change
    // roles: the half in the picture now behind takes the other's state (used, or refused by
    // the fit), the half in front is left open.
    std::vector<size_t> rank(n);
    for (size_t k = 0; k < n; ++k)
        rank[order[k]] = k;
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j) {
            if (rank[i] < rank[j])
                continue;
            CKpic& front = *m_Pictures[i];  // in front before, behind now
            CKpic& behind = *m_Pictures[j];
            for (ControlPoint& a : front.m_Points) {
                if (!a.IsUsed() || a.state == -6 || a.pointId == 0 || a.pointId == PLACEMENT_ANCHOR_ID)
                    continue;
                for (ControlPoint& b : behind.m_Points)
                    if (b.IsUsed() && b.state != -6 && b.pointId == a.pointId) {
                        std::swap(a.state, b.state);
                        break;
                    }
            }
        }
    std::vector<std::unique_ptr<CKpic>> listedFirst;
    for (size_t k : order)
        listedFirst.push_back(std::move(m_Pictures[k]));
    for (size_t k = 0; k < n; ++k)
        m_Pictures[k] = std::move(listedFirst[k]);
    for (size_t k = 0; k < n; ++k)
        ResolvePointPartners(m_Pictures[k].get());
    m_RegionsValid = 0;
    if (m_JobMode < 2 && m_Host)
        m_Host->OnListChanged(0);
}

int CMcCore::HoldThinlyHeldPictures()
{
    const double t = m_FitTolerance;
    int held = 0;
    // How far a picture turned (direction and roll together) since it lay so.
    auto turnedSince = [](const CKpic* q, CDPoint fromDirection, double fromRoll) {
        return ApproxSphericalDistance(fromDirection, q->m_Direction) + std::fabs(NormalizeAngle(q->m_Roll - fromRoll));
    };
    // The base picture (the first) is held by its place.
    for (int i = 1; i < m_FittedCount && m_JobMode != -1; ++i) {
        CKpic* p = m_Pictures[static_cast<size_t>(i)].get();
        if (p->CountFittedPoints() >= HeldByPoints)
            continue;
        const TryState before(*this, p);
        const double scoreBefore = MeanPointScore(*this);
        const CDPoint direction = p->m_Direction;
        const double roll = p->m_Roll;
        int passes = 0;
        while (passes < 4 && TransferOpenPoint(p) > 0 && m_JobMode != -1)
            ++passes;
        while (passes < 8 && p->CountFittedPoints() < 2 * HeldByPoints && EvaluateFeatureWindows(p) > 0 && m_JobMode != -1)
            ++passes;
        ResolvePointPartners(p);
        bool kept = m_JobMode != -1 && p->CountFittedPoints() >= HeldByPoints;
        if (kept) {
            UpdatePictureGeometry(p);
            kept = p->m_FitScore < t && !ScoreStandsOut(p->m_FitScore, p) && turnedSince(p, direction, roll) < ThinlyHeldMove;
            // The pictures behind it follow, each on its own points, and are held to the same
            // move: a picture whose points all lie on one side of it (one where the walks met)
            // can trade its turn against its own focal, and solved again it slid a degree along
            // that trade with its points fitting as well as before (a two-row turn reported
            // fitted with that seam 1.05 degrees off, every other link within 0.21).
            for (int j = i + 1; j < m_FittedCount && kept; ++j) {
                CKpic* k = m_Pictures[static_cast<size_t>(j)].get();
                const CDPoint kDirection = k->m_Direction;
                const double kRoll = k->m_Roll;
                ResolvePointPartners(k);
                UpdatePictureGeometry(k);
                kept = turnedSince(k, kDirection, kRoll) < ThinlyHeldMove;
            }
            kept = kept && !(MeanPointScore(*this) > LensPassWorsens * scoreBefore);
        }
        if (!kept) {
            before.Restore(*this);
            continue;
        }
        ++held;
    }
    m_RegionsValid = 0;
    return held;
}

int CMcCore::FitNextPicture(int reachable, bool acrossEmptyCells)
{
    if (m_FitPriority >= 2)
        m_FitState = m_FitPriority;
    if (m_JobMode == -1)
        return -1;
    for (;;) {
        m_Progress[2] = (reachable - m_FittedCount) * 55;
        FitCandidate c = BestGridCandidate(3, acrossEmptyCells);
        if ((c.score >= UnusableScore / 2 || !c.picture || !c.uppic) && FitMode < 1)
            c = RowEndsCandidate(*this);
        if (c.score >= UnusableScore / 2 || !c.picture || !c.uppic)
            break;
        CKpic* picture = c.picture;
        const int code = c.hp.x;
        int& counter = picture->m_TryCounters[9 - code];
        int r = 0;
        if (code % 2 == 1) {
            r = FitPictureFromCandidates(c.uppic, picture, code, 2);
            counter = 3;
        } else if (counter < 3) {
            const int pass = counter + 1;
            counter = pass;
            r = FitPictureFromCandidates(c.uppic, picture, code, pass);
            // Every pass starts the picture at its neighbour's roll, and the coarse levels of the
            // scan cannot tell a roll a few degrees away (a hand-held camera turns 5 to 8 degrees
            // between shots): the true place loses to look-alike texture, or its points are
            // sought too far from where they are. When the last pass has failed, the picture is
            // tried again from the neighbour's roll turned by 0.1 either way (the roll change
            // the seeded refinement follows at most). Such a try keeps only a match its whole
            // overlap bears out; when both fail, the set is as the last pass left it.
            if (pass == 3 && r < 0 && m_JobMode != -1) {
                const TryState before(*this, picture);
                for (const double turn : {-kRolledStartTurn, kRolledStartTurn}) {
                    r = FitPictureFromCandidates(c.uppic, picture, code, pass, turn);
                    if (r >= 0 || m_JobMode == -1)
                        break;
                }
                if (r < 0)
                    before.Restore(*this);
            }
        } else {
            break;
        }
        if (r < 0)
            CopyRollFromNeighbour(picture, nullptr);
        if (m_JobMode == -1)
            return -1;
        if (m_FittedCount >= reachable)
            break;
    }
    return 1;
}

// A link is judged at the same angular scale on views of any size. On the quarter level of soft
// views 3200 pixels wide, a link 0.16 degree off (8 pixels) kept 0.53 of a pose 2 degrees
// aside: a ring laid from its first photo was closed right, every camera within 0.1 degree, and
// reported not closed. On views of focal 1530 pixels or more the sixteenth level is compared.
bool CMcCore::RowLinkHolds(CKpic* left, CKpic* right)
{
    return OverlapAgreesAsAWhole(left, right, RowLinkAgreement, true);
}

bool CMcCore::RowLinkHoldsEitherWay(CKpic* a, CKpic* b)
{
    return RowLinkHolds(a, b) || RowLinkHolds(b, a);
}

bool CMcCore::ScoreOutliersBorneOut()
{
    CKpic* first = GetFirstPicture();
    for (const auto& owned : m_Pictures) {
        CKpic* p = owned.get();
        if (p == first || !IsScoreOutlier(p))
            continue;
        if (p->m_LayoutCell.y != 0)
            return false;
        int links = 0;
        for (const int side : {-1, 1}) {
            CKpic* q = PictureAtLayoutCell(CPoint(p->m_LayoutCell.x + side, 0));
            if (!q || q->m_Status < 3)
                continue;
            if (!RowLinkHoldsEitherWay(p, q))
                return false;
            ++links;
        }
        if (links == 0)
            return false;
    }
    return true;
}

int CMcCore::FitAllPictures(RowFocalStart start, RowWalkLens lens)
{
    m_RowEstimate.Reset();
    if (FindInitialPairs() < 0)
        return -1;
    CKpic* first = GetFirstPicture();
    const double f = first->m_Focal;
    const double e = m_RowEstimate.v[5];
    CPoint anchor;
    const int slot = first->FindAnchorPoint();
    if (slot >= 0) {
        const CDPoint pos = first->m_Points[static_cast<size_t>(slot)].position;
        anchor = CPoint(static_cast<int>(std::lround(pos.x)), static_cast<int>(std::lround(pos.y)));
    } else {
        anchor = first->PlaneToPixelPoint(CDPoint(0.0, 0.0));
    }
    // "Up" is toward the top row of the picture: the anchor pixel's row number decreases, so a
    // row whose pictures roll by e on average is started that much higher on the first picture.
    anchor.y -= static_cast<int>(std::sin(e) * f);
    SetPicturePlacement(first->m_Path, anchor);

    m_CommonFocal = first->ClampFocal(m_CommonFocal);
    ApplyDefaultFocal(std::string());
    FitMode = 3;
    for (const auto& owned : m_Pictures) {
        if (owned->m_LensSource < 1 || start == RowFocalStart::Measured)
            owned->m_DefaultFocal = m_CommonFocal;
        ClearTries(owned.get());
    }
    first->m_Focal = first->m_DefaultFocal;
    CentreFirstPicture(first);

    RowMeeting meeting;
    double height = 0.0;  // how far apart in height the row's ends met when it was last closed
    PlaceRemainingPictures(&meeting, lens);
    AdjustBaseAnchor();
    LevelPanorama();
    int closed = Close360Loop(meeting, &height);
    // The lens is searched once the row is closed (at either setting: placed through the
    // distortion the lens model starts from, every link of a row of distortion-free photos is
    // off by a tenth of a degree or more); the lens changes every angle of the row, so the row
    // is closed again on the new lens. A point that no other point of its picture bears out is
    // dropped first, and the row closed again without it: it turns its picture and all that
    // follow it, and the lens search would bend the lens toward it.
    auto searchLensWithoutStrays = [&]() {
        if (m_JobMode != -1 && DropStrayRowPoints() > 0)
            Close360Loop(meeting, &height);
        if (m_JobMode != -1)
            SearchLensRadius();
    };
    if (m_JobMode != -1 && closed >= 0) {
        searchLensWithoutStrays();
        closed = Close360Loop(meeting, &height);
        // The row's points were matched through the lens the walk started from. Once the lens
        // has moved they are matched again through the new one (a fit pass), the lens searched
        // anew and the row closed once more, as a plain fit's passes do: a two-row turn whose
        // lens draws the corners in by 7 per cent, searched once, was closed with the corners
        // of every photo 1.25 degrees off, the points fitting to 0.74 pixel on average, and a
        // view above 1.8 degrees off, and reported closed; the second search took the points to
        // 0.23 pixel and every camera within 0.07 degree. A pass that leaves the row unclosed,
        // its points fitting no better, or a picture that met the row's bar before it (five
        // points within the tolerance) missing it, is taken back: the points matched again can
        // leave a picture four (a ring of enlarged views, closed right, was then failed for it).
        // Where the pass found the lens (LensPassFound), such a picture is first placed again on
        // the row the pass closed, and the pass judged after that: a two-row turn through a lens
        // drawing the corners in by 7 per cent, laid from its first photo, had its points fitting
        // six times better after the pass but for one picture left short; the pass was taken back
        // for it and the fit failed with a photo left fitted 1.3 degrees off. Placed again, that
        // picture met the bar and every camera came within 0.08 degree.
        // The points matched again can hold a stray as the walk's did, and it is dropped before
        // the lens search for the same reason: on a soft enlarged ring laid from its first photo,
        // one picture's stray took its score from 8.8 to 13.5 pixels against a tolerance of 9.4,
        // the pass was taken back for it, and the ring was reported closed as the first lens
        // search had left it, a link 0.68 degree off; with the stray dropped, the pass held and
        // every link came within 0.12.
        if (m_JobMode != -1 && closed >= 1) {
            const FitState before(*this);
            const double score = MeanPointScore(*this);
            const double heightBefore = height;
            const RowMeeting meetingBefore = meeting;
            const std::vector<const CKpic*> held = PicturesMeetingTheBar(*this);
            OptimizeFit();
            searchLensWithoutStrays();
            int again = m_JobMode != -1 ? Close360Loop(meeting, &height) : -1;
            const auto lostTheBar = [&]() {
                std::vector<CKpic*> lost;
                for (const CKpic* p : held) {
                    const auto owned = std::find_if(m_Pictures.begin(), m_Pictures.end(), [&](const auto& o) { return o.get() == p; });
                    if (owned != m_Pictures.end() && !PassesRowAcceptance(p))
                        lost.push_back(owned->get());
                }
                return lost;
            };
            // The pictures taken back, placed once more and the row closed again: what the closing
            // gives, or nothing where no picture was taken back.
            const auto placeAgain = [&](const std::vector<CKpic*>& pictures) -> std::optional<int> {
                if (TakeBackPictures(pictures) == 0 || m_JobMode == -1)
                    return std::nullopt;
                PlaceRemainingPictures(&meeting);
                return m_JobMode != -1 ? Close360Loop(meeting, &height) : -1;
            };
            // A row after the pass holds where it closed, every picture that met the bar before the
            // pass still meets it, and the points fit better than before the pass.
            const auto holds = [&](int closedAgain) {
                return closedAgain >= 1 && lostTheBar().empty() && MeanPointScore(*this) < score;
            };
            const auto putBack = [&](const FitState& state) {
                state.Restore(*this);
                height = heightBefore;
                meeting = meetingBefore;
            };
            if (m_JobMode != -1 && again >= 1 && MeanPointScore(*this) < LensPassFound * score) {
                if (const std::optional<int> placed = placeAgain(lostTheBar()))
                    again = *placed;
            }
            if (m_JobMode != -1 && !holds(again)) {
                const std::vector<CKpic*> lost = again >= 1 ? lostTheBar() : std::vector<CKpic*>();
                putBack(before);
                // A picture that the pass left short of the bar on a row it closed holds by points
                // that matching again through the closed row's lens and focal does not bear out:
                // it is placed once more on the row as it was before the pass, and kept so where
                // the row closes, every picture meets the bar and the points fit better; else the
                // row stays as it was. (An upright ring walked from a 35 mm equivalent 27 per cent
                // long: a photo held by five points on sand, three of them half a degree off, was
                // left so with a link 1.9 degrees off and the ring reported closed; matched again,
                // it kept four. Placed again, every link came within a third of a degree.)
                if (m_JobMode != -1 && !lost.empty()) {
                    const FitState kept(*this);
                    const std::optional<int> placed = placeAgain(lost);
                    if (placed && m_JobMode != -1 && holds(*placed))
                        closed = *placed;
                    else if (placed && m_JobMode != -1)
                        putBack(kept);
                }
            } else if (m_JobMode != -1) {
                closed = again;
            }
        }
        // A picture placed before the turn measured the focal can be held off its place by a few
        // points that a wrong focal let pass; its score then stands out once the row is closed.
        // It is tried again on the closed row's focal, and the row closed once more. A picture
        // whose score still stands out is kept only where its overlaps with its neighbours in
        // the row agree as a whole, as every link of a closed row must: some true pictures fit
        // their points less well than the others (a barrelled ring's picture scored 3.2 against
        // the others' 0.2 to 1.9, 0.15 degree from its camera, and the ring was reported not
        // closed).
        if (m_JobMode != -1 && closed >= 1 && TakeBackScoreOutliers() > 0) {
            PlaceRemainingPictures(&meeting);
            closed = Close360Loop(meeting, &height);
            if (m_JobMode != -1 && closed >= 1 && !ScoreOutliersBorneOut() && TakeBackScoreOutliers() > 0)
                closed = -1;
        }
        // The pictures above and below the row were tried once, on the lens the row was
        // placed through. Those left unfitted are tried again on the closed row's lens and
        // focal (on a two-row set whose camera wrote its focal 4 per cent long, two of the six
        // above the row were placed only then), and the row closed once more.
        if (m_JobMode != -1 && closed >= 1 && AnyUnfittedOffTheRow(*this)) {
            for (const auto& owned : m_Pictures)
                if (owned->m_Status < 3)
                    ClearTries(owned.get());
            PlaceRemainingPictures(&meeting);
            closed = Close360Loop(meeting, &height);
        }
    }

    // Every picture of a closed row was fitted on five points within the tolerance, but the
    // steps after the walk move them all: the row's focal, the lens, the pictures taken back and
    // placed again. A row in which a picture no longer meets that bar was closed on a turn its
    // pictures do not bear out, and is not reported closed.
    // Nor is one closed with a picture above or below it whose score stands out: such a picture
    // was not borne out when the pictures that stood out were taken back, and one placed after
    // that (the pictures off the row tried once more) is held to the same bar.
    const auto refuseWhatDoesNotHold = [&]() {
        if (m_JobMode != -1 && closed >= 1)
            for (const auto& owned : m_Pictures)
                if (owned.get() != first && owned->m_Status >= 3 &&
                    (!PassesRowAcceptance(owned.get()) || (owned->m_LayoutCell.y != 0 && IsScoreOutlier(owned.get()))))
                    closed = -1;
        // Nor is a row closed on a link its overlap does not bear out: a picture matched on
        // look-alike texture a step too far fits its few points as well as a true neighbour, and
        // the turn then takes the step's error into the focal (a soft enlarged ring closed with
        // one link 19 degrees off and every camera up to 10 degrees off). Such a link's overlap
        // agrees about as well as a pose beside it; true links of the sharpest and the softest
        // views agree three to ten times better, seen from one side at least (a photo far
        // brighter than its neighbour, its sky burnt out, agreed so seen from itself only: the
        // row, closed with every camera within 0.08 degree, was refused for it and the fit ended
        // with the base picture alone).
        // Nor is a row closed whose two ends still meet at different heights: the pictures
        // between them are then tilted off their places. (A ring walked on a focal 10 per cent
        // long and closed on the true one met its first picture 1.2 degrees low, its last
        // picture 1.4 degrees off.)
        if (m_JobMode != -1 && closed >= 1 && !(std::fabs(height) < ClosedHeightMiss))
            closed = -1;
        if (m_JobMode != -1 && closed >= 1)
            for (int column = m_HomeRowExtent.left; column < m_HomeRowExtent.right && closed >= 1; ++column) {
                CKpic* a = PictureAtLayoutCell(CPoint(column, 0));
                CKpic* b = PictureAtLayoutCell(CPoint(column + 1, 0));
                if (a && b && a->m_Status >= 3 && b->m_Status >= 3 && !RowLinkHoldsEitherWay(a, b))
                    closed = -1;
            }
    };
    refuseWhatDoesNotHold();
    // A view above or below the row can be held by a strip of points along the edge where the
    // rows overlap, one of them matched on look-alike texture a degree off at the strip's end:
    // the view turns about the strip toward it (it was reported fitted 1.5 degrees from its
    // camera, every check passed). Once the row holds as closed, such points are dropped, the
    // row closed again and the checks made anew. Not before: a first walk that placed a view
    // above 35 degrees off was refused for the score of another that stood out, and dropping
    // that one's points let the walk pass.
    if (m_JobMode != -1 && closed >= 1 && DropStrayPointsOffTheRow() > 0) {
        closed = Close360Loop(meeting, &height);
        refuseWhatDoesNotHold();
    }
    // Nor is a view above or below a closed row kept whose overlaps do not bear it out
    // (OffRowPicturesNotBorneOut): a view above a two-row turn matched 36 degrees from its place
    // was reported fitted, and so were two that agreed with each other 4.5 degrees off while
    // they agreed with no photo of the row. Such views are taken back and tried once more on
    // the closed row, and the row closed and checked again; those still not borne out are left
    // unfitted, and the fit says so.
    for (int round = 0; round < 2 && m_JobMode != -1 && closed >= 1; ++round) {
        if (TakeBackPictures(OffRowPicturesNotBorneOut(true)) == 0 || m_JobMode == -1)
            break;
        if (round == 0)
            PlaceRemainingPictures(&meeting);
        closed = Close360Loop(meeting, &height);
        refuseWhatDoesNotHold();
    }

    // The notification goes out with the break mode off; a break the user made stays.
    if (m_JobMode != -1) {
        m_JobMode = 0;
        NotifyHost(')');
        m_JobMode = 2;
    }
    return closed >= 1 || m_JobMode == -1 ? 1 : RowNotClosed;
}
