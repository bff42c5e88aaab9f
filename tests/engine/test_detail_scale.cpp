// A set of soft photos is fitted at half its size: while the fit runs, every picture is half as
// large and sees the same view (each point and the optical centre on the same direction, the
// focal halved, each pixel the mean of the block it covers); when it ends, the set is back as
// it was, to the pixel. A set with one sharp or small photo is left as it is.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/fit/detail_scale.h"
#include "imagefile/image_file.h"
#include "picset/mccore.h"
#include "tests/engine/fit_set_fixture.h"

using namespace fit_fixture;

namespace {

// A smooth image: a few slow waves of each channel, as a photo enlarged from a small one.
void FillSmooth(CKpic& k, int seed)
{
    const int w = k.Width(), h = k.Height();
    k.Pixels.SetSize(int64_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double a = std::sin(x * 0.05 + seed) + std::cos(y * 0.043 - seed) + std::sin((x + y) * 0.031);
            const double b = std::cos(x * 0.037 - y * 0.047 + seed);
            k.Pixels[int64_t(y) * w + x] = RGB(static_cast<int>(128 + 40 * a), static_cast<int>(128 + 90 * b),
                                               static_cast<int>(128 + 30 * (a - b)));
        }
}

// Noise: every pixel drawn apart from its neighbours.
void FillNoise(CKpic& k, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> level(0, 255);
    k.Pixels.SetSize(int64_t(k.Width()) * k.Height());
    for (int64_t i = 0; i < k.Pixels.GetSize(); ++i)
        k.Pixels[i] = RGB(level(random), level(random), level(random));
}

struct SetBefore {
    std::vector<CRect> rects;
    std::vector<CPixelArray> pixels;
    std::vector<double> focals;
    std::vector<CDPoint> centres;
    std::vector<CDPoint> corners;  // where the picture's top left corner looks
    std::vector<std::vector<CDPoint>> points;
    std::vector<std::vector<CDPoint>> directions;
    double commonFocal = 0.0;
};

SetBefore Record(const CMcCore& set)
{
    SetBefore r;
    r.commonFocal = set.m_CommonFocal;
    for (const auto& k : set.m_Pictures) {
        r.rects.push_back(k->m_PictureRect);
        r.pixels.push_back(k->Pixels);
        r.focals.push_back(k->m_Focal);
        r.centres.push_back(k->m_OpticalCentre);
        r.corners.push_back(k->PixelToSphere(CDPoint(-0.5, -0.5)));
        std::vector<CDPoint> at, towards;
        for (const ControlPoint& cp : k->m_Points)
            if (cp.IsUsed()) {
                at.push_back(cp.position);
                towards.push_back(k->PixelToSphere(cp.position));
            }
        r.points.push_back(at);
        r.directions.push_back(towards);
    }
    return r;
}

class HalfSizeFitTest : public ::testing::Test {
protected:
    void SetUp() override { UseIdentityLens(std::hypot(Width, Height) / 2.0); }

    // Three linked pictures of a row, 2400 x 1800, at the set's focal.
    void LaySet()
    {
        int32_t id = 100;
        const double focal = 2100.0;
        for (int i = 0; i < 3; ++i) {
            CKpic* k = AddPicture(m_set, std::string(1, static_cast<char>('a' + i)), Pose{i * 35.0 * Degree, 0.02 * i, 0.01 * i}, focal,
                                  Width, Height);
            k->m_LensFocal = focal;
            FillSmooth(*k, i);
            for (int j = 0; j < i; ++j)
                LinkPictures(m_set.m_Pictures[static_cast<size_t>(j)].get(), k, 12, &id);
        }
        m_set.m_CommonFocal = focal;
        m_set.m_Distortion = 0.0;
        m_set.m_LensModelValues[1] = std::hypot(Width, Height) / 2.0;
    }

