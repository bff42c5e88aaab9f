// The shared synthetic ring the matcher benchmarks stand on: views v00 to v11 of
// synthetic-views-rhein3 (800 x 600, a field of 60 degrees, lon 0 to 330 at lat 0, each pair of
// neighbours exactly 30 degrees apart), loaded and laid as fitted pictures.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "imagefile/image_file.h"
#include "picset/mccore.h"

namespace bench {

inline const std::string kRingViews = std::string(SMRA_TESTDATA_DIR) + "/synthetic-views-rhein3/";
inline constexpr int kRingViewWidth = 800, kRingViewHeight = 600;
inline constexpr double kRingViewFocal = 692.820323;  // 60 degrees across 800 pixels
inline constexpr double kRingStep = 30.0 * 3.14159265358979 / 180.0;

// The pixels of ring view `view` (0 to 11); false when the test data is missing.
inline bool LoadRingView(int view, CPixelArray& pixels)
{
    char name[32];
    std::snprintf(name, sizeof name, "rhein3_v%02d.jpg", view);
    CSize size(kRingViewWidth, kRingViewHeight);
    return LoadImageFile(kRingViews + name, pixels, size, CRect(0, 0, 0, 0)) > 0;
}

// A fitted picture of w x h pixels (taken over from `pixels`) at the given focal, looking at
// `yaw` on the horizon, its optical centre in the middle.
inline CKpic* AddRingPicture(CMcCore& core, CPixelArray& pixels, int w, int h, double focal, double yaw)
{
    auto k = std::make_unique<CKpic>();
    k->m_PictureRect = CRect(0, 0, w, h);
    k->m_Focal = focal;
    k->m_OpticalCentre = CDPoint(w / 2.0 - 0.5, h / 2.0 - 0.5);
    k->m_Direction = CDPoint(yaw, 0.0);
    k->m_Status = 3;
    k->Pixels.Swap(pixels);
    core.m_Pictures.push_back(std::move(k));
    return core.m_Pictures.back().get();
}

} // namespace bench
