// The check that a link of a closed row holds as a whole, on views of different sizes: two
// neighbouring synthetic views at their true poses, one turned aside by a known angle. A link a
// fitted row may leave (0.15 degree) holds on soft views enlarged six times; a link a degree off
// does not, on them or on views of 800 pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "imagefile/image_file.h"
#include "picset/mccore.h"
#include "tests/engine/fit_set_fixture.h"

using namespace fit_fixture;
using namespace render_truth;

namespace {

const std::string kData = std::string(SMRA_TESTDATA_DIR);

// The image twice as wide and high, each new pixel interpolated between the four nearest: a
// soft enlargement, as a camera's digital zoom or a resampled export gives.
CPixelArray Doubled(const CPixelArray& src, int w, int h)
{
    CPixelArray out;
    out.SetSize(int64_t(w) * 2 * h * 2);
    auto at = [&](int x, int y) { return src[int64_t(std::clamp(y, 0, h - 1)) * w + std::clamp(x, 0, w - 1)]; };
    for (int y = 0; y < 2 * h; ++y) {
        const double sy = (y + 0.5) / 2.0 - 0.5;
        const int y0 = static_cast<int>(std::floor(sy));
        const double fy = sy - y0;
        for (int x = 0; x < 2 * w; ++x) {
            const double sx = (x + 0.5) / 2.0 - 0.5;
            const int x0 = static_cast<int>(std::floor(sx));
            const double fx = sx - x0;
            const COLORREF c[4] = {at(x0, y0), at(x0 + 1, y0), at(x0, y0 + 1), at(x0 + 1, y0 + 1)};
            const double wgt[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
            double r = 0, g = 0, b = 0;
            for (int k = 0; k < 4; ++k) {
                r += wgt[k] * GetRValue(c[k]);
                g += wgt[k] * GetGValue(c[k]);
                b += wgt[k] * GetBValue(c[k]);
            }
            out[int64_t(y) * 2 * w + x] = RGB(static_cast<int>(r + 0.5), static_cast<int>(g + 0.5), static_cast<int>(b + 0.5));
        }
    }
    return out;
}

// Views `left` and `right` of the set in `dir` at their true poses and focal, their pixels
// loaded (enlarged twice when `doubled`), through a lens without distortion. False when the
// set cannot be read.
bool AddNeighbours(CMcCore& set, const std::string& dir, bool doubled, CKpic*& a, CKpic*& b)
{
    CTruth truth;
    std::string error;
    if (!LoadTruth(dir + "/truth.json", &truth, &error))
        return false;
    const int scale = doubled ? 2 : 1;
    const int w = truth.imageWidth * scale, h = truth.imageHeight * scale;
    UseIdentityLens(std::hypot(w, h) / 2.0);
    CKpic* pictures[2] = {nullptr, nullptr};
    const int views[2] = {0, 1};
    for (int i = 0; i < 2; ++i) {
        const CTruthView& view = truth.views[static_cast<size_t>(views[i])];
        CKpic* k = AddPicture(set, view.file, TruthPose(view), truth.focal * scale, w, h);
        CSize size(truth.imageWidth, truth.imageHeight);
        CPixelArray pixels;
        if (LoadImageFile(dir + "/" + view.file, pixels, size, CRect(0, 0, 0, 0)) <= 0)
            return false;
        k->Pixels = doubled ? Doubled(pixels, truth.imageWidth, truth.imageHeight) : pixels;
        pictures[i] = k;
    }
    set.m_CommonFocal = truth.focal * scale;
    a = pictures[0];
    b = pictures[1];
    return true;
}

TEST(RowLinkScale, ALinkIsJudgedByItsAngleWhateverTheViewsSize)
{
    SetEngineModeFlags();
    struct Case {
        const char* set;
        bool doubled;
        double degrees;
        bool holds;
    };
    // The views enlarged three times and once more twice are 4800 pixels wide: 0.15 degree
    // moves them 11 pixels, and the quarter level took such a link for one that does not hold
    // (0.53 and 0.49 of a pose 2 degrees aside, where the bar is 0.45; a soft ring enlarged
    // four times was closed right, every camera within 0.1 degree, and reported not closed).
    const Case cases[] = {
        {"synthetic-views-rhein3", false, 0.0, true},
        {"synthetic-views-rhein3", false, 1.0, false},
        {"synthetic-views-camera/rhein3-ring12-enlarged", true, 0.0, true},
        {"synthetic-views-camera/rhein3-ring12-enlarged", true, 0.15, true},
        {"synthetic-views-camera/rhein3-ring12-enlarged", true, -0.15, true},
        {"synthetic-views-camera/rhein3-ring12-enlarged", true, 1.0, false},
    };
    for (const Case& c : cases) {
        CMcCore set;
        CKpic* left = nullptr;
        CKpic* right = nullptr;
        if (!AddNeighbours(set, kData + "/" + c.set, c.doubled, left, right))
            GTEST_SKIP() << "no views in " << kData << "/" << c.set;
        right->m_Direction.x += c.degrees * Degree;
        EXPECT_EQ(set.RowLinkHolds(left, right), c.holds) << c.set << ", " << c.degrees << " degree";
    }
}

// View `v` of a two-row set in `dir` (twelve photos in the row, then six views above them over
// every second column) added to `set` at its true pose and focal, in its layout cell, its pixels
// loaded; null where its image cannot be read.
CKpic* AddTwoRowViewAtTruth(CMcCore& set, const std::string& dir, const CTruth& truth, int v)
{
    const CTruthView& view = truth.views[static_cast<size_t>(v)];
    CKpic* k = AddPicture(set, view.file, TruthPose(view), truth.focal, truth.imageWidth, truth.imageHeight);
    k->m_LayoutCell = v < 12 ? CPoint(v, 0) : CPoint((v - 12) * 2, -1);
    CSize size(truth.imageWidth, truth.imageHeight);
    return LoadImageFile(dir + "/" + view.file, k->Pixels, size, CRect(0, 0, 0, 0)) > 0 ? k : nullptr;
}

// Views above a turn at their true poses over the first photos of the turn are borne out by
// their overlaps; a view above turned a few degrees along its row is not, nor are two turned
// together, though their overlap with each other still agrees (a pair of views above a two-row
// turn was reported fitted 4.5 degrees off so).
TEST(RowLinkScale, ViewsAboveTheRowThatTheirOverlapsDoNotBearOutAreFound)
{
    SetEngineModeFlags();
    const std::string dir = kData + "/synthetic-views-handheld/rhein3-tworow";
    CTruth truth;
    std::string error;
    if (!LoadTruth(dir + "/truth.json", &truth, &error))
        GTEST_SKIP() << error;
    struct Case {
        const char* what;
        double degrees;        // how far the views turned are turned along their row
        std::vector<int> turned;
    } const cases[] = {
        {"every view at its place", 0.0, {}},
        {"one view above turned", 5.0, {13}},
        {"one view above turned back", -4.0, {13}},
        {"two views above turned together", 5.0, {13, 14}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMcCore set;
        UseIdentityLens(std::hypot(truth.imageWidth, truth.imageHeight) / 2.0);
        set.m_CommonFocal = truth.focal;
        std::vector<CKpic*> turned;
        // The first six photos of the turn and the three views above them, each over every
        // second column.
        for (const int v : {0, 1, 2, 3, 4, 5, 12, 13, 14}) {
            CKpic* k = AddTwoRowViewAtTruth(set, dir, truth, v);
            ASSERT_NE(k, nullptr) << truth.views[static_cast<size_t>(v)].file;
            if (std::find(c.turned.begin(), c.turned.end(), v) != c.turned.end()) {
                k->m_Direction.x += c.degrees * Degree;
                turned.push_back(k);
            }
        }
        EXPECT_EQ(set.OffRowPicturesNotBorneOut(), turned);
    }
}

// A view above a two-row turn, mostly sky, rolled about a corner as points matched on a strip of
// look-alike texture there leave it: its overlaps with the row and with the views beside it still
// agree better than a pose beside it, but with none of them closely, and it is not borne out (a
// view so placed 15 degrees from its camera was kept, and the fit reported success).
TEST(RowLinkScale, AViewAboveRolledOffItsPlaceThatAgreesCloselyWithNothingIsNotBorneOut)
{
    SetEngineModeFlags();
    const std::string dir = kData + "/synthetic-views-camera/rhein3-tworow-sky";
    CTruth truth;
    std::string error;
    if (!LoadTruth(dir + "/truth.json", &truth, &error))
        GTEST_SKIP() << error;
    struct Case {
        int view;          // of the six above, 12 to 17
        double cornerX;    // the point it turns about, a share of its width and height
        double cornerY;
        double roll;       // degrees
    } const cases[] = {
        {15, 0.95, 0.10, -19.0},  // 15.7 degrees from its place
        {16, 0.95, 0.50, -19.0},  // 10.0
        {13, 0.50, 0.10, -12.0},  // 5.6
        {17, 0.50, 0.95, -19.0},  // 5.2
    };
    CMcCore set;
    UseIdentityLens(std::hypot(truth.imageWidth, truth.imageHeight) / 2.0);
    set.m_CommonFocal = truth.focal;
    std::vector<CKpic*> views;
    for (int v = 0; v < static_cast<int>(truth.views.size()); ++v) {
        CKpic* k = AddTwoRowViewAtTruth(set, dir, truth, v);
        ASSERT_NE(k, nullptr) << truth.views[static_cast<size_t>(v)].file;
        views.push_back(k);
    }
    ASSERT_EQ(views.size(), 18u);
    EXPECT_TRUE(set.OffRowPicturesNotBorneOut().empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        CKpic* view = views[static_cast<size_t>(c.view)];
        const CDPoint direction = view->m_Direction;
        const double roll = view->m_Roll;
        const CDPoint corner(view->Width() * c.cornerX, view->Height() * c.cornerY);
        const CDPoint fixed = view->PixelToSphere(corner);
        view->m_Roll = roll + c.roll * Degree;
        for (int round = 0; round < 4; ++round) {
            const CDPoint now = view->PixelToSphere(corner);
            view->m_Direction.x += NormalizeAngle(fixed.x - now.x);
            view->m_Direction.y += fixed.y - now.y;
        }
        EXPECT_EQ(set.OffRowPicturesNotBorneOut(), std::vector<CKpic*>{view});
        view->m_Direction = direction;
        view->m_Roll = roll;
    }
}

} // namespace
