// The searches over the values the whole set shares, measured on synthetic views with exact
// truth: the common focal from 3 % off, the fit pass bringing perturbed pictures back, the
// distortion coefficient of generated views; and the lens model's defaults, the refusal to
// search an unfitted set, and the bounded background step.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "imagefile/image_file.h"
#include "picset/mchost.h"
#include "tests/engine/fit_set_fixture.h"

using namespace fit_fixture;

namespace {

class CommonFocalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetEngineModeFlags();
        UseIdentityLens();
        m_set.m_Distortion = 0.0;
        std::string why;
        if (!LoadViews(&m_truth, &why))
            GTEST_SKIP() << why;
    }

    // The largest orientation miss of the pictures after the base picture, in degrees.
    double WorstMiss(const std::vector<Pose>& poses) const
    {
        double worst = 0.0;
        for (std::size_t i = 1; i < poses.size(); ++i)
            worst = std::max(worst, FrameAngle(*m_set.m_Pictures[i], poses[i]) / Degree);
        return worst;
    }

    // Views 0, 1, 11 and 12 as the lens table's own model with distortion `drawn` records them;
    // the table is then built for `from`, where a search starts.
    std::vector<Pose> AddViewsThroughLens(double drawn, double from)
    {
        LensTable& table = GetLensTable();
        table.Reset();
        table.SetReference(1.0, 500.0);
        table.Build(drawn, 0.95);
        m_set.m_LensModelFactor = 0.95;
        const std::vector<Pose> poses = AddViews(m_set, m_truth, {0, 1, 11, 12}, 8);
        m_set.m_Distortion = from;
        table.Reset();
        table.Build(from, 0.95);
        return poses;
    }

    CMcCore m_set;
    render_truth::CTruth m_truth;
};

// Views 0, 1, 11, 2 and 10 of the ring, and view 12 above views 0 and 1.
const std::vector<int> RingViews = {0, 1, 11, 2, 10, 12};

TEST_F(CommonFocalTest, SearchFindsTheTrueFocalFromThreePercentOff)
{
    for (int mode : {1, 0}) {
        for (double start : {1.03, 0.97}) {
            SCOPED_TRACE("solver mode " + std::to_string(mode) + ", start x " + std::to_string(start));
            m_set.DeleteAllPictures();
            UseIdentityLens();
            m_set.m_IndividualFocal = mode;
            const std::vector<Pose> poses = AddViews(m_set, m_truth, RingViews, 6);
            for (const auto& k : m_set.m_Pictures)
                k->m_Focal = m_truth.focal * start;
            m_set.m_CommonFocal = m_truth.focal * start;
            const int64_t calls = m_set.m_FocalScoreCount;
            const double score = m_set.SearchCommonFocal();
            const int64_t used = m_set.m_FocalScoreCount - calls;
            const double error = (m_set.m_CommonFocal - m_truth.focal) / m_truth.focal;
            EXPECT_LT(score, 1000000.0);
            EXPECT_LT(std::fabs(error), 0.003);
            // A guard against a run-away search, not a limit the search must meet.
            EXPECT_LT(used, 2000);
            std::printf("common focal search (mode %d, from %+.0f %%): %.3f px, error %+.4f %%, %lld focal scores, "
                        "worst picture %.4f deg\n",
                        mode, (start - 1.0) * 100.0, m_set.m_CommonFocal, error * 100.0, static_cast<long long>(used),
                        WorstMiss(poses));
        }
    }
}

TEST_F(CommonFocalTest, NothingToScoreLeavesTheFocalAlone)
{
    m_set.m_CommonFocal = 777.0;
    const int64_t calls = m_set.m_FocalScoreCount;
    EXPECT_EQ(m_set.SearchCommonFocal(), 1000000.0);
    AddViews(m_set, m_truth, {0, 1}, 4);
    m_set.m_Pictures[1]->m_Status = 2;
    m_set.SortPlacedFirst();
    m_set.m_CommonFocal = 777.0;
    EXPECT_EQ(m_set.SearchCommonFocal(), 1000000.0);
    EXPECT_EQ(m_set.m_CommonFocal, 777.0);
    EXPECT_EQ(m_set.m_Pictures[0]->m_Focal, m_truth.focal);
    EXPECT_EQ(m_set.m_FocalScoreCount, calls);

    // A cancelled job: the starting focal stays.
    m_set.m_Pictures[1]->m_Status = 3;
    m_set.SortPlacedFirst();
    m_set.m_JobMode = -1;
    EXPECT_EQ(m_set.SearchCommonFocal(), 1000000.0);
    EXPECT_EQ(m_set.m_CommonFocal, 777.0);
}

