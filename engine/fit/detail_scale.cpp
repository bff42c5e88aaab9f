#include "engine/fit/detail_scale.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "common/status_codes.h"
#include "picset/kpic.h"
#include "picset/mccore.h"

namespace {

int Sum(COLORREF c) { return GetRValue(c) + GetGValue(c) + GetBValue(c); }

constexpr double FailedScore = 1000000.0;

// Every second row is enough for the ratio and halves its time on large photos.
constexpr int RatioRowStep = 2;

// A picture's pixel position at half size and back: the half-size pixel i covers full-size
// pixels 2i and 2i + 1, so its centre lies at 2i + 0.5.
CDPoint ToHalf(CDPoint p) { return CDPoint((p.x - 0.5) / 2.0, (p.y - 0.5) / 2.0); }
CDPoint ToFull(CDPoint p) { return CDPoint(2.0 * p.x + 0.5, 2.0 * p.y + 0.5); }

// The means of 2 x 2 pixel blocks of a w x h image (a last odd row or column is left out).
void HalveInto(const CPixelArray& full, int w, int h, CPixelArray& half)
{
    const int hw = w / 2, hh = h / 2;
    half.SetSize(std::ptrdiff_t(hw) * hh);
    const COLORREF* px = full.GetData();
    COLORREF* out = half.GetData();
    for (int j = 0; j < hh; ++j) {
        const COLORREF* a = px + std::ptrdiff_t(2 * j) * w;
        const COLORREF* b = a + w;
        for (int i = 0; i < hw; ++i, a += 2, b += 2) {
            const int r = GetRValue(a[0]) + GetRValue(a[1]) + GetRValue(b[0]) + GetRValue(b[1]);
            const int g = GetGValue(a[0]) + GetGValue(a[1]) + GetGValue(b[0]) + GetGValue(b[1]);
            const int bl = GetBValue(a[0]) + GetBValue(a[1]) + GetBValue(b[0]) + GetBValue(b[1]);
            out[std::ptrdiff_t(j) * hw + i] = RGB((r + 2) / 4, (g + 2) / 4, (bl + 2) / 4);
        }
    }
}

// The photo's image is read when it is large enough to be looked at: a set is halved only when
// every photo of it is soft, and the first that is not ends the look.
bool IsSoftPhoto(CMcCore& set, CKpic& k)
{
    const int w = k.Width(), h = k.Height();
    if (std::min(w, h) < SoftPhotoShortestSide || set.EnsurePictureImage(&k) != 1)
        return false;
    return NeighbourDifferenceRatio(k.Pixels, w, h) < SoftPhotoRatio;
}

} // namespace

double NeighbourDifferenceRatio(const CPixelArray& pixels, int w, int h)
{
    if (w < 3 || h < 3 || pixels.GetSize() != std::ptrdiff_t(w) * h)
        return 1.0;
    int64_t near = 0, apart = 0;
    const COLORREF* px = pixels.GetData();
    for (int j = 0; j + 2 < h; j += RatioRowStep) {
        const COLORREF* row = px + std::ptrdiff_t(j) * w;
        const COLORREF* below = row + w;
        const COLORREF* twoBelow = below + w;
        for (int i = 0; i < w; ++i) {
            const int c = Sum(row[i]);
            near += std::abs(Sum(below[i]) - c);
            apart += std::abs(Sum(twoBelow[i]) - c);
            if (i + 2 < w) {
                near += std::abs(Sum(row[i + 1]) - c);
                apart += std::abs(Sum(row[i + 2]) - c);
            }
        }
    }
    return apart > 0 ? double(near) / double(apart) : 1.0;
}

bool EveryPhotoIsSoft(CMcCore& set)
{
    if (set.m_Pictures.empty())
        return false;
    // A brightness step still pending is applied first: applied later, it would read the image
    // again at the size the picture then has.
    set.EnsureAllPictureImages();
    for (const auto& owned : set.m_Pictures)
        if (!IsSoftPhoto(set, *owned))
            return false;
    return true;
}