    static constexpr int Width = 2400;
    static constexpr int Height = 1800;
    CMcCore m_set;
};

TEST(NeighbourDifferenceRatio, TellsSoftImagesFromSharpOnes)
{
    struct Case {
        const char* what;
        void (*fill)(CKpic&);
        double low, high;
    };
    const Case cases[] = {
        {"slow waves", [](CKpic& k) { FillSmooth(k, 3); }, 0.45, 0.52},
        {"noise", [](CKpic& k) { FillNoise(k, 7); }, 0.95, 1.05},
        {"one colour", [](CKpic& k) { k.Pixels.SetSize(int64_t(k.Width()) * k.Height()); k.Pixels.Fill(RGB(90, 90, 90)); }, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CKpic k;
        k.m_PictureRect = CRect(0, 0, 300, 200);
        c.fill(k);
        const double ratio = NeighbourDifferenceRatio(k.Pixels, k.Width(), k.Height());
        EXPECT_GE(ratio, c.low);
        EXPECT_LE(ratio, c.high);
    }
    // A camera-size view of a real panorama reads as sharp.
    const std::string view = std::string(SMRA_TESTDATA_DIR) + "/synthetic-views-rhein3/rhein3_v00.jpg";
    CPixelArray pixels;
    CSize size(0, 0);
    if (LoadImageFile(view, pixels, size, CRect(0, 0, 0, 0)) > 0) {
        EXPECT_GT(NeighbourDifferenceRatio(pixels, size.cx, size.cy), SoftPhotoRatio + 0.05);
    }
}

TEST_F(HalfSizeFitTest, SoftSetIsHalvedSeeingTheSameViewAndPutBackAsItWas)
{
    LaySet();
    const SetBefore before = Record(m_set);
    {
        ASSERT_TRUE(EveryPhotoIsSoft(m_set));
        const HalfSizeFit half(m_set);
        ASSERT_TRUE(half.Active());
        EXPECT_DOUBLE_EQ(m_set.m_CommonFocal, before.commonFocal / 2.0);
        for (size_t i = 0; i < m_set.m_Pictures.size(); ++i) {
            const CKpic& k = *m_set.m_Pictures[i];
            SCOPED_TRACE(k.m_Path);
            ASSERT_EQ(k.Width(), Width / 2);
            ASSERT_EQ(k.Height(), Height / 2);
            ASSERT_EQ(k.Pixels.GetSize(), int64_t(Width / 2) * (Height / 2));
            EXPECT_DOUBLE_EQ(k.m_Focal, before.focals[i] / 2.0);
            // Each pixel is the mean of the 2 x 2 block it covers.
            for (const CPoint p : {CPoint(0, 0), CPoint(517, 311), CPoint(Width / 2 - 1, Height / 2 - 1)}) {
                int red = 0;
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                        red += GetRValue(before.pixels[i][int64_t(2 * p.y + dy) * Width + 2 * p.x + dx]);
                EXPECT_EQ(GetRValue(k.Pixels[int64_t(p.y) * (Width / 2) + p.x]), (red + 2) / 4);
            }
            // The picture's corner and every point look where they looked.
            EXPECT_LT(SphericalDistance(k.PixelToSphere(CDPoint(-0.5, -0.5)), before.corners[i]), 1e-7);
            int n = 0;
            for (const ControlPoint& cp : k.m_Points)
                if (cp.IsUsed()) {
                    ASSERT_LT(static_cast<size_t>(n), before.directions[i].size());
                    EXPECT_LT(SphericalDistance(k.PixelToSphere(cp.position), before.directions[i][static_cast<size_t>(n)]), 1e-7);
                    ++n;
                }
            EXPECT_EQ(static_cast<size_t>(n), before.points[i].size());
            EXPECT_GT(n, 0);
        }
    }
    const SetBefore after = Record(m_set);
    EXPECT_DOUBLE_EQ(after.commonFocal, before.commonFocal);
    for (size_t i = 0; i < before.rects.size(); ++i) {
        SCOPED_TRACE(m_set.m_Pictures[i]->m_Path);
        EXPECT_EQ(after.rects[i], before.rects[i]);
        EXPECT_TRUE(after.pixels[i] == before.pixels[i]);
        EXPECT_DOUBLE_EQ(after.focals[i], before.focals[i]);
        EXPECT_NEAR(after.centres[i].x, before.centres[i].x, 1e-9);
        EXPECT_NEAR(after.centres[i].y, before.centres[i].y, 1e-9);
        ASSERT_EQ(after.points[i].size(), before.points[i].size());
        for (size_t p = 0; p < before.points[i].size(); ++p) {
            EXPECT_NEAR(after.points[i][p].x, before.points[i][p].x, 1e-9);
            EXPECT_NEAR(after.points[i][p].y, before.points[i][p].y, 1e-9);
        }
    }
}

// The lens table's radius follows the pictures' size: halved with them, and back to the very
// value it had (a set whose largest half diagonal changes starts its lens over); a set that had
// none before the fit keeps the one the fit gave it, at full size.
TEST_F(HalfSizeFitTest, LensRadiusFollowsThePicturesSize)
{
    const double full = std::hypot(Width, Height) / 2.0;
    for (const bool givenByTheFit : {false, true}) {
        SCOPED_TRACE(givenByTheFit ? "given by the fit" : "set before");
        m_set.DeleteAllPictures();
        LaySet();
        if (givenByTheFit)
            m_set.m_LensModelValues[1] = 0.0;
        {
            ASSERT_TRUE(EveryPhotoIsSoft(m_set));
            const HalfSizeFit half(m_set);
            ASSERT_TRUE(half.Active());
            if (givenByTheFit)
                m_set.m_LensModelValues[1] = std::hypot(Width / 2, Height / 2) / 2.0;
            EXPECT_DOUBLE_EQ(m_set.m_LensModelValues[1], full / 2.0);
        }
        EXPECT_DOUBLE_EQ(m_set.m_LensModelValues[1], full);
    }
}

// The window program measures every picture's features while it waits for the user; a fit at
// half size that took those cells for measured matched its half images at the full images'
// places, and failed where the same fit from the command line (nothing measured before)
// succeeded. The cells are measured afresh at the scale the fit sees, and again once the set is
// back at full size.
TEST_F(HalfSizeFitTest, FeaturesMeasuredBeforeTheFitAreMeasuredAgainAtEachScale)
{
    LaySet();
    const auto cellsInside = [](CKpic& k) {
        k.EnsureReady();
        int inside = 0, outside = 0;
        for (const auto& column : k.FeatureCells)
            for (const SamplePoint& cell : column)
                if (cell.Strength != 0)
                    (cell.centre.x < k.Width() && cell.centre.y < k.Height() ? inside : outside)++;
        EXPECT_EQ(outside, 0) << k.m_Path;
        return inside;
    };
    std::vector<int> measured;
    for (const auto& k : m_set.m_Pictures)
        measured.push_back(cellsInside(*k));
    {
        ASSERT_TRUE(EveryPhotoIsSoft(m_set));
        const HalfSizeFit half(m_set);
        ASSERT_TRUE(half.Active());
        for (const auto& k : m_set.m_Pictures) {
            EXPECT_EQ(k->FeaturesReady, 0);
            EXPECT_GT(cellsInside(*k), 0);
            EXPECT_EQ(k->FeaturesReady, 1);
        }
    }
    for (size_t i = 0; i < m_set.m_Pictures.size(); ++i) {
        EXPECT_EQ(m_set.m_Pictures[i]->FeaturesReady, 0);
        EXPECT_EQ(cellsInside(*m_set.m_Pictures[i]), measured[i]);
    }
}

TEST_F(HalfSizeFitTest, SetWithASharpOrASmallPhotoIsLeftAsItIs)
{
    for (const char* odd : {"sharp", "small"}) {
        SCOPED_TRACE(odd);
        m_set.DeleteAllPictures();
        LaySet();
        CKpic& last = *m_set.m_Pictures.back();
        if (std::string(odd) == "sharp") {
            FillNoise(last, 11);
        } else {
            last.m_PictureRect = CRect(0, 0, Width, SoftPhotoShortestSide - 2);
            FillSmooth(last, 5);
        }
        const SetBefore before = Record(m_set);
        EXPECT_FALSE(EveryPhotoIsSoft(m_set));
        const SetBefore looked = Record(m_set);
        EXPECT_DOUBLE_EQ(looked.commonFocal, before.commonFocal);
        for (size_t i = 0; i < before.rects.size(); ++i) {
            EXPECT_EQ(looked.rects[i], before.rects[i]);
            EXPECT_TRUE(looked.pixels[i] == before.pixels[i]);
            EXPECT_DOUBLE_EQ(looked.focals[i], before.focals[i]);
        }
    }
}

} // namespace