TEST_F(CommonFocalTest, FitPassBringsPerturbedPicturesBack)
{
    const std::vector<Pose> poses = AddViews(m_set, m_truth, RingViews, 12);
    // The pass matches the points on the pictures themselves.
    for (const auto& k : m_set.m_Pictures) {
        CSize size(k->Width(), k->Height());
        ASSERT_GT(LoadImageFile(ViewFile(*k), k->Pixels, size, CRect()), 0) << ViewFile(*k);
    }
    for (std::size_t i = 1; i < m_set.m_Pictures.size(); ++i) {
        CKpic& k = *m_set.m_Pictures[i];
        k.m_Direction += CDPoint(0.3 * Degree, -0.3 * Degree);
        k.m_Roll += 0.3 * Degree;
    }
    m_set.m_FitPriority = 1;
    const double before = WorstMiss(poses);
    m_set.OptimizeFit();
    const double after = WorstMiss(poses);
    std::printf("fit pass from 0.3 deg off: worst picture %.4f deg before, %.4f deg after; focal %.3f (true %.3f)\n",
                before, after, m_set.m_CommonFocal, m_truth.focal);
    // The pass re-matches the exact points on the pictures; the matching leaves some of them a
    // pixel or so off, and that, not the focal or orientation steps (exact points give 0.0003
    // degrees), bounds what the pass reaches here.
    EXPECT_LT(after, 0.08);
    EXPECT_LT(after, before / 3.0);
    EXPECT_NEAR(m_set.m_CommonFocal, m_truth.focal, m_truth.focal * 0.003);
}

TEST_F(CommonFocalTest, DistortionSearchRecoversTheLensOfGeneratedViews)
{
    // The views as the lens table's own model with k = -0.02 records them, searched from no
    // distortion.
    const std::vector<Pose> poses = AddViewsThroughLens(-0.02, 0.0);
    const auto start = std::chrono::steady_clock::now();
    m_set.OptimizeDistortion();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("distortion search: k = %.4f (true -0.0200), focal %.3f, %.2f s in this build\n", m_set.m_Distortion,
                m_set.m_CommonFocal, seconds);
    EXPECT_NEAR(m_set.m_Distortion, -0.02, 0.005);
    EXPECT_LT(WorstMiss(poses), 0.05);
}

// A lens drawn in harder than the distortion may go: the search walks toward it, past the end of
// the range, and the set is left with the lens and the focal the search started from, never worse
// than it found them. Before, it fell back to the lens the model starts from while keeping the
// focal found for the lens past the end: the points of a barrelled two-row set fitting fifteen
// times worse, its next fit passes walking the focal 15 per cent long and a view 24 degrees off.
TEST_F(CommonFocalTest, DistortionSearchRunningOutOfItsRangeKeepsTheLensItStartedFrom)
{
    const double start = -0.235;
    const std::vector<Pose> poses = AddViewsThroughLens(-0.32, start);
    m_set.ApplyDefaultFocal(std::string());
    const double scoreBefore = m_set.ScoreFocal(m_set.m_CommonFocal);
    const double focalBefore = m_set.m_CommonFocal;
    const double missBefore = WorstMiss(poses);
    m_set.OptimizeDistortion();
    const double scoreAfter = m_set.ScoreFocal(m_set.m_CommonFocal);
    std::printf("distortion search past its range: k %.4f -> %.4f, focal %.3f -> %.3f, score %.4f -> %.4f, "
                "worst picture %.4f -> %.4f deg\n",
                start, m_set.m_Distortion, focalBefore, m_set.m_CommonFocal, scoreBefore, scoreAfter, missBefore,
                WorstMiss(poses));
    EXPECT_EQ(m_set.m_Distortion, start);
    EXPECT_EQ(m_set.m_CommonFocal, focalBefore);
    EXPECT_LE(scoreAfter, scoreBefore * 1.001);
    EXPECT_LE(WorstMiss(poses), missBefore + 0.01);
}