HalfSizeFit::HalfSizeFit(CMcCore& set) : m_Set(set)
{
    for (const auto& owned : set.m_Pictures)
        if (owned->Pixels.GetSize() != std::ptrdiff_t(owned->Width()) * owned->Height())
            return;
    // Every half image is made before any picture changes: a shortage of memory leaves the set
    // to be fitted at full size, as it is.
    std::vector<CPixelArray> halves(set.m_Pictures.size());
    try {
        m_Kept.reserve(set.m_Pictures.size());
        for (std::size_t i = 0; i < halves.size(); ++i) {
            const CKpic& k = *set.m_Pictures[i];
            HalveInto(k.Pixels, k.Width(), k.Height(), halves[i]);
        }
    } catch (const std::bad_alloc&) {
        return;
    }
    for (std::size_t i = 0; i < halves.size(); ++i) {
        CKpic* k = set.m_Pictures[i].get();
        Kept& kept = m_Kept.emplace_back();
        kept.picture = k;
        kept.rect = k->m_PictureRect;
        kept.pixels.Swap(k->Pixels);
        kept.quarter.Swap(k->QuarterContrast);
        kept.sixteenth.Swap(k->SixteenthContrast);
        k->Pixels.Swap(halves[i]);
        k->m_PictureRect = CRect(0, 0, kept.rect.Width() / 2, kept.rect.Height() / 2);
        // The scans compare the contrast levels of the images the fit sees.
        if (k->BuildColourLevels() <= kResultOutOfMemory)
            set.NoteMemoryShort(false);
    }
    Scale(0.5);
}

HalfSizeFit::~HalfSizeFit()
{
    if (m_Kept.empty())
        return;
    for (Kept& kept : m_Kept) {
        CKpic* k = kept.picture;
        const bool stillHalf = k->Pixels.GetSize() == std::ptrdiff_t(k->Width()) * k->Height();
        k->m_PictureRect = kept.rect;
        if (stillHalf) {
            k->Pixels.Swap(kept.pixels);
            k->QuarterContrast.Swap(kept.quarter);
            k->SixteenthContrast.Swap(kept.sixteenth);
        } else {
            // Read again at full size when next needed.
            k->Pixels.RemoveAll();
            k->QuarterContrast.RemoveAll();
            k->SixteenthContrast.RemoveAll();
        }
    }
    Scale(2.0);
}

// Everything the fit measures in pixels, of the pictures and of the set, scaled by the factor;
// the pictures' sizes and images are already at the new scale. The feature grids are made
// again, from the images at that scale, when next needed.
void HalfSizeFit::Scale(double factor)
{
    const auto position = [factor](CDPoint p) { return factor < 1.0 ? ToHalf(p) : ToFull(p); };
    for (Kept& kept : m_Kept) {
        CKpic* k = kept.picture;
        k->m_Focal *= factor;
        k->m_LensFocal *= factor;
        k->m_DefaultFocal *= factor;
        k->m_MinFocal *= factor;
        k->m_BestFocal *= factor;
        k->m_Snapshot.focal *= factor;
        k->m_Snapshot.commonFocal *= factor;
        // Scores are pixels too; the failure value stays what it is.
        for (double* score : {&k->m_FitScore, &k->m_Snapshot.fitScore, &k->m_Snapshot.error})
            if (*score < FailedScore)
                *score *= factor;
        k->m_OpticalCentre = position(k->m_OpticalCentre);
        for (ControlPoint& cp : k->m_Points)
            if (cp.IsUsed())
                cp.position = position(cp.position);
        for (ControlPoint& cp : k->m_Snapshot.points)
            if (cp.IsUsed())
                cp.position = position(cp.position);
        // A cell measured at the other scale would be taken as measured.
        for (auto& column : k->FeatureCells)
            for (SamplePoint& cell : column)
                cell = SamplePoint{};
        k->FeaturesReady = 0;
        k->m_PrepStep = 0;
        k->FeatureCellSize = 0;
    }
    ResetFeatureLinking();
    m_Set.m_CommonFocal *= factor;
    m_Set.m_SavedFocal *= factor;
    m_Set.m_SavedCommonFocal *= factor;
    m_Set.m_FitTolerance *= factor;
    m_Set.m_RowEstimate.v[0] *= factor;
    m_Set.m_RowEstimate.v[1] *= factor;
    // The lens table's radius: from the sizes the pictures have now, and exactly as it was when
    // they are back at full size (a set whose largest half diagonal changed starts its lens over).
    // A set that had none before the fit keeps the one the fit gave it, at full size.
    double largest = 0.0;
    for (const Kept& kept : m_Kept)
        largest = std::max(largest, std::hypot(kept.picture->Width(), kept.picture->Height()) / 2.0);
    if (factor < 1.0)
        m_HalfDiagonal = m_Set.m_LensModelValues[1];
    if (m_Set.m_LensModelValues[1] > 0.0)
        m_Set.m_LensModelValues[1] = factor < 1.0 || !(m_HalfDiagonal > 0.0) ? largest : m_HalfDiagonal;
    m_Set.RebuildSetLensTable();
    for (Kept& kept : m_Kept)
        kept.picture->RefreshControlPoints();
    m_Set.m_RegionsValid = 0;
    m_Set.UpdateBoundingRect();
}
