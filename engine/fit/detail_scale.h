// Fitting photos whose detail is coarser than their pixels.
//
// A photo enlarged from a smaller one, or shot through a soft lens, holds no detail at the scale
// of its pixels: neighbouring pixels differ little more than half as much as pixels two apart,
// where a sharp photo's differ two thirds as much or more. The matching steps measure their
// windows, reaches and tolerances in pixels, and on such photos they find few points and hold
// them loosely. A set whose every photo is that soft and large is fitted at half its size, where
// its detail is, and is then put back at full size: the rotations stand as the fit found them,
// and the focals, centres and points are doubled.
#pragma once

#include <vector>

#include "common/basic_types.h"
#include "imagefile/pixel_array.h"

class CKpic;
class CMcCore;

// The mean difference of horizontally and vertically neighbouring pixels over that of pixels
// two apart (red, green and blue summed), over a w x h image; 1 for an image with no
// differences. About 0.5 where the image is smooth from pixel to pixel, towards 1 for noise.
double NeighbourDifferenceRatio(const CPixelArray& pixels, int w, int h);

// A photo is fitted at half size below this ratio, and only when its shorter side has at least
// SoftPhotoShortestSide pixels, so that the half keeps the size of a camera's photo.
inline constexpr double SoftPhotoRatio = 0.54;
inline constexpr int SoftPhotoShortestSide = 1200;

// True when every picture of the set is a soft photo of that size. The images are read (with
// any brightness step still to apply) as far as the first picture that is not; nothing else
// changes.
bool EveryPhotoIsSoft(CMcCore& set);

// Halves the set for the span of one fit, and puts it back at full size when it ends, whatever
// way the fit ends. Meant for a set whose every photo is soft, with every image read; a set
// whose half images cannot be made for want of memory is left as it is (not Active).
class HalfSizeFit {
public:
    explicit HalfSizeFit(CMcCore& set);
    ~HalfSizeFit();
    HalfSizeFit(const HalfSizeFit&) = delete;
    HalfSizeFit& operator=(const HalfSizeFit&) = delete;

    bool Active() const { return !m_Kept.empty(); }

private:
    struct Kept {
        CKpic* picture = nullptr;
        CRect rect;
        CPixelArray pixels;
        CPixelArray quarter;
        CPixelArray sixteenth;
    };
    void Scale(double factor);

    CMcCore& m_Set;
    double m_HalfDiagonal = 0.0;  // the set's largest half diagonal at full size
    std::vector<Kept> m_Kept;
};