// One point of a row picture moved off its feature, as a match on look-alike texture leaves it:
// ten pixels turn the picture toward it and the point is dropped, the picture solved on the
// others coming back where its camera was; two pixels are within what matching leaves and
// nothing changes. A picture with no point to spare keeps all of them.
TEST_F(CommonFocalTest, RowPointTheOthersDoNotBearOutIsDropped)
{
    struct Case {
        double shift;   // pixels the point is moved
        int links;      // exact links to each earlier picture
        int dropped;
    } const cases[] = {{10.0, 8, 1}, {2.0, 8, 0}, {10.0, 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("shift " + std::to_string(c.shift) + ", links " + std::to_string(c.links));
        m_set.DeleteAllPictures();
        UseIdentityLens();
        const std::vector<Pose> poses = AddViews(m_set, m_truth, {0, 1, 2}, c.links);
        CKpic* k = m_set.m_Pictures[2].get();
        ControlPoint& moved = k->m_Points[0];
        ASSERT_EQ(moved.state, 3);
        const int points = k->CountFittedPoints();
        ASSERT_GE(points, c.links);
        moved.position.x += c.shift;
        k->RefreshControlPoints();
        k->OptimizeOrientation();
        k->RefreshControlPoints();
        const double off = FrameAngle(*k, poses[2]) / Degree;
        const CDPoint direction = k->m_Direction;
        const double roll = k->m_Roll;

        EXPECT_EQ(m_set.DropStrayRowPoints(), c.dropped);
        std::printf("point moved %.0f px (%d points): picture %.4f deg off before, %.4f deg after\n", c.shift,
                    points, off, FrameAngle(*k, poses[2]) / Degree);
        if (c.dropped > 0) {
            EXPECT_EQ(moved.state, -1);
            EXPECT_EQ(k->CountFittedPoints(), points - 1);
            EXPECT_GT(off, 0.03);
            EXPECT_LT(FrameAngle(*k, poses[2]) / Degree, 0.005);
        } else {
            EXPECT_EQ(moved.state, 3);
            EXPECT_EQ(k->CountFittedPoints(), points);
            EXPECT_EQ(k->m_Direction, direction);
            EXPECT_EQ(k->m_Roll, roll);
        }
        // The other pictures agree with their points: none loses one.
        EXPECT_EQ(m_set.m_Pictures[1]->m_Points[0].state, 3);
    }
}

// A view above the row held by a strip of points along its lower edge, where the rows overlap
// (the layout of a two-row turn's view that was fitted 1.5 deg off): six true points matched
// within half a pixel and one matched on look-alike texture a degree off at the far end of the
// strip. Solved with all of them, the picture turns about the strip toward the stray until the
// stray fits better than the true point at the other end; the point farthest from its partner
// is then a true one, and leaving it out gains little. Each point left out in turn, the stray
// is the one the others put a degree from its partner. Two strays off together bear each other
// out, and neither is found alone: the points that agree with the most others stand, and the
// two go. A stray a few pixels off turns the view by less, and the score it costs is under a
// pixel, but a large share of it: once the turn holds it goes as well (a view above a two-row
// turn was left 0.5 deg off for one point 6 pixels off, a score of 1.0 where its others fitted
// to 0.1); judged as the row's pictures are, before the turn holds, it stays. Without a stray
// nothing is dropped.
TEST(StrayPoints, APointThePictureTurnedTowardIsDropped)
{
    constexpr double Focal = 866.0;
    const Pose truth{3.0 * Degree, -37.0 * Degree, -5.0 * Degree};
    struct Case {
        CDPoint strayError;  // pixels the match at the far end is off
        bool second;         // a second stray beside it, 14 pixels off
        int dropped;
        int droppedInRow;    // judged as the row's pictures are
    } const cases[] = {
        {{0.0, 16.0}, false, 1, 1},
        {{0.0, -16.0}, false, 1, 1},
        {{0.0, 16.0}, true, 2, 2},
        {{0.0, 6.0}, false, 1, 0},
        {{0.0, 0.0}, false, 0, 0},
    };
    // Each case is judged as the row's pictures are (each point left out in turn) and as the
    // views above and below the row are once the turn holds (the points that agree with the most
    // others first); two strays only the latter finds.
    for (const Case& c : cases)
        for (const bool offTheRow : {false, true}) {
            if (c.second && !offTheRow)
                continue;
            SCOPED_TRACE(std::string(offTheRow ? "off the row" : "in the row") + ", stray off by " +
                         std::to_string(c.strayError.x) + ", " + std::to_string(c.strayError.y) + " px" +
                         (c.second ? " and a second one" : ""));
            UseIdentityLens(625.0);
            CMcCore set;
            set.m_CommonFocal = Focal;
            CKpic* base = AddPicture(set, "base", {}, Focal, 1000, 750);
            CKpic* above = AddPicture(set, "above", truth, Focal, 1000, 750);
            base->m_LayoutCell = CPoint(0, 0);
            above->m_LayoutCell = CPoint(0, 1);
            struct Mark {
                CDPoint at;    // where the view above sees it
                CDPoint error; // how far its match is off, in pixels
            };
            std::vector<Mark> marks = {
                {{368, 590}, {0.5, -0.4}}, {{336, 589}, {-0.4, 0.3}}, {{552, 688}, {0.4, 0.5}},
                {{371, 630}, {-0.3, -0.5}}, {{401, 727}, {-0.5, 0.4}}, {{54, 559}, {0.4, -0.3}},
            };
            if (c.second)
                marks.push_back({{796, 660}, {0.0, 14.0}});
            marks.push_back({{872, 685}, c.strayError});
            int32_t id = 700;
            int stray = -1;
            for (const Mark& m : marks) {
                const CDPoint direction = above->PixelToSphere(m.at);
                const CDPoint seen = base->SphereToPixel(direction);
                ASSERT_TRUE(base->ContainsPoint(static_cast<int>(seen.x), static_cast<int>(seen.y), 20));
                stray = above->FindFreePoint();
                SetLinkEnd(base, base->FindFreePoint(), seen, direction, id);
                SetLinkEnd(above, stray, m.at + m.error, direction, id);
                ++id;
            }
            base->RefreshControlPoints();
            above->RefreshControlPoints();
            above->OptimizeOrientation();
            above->RefreshControlPoints();
            const double before = FrameAngle(*above, truth) / Degree;

            const int dropped = offTheRow ? c.dropped : c.droppedInRow;
            EXPECT_EQ(offTheRow ? set.DropStrayPointsOffTheRow() : set.DropStrayRowPoints(), dropped);
            const double after = FrameAngle(*above, truth) / Degree;
            std::printf("%s, stray %.0f,%.0f px off%s: the view above %.3f deg off before, %.3f deg after\n",
                        offTheRow ? "off the row" : "in the row", c.strayError.x, c.strayError.y,
                        c.second ? " with another" : "", before, after);
            EXPECT_LT(after, dropped == c.dropped ? 0.15 : 1.0);
            EXPECT_EQ(above->CountFittedPoints(), static_cast<int>(marks.size()) - dropped);
            if (dropped > 0) {
                EXPECT_EQ(above->m_Points[static_cast<std::size_t>(stray)].state, -1);
                EXPECT_GT(before, std::hypot(c.strayError.x, c.strayError.y) < 10.0 ? 0.3 : 1.0);
            }
            if (c.second)
                EXPECT_EQ(above->m_Points[static_cast<std::size_t>(stray - 1)].state, -1);
        }
}

// A plain fit sends back a picture whose fit score stands far above the others'. One point
// matched on look-alike texture can make a picture placed right stand out so: it is dropped
// (the picture solved again on the others) and the picture keeps its place when it then no
// longer stands out. A picture whose points disagree all over, or that keeps too few points to
// lose one, is sent back as before.
TEST(StrayPoints, APictureOutOnlyForOnePointKeepsItsPlace)
{
    constexpr double Focal = 866.0;
    const Pose truth{25.0 * Degree, 1.0 * Degree, 2.0 * Degree};
    struct Case {
        const char* what;
        int points;         // matches between the base and the picture
        double stray;       // pixels the last match is off
        double scatter;     // pixels every other match is off, alternating in sign
        bool kept;
    } const cases[] = {
        {"one stray among eight", 8, 16.0, 0.4, true},
        {"one stray among five", 5, 16.0, 0.4, false},
        {"every point off", 8, 0.0, 6.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseIdentityLens(500.0);
        CMcCore set;
        set.m_CommonFocal = Focal;
        set.m_FitTolerance = 6.0;
        CKpic* base = AddPicture(set, "base", {}, Focal);
        base->m_LayoutCell = CPoint(0, 0);
        // Three more pictures of the row, fitted, scoring as a camera-true row does.
        int32_t id = 900;
        CKpic* previous = base;
        const double scores[] = {0.3, 0.4, 0.5};
        for (int i = 0; i < 3; ++i) {
            CKpic* k = AddPicture(set, "left" + std::to_string(i), {-25.0 * Degree * (i + 1), 0.0, 0.0}, Focal);
            k->m_LayoutCell = CPoint(-1 - i, 0);
            ASSERT_GE(LinkPictures(previous, k, 6, &id), 5);
            k->m_FitScore = scores[i];
            previous = k;
        }
        CKpic* picture = AddPicture(set, "picture", truth, Focal);
        picture->m_LayoutCell = CPoint(1, 0);
        int stray = -1;
        for (int i = 0; i < c.points; ++i) {
            const CDPoint at(80.0 + 70.0 * (i % 4), 90.0 + 60.0 * i);
            const CDPoint direction = picture->PixelToSphere(at);
            const CDPoint seen = base->SphereToPixel(direction);
            ASSERT_TRUE(base->ContainsPoint(static_cast<int>(seen.x), static_cast<int>(seen.y), 20));
            const bool last = i == c.points - 1;
            const double off = last && c.stray > 0.0 ? c.stray : (i % 2 ? c.scatter : -c.scatter);
            stray = picture->FindFreePoint();
            SetLinkEnd(base, base->FindFreePoint(), seen, direction, id);
            SetLinkEnd(picture, stray, at + CDPoint(off * 0.6, off * 0.8), direction, id);
            ++id;
        }
        base->RefreshControlPoints();
        picture->RefreshControlPoints();
        picture->OptimizeOrientation();
        picture->RefreshControlPoints();
        ASSERT_TRUE(set.IsScoreOutlier(picture)) << "score " << picture->m_FitScore;

        const int sent = set.UnfitPicturesStandingOut(base);
        EXPECT_EQ(sent, c.kept ? 0 : 1);
        EXPECT_EQ(picture->m_Status, c.kept ? 3 : 0);
        if (c.kept) {
            EXPECT_EQ(picture->m_Points[static_cast<std::size_t>(stray)].state, -1);
            EXPECT_EQ(picture->CountFittedPoints(), c.points - 1);
            EXPECT_LT(FrameAngle(*picture, truth) / Degree, 0.1);
        }
        for (const auto& owned : set.m_Pictures)
            if (owned.get() != picture)
                EXPECT_EQ(owned->m_Status, 3) << owned->m_Path;
    }
}

TEST(LensModel, WidestLensChoosesRadiusAndDistortion)
{
    struct Case {
        double degrees;
        double radius;
        double k; // NaN: unchanged
    } const cases[] = {
        {200.0, 0.95, NAN}, {100.0, 1.1, NAN}, {80.0, 1.0, NAN}, {50.0, 0.95, -0.02},
        {30.0, 0.85, 0.01}, {10.0, 0.8, 0.02},
    };
    for (const Case& c : cases) {
        CMcCore set;
        set.m_Distortion = 0.123;
        CKpic* k = AddPicture(set, "p", {}, 700.0);
        // The lens focal that gives the picture this field angle across its diagonal (a field
        // above 180 degrees comes from a negative tangent).
        k->m_LensFocal = 500.0 / std::tan(c.degrees * Degree / 2.0);
        if (c.degrees > 180.0)
            k->m_LensFocal = 1e-9;
        set.UpdateLensModel(0.0);
        SCOPED_TRACE(c.degrees);
        EXPECT_EQ(set.m_LensModelFactor, c.radius);
        EXPECT_EQ(set.m_Distortion, std::isnan(c.k) ? 0.123 : c.k);
        // A picture with the widest lens has lens scale 1.
        set.UpdateLensScale(k);
        EXPECT_DOUBLE_EQ(k->m_LensScale, 1.0);
    }
}

// A new set starts from the lens table the program starts with: pictures without a lens focal
// are not measured against the field angle of the set made before (their lens scale came out as
// 1 over that angle). Photos read from files always get a lens focal, from the camera data or
// the picture's size, so this showed where sets were built in one process without one: a set
// fitted after others ended with a placement 20 deg off where it was within a degree alone.
TEST(LensModel, ANewSetDoesNotInheritTheLastSetsLens)
{
    struct Mapped {
        double scale;
        CDPoint corner;
    };
    const auto plainSet = [] {
        CMcCore set;
        set.m_Distortion = 0.05;
        CKpic* k = AddPicture(set, "plain", {}, 900.0, 1200, 800);
        set.UpdateLensModel(0.0);
        set.UpdateLensScale(k);
        return Mapped{k->m_LensScale, k->PixelToPlane(CDPoint(1199.0, 799.0))};
    };
    const Mapped alone = plainSet();
    for (const double degrees : {30.0, 60.0, 100.0}) {
        {
            CMcCore before;
            CKpic* k = AddPicture(before, "exif", {}, 700.0);
            k->m_LensFocal = 500.0 / std::tan(degrees * Degree / 2.0);
            before.UpdateLensModel(0.0);
            before.UpdateLensScale(k);
        }
        const Mapped after = plainSet();
        SCOPED_TRACE(degrees);
        EXPECT_DOUBLE_EQ(after.scale, alone.scale);
        EXPECT_DOUBLE_EQ(after.corner.x, alone.corner.x);
        EXPECT_DOUBLE_EQ(after.corner.y, alone.corner.y);
    }
}

class LoadingHost : public CMcHost {
public:
    int LoadPictureImage(const std::string& path) override
    {
        loads.push_back(path);
        CKpic* k = set->FindPictureByPath(path);
        k->Pixels.SetSize(static_cast<std::ptrdiff_t>(k->Width()) * k->Height());
        return 1;
    }
    std::string GetDefaultName() override { return current; }
    CMcCore* set = nullptr;
    std::vector<std::string> loads;
    std::string current;
};

TEST(BackgroundStep, LoadsOnePicturePerCall)
{
    LoadingHost host;
    CMcCore set;
    set.m_Host = &host;
    host.set = &set;
    // Prepared pictures whose pixels were let go.
    for (const char* name : {"a", "b", "c"})
        AddPicture(set, name, {}, 700.0, 40, 30, 0)->FeaturesReady = 1;
    EXPECT_EQ(set.AutoLinkStep(), -1);
    // Below level 2 nothing is loaded.
    EXPECT_EQ(set.IdleStep(1), 0);
    EXPECT_TRUE(host.loads.empty());
    for (std::size_t call = 1; call <= 3; ++call) {
        EXPECT_EQ(set.IdleStep(2), 1);
        EXPECT_EQ(host.loads.size(), call);
    }
    // The current picture goes first.
    CMcCore other;
    other.m_Host = &host;
    host.set = &other;
    host.loads.clear();
    AddPicture(other, "x", {}, 700.0, 40, 30, 0);
    AddPicture(other, "y", {}, 700.0, 40, 30, 0);
    host.current = "/pictures/y.jpg";
    EXPECT_EQ(other.IdleStep(0), 1);
    EXPECT_EQ(host.loads, std::vector<std::string>{"/pictures/y.jpg"});
}

// Open points are handed on only between pictures whose yaws differ by at most pi: linear and
// panorama outputs are cut at the seam, and a picture on the other side of it takes no point
// from there. Fisheye outputs have no seam.
TEST(BackgroundStep, OpenPointsDoNotCrossTheSeam)
{
    for (int projection : {23, 11, 31}) {
        SCOPED_TRACE(projection);
        CMcCore set;
        set.m_Projection = projection;
        CKpic* source = AddPicture(set, "source", {3.0, 0.0, 0.0}, 700.0);
        // The same part of the sphere, with a yaw on the other side of the seam.
        CKpic* picture = AddPicture(set, "picture", {3.0 + 0.2 - 2.0 * EnginePi, 0.0, 0.0}, 700.0, 800, 600, 2);
        ControlPoint& open = source->m_Points[0];
        open.kind = 1;
        open.state = 0;
        open.pointId = 4242;
        open.position = CDPoint(600.0, 300.0);
        source->RefreshControlPoints();
        ASSERT_TRUE(picture->CoversSpherePoint(open.spherePosition));
        set.SortPlacedFirst();
        const int transferred = set.TransferOpenPoint(picture);
        EXPECT_EQ(transferred, projection < 30 ? 0 : 1);
        EXPECT_EQ(picture->HasPointId(4242), projection < 30 ? 0 : 1);
    }
}

} // namespace
