// The automatic fit end to end on small sets: neighbouring synthetic views laid in a row must
// come out where the cameras were (after one rotation of the whole set), flat pictures must
// fail with the message the user sees, and a break must leave every picture either fitted or
// untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "common/status_codes.h"
#include "engine/fit/auto_fit_steps.h"
#include "engine/fit/lens_model.h"
#include "engine/process_state.h"
#include "geometry/lens_table.h"
#include "imagefile/image_codecs.h"
#include "imagefile/image_file.h"
#include "picset/lens_estimate.h"
#include "picset/mccore.h"
#include "picset/mchost.h"
#include "geometry/projections.h"
#include "geometry/rotation_fit.h"
#include "tests/engine/fit_set_fixture.h"
#include "tests/engine/test_render_truth.h"
#include "tests/picset/fake_host_document.h"

using namespace render_truth;

namespace {

const std::string kViewsDir = std::string(SMRA_TESTDATA_DIR) + "/synthetic-views-rhein3";
constexpr double kDegree = 3.14159265358979323846 / 180.0;

// A host that answers every question with 1, keeps the numbers of what it was told, and can
// stand for the user's break once a given number of pictures has been placed.
class CScriptedHost : public CMcHost {
public:
    int AskQuestion(const std::string& number, int, const std::string&, const std::string&) override
    {
        questions.push_back(std::stoi(number));
        return 1;
    }
    void ShowMessage(const std::string& number, int, const std::string&, const std::string&) override
    {
        messages.push_back(std::stoi(number));
    }
    void ShowViewMessage(int kind, const std::string& text) override
    {
        CMcHost::ShowViewMessage(kind, text);
        if (kind == 0 && ++placed == breakAfter && core)
            core->m_JobMode = -1;
        if (kind == 0 && placed == memoryShortAfter)
            throw std::bad_alloc();
    }
    void BeginStep(const std::string& a, const std::string& b, const std::string& c, const std::string& path) override
    {
        CMcHost::BeginStep(a, b, c, path);
        if (core && core->FindPictureByPath(path))
            ++tries;
    }
    bool Told(int n) const { return std::find(messages.begin(), messages.end(), n) != messages.end(); }

    std::vector<int> questions;
    int tries = 0;
    std::vector<int> messages;
    int placed = 0;
    int breakAfter = -1;
    int memoryShortAfter = -1; // an allocation of the fit fails once this many were placed
    CMcCore* core = nullptr;
};

class AutoFit : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string error;
        s_truth = std::make_unique<CTruth>();
        if (!LoadTruth(kViewsDir + "/truth.json", s_truth.get(), &error))
            s_truth.reset();
    }
    static void TearDownTestSuite() { s_truth.reset(); }

    void SetUp() override
    {
        m_host.SetDocument(&m_document);
        m_host.core = &m_core;
        m_core.m_Host = &m_host;
        SetEngineModeFlags();
    }

    bool HaveViews()
    {
        return s_truth != nullptr;
    }

    // A view opened as the intake opens a photo, laid in the given cell, its pixels loaded.
    CKpic* AddView(int view, CPoint cell)
    {
        return AddPhoto(kViewsDir + "/" + s_truth->views[static_cast<size_t>(view)].file, cell);
    }

    // A photo of the test data opened as the intake opens it, laid in the given cell.
    CKpic* AddPhoto(const std::string& path, CPoint cell)
    {
        int result = 0;
        CKpic* k = m_core.OpenPicture(path, result);
        EXPECT_NE(k, nullptr) << path;
        if (!k)
            return nullptr;
        CSize size(k->Width(), k->Height());
        EXPECT_GT(LoadImageFile(path, k->Pixels, size, CRect(0, 0, 0, 0)), 0);
        k->m_LayoutCell = cell;
        return k;
    }

    // The views of a set (its truth read into `truth`) laid in an emptied set as they were
    // shot: the first `ring` in row 0 from column `start`, the others in the row above over
    // every second column. The photos as laid; fewer than the views when one cannot be opened.
    // The views from `ring` on go to the row above, over every second column from `start`,
    // moved `aboveShift` columns aside.
    std::vector<CKpic*> LayViews(const std::string& dir, const CTruth& truth, int ring, int start, int aboveShift = 0)
    {
        m_truth = &truth;
        m_core.DeleteAllPictures();
        m_host.messages.clear();
        std::vector<CKpic*> photos;
        for (size_t i = 0; i < truth.views.size(); ++i) {
            const int k = static_cast<int>(i);
            const CPoint cell = k < ring ? CPoint(start + k, 0) : CPoint(start + 2 * (k - ring) + aboveShift, -1);
            if (CKpic* photo = AddPhoto(dir + truth.views[i].file, cell))
                photos.push_back(photo);
        }
        return photos;
    }

    // Fits the set as laid, around 360 or plain, and gives the fit's result.
    // The folder of a camera-like view set, with its truth read into `truth`; empty, with the
    // reason in `why`, when the set is absent.
    static std::string CameraSet(const std::string& name, CTruth& truth, std::string& why)
    {
        const std::string dir = std::string(SMRA_TESTDATA_DIR) + "/synthetic-views-camera/" + name + "/";
        return LoadTruth(dir + "truth.json", &truth, &why) ? dir : std::string();
    }

    int RunFit(bool around)
    {
        FitMode = around ? 2 : -2;
        const int result = m_core.RunAutoFit();
        FitMode = -2;
        return result;
    }

    // The hand-held rhein1 ring of twelve laid around its middle photo (LayRingAroundItsMiddle)
    // and fitted plain at the speed setting, the fit reporting success; `laid` gets the photos
    // in turn order. Without the panorama the test is skipped.
    void FitRhein1RingAroundItsMiddle(CTruth& truth, std::vector<CKpic*>& laid);

    // A fit that ended well: every picture fitted without the message, every camera within
    // `degrees` of the truth and the common focal within `focalShare` of the true one.
    void ExpectAllFitted(int result, const CTruth& truth, double degrees, double focalShare)
    {
        EXPECT_EQ(result, 1);
        for (const auto& p : m_core.m_Pictures)
            EXPECT_GE(p->m_Status, 3) << p->m_Path;
        EXPECT_FALSE(m_host.Told(kMsgCannotFixPositions));
        EXPECT_LT(WorstCameraError(), degrees);
        EXPECT_NEAR(m_core.GetCommonFocal() / truth.focal, 1.0, focalShare);
    }

    // Worst camera error in degrees over the fitted pictures, after the rotation of the whole
    // set that fits best.
    double WorstCameraError()
    {
        using namespace rotation_fit;
        std::vector<Vec> est, tru;
        for (const auto& p : m_core.m_Pictures) {
            if (p->m_Status < 3)
                continue;
            for (const auto& s : SamplesOf(ViewOf(*p), *m_truth)) {
                const CDPoint d = p->PixelToSphere(CDPoint(s[0], s[1]));
                est.push_back(Direction(d.x, -d.y));
                tru.push_back(Direction(s[2] * kDegree, s[3] * kDegree));
            }
        }
        const Mat g = BestRotation(est, tru);
        double worst = 0.0;
        for (const auto& p : m_core.m_Pictures) {
            if (p->m_Status < 3)
                continue;
            std::vector<Vec> a, b;
            for (const auto& s : SamplesOf(ViewOf(*p), *m_truth)) {
                const CDPoint d = p->PixelToSphere(CDPoint(s[0], s[1]));
                a.push_back(Apply(g, Direction(d.x, -d.y)));
                b.push_back(Direction(s[2] * kDegree, s[3] * kDegree));
            }
            worst = std::max(worst, AngleOf(BestRotation(a, b)) / kDegree);
        }
        return worst;
    }

    // The view's measured samples, or (sets without them) a 9 x 7 grid of pixels and the
    // directions the pinhole camera of the truth gives them.
    static std::vector<std::array<double, 4>> SamplesOf(const CTruthView& v, const CTruth& truth)
    {
        if (!v.samples.empty())
            return v.samples;
        std::vector<std::array<double, 4>> out;
        const double w = truth.imageWidth, h = truth.imageHeight, f = truth.focal;
        for (int j = 0; j < 7; ++j)
            for (int i = 0; i < 9; ++i) {
                const double u = 8.0 + (w - 17.0) * i / 8.0, t = 8.0 + (h - 17.0) * j / 6.0;
                const double c[3] = {(u + 0.5 - w / 2.0) / f, (t + 0.5 - h / 2.0) / f, 1.0};
                double d[3];
                for (int k = 0; k < 3; ++k)
                    d[k] = v.rotation[k][0] * c[0] + v.rotation[k][1] * c[1] + v.rotation[k][2] * c[2];
                const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                out.push_back({u, t, std::atan2(d[0], d[2]) / kDegree, -std::asin(d[1] / n) / kDegree});
            }
        return out;
    }

    const CTruthView& ViewOf(const CKpic& p)
    {
        for (const CTruthView& v : m_truth->views)
            if (p.m_Path.size() >= v.file.size() && p.m_Path.compare(p.m_Path.size() - v.file.size(), v.file.size(), v.file) == 0)
                return v;
        static CTruthView none;
        return none;
    }

    // Pictures fitted after a fit that stopped early; every other picture must be as it was
    // before the fit, unfitted and without fitted points.
    int CountFittedOrUntouched()
    {
        int fitted = 0;
        for (const auto& p : m_core.m_Pictures) {
            EXPECT_TRUE(p->m_Status == 0 || p->m_Status >= 3) << p->m_Path << " status " << p->m_Status;
            if (p->m_Status >= 3)
                ++fitted;
            else
                EXPECT_EQ(p->CountFittedPoints(), 0) << p->m_Path;
        }
        return fitted;
    }

    static std::unique_ptr<CTruth> s_truth;
    const CTruth* m_truth = s_truth.get(); // the truth of the set being fitted
    FakeHostDocument m_document;
    CScriptedHost m_host;
    CMcCore m_core;
};

std::unique_ptr<CTruth> AutoFit::s_truth;

// Neighbouring ring views laid left to right in one row: the pair is the smallest fit, the
// row of four chains three pair matches, so that errors would add up along it.
TEST_F(AutoFit, RowOfRingViewsFitsWhereTheCamerasWere)
{
    if (!HaveViews())
        GTEST_SKIP() << "no synthetic views in " << kViewsDir;
    struct Case {
        int views;
        double degrees;
        double focal;
    };
    // Each row starts from a new set's lens: the row of four is 0.42 degrees off at worst.
    for (const Case c : {Case{2, 0.6, 0.04}, Case{4, 0.5, 0.01}}) {
        SCOPED_TRACE(c.views);
        m_core.DeleteAllPictures();
        for (int i = 0; i < c.views; ++i)
            ASSERT_NE(AddView(i, CPoint(i, 0)), nullptr);
        FitMode = -2;
        EXPECT_EQ(m_core.RunAutoFit(), 1);
        for (const auto& p : m_core.m_Pictures)
            EXPECT_GE(p->m_Status, 3) << p->m_Path;
        EXPECT_LT(WorstCameraError(), c.degrees);
        EXPECT_NEAR(m_core.GetCommonFocal() / s_truth->focal, 1.0, c.focal);
        EXPECT_FALSE(m_host.Told(kMsgCannotFixPositions));
    }
}

// Rows of the work space count downward: a view laid in the row above its partner (row -1)
// is fitted above it, where its camera looked, not mirrored below the partner.
TEST_F(AutoFit, ViewInTheRowAboveIsFittedAbove)
{
    if (!HaveViews())
        GTEST_SKIP() << "no synthetic views in " << kViewsDir;
    CKpic* ring = AddView(0, CPoint(0, 0));
    CKpic* upper = AddView(12, CPoint(0, -1));
    ASSERT_TRUE(ring && upper);
    FitMode = -2;
    EXPECT_EQ(m_core.RunAutoFit(), 1);
    ASSERT_GE(upper->m_Status, 3);
    // The engine's latitude grows downward; the upper view looks 35 degrees higher.
    const double rise = ring->PixelToSphere(CDPoint(400, 300)).y - upper->PixelToSphere(CDPoint(400, 300)).y;
    EXPECT_NEAR(rise / kDegree, 35.0, 3.0);
    EXPECT_LT(WorstCameraError(), 1.0);
}

// Real photos laid where they cannot be matched (the photos below laid above): the second photo gets all three passes and the two tries from a rolled
// start after them, the fit ends with the message the user sees, and the base picture keeps the
// focal it started from, not the focal a rejected try solved for it (tens of thousands of pixels
// on these photos). With three photos a rejected try must also not leave the picture counted as
// fitted, or the next try runs as if it placed a third picture and starts from the rejected
// focal.
TEST_F(AutoFit, UnmatchablePhotosGetEveryPassAndLeaveTheBaseFocal)
{
    const std::string petra = std::string(SMRA_TESTDATA_DIR) + "/pano-skimage-petra-arches/";
    struct Photo {
        std::string path;
        CPoint cell;
    };
    const std::vector<std::vector<Photo>> cases = {
        {{petra + "DFM_4209.jpg", CPoint(0, 0)}, {petra + "DFM_4210.jpg", CPoint(0, -1)},
         {petra + "DFM_4211.jpg", CPoint(0, -2)}},
    };
    for (const auto& photos : cases) {
        SCOPED_TRACE(photos[1].path);
        for (const Photo& photo : photos)
            if (!std::filesystem::exists(photo.path))
                GTEST_SKIP() << "no photo " << photo.path;
        m_core.DeleteAllPictures();
        m_core.m_FitPriority = 1; // speed: no fit pass between the tries
        m_host.messages.clear();
        m_host.tries = 0;
        for (const Photo& photo : photos)
            ASSERT_NE(AddPhoto(photo.path, photo.cell), nullptr);
        CKpic* base = m_core.FindPictureByPath(photos[0].path);
        const double focal = base->m_DefaultFocal;
        FitMode = -2;
        EXPECT_EQ(m_core.RunAutoFit(), -1);
        EXPECT_TRUE(m_host.Told(kMsgCannotFixPositions));
        EXPECT_EQ(m_host.tries, 5);
        EXPECT_DOUBLE_EQ(base->m_Focal, focal);
        EXPECT_DOUBLE_EQ(m_core.GetCommonFocal(), focal);
    }
}

// A sweep down and to the right, laid as a row, with no focal in its photos that a lens table
// can read: the three photos fit on one focal, each solving the same within a per cent. (Before
// the contrast levels were taken relative to brightness, the scans found no match here.)
TEST_F(AutoFit, DiagonalSweepLaidAsARowFitsOnOneFocal)
{
    const std::string ledge = std::string(SMRA_TESTDATA_DIR) + "/pano-daeyun-uiuc/ledge/";
    for (const char* name : {"1.JPG", "2.JPG", "3.JPG"})
        if (!std::filesystem::exists(ledge + name))
            GTEST_SKIP() << "no photo " << ledge + name;
    m_core.DeleteAllPictures();
    m_host.messages.clear();
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(AddPhoto(ledge + std::to_string(i + 1) + ".JPG", CPoint(i, 0)), nullptr);
    FitMode = -2;
    EXPECT_EQ(m_core.RunAutoFit(), 1);
    for (const auto& p : m_core.m_Pictures) {
        EXPECT_GE(p->m_Status, 3) << p->m_Path;
        EXPECT_NEAR(p->m_Focal / m_core.GetCommonFocal(), 1.0, 0.01) << p->m_Path;
        if (p.get() != m_core.GetFirstPicture())
            EXPECT_LT(p->m_FitScore, 0.5 * m_core.m_FitTolerance) << p->m_Path;
    }
}

// Ring views 90 and 120 degrees apart share nothing, yet the scan finds sand and leaves alike
// enough to seed eight points that agree within the tolerance once both focal lengths have
// drifted. The fit pass that follows the acceptance does not hold them (half the points fail to
// re-match, or the fit score grows past the tolerance): such a picture is not fitted, and the
// fit ends with the message the user sees. Laid second, the base picture keeps the focal it
// started from; laid third or fourth, after a row that does overlap, the row stays where its
// cameras were. (No fit pass follows the third or sixth picture: there the points fail once the
// picture takes the set's focal instead of the one solved for it alone, or the re-match of the
// last try loses them.)
TEST_F(AutoFit, ViewsThatDoNotOverlapAreNotFitted)
{
    if (!HaveViews())
        GTEST_SKIP() << "no synthetic views in " << kViewsDir;
    struct Case {
        std::vector<int> views; // laid left to right; the last one overlaps none of the others
        int priority;
        double degrees = 1.5; // the worst camera of the overlapping row
    };
    // A row of five at the speed setting drifts 2.6 degrees by itself (each step a little long).
    const std::vector<Case> cases = {
        {{0, 3}, 1},    {{0, 3}, 5}, {{0, 4}, 1}, {{1, 4}, 5}, {{1, 2, 3, 7}, 1},
        {{0, 1, 6}, 1}, {{0, 1, 2, 3, 4, 7}, 1, 3.5}, {{0, 1, 4}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "views " << testing::PrintToString(c.views) << ", priority " << c.priority);
        m_core.DeleteAllPictures();
        m_core.m_FitPriority = c.priority;
        m_host.messages.clear();
        std::vector<CKpic*> laid;
        for (size_t i = 0; i < c.views.size(); ++i)
            laid.push_back(AddView(c.views[i], CPoint(static_cast<int>(i), 0)));
        ASSERT_TRUE(std::all_of(laid.begin(), laid.end(), [](CKpic* k) { return k != nullptr; }));
        CKpic* base = laid.front();
        CKpic* apart = laid.back();
        const double focal = base->m_DefaultFocal;
        FitMode = -2;
        EXPECT_EQ(m_core.RunAutoFit(), -1);
        EXPECT_TRUE(m_host.Told(kMsgCannotFixPositions));
        EXPECT_LT(apart->m_Status, 3);
        for (size_t i = 0; i + 1 < laid.size(); ++i)
            EXPECT_GE(laid[i]->m_Status, 3) << laid[i]->m_Path;
        if (laid.size() == 2) {
            EXPECT_EQ(apart->CountFittedPoints(), 0);
            EXPECT_DOUBLE_EQ(base->m_Focal, focal);
            EXPECT_DOUBLE_EQ(m_core.GetCommonFocal(), focal);
        } else {
            // Without the refusal the row was left 2.5 degrees off with its focal 8.5 % long, or
            // (third picture) 18 to 27 degrees off, or (sixth) 31 degrees off.
            EXPECT_LT(WorstCameraError(), c.degrees);
            EXPECT_NEAR(m_core.GetCommonFocal() / s_truth->focal, 1.0, 0.05);
        }
    }
}

// The same photos fitted again in the same set, after the set was emptied and a different fit
// ran in between, come out exactly as the first time: the quality fit in between solves the
// lens (distortion and radius) for its own pictures, and that lens must go with them. It used
// to stay, and the repeated fit placed the view that overlaps none of the others.
TEST_F(AutoFit, RepeatedFitDoesNotDependOnTheFitBefore)
{
    if (!HaveViews())
        GTEST_SKIP() << "no synthetic views in " << kViewsDir;
    struct Placed {
        int status;
        double focal;
        CDPoint centre;
    };
    auto fit = [&](const std::vector<int>& views, int priority, std::vector<Placed>* placed) {
        m_core.DeleteAllPictures();
        m_core.m_FitPriority = priority;
        for (size_t i = 0; i < views.size(); ++i)
            if (!AddView(views[i], CPoint(static_cast<int>(i), 0)))
                return 0;
        FitMode = -2;
        const int result = m_core.RunAutoFit();
        FitMode = -2;
        if (placed)
            for (const auto& p : m_core.m_Pictures)
                placed->push_back({p->m_Status, p->m_Focal, p->PixelToSphere(CDPoint(400, 300))});
        return result;
    };
    const std::vector<int> row = {0, 1, 2, 3, 4, 7};
    std::vector<Placed> first, again;
    const int firstResult = fit(row, 1, &first);
    const double firstFocal = m_core.GetCommonFocal();
    ASSERT_NE(fit({0, 1, 4}, 5, nullptr), 0);
    EXPECT_EQ(fit(row, 1, &again), firstResult);
    EXPECT_DOUBLE_EQ(m_core.GetCommonFocal(), firstFocal);
    ASSERT_EQ(again.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(again[i].status, first[i].status);
        EXPECT_DOUBLE_EQ(again[i].focal, first[i].focal);
        EXPECT_DOUBLE_EQ(again[i].centre.x, first[i].centre.x);
        EXPECT_DOUBLE_EQ(again[i].centre.y, first[i].centre.y);
    }
}

// A fit that starts over resets every picture but keeps the layout it was fitted from: with
// every picture fitted (question 23, answered yes) and with a fitted picture ahead of a base
// picture that lost its fit. The base picture stays in the home cell and every picture is fitted
// again where the cameras were. (The reset took every picture out of its cell: the base picture
// was not found again, and the fit ended with message 46 and the layout gone.)
TEST_F(AutoFit, FitStartedOverKeepsTheLayout)
{
    if (!HaveViews())
        GTEST_SKIP() << "no synthetic views in " << kViewsDir;
    for (const bool unfitBase : {false, true}) {
        SCOPED_TRACE(unfitBase ? "unfitted base behind a fitted picture" : "every picture fitted");
        m_core.DeleteAllPictures();
        m_core.m_FitPriority = 1;
        for (int i = 0; i < 4; ++i)
            ASSERT_NE(AddView(i, CPoint(i - 1, 0)), nullptr);
        FitMode = -2;
        ASSERT_EQ(m_core.RunAutoFit(), 1);
        std::vector<std::pair<std::string, CPoint>> layout;
        for (const auto& p : m_core.m_Pictures) {
            ASSERT_GE(p->m_Status, 3) << p->m_Path;
            layout.emplace_back(p->m_Path, p->m_LayoutCell);
        }
        const double firstError = WorstCameraError();
        CKpic* base = m_core.FindPictureAtHomeCell();
        ASSERT_NE(base, nullptr);
        if (unfitBase) {
            base->m_Status = 0;
            m_core.SortPlacedFirst();
            ASSERT_NE(m_core.GetFirstPicture(), base);
        }
        m_host.questions.clear();
        m_host.messages.clear();

        EXPECT_EQ(m_core.RunAutoFit(), 1);
        FitMode = -2;
        const bool asked = std::find(m_host.questions.begin(), m_host.questions.end(), kMsgAllFittedRestart) !=
                           m_host.questions.end();
        EXPECT_EQ(asked, !unfitBase);
        EXPECT_FALSE(m_host.Told(kMsgNoBasePicture));
        EXPECT_FALSE(m_host.Told(kMsgCannotFixPositions));
        EXPECT_EQ(m_core.FindPictureAtHomeCell(), base);
        EXPECT_EQ(m_core.GetFirstPicture(), base);
        for (const auto& [path, cell] : layout) {
            const CKpic* p = m_core.FindPictureByPath(path);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->m_LayoutCell, cell) << path;
            EXPECT_GE(p->m_Status, 3) << path;
        }
        // Fitted again from the same layout, the set is no less accurate than the first time.
        EXPECT_LE(WorstCameraError(), firstError + 0.01);
    }
}

// The ring of twelve views laid in one row, fitted around one turn: every camera where it was
// within a tenth of a degree, the focal from the turn within 0.3 %, the base picture on the
// row's focal, and the two ends of the row meeting one full turn apart. (With each picture on a
// focal of its own the row drifted to 0.98 degrees at its ends and missed the turn by 0.036.)
TEST_F(AutoFit, RingAroundOneTurnClosesOnItself)
{
    if (!HaveViews())
        GTEST_SKIP() << "no synthetic views in " << kViewsDir;
    for (int i = 0; i < 12; ++i)
        ASSERT_NE(AddView(i, CPoint(i, 0)), nullptr);
    FitMode = 2;
    EXPECT_EQ(m_core.RunAutoFit(), 1);
    FitMode = -2;
    for (const auto& p : m_core.m_Pictures)
        EXPECT_GE(p->m_Status, 3) << p->m_Path;
    EXPECT_FALSE(m_host.Told(kMsgCannotFixPositions));
    EXPECT_LT(WorstCameraError(), 0.1);
    EXPECT_NEAR(m_core.GetCommonFocal() / s_truth->focal, 1.0, 0.003);
    EXPECT_DOUBLE_EQ(m_core.GetFirstPicture()->m_Focal, m_core.GetCommonFocal());

    CKpic* ends[2] = {m_core.FindPictureByPath(kViewsDir + "/" + s_truth->views[0].file),
                      m_core.FindPictureByPath(kViewsDir + "/" + s_truth->views[11].file)};
    ASSERT_TRUE(ends[0] && ends[1]);
    const int i = ends[0]->FindPointStateM6(), j = ends[1]->FindPointStateM6();
    ASSERT_GE(i, 0);
    ASSERT_GE(j, 0);
    const CDPoint a = ends[0]->PixelToSphere(ends[0]->m_Points[static_cast<size_t>(i)].position);
    const CDPoint b = ends[1]->PixelToSphere(ends[1]->m_Points[static_cast<size_t>(j)].position);
    EXPECT_NEAR(b.x - a.x, 2.0 * 3.14159265, 0.002);
    EXPECT_NEAR(b.y, a.y, 0.003);

    // A link of the closed row holds as a whole; the same link with one of its pictures turned
    // half a degree aside does not (it kept 0.51 of a pose beside it, the bar was 0.6). A
    // barrelled ring laid from its first photo closed on a link 5.8 degrees off, matched on
    // look-alike texture, and reported success.
    CKpic* left = m_core.FindPictureByPath(kViewsDir + "/" + s_truth->views[3].file);
    CKpic* right = m_core.FindPictureByPath(kViewsDir + "/" + s_truth->views[4].file);
    ASSERT_TRUE(left && right);
    const CDPoint placed = right->m_Direction;
    for (const double degrees : {0.0, 0.5, 1.0}) {
        right->m_Direction = CDPoint(placed.x + degrees * 3.14159265 / 180.0, placed.y);
        EXPECT_EQ(m_core.RowLinkHolds(left, right), degrees == 0.0) << degrees << " degrees";
    }
    right->m_Direction = placed;
}

// A photo laid twice in a ring (imported once more and laid beside itself) lies on itself: the
// walk keeps it there, at no step from its twin, because its overlap agrees as a whole, though
// a neighbour matched less than half a step away is otherwise taken for look-alike texture. The
// ring closes over the twelve places with every picture where its camera was.
TEST_F(AutoFit, APhotoLaidTwiceInARingLiesOnItself)
{
    if (!HaveViews())
        GTEST_SKIP() << "no synthetic views in " << kViewsDir;
    namespace fs = std::filesystem;
    const fs::path twin = fs::temp_directory_path() / ("smra-twin-" + std::to_string(::getpid()));
    fs::create_directories(twin);
    const std::string file = s_truth->views[3].file;
    fs::copy_file(kViewsDir + "/" + file, twin / file, fs::copy_options::overwrite_existing);
    for (int i = 0; i < 12; ++i)
        ASSERT_NE(AddView(i, CPoint(i < 4 ? i : i + 1, 0)), nullptr);
    ASSERT_NE(AddPhoto((twin / file).string(), CPoint(4, 0)), nullptr);
    FitMode = 2;
    EXPECT_EQ(m_core.RunAutoFit(), 1);
    FitMode = -2;
    fs::remove_all(twin);
    for (const auto& p : m_core.m_Pictures)
        EXPECT_GE(p->m_Status, 3) << p->m_Path;
    EXPECT_LT(WorstCameraError(), 0.1);
    EXPECT_NEAR(m_core.GetCommonFocal() / s_truth->focal, 1.0, 0.003);
}

// Full turns shot by hand: ten views 36 degrees apart (and ten wider ones at 55 degrees, one
// step of 42 degrees that no search bridges), a ring of twelve 30 degrees apart, and that ring
// with six views 35 degrees above it (laid in the row above, every other column); each camera
// off by up to 4 degrees of yaw and roll and 2.5 of pitch. Every picture is fitted
// on its own points and the row closes where the cameras were. (Pictures whose match failed used to be
// reported fitted, leaving the ring 9 to 19 degrees off; the two rows came out 14 of 18 with
// 36 degrees, then 3.5 to 5.5 degrees off while a view above set the base picture's focal
// before the row had measured it. A point matched on look-alike texture, kept because matching
// it again found the same place, turned its picture and every one after it: 0.20 degrees on
// the ring of twelve, 0.16 on the two rows. The wide ring, fitted from both sides of the step
// it cannot bridge, was closed at its ends, which the walk back had tied directly: the turn
// missed nothing there, and the lens search left the focal 0.44 % short and the cameras at the
// step 0.79 degrees off.)
TEST_F(AutoFit, HandHeldRingClosesAroundOneTurn)
{
    struct Case {
        std::string set;
        int ring;        // views in the row; the rest go to the row above
        double degrees;  // worst camera, measured 0.13, 0.10, 0.12 and 0.04
        bool fromFirst = true;  // laid from the first photo, else around the middle one
        double focalScale = 1.0;  // the focal the camera wrote, against the true one
    };
    // The wide ring laid from its first photo meets itself between two views on sand that the
    // row's scans match neither way: the row could not measure its turn there and said so. The
    // pair match of a plain Fit finds the one beside the other, and the turn closes (where the
    // two walks meet). Laid around its middle photo,
    // the base picture's right neighbour is rolled five degrees from it, more than the scans
    // started from the base picture's roll can tell: it is found from a rolled start (before,
    // neither side of it was matched and the row was not closed). A camera that writes its
    // focal 12 per cent long (an 8 per cent wrong crop factor and the rounding of its 35 mm
    // equivalent on top) still gives a turn that closes on the true focal: its correction used
    // to stop a tenth below the written focal, and the row was reported not closed.
    for (const Case& c : {Case{"rhein1-ring10", 10, 0.15}, Case{"rhein3-ring12", 12, 0.13},
                          Case{"rhein3-tworow", 12, 0.15}, Case{"rhein1-ring10-wide", 10, 0.1},
                          Case{"rhein1-ring10-wide", 10, 0.1, false},
                          Case{"rhein1-ring10", 10, 0.2, false, 1.12}}) {
        SCOPED_TRACE(c.set + (c.fromFirst ? " from the first" : " around the middle") +
                     (c.focalScale != 1.0 ? ", focal written " + std::to_string(c.focalScale) : std::string()));
        const std::string dir = std::string(SMRA_TESTDATA_DIR) + "/synthetic-views-handheld/" + c.set + "/";
        CTruth truth;
        std::string error;
        if (!LoadTruth(dir + "truth.json", &truth, &error))
            GTEST_SKIP() << error;
        const auto photos = LayViews(dir, truth, c.ring, c.fromFirst ? 0 : -((c.ring - 1) / 2));
        ASSERT_EQ(photos.size(), truth.views.size());
        for (CKpic* photo : photos)
            photo->m_DefaultFocal *= c.focalScale;
        ExpectAllFitted(RunFit(true), truth, c.degrees, 0.003);
        for (const auto& p : m_core.m_Pictures)
            if (p.get() != m_core.GetFirstPicture())
                EXPECT_GE(p->CountFittedPoints(), 5) << p->m_Path;
    }
}

// A turn whose points all match where the cameras saw alike is not bent to bring the two halves
// of its closing point to one height. The row was levelled by moving the optical centres of the
// pictures on either side of the seam up or down, and each picture's view followed its centre
// away from its camera: the hand-held ring laid from its first photo ended with a picture 0.13
// degree off, the ring without a written focal laid around its middle 0.13 (0.05 and 0.04
// unlevelled). No picture's centre leaves the lens's own.
TEST_F(AutoFit, TurnIsNotBentToBringItsClosingPointToOneHeight)
{
    struct Case {
        std::string set;
        bool fromFirst;  // laid from the first photo, else around the middle one
    };
    for (const Case& c : {Case{"synthetic-views-handheld/rhein1-ring10", true},
                          Case{"synthetic-views-camera/rhein3-ring12-no-exif", false}}) {
        SCOPED_TRACE(c.set + (c.fromFirst ? " from the first" : " around the middle"));
        const std::string dir = std::string(SMRA_TESTDATA_DIR) + "/" + c.set + "/";
        CTruth truth;
        std::string error;
        if (!LoadTruth(dir + "truth.json", &truth, &error))
            GTEST_SKIP() << error;
        const int ring = static_cast<int>(truth.views.size());
        ASSERT_EQ(LayViews(dir, truth, ring, c.fromFirst ? 0 : -((ring - 1) / 2)).size(), truth.views.size());
        ExpectAllFitted(RunFit(true), truth, 0.08, 0.003);
        for (const auto& p : m_core.m_Pictures)
            EXPECT_NEAR(p->m_OpticalCentre.y, (p->Height() - 1) / 2.0, 0.5) << p->m_Path;
    }
}

// A finished plain fit refined once more (the window program's Execute [Fit] on a project whose
// photos are all fitted) keeps every picture where it was. The ring of twelve laid around its
// middle photo sent a picture back and placed it again from its other side; the picture beside
// it, placed from it before, was listed in front of it and so held by no point of its own: the
// refinement left it unfitted, with the three placed from it, and the others up to 0.86 degree
// off. Listed behind its neighbour, it is held by the three points left it there, and is given
// more. (That picture stood out for one point matched a degree off; it now keeps its place
// without that point. A refinement moves the open ring's far end by up to a fifth of a degree
// as it solves the focal anew: each picture is held to a third of a degree of where it was.)
TEST_F(AutoFit, FinishedPlainFitRefinedOnceKeepsEveryPictureWhereItWas)
{
    const std::string dir = std::string(SMRA_TESTDATA_DIR) + "/synthetic-views-handheld/rhein3-ring12/";
    CTruth truth;
    std::string error;
    if (!LoadTruth(dir + "truth.json", &truth, &error))
        GTEST_SKIP() << error;
    const int ring = static_cast<int>(truth.views.size());
    ASSERT_EQ(LayViews(dir, truth, ring, -((ring - 1) / 2)).size(), truth.views.size());
    m_core.m_FitPriority = 1;
    ExpectAllFitted(RunFit(false), truth, 0.2, 0.003);
    for (size_t i = 1; i < m_core.m_Pictures.size(); ++i)
        EXPECT_GE(m_core.m_Pictures[i]->CountFittedPoints(), 4) << m_core.m_Pictures[i]->m_Path;
    std::vector<std::pair<CDPoint, double>> fitted;
    for (const auto& p : m_core.m_Pictures)
        fitted.emplace_back(p->m_Direction, p->m_Roll);
    m_core.SetJobMode(2);
    m_core.OptimizeFit();
    m_core.SetJobMode(0);
    for (size_t i = 0; i < fitted.size(); ++i) {
        const CKpic& p = *m_core.m_Pictures[i];
        EXPECT_GE(p.m_Status, 3) << p.m_Path;
        const double moved = std::max(SphericalDistance(p.m_Direction, fitted[i].first),
                                      std::fabs(NormalizeAngle(p.m_Roll - fitted[i].second)));
        EXPECT_LT(moved / kDegree, 0.3) << p.m_Path;
    }
    EXPECT_LT(WorstCameraError(), 0.3);
}

// What a real camera gives (a focal rounded to a whole 35 mm equivalent, exposure chosen per
// shot, a pan laid from its first photo, a row above of mostly sky) fits where the cameras
// were. The focal-off rings used to close on the focal the camera wrote and report success
// with cameras 8 to 10 degrees off; a sky view of the row above was left fitted 20 degrees off.
// On the soft enlarged views one picture stands out once the row is closed and is taken back;
// the pictures walked from it lost their points with it but were still counted fitted, and
// the ring ended with three of them unfitted (they now go back too, and are walked again).
// The views of the row above, laid over every second column, each overlap the row by a sliver
// of sky: five of the six were left unfitted, and the fit ended with the message, until they
// were tried from the views beside them across the empty cells.
TEST_F(AutoFit, CameraLikeSetsFitWhereTheCamerasWere)
{
    struct Case {
        std::string set;
        bool around;     // Fit around 360, else plain Fit
        bool fromFirst;  // laid from the first photo (cells 0..N-1), else around the middle one
    };
    for (const Case& c : {Case{"rhein1-ring10-focal-plus4", true, false},
                          Case{"rhein1-ring10-focal-plus4", true, true},
                          Case{"rhein3-ring12-exposure", true, false},
                          Case{"rhein3-ring12-enlarged", true, false},
                          Case{"rhein1-ring10-barrel", true, true},
                          Case{"rhein3-tworow-sky", false, true},
                          Case{"rhein3-tworow-sky", true, false}}) {
        SCOPED_TRACE(c.set + (c.around ? " around" : " plain") + (c.fromFirst ? " from the first" : " around the middle"));
        const std::string dir = std::string(SMRA_TESTDATA_DIR) + "/synthetic-views-camera/" + c.set + "/";
        CTruth truth;
        std::string error;
        if (!LoadTruth(dir + "truth.json", &truth, &error))
            GTEST_SKIP() << error;
        const int ring = c.set.find("tworow") != std::string::npos ? 12 : static_cast<int>(truth.views.size());
        ASSERT_EQ(LayViews(dir, truth, ring, c.fromFirst ? 0 : -((ring - 1) / 2)).size(), truth.views.size());
        const int result = RunFit(c.around);
        int fitted = 0;
        for (const auto& p : m_core.m_Pictures)
            fitted += p->m_Status >= 3 ? 1 : 0;
        EXPECT_EQ(result, 1);
        EXPECT_EQ(fitted, static_cast<int>(truth.views.size()));
        EXPECT_FALSE(m_host.Told(kMsgCannotFixPositions));
        EXPECT_LT(WorstCameraError(), 0.3);
        EXPECT_NEAR(m_core.GetCommonFocal() / truth.focal, 1.0, 0.005);
    }
}

// A camera that writes its 35 mm equivalent 12 per cent long (a wrong crop factor and the
// rounding on top): at that focal no step of the soft enlarged ring matches well enough for the
// walk, and the row was reported not closed with nothing but the base picture fitted, laid
// either way. The row's first steps measured the focal within a per cent before the walk; the
// row is walked once more from it, and the turn closes on the true focal. (Nine per cent long,
// the ring laid around its middle photo failed the same way.)
TEST_F(AutoFit, RingWhoseCameraWroteItsFocalFarOffClosesFromTheMeasuredFocal)
{
    CTruth truth;
    std::string error;
    const std::string dir = CameraSet("rhein3-ring12-enlarged", truth, error);
    if (dir.empty())
        GTEST_SKIP() << error;
    const int ring = static_cast<int>(truth.views.size());
    for (const bool fromFirst : {false, true}) {
        SCOPED_TRACE(fromFirst ? "from the first" : "around the middle");
        const auto photos = LayViews(dir, truth, ring, fromFirst ? 0 : -((ring - 1) / 2));
        ASSERT_EQ(photos.size(), truth.views.size());
        for (CKpic* photo : photos) {
            ASSERT_GE(photo->m_LensSource, 1);
            photo->m_DefaultFocal *= 35.0 / 31.2;
        }
        const double written = photos.front()->m_DefaultFocal;
        ExpectAllFitted(RunFit(true), truth, 0.3, 0.005);
        // The focal the camera wrote stays the photos' own.
        for (CKpic* photo : photos)
            EXPECT_DOUBLE_EQ(photo->m_DefaultFocal, written) << photo->m_Path;
    }
}

// Photos enlarged from smaller ones hold their detail at a coarser scale than their pixels. The
// soft ring (views rendered at a third of their 2400 x 1800 pixels), shot alternately 1.2 stops
// brighter and 0.6 stops darker as auto exposure does, fitted nothing but its base picture
// around 360 (and plain, laid from its first photo): a pair met its match rarely enough that
// the walk stopped at the first step. Its photos cut to a third fitted whole. A set of soft
// photos is fitted at half its size and put back at full size; every photo is placed where it
// was shot, at the size it has.
TEST_F(AutoFit, SoftPhotosShotAtDifferentExposuresFitAtTheScaleOfTheirDetail)
{
    CTruth truth;
    std::string error;
    const std::string dir = CameraSet("rhein3-ring12-enlarged", truth, error);
    if (dir.empty())
        GTEST_SKIP() << error;
    const int ring = static_cast<int>(truth.views.size());
    for (const bool around : {true, false}) {
        SCOPED_TRACE(around ? "around 360, laid around the middle" : "plain, laid from the first");
        const auto photos = LayViews(dir, truth, ring, around ? -((ring - 1) / 2) : 0);
        ASSERT_EQ(photos.size(), truth.views.size());
        for (size_t i = 0; i < photos.size(); ++i) {
            ASSERT_GT(photos[i]->m_ExposureFigure, 0.0);
            ShootAtStops(*photos[i], i % 2 == 1 ? 1.2 : -0.6);
        }
        ExpectAllFitted(RunFit(around), truth, 0.3, 0.005);
        for (CKpic* photo : photos) {
            EXPECT_EQ(photo->Width(), truth.imageWidth);
            EXPECT_EQ(photo->Pixels.GetSize(), int64_t(truth.imageWidth) * truth.imageHeight);
        }
    }
}

// A break ends a fit of soft photos where it stands: the fit at half their size that it stopped
// is not run again at full size, and the photos are back at their own size.
TEST_F(AutoFit, BreakDuringAFitOfSoftPhotosEndsIt)
{
    CTruth truth;
    std::string error;
    const std::string dir = CameraSet("rhein3-ring12-enlarged", truth, error);
    if (dir.empty())
        GTEST_SKIP() << error;
    const int ring = static_cast<int>(truth.views.size());
    for (const bool around : {false, true}) {
        SCOPED_TRACE(around ? "around 360" : "plain");
        const auto photos = LayViews(dir, truth, ring, -((ring - 1) / 2));
        ASSERT_EQ(photos.size(), truth.views.size());
        m_core.m_JobMode = 0;
        m_host.placed = 0;
        m_host.breakAfter = 3;
        EXPECT_NE(RunFit(around), 1);
        EXPECT_EQ(m_host.placed, 3);
        for (CKpic* photo : photos)
            EXPECT_EQ(photo->Width(), truth.imageWidth) << photo->m_Path;
        m_host.breakAfter = -1;
    }
}

// Any photo can be the base picture: a ring laid from its first photo, every other photo on
// its right, fits as the same ring laid around its middle photo. The walk from the base then
// meets a pair that its scan cannot match in that direction (the wide ring's fifth step, the
// barrel ring's fourth): a plain Fit went on over the row's ends no further and left half the
// ring unfitted, and Fit around 360 walked back over the ends but could not close the turn
// where the two walks met (the closing point sought only the one way, the last picture tied to
// both sides), leaving nothing but the base picture fitted. A plain Fit of the barrel ring at
// the speed setting searched the lens once at its end, over points matched through the lens
// the model starts from: the focal stayed off, and only 4 of its 10 photos were fitted. Its
// plain walk over the ends then met the walk from the base with a seam 0.69 degree off (a
// focal 0.23 per cent short adds up over the turn) and cameras up to 0.37 degree off; the turn
// is now closed at that seam.
TEST_F(AutoFit, RingLaidFromItsFirstPhotoFitsAsAroundItsMiddle)
{
    struct Case {
        std::string set;  // under the test data folder
        bool around;      // Fit around 360, else plain Fit
        double degrees;   // worst camera, measured 0.09, 0.06 and 0.06
    };
    for (const Case& c : {Case{"synthetic-views-handheld/rhein1-ring10-wide", false, 0.15},
                          Case{"synthetic-views-camera/rhein1-ring10-barrel", true, 0.15},
                          Case{"synthetic-views-camera/rhein1-ring10-barrel", false, 0.15}}) {
        SCOPED_TRACE(c.set + (c.around ? " around" : " plain"));
        const std::string dir = std::string(SMRA_TESTDATA_DIR) + "/" + c.set + "/";
        CTruth truth;
        std::string error;
        if (!LoadTruth(dir + "truth.json", &truth, &error))
            GTEST_SKIP() << error;
        ASSERT_EQ(LayViews(dir, truth, static_cast<int>(truth.views.size()), 0).size(), truth.views.size());
        m_core.m_FitPriority = 1;
        ExpectAllFitted(RunFit(c.around), truth, c.degrees, 0.003);
    }
}

// A ring laid from any of its photos, the others to its right in the order they were shot,
// closes around one turn. The wide ring laid from its fourth photo: the walk from the base
// picture goes round to the row's far end, the row's ends are not matched by their own points,
// and the far end is walked again from the base picture over the ends; that walk meets the
// pictures walked first where neither scan finds the pair, though both walks put their pictures
// within a tenth of a degree, and the pair is judged as the walks left it (the row was not
// closed). The barrelled ring laid from its third photo: one picture fits its points less well
// than the others (a score of 3.2 against 0.2 to 1.9) while it lies 0.15 degree from its camera,
// and its overlaps with its neighbours agree as a whole (the ring was reported not closed).
TEST_F(AutoFit, RingLaidFromAnyOfItsPhotosClosesAroundOneTurn)
{
    struct Case {
        std::string set;  // under the test data folder
        int first;        // the view laid in the base cell
    };
    for (const Case& c : {Case{"synthetic-views-handheld/rhein1-ring10-wide", 3},
                          Case{"synthetic-views-camera/rhein1-ring10-barrel", 2}}) {
        SCOPED_TRACE(c.set + " from view " + std::to_string(c.first));
        const std::string dir = std::string(SMRA_TESTDATA_DIR) + "/" + c.set + "/";
        CTruth truth;
        std::string error;
        if (!LoadTruth(dir + "truth.json", &truth, &error))
            GTEST_SKIP() << error;
        m_truth = &truth;
        m_core.DeleteAllPictures();
        m_host.messages.clear();
        const int n = static_cast<int>(truth.views.size());
        for (int k = 0; k < n; ++k)
            ASSERT_NE(AddPhoto(dir + truth.views[static_cast<size_t>((c.first + k) % n)].file, CPoint(k, 0)), nullptr);
        ExpectAllFitted(RunFit(true), truth, 0.2, 0.005);
    }
}

// Where a turn's two walks meet, each picture of the pair was placed by its own side, and the
// small errors of the links add up: on a fresh ring of twelve shot up to 1.5 stops apart,
// eleven links within 0.2 degree left the pair where the walks met 28 pixels apart. The closing
// point is laid between the two as they lie, and probes around it are sought afresh. Of a pair
// shot a stop or two apart, the brighter one partly washed out, only some probes were found at
// their place and the others on look-alike texture, and the turn was reported not closed with
// every picture but the base unfitted. The probes are laid once more from where those that
// moved alike put the pair, and held to the same bar: a pair is closed where it was shot, or not
// at all. Where the grid of probes lies on the washed-out stretch and finds too few, more are laid
// on the overlap's detail (plain Fit judged by the grid alone, and refused two such pairs shot a
// stop and a stop and a half apart where they lay).
TEST_F(AutoFit, ClosingPairThatTheWalksLeftApartIsFoundWhereItsProbesLead)
{
    const std::string dir = std::string(SMRA_TESTDATA_DIR) + "/synthetic-views-camera/rhein3-ring12-exposure/";
    CTruth truth;
    std::string error;
    if (!LoadTruth(dir + "truth.json", &truth, &error))
        GTEST_SKIP() << error;
    m_truth = &truth;
    struct Case {
        int left, right;  // views; the left one is shot brighter by `stops`
        double stops;
        double apart;     // degrees the right one is turned from its place along the row
        bool closes;      // else the pair may be refused, but never closed off its place
    };
    for (const Case& c : {Case{10, 11, 1.0, 1.7, true}, Case{7, 8, 1.0, 1.7, true}, Case{7, 8, 2.0, 1.7, false},
                          Case{9, 10, 1.5, 1.7, false}, Case{10, 11, 1.0, -4.0, false}, Case{9, 10, 1.0, 1.7, true},
                          Case{8, 9, 1.5, -1.7, true}}) {
        SCOPED_TRACE("views " + std::to_string(c.left) + " and " + std::to_string(c.right));
        m_core.DeleteAllPictures();
        CKpic* a = AddPhoto(dir + truth.views[static_cast<size_t>(c.left)].file, CPoint(0, 0));
        CKpic* b = AddPhoto(dir + truth.views[static_cast<size_t>(c.right)].file, CPoint(1, 0));
        ASSERT_TRUE(a && b);
        ShootAtStops(*a, c.stops);
        for (const auto& [k, view] : {std::pair{a, c.left}, std::pair{b, c.right}}) {
            const COrientation o = EngineOrientation(truth.views[static_cast<size_t>(view)]);
            k->m_Direction = CDPoint(o.yaw, o.pitch);
            k->m_Roll = o.roll;
            k->m_Focal = truth.focal;
            k->m_Status = 3;
        }
        // The views were made through a lens without distortion.
        RebuildLensTable(0.0, 0.95);
        m_core.UpdateLensScale(a);
        m_core.UpdateLensScale(b);
        m_core.m_CommonFocal = truth.focal;
        m_core.m_FitTolerance = std::sqrt(static_cast<double>(truth.imageWidth)) / 6.0;
        const CDPoint place = b->m_Direction;
        b->m_Direction.x += c.apart * kDegree;
        // The closing point laid midway between the two where they lie.
        const CDPoint mid = GreatCircleMidpoint(a->m_Direction, b->m_Direction);
        const int32_t id = m_core.NewPointId();
        const int i = a->AddPointAt(id, a->SphereToPixel(mid));
        const int j = b->AddPointAt(id, b->SphereToPixel(mid));
        ASSERT_GE(i, 0);
        ASSERT_GE(j, 0);
        for (auto [k, slot] : {std::pair{a, i}, std::pair{b, j}}) {
            k->m_Points[static_cast<size_t>(slot)].kind = 4;
            k->m_Points[static_cast<size_t>(slot)].state = -6;
            k->RefreshControlPoints();
        }
        if (!m_core.ClosingPairAgrees(a, i, b, j)) {
            EXPECT_FALSE(c.closes);
            continue;
        }
        // With both pictures where they were shot, the two halves see one direction.
        b->m_Direction = place;
        const CDPoint seenA = a->PixelToSphere(a->m_Points[static_cast<size_t>(i)].position);
        const CDPoint seenB = b->PixelToSphere(b->m_Points[static_cast<size_t>(j)].position);
        EXPECT_LT(SphericalDistance(seenA, seenB) / kDegree, 0.1);
    }
}

// Around one turn the views above the row are hung from it once it is closed. Laid a column
// to the left of where they were shot, the photo straight below each of them lies 45 degrees
// aside and cannot hold it; the row's photo beside that one, down to the right, lies 15
// degrees aside. The views were tried from the photo straight below alone, and none of the six
// was fitted; they are now tried from the row's photos beside it as well, as a plain Fit tries
// them. Those that still cannot be placed are left unfitted with the message.
TEST_F(AutoFit, AroundOneTurnAViewAboveLaidAColumnAsideIsFittedFromTheRowBesideIt)
{
    const std::string dir = std::string(SMRA_TESTDATA_DIR) + "/synthetic-views-handheld/rhein3-tworow/";
    CTruth truth;
    std::string error;
    if (!LoadTruth(dir + "truth.json", &truth, &error))
        GTEST_SKIP() << error;
    const int ring = 12;
    ASSERT_EQ(LayViews(dir, truth, ring, -((ring - 1) / 2), -1).size(), truth.views.size());
    FitMode = 2;
    m_core.RunAutoFit();
    FitMode = -2;
    int row = 0, above = 0;
    for (const auto& p : m_core.m_Pictures) {
        if (p->m_Status < 3)
            continue;
        (p->m_LayoutCell.y == 0 ? row : above) += 1;
        if (p.get() != m_core.GetFirstPicture())
            EXPECT_GE(p->CountFittedPoints(), 5) << p->m_Path;
    }
    EXPECT_EQ(row, ring);
    EXPECT_GE(above, 2);
    EXPECT_LT(WorstCameraError(), 0.2);
    EXPECT_NEAR(m_core.GetCommonFocal() / truth.focal, 1.0, 0.003);
    if (row + above < static_cast<int>(truth.views.size()))
        EXPECT_TRUE(m_host.Told(kMsgCannotFixPositions));
}

// Around one turn the focal is the one the turn measures: no fit pass solves it from the part
// of the row walked so far. On a real hand-held turn of small photos taken close up with an
// 18 mm zoom, laid from its first photo, a pass after the fourth picture took the focal 22 per
// cent past the camera's, every later step of the walk with it. Whether such a row closes or
// not, its focal stays within the reach a turn may correct (15 per cent either way).
TEST_F(AutoFit, AroundOneTurnNoFitPassSolvesTheFocalFromPartOfTheRow)
{
    const std::string dir = std::string(SMRA_TESTDATA_DIR) + "/pano-openpano-apartment/";
    if (!std::filesystem::exists(dir + "small-01.jpg"))
        GTEST_SKIP() << dir << " is absent";
    m_core.DeleteAllPictures();
    for (int i = 0; i < 12; ++i) {
        const std::string name = std::string("small-") + (i < 9 ? "0" : "") + std::to_string(i + 1) + ".jpg";
        ASSERT_NE(AddPhoto(dir + name, CPoint(i, 0)), nullptr);
    }
    const double camera = m_core.GetFirstPicture()->m_DefaultFocal;
    // As the command runs it: at the speed setting, in the conformal panorama projection.
    m_core.m_FitPriority = 1;
    m_core.SetProjection(PROJ_CONFORMAL_PANORAMA);
    FitMode = 2;
    const int result = m_core.RunAutoFit();
    FitMode = -2;
    if (result != 1)
        EXPECT_TRUE(m_host.Told(kMsgCannotFixPositions));
    EXPECT_GT(m_core.GetCommonFocal(), 0.85 * camera);
    EXPECT_LT(m_core.GetCommonFocal(), 1.15 * camera);
}

// Around one turn a picture that nothing matches (flat sky; a view of the sand below the row
// laid in the row) is not reported fitted: it is put down one step beside its neighbour, left
// unfitted without points, and the fit ends with the message the user sees. (A row broken in two is not closed: at the speed setting
// each link keeps the small bias of the default lens, 0.8 degrees at the far ends here; closing
// it over the broken link made that 1.8 and the focal 0.8 % short.)
TEST_F(AutoFit, AroundOneTurnAPictureThatCannotBePlacedStaysUnfitted)
{
    if (!HaveViews())
        GTEST_SKIP() << "no synthetic views in " << kViewsDir;
    const std::string flat = "/pictures/sky.bmp";
    for (const int stranger : {-1, 18}) { // -1: a flat picture
        SCOPED_TRACE(stranger);
        m_core.DeleteAllPictures();
        m_core.m_FitPriority = 1;
        m_host.messages.clear();
        CKpic* odd = nullptr;
        for (int i = 0; i < 12; ++i) {
            if (i != 6) {
                ASSERT_NE(AddView(i, CPoint(i, 0)), nullptr);
            } else if (stranger >= 0) {
                odd = AddView(stranger, CPoint(i, 0));
            } else {
                auto k = std::make_unique<CKpic>(flat, CRect(0, 0, 800, 600));
                k->Pixels.SetSize(800 * 600);
                k->Pixels.Fill(RGB(150, 180, 220));
                k->m_LayoutCell = CPoint(i, 0);
                odd = k.get();
                m_core.m_Pictures.push_back(std::move(k));
            }
        }
        ASSERT_NE(odd, nullptr);
        FitMode = 2;
        EXPECT_EQ(m_core.RunAutoFit(), -1);
        FitMode = -2;
        EXPECT_TRUE(m_host.Told(kMsgCannotFixPositions));
        EXPECT_EQ(odd->m_Status, 0);
        EXPECT_EQ(odd->CountFittedPoints(), 0);
        // A row broken in two has no turn to measure its focal by: nothing but the base picture
        // is left fitted, and the others stay where the row put them, beside their neighbours.
        for (const auto& p : m_core.m_Pictures) {
            if (p.get() == m_core.FindPictureAtHomeCell())
                EXPECT_GE(p->m_Status, 3) << p->m_Path;
            else
                EXPECT_EQ(p->m_Status, 0) << p->m_Path;
        }
        CKpic* neighbour = m_core.PictureAtLayoutCell(CPoint(5, 0));
        ASSERT_NE(neighbour, nullptr);
        EXPECT_GT(neighbour->CountFittedPoints(), 0);
        EXPECT_LT(WorstCameraError(), 1.0);
    }
}

// Fit around 360 run again on a row it closed with one picture above it left unfitted keeps the
// row as the first run fitted it, and says again that a position could not be fixed. (The second
// run found no pair to start a walk from, and left the row fitted at a focal guessed from the
// number of columns: every camera degrees off.)
TEST_F(AutoFit, AroundOneTurnRunAgainKeepsTheRowItClosed)
{
    if (!HaveViews())
        GTEST_SKIP() << "no synthetic views in " << kViewsDir;
    m_core.m_FitPriority = 1;
    for (int i = 0; i < 12; ++i)
        ASSERT_NE(AddView(i, CPoint(i, 0)), nullptr);
    auto k = std::make_unique<CKpic>("/pictures/sky.bmp", CRect(0, 0, 800, 600));
    k->Pixels.SetSize(800 * 600);
    k->Pixels.Fill(RGB(150, 180, 220));
    k->m_LayoutCell = CPoint(6, -1);
    CKpic* sky = k.get();
    m_core.m_Pictures.push_back(std::move(k));

    struct Placed {
        std::string path;
        int status;
        CDPoint centre;
    };
    auto placed = [&] {
        std::vector<Placed> all;
        for (const auto& p : m_core.m_Pictures)
            all.push_back({p->m_Path, p->m_Status, p->PixelToSphere(CDPoint(400, 300))});
        std::sort(all.begin(), all.end(), [](const Placed& a, const Placed& b) { return a.path < b.path; });
        return all;
    };
    FitMode = 2;
    EXPECT_EQ(m_core.RunAutoFit(), -1);
    FitMode = -2;
    ASSERT_EQ(sky->m_Status, 0);
    ASSERT_LT(WorstCameraError(), 0.3);
    const double focal = m_core.GetCommonFocal();
    const std::vector<Placed> first = placed();

    m_host.messages.clear();
    FitMode = 2;
    EXPECT_EQ(m_core.RunAutoFit(), -1);
    FitMode = -2;
    EXPECT_TRUE(m_host.Told(kMsgCannotFixPositions));
    EXPECT_DOUBLE_EQ(m_core.GetCommonFocal(), focal);
    EXPECT_LT(WorstCameraError(), 0.3);
    const std::vector<Placed> again = placed();
    ASSERT_EQ(again.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        SCOPED_TRACE(first[i].path);
        EXPECT_EQ(again[i].status, first[i].status);
        EXPECT_NEAR(again[i].centre.x, first[i].centre.x, 1e-9);
        EXPECT_NEAR(again[i].centre.y, first[i].centre.y, 1e-9);
    }
}

// Flat grey pictures give the scan nothing to match: the fit ends with the message that some
// positions could not be fixed, and the second picture is left unfitted.
TEST_F(AutoFit, FlatPicturesFailWithTheMessageTheUserSees)
{
    for (int i = 0; i < 2; ++i) {
        auto k = std::make_unique<CKpic>("/pictures/grey" + std::to_string(i) + ".bmp", CRect(0, 0, 400, 300));
        k->Pixels.SetSize(400 * 300);
        k->Pixels.Fill(RGB(128, 128, 128));
        k->m_LayoutCell = CPoint(i, 0);
        m_core.m_Pictures.push_back(std::move(k));
    }
    FitMode = -2;
    EXPECT_EQ(m_core.RunAutoFit(), -1);
    EXPECT_TRUE(m_host.Told(kMsgCannotFixPositions));
    CKpic* second = m_core.FindPictureByPath("/pictures/grey1.bmp");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->m_Status, 0);
    EXPECT_EQ(second->CountControlPoints(), 0);
}

// A break after the first placed pictures, in a plain fit and around one turn: the fit stops,
// no picture is left half placed, and the undo snapshot taken before the fit brings every
// picture back. (Around one turn the break used to be overwritten by the row driver's
// notification, so its clean-up never ran.)
TEST_F(AutoFit, BreakLeavesEveryPictureFittedOrUntouched)
{
    if (!HaveViews())
        GTEST_SKIP() << "no synthetic views in " << kViewsDir;
    struct Case {
        int mode;
        int views;
        int breakAfter;
    };
    // Around one turn the initial search announces eleven pictures; the break comes after the
    // walk has fitted the second picture of the row, before the notification at the fourth.
    for (const Case c : {Case{-2, 4, 2}, Case{2, 12, 13}}) {
        SCOPED_TRACE(c.mode);
        m_core.DeleteAllPictures();
        m_core.m_FitPriority = 1;
        m_core.m_JobMode = 0;
        m_host.placed = 0;
        m_host.messages.clear();
        for (int i = 0; i < c.views; ++i)
            ASSERT_NE(AddView(i, CPoint(i, 0)), nullptr);
        m_core.SaveUndoSnapshot();
        m_host.breakAfter = c.breakAfter;
        FitMode = c.mode;
        m_core.RunAutoFit();
        FitMode = -2;
        const int fitted = CountFittedOrUntouched();
        EXPECT_LT(fitted, c.views);
        EXPECT_FALSE(m_host.Told(kMsgCannotFixPositions) && fitted == c.views);
        if (c.mode < 0)
            EXPECT_EQ(m_core.m_JobMode, 0);

        m_core.RestoreUndoSnapshot();
        for (int i = 0; i < c.views; ++i) {
            CKpic* p = m_core.FindPictureByPath(kViewsDir + "/" + s_truth->views[static_cast<size_t>(i)].file);
            ASSERT_NE(p, nullptr);
            EXPECT_LT(p->m_Status, 3) << p->m_Path;
            EXPECT_EQ(p->m_LayoutCell, CPoint(i, 0)) << p->m_Path;
        }
    }
}

// Memory that runs short ends the fit with the memory message and -5, never with "some
// pictures not fixed", and leaves every picture fitted or unfitted: a photo whose pixels the
// host cannot load for want of memory (the host has said so: no second message), and an
// allocation that fails in the middle of a step (the fit says so once). (The fit used to go
// on without the photo and end with message 47; a failure in a step ended the program.)
TEST_F(AutoFit, MemoryShortageEndsTheFitWithTheMemoryMessage)
{
    if (!HaveViews())
        GTEST_SKIP() << "no synthetic views in " << kViewsDir;
    struct Case {
        const char* name;
        bool loadFails;
        int shortAfter;
        bool engineTells;
    };
    const Case cases[] = {
        {"photo not loaded", true, -1, false},
        {"allocation failing in a step", false, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_core.DeleteAllPictures();
        m_core.m_FitPriority = 1;
        m_host.placed = 0;
        m_host.messages.clear();
        m_host.memoryShortAfter = c.shortAfter;
        for (int i = 0; i < 4; ++i)
            ASSERT_NE(AddView(i, CPoint(i - 1, 0)), nullptr);
        if (c.loadFails) {
            m_core.GetPictureAt(3)->Pixels.RemoveAll();
            m_document.loadResult = kResultOutOfMemory;
        }
        FitMode = -2;
        EXPECT_EQ(m_core.RunAutoFit(), kResultOutOfMemory);
        m_document.loadResult = 1;
        m_host.memoryShortAfter = -1;
        EXPECT_EQ(m_host.Told(kMsgOutOfMemory), c.engineTells);
        EXPECT_EQ(std::count(m_host.messages.begin(), m_host.messages.end(), kMsgOutOfMemory), c.engineTells ? 1 : 0);
        EXPECT_FALSE(m_host.Told(kMsgCannotFixPositions));
        EXPECT_EQ(m_core.m_JobMode, 0);
        const int fitted = CountFittedOrUntouched();
        EXPECT_GE(fitted, 1);
        EXPECT_LT(fitted, 4);

        // Once memory is there again the same set fits.
        m_host.messages.clear();
        if (c.loadFails) {
            CKpic* k = m_core.FindPictureByPath(kViewsDir + "/" + s_truth->views[3].file);
            ASSERT_NE(k, nullptr);
            CSize size(k->Width(), k->Height());
            ASSERT_GT(LoadImageFile(k->m_Path, k->Pixels, size, CRect(0, 0, 0, 0)), 0);
        }
        EXPECT_EQ(m_core.RunAutoFit(), 1);
        EXPECT_FALSE(m_host.Told(kMsgOutOfMemory));
    }
}

// A full turn needs at least two pictures in its row: one picture is refused with a message
// rather than given a focal from a turn it does not have.
TEST_F(AutoFit, AroundOneTurnNeedsAtLeastTwoPictures)
{
    auto k = std::make_unique<CKpic>("/pictures/one.bmp", CRect(0, 0, 400, 300));
    k->Pixels.SetSize(400 * 300);
    k->m_LayoutCell = CPoint(0, 0);
    k->m_DefaultFocal = k->m_Focal = 500.0;
    m_core.m_Pictures.push_back(std::move(k));
    m_core.m_CommonFocal = 500.0;
    FitMode = 2;
    EXPECT_EQ(m_core.RunAutoFit(), -1);
    FitMode = -2;
    EXPECT_TRUE(m_host.Told(kMsgCannotFixPositions));
    EXPECT_GT(m_core.GetCommonFocal(), 0.0);
    EXPECT_EQ(m_core.GetCommonFocal(), 500.0);
}

} // namespace

namespace {

// The rotation that carries a fitted picture's view of a 9 x 7 grid of its pixels onto the
// true view of its camera (world from camera, focal in pixels; a pixel (u, v) looks along
// R (u - (w - 1) / 2, v - (h - 1) / 2, f)).
rotation_fit::Mat FitToTruth(const CKpic& k, const CTruthView& view, double focal)
{
    using namespace rotation_fit;
    std::vector<Vec> est, tru;
    for (int j = 0; j < 7; ++j)
        for (int i = 0; i < 9; ++i) {
            const double u = 8.0 + (k.Width() - 17.0) * i / 8.0, v = 8.0 + (k.Height() - 17.0) * j / 6.0;
            const CDPoint d = k.PixelToSphere(CDPoint(u, v));
            est.push_back(Direction(d.x, -d.y));
            const double ray[3] = {u - (k.Width() - 1) / 2.0, v - (k.Height() - 1) / 2.0, focal};
            Vec t{};
            for (int r = 0; r < 3; ++r)
                t[static_cast<size_t>(r)] = view.rotation[r][0] * ray[0] + view.rotation[r][1] * ray[1] + view.rotation[r][2] * ray[2];
            const double n = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
            tru.push_back({t[0] / n, t[1] / n, t[2] / n});
        }
    return BestRotation(est, tru);
}

// How far the rotation between two fitted pictures is from the true one (degrees).
double LinkError(const CKpic& a, const CTruthView& ta, const CKpic& b, const CTruthView& tb, double focal)
{
    const rotation_fit::Mat ga = FitToTruth(a, ta, focal), gb = FitToTruth(b, tb, focal);
    rotation_fit::Mat rel{};
    for (size_t i = 0; i < 3; ++i)
        for (size_t j = 0; j < 3; ++j)
            for (size_t k = 0; k < 3; ++k)
                rel[i][j] += ga[k][i] * gb[k][j];
    return rotation_fit::AngleOf(rel) / kDegree;
}

// A plain fit of a ring laid in turn order that ended well: the fit said so, every picture of
// `laid` is fitted, every link between neighbours lies within 0.3 degree of the truth and the
// common focal within half a per cent of the true one.
void ExpectRingFittedWithTrueLinks(int result, const std::vector<CKpic*>& laid, const CTruth& truth, double commonFocal)
{
    double worst = 0.0;
    size_t fitted = 0;
    for (size_t i = 0; i < laid.size(); ++i) {
        fitted += laid[i]->m_Status >= 3 ? 1 : 0;
        if (i > 0 && laid[i - 1]->m_Status >= 3 && laid[i]->m_Status >= 3)
            worst = std::max(worst, LinkError(*laid[i - 1], truth.views[i - 1], *laid[i], truth.views[i], truth.focal));
    }
    EXPECT_EQ(result, 1);
    EXPECT_EQ(fitted, laid.size());
    EXPECT_LT(worst, 0.3);
    EXPECT_NEAR(commonFocal / truth.focal, 1.0, 0.005);
}

} // namespace

// Hand-held views (turned, tilted and rolled a few degrees from their steps) of a lens without
// distortion, fitted in a row at the speed setting. A fit may drift along a row; it must not
// misplace a picture against the neighbour it was fitted to. The lens model starts from a
// little barrel distortion, and no fit pass searched it at this setting: the focal came out
// 2.9 % short and every link 0.8 to 1.1 degrees off. The lens search at the end of the fit
// takes every link within 0.15 degrees and the focal within 0.3 %.
TEST_F(AutoFit, HandHeldRowAtSpeedKeepsEveryLinkTrue)
{
    const std::string dir = std::string(SMRA_TESTDATA_DIR) + "/synthetic-views-handheld/rhein3-ring12";
    CTruth truth;
    std::string error;
    if (!LoadTruth(dir + "/truth.json", &truth, &error))
        GTEST_SKIP() << error;
    m_core.m_FitPriority = 1;
    std::vector<CKpic*> laid;
    for (int i = 0; i < 4; ++i)
        laid.push_back(AddPhoto(dir + "/" + truth.views[static_cast<size_t>(i)].file, CPoint(i, 0)));
    ASSERT_TRUE(std::all_of(laid.begin(), laid.end(), [](CKpic* k) { return k != nullptr; }));
    FitMode = -2;
    EXPECT_EQ(m_core.RunAutoFit(), 1);
    for (size_t i = 0; i + 1 < laid.size(); ++i) {
        ASSERT_GE(laid[i + 1]->m_Status, 3) << laid[i + 1]->m_Path;
        EXPECT_LT(LinkError(*laid[i], truth.views[i], *laid[i + 1], truth.views[i + 1], truth.focal), 0.3)
            << laid[i]->m_Path;
    }
    EXPECT_NEAR(m_core.GetCommonFocal() / truth.focal, 1.0, 0.01);
}

// Pictures that cannot be placed beside their neighbour: views that share nothing (opposite
// ways), views whose edges only touch (a wide gap where a view is missing), and two shots of a
// clear sky (a smooth gradient with nothing to hold on). In each the picture is left unfitted,
// without points, and the fit ends with the message the user sees instead of success.
TEST_F(AutoFit, PictureThatCannotBePlacedIsLeftUnfittedWithTheMessage)
{
    if (!HaveViews())
        GTEST_SKIP() << "no synthetic views in " << kViewsDir;
    auto sky = [&](int i) {
        auto k = std::make_unique<CKpic>("/pictures/sky" + std::to_string(i) + ".bmp", CRect(0, 0, 800, 600));
        k->Pixels.SetSize(800 * 600);
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 800; ++x)
                k->Pixels[int64_t(y) * 800 + x] = RGB(90 + (y + 150 * i) / 12, 140 + (y + 150 * i) / 10, 230);
        k->m_DefaultFocal = k->m_Focal = 692.82;
        k->m_LayoutCell = CPoint(i, 0);
        CKpic* raw = k.get();
        m_core.m_Pictures.push_back(std::move(k));
        return raw;
    };
    struct Case {
        const char* what;
        std::vector<int> views; // synthetic views laid left to right; empty for the sky
    };
    const Case cases[] = {
        {"no overlap", {0, 6}},
        {"a wide gap", {0, 2}},
        {"clear sky", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_core.DeleteAllPictures();
        m_core.m_FitPriority = 1;
        m_host.messages.clear();
        CKpic* second = nullptr;
        if (c.views.empty()) {
            sky(0);
            second = sky(1);
            m_core.m_CommonFocal = 692.82;
        } else {
            AddView(c.views[0], CPoint(0, 0));
            second = AddView(c.views[1], CPoint(1, 0));
        }
        ASSERT_NE(second, nullptr);
        FitMode = -2;
        EXPECT_EQ(m_core.RunAutoFit(), -1);
        EXPECT_TRUE(m_host.Told(kMsgCannotFixPositions));
        EXPECT_EQ(second->m_Status, 0);
        EXPECT_EQ(second->CountFittedPoints(), 0);
    }
}

namespace {

// World from camera of a hand-held view: turned by lon about the vertical, tilted up by lat,
// then rolled (degrees), as the synthetic view sets are made.
rotation_fit::Mat ViewRotation(double lon, double lat, double roll)
{
    const double y = lon * kDegree, x = lat * kDegree, z = roll * kDegree;
    const rotation_fit::Mat turn = {{{std::cos(y), 0, std::sin(y)}, {0, 1, 0}, {-std::sin(y), 0, std::cos(y)}}};
    const rotation_fit::Mat tilt = {{{1, 0, 0}, {0, std::cos(x), -std::sin(x)}, {0, std::sin(x), std::cos(x)}}};
    const rotation_fit::Mat spin = {{{std::cos(z), -std::sin(z), 0}, {std::sin(z), std::cos(z), 0}, {0, 0, 1}}};
    auto times = [](const rotation_fit::Mat& a, const rotation_fit::Mat& b) {
        rotation_fit::Mat r{};
        for (size_t i = 0; i < 3; ++i)
            for (size_t j = 0; j < 3; ++j)
                for (size_t k = 0; k < 3; ++k)
                    r[i][j] += a[i][k] * b[k][j];
        return r;
    };
    return times(times(turn, tilt), spin);
}

// The panorama the synthetic views were cut from; empty when it cannot be read.
CImage LoadPanorama(const std::string& path)
{
    CImage source;
    if (!std::filesystem::exists(path))
        return source;
    const CRect rect = GetImageFileRect(path);
    CPixelArray pixels;
    CSize size(rect.Width(), rect.Height());
    if (LoadImageFile(path, pixels, size, CRect(0, 0, 0, 0)) <= 0)
        return source;
    source.width = size.cx;
    source.height = size.cy;
    source.pixels.assign(pixels.GetData(), pixels.GetData() + pixels.GetSize());
    return source;
}

// Where the test data keeps the rhein panorama `name` ("rhein1" or "rhein3").
std::string RheinPanoramaPath(const std::string& name)
{
    return std::string(SMRA_TESTDATA_DIR) + "/equirect-rhein-rodenkirchen/" + name + "_rodenkirchen.baseline.jpg";
}

// The rhein panorama `name`, read once for all the tests that cut views from it; empty when it
// cannot be read.
const CImage& RheinPanorama(const std::string& name)
{
    static std::map<std::string, CImage> read;
    const auto found = read.find(name);
    if (found != read.end())
        return found->second;
    return read.emplace(name, LoadPanorama(RheinPanoramaPath(name))).first->second;
}

// A view of the panorama through a camera turned by `r`, w x h pixels at `focal`, whose lens
// draws each pixel in toward the centre by 1 + barrel * rd^2 (rd its share of the half
// diagonal), as the synthetic camera sets are made.
std::unique_ptr<CKpic> RenderView(const CImage& source, const rotation_fit::Mat& r, const std::string& path, int w,
                                  int h, double focal, double barrel = 0.0)
{
    auto k = std::make_unique<CKpic>(path, CRect(0, 0, w, h));
    k->Pixels.SetSize(int64_t(w) * h);
    const double halfDiagonal = std::hypot(w / 2.0, h / 2.0);
    for (int v = 0; v < h; ++v)
        for (int u = 0; u < w; ++u) {
            const double x = u + 0.5 - w / 2.0, y = v + 0.5 - h / 2.0;
            const double rd = std::hypot(x, y) / halfDiagonal;
            const double scale = 1.0 + barrel * rd * rd;
            const double ray[3] = {x * scale, y * scale, focal};
            double d[3];
            for (size_t j = 0; j < 3; ++j)
                d[j] = r[j][0] * ray[0] + r[j][1] * ray[1] + r[j][2] * ray[2];
            const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            double rgb[3] = {0.0, 0.0, 0.0};
            SampleEquirect(source, CDPoint(std::atan2(d[0], d[2]), std::asin(d[1] / n)), rgb);
            auto channel = [](double c) { return static_cast<int>(std::clamp(std::lround(c), 0L, 255L)); };
            k->Pixels[int64_t(v) * w + u] = RGB(channel(rgb[0]), channel(rgb[1]), channel(rgb[2]));
        }
    return k;
}

// A view of the panorama as a camera turned to `pose` (degrees: turn, tilt, roll) sees it, w x h
// pixels at `focal` through a lens that draws the corners in by `barrel` (as RenderView), added
// to `set` in `cell` with that focal as its own; `view` gets the camera's rotation.
CKpic* AddCutView(CMcCore& set, const CImage& source, const double (&pose)[3], const std::string& path, int w, int h,
                  double focal, CPoint cell, CTruthView& view, double barrel = 0.0)
{
    const rotation_fit::Mat r = ViewRotation(pose[0], pose[1], pose[2]);
    for (size_t j = 0; j < 3; ++j)
        for (size_t k = 0; k < 3; ++k)
            view.rotation[j][k] = r[j][k];
    auto k = RenderView(source, r, path, w, h, focal, barrel);
    k->m_DefaultFocal = k->m_Focal = focal;
    k->m_LayoutCell = cell;
    CKpic* added = k.get();
    set.m_Pictures.push_back(std::move(k));
    return added;
}

// Where the cameras of a hand-held ring of thirteen looked over the rhein3 panorama (degrees:
// turn, tilt, roll), a step of about 28 degrees, and the exposures they chose (in stops).
const double kThirteenOfRhein3[13][3] = {{-3.9905150968605634, 2.471382565242835, 2.2527579883716378},
                                         {29.361177800226095, -1.086460374378625, -1.3062451195566132},
                                         {55.62087951854737, -1.7296056693089512, -2.72465033847189},
                                         {86.33196098298338, 0.7802682813313124, -0.4267750105425048},
                                         {114.0104853906905, 1.0086240714433186, 2.2113499678882125},
                                         {134.70368369385858, 0.6999481653144364, 1.7799701444237748},
                                         {162.8937035324588, 0.6880442096972046, 0.04004536523867319},
                                         {192.20375298595272, 0.40560914561203454, -0.10969531441329661},
                                         {224.57404049848307, -2.2766366918789616, -0.9196407460417024},
                                         {245.54533458675812, -1.3518329258035688, -1.623273688613593},
                                         {275.64499899241446, 1.5553346877722083, -1.6388564124403011},
                                         {308.2732091549189, 2.3186416067981632, 3.5039104589875345},
                                         {333.50889129603877, -2.1778169911478913, -0.8504946079313411}};
const std::vector<double> kThirteenExposures = {-1.2774, -0.4772, -1.1322, -0.2726, 0.0954, 1.3808, -0.111,
                                                -0.6781, 0.816,   -1.2534, 1.0116,  -0.1427, 0.3364};

// Where the cameras of a hand-held ring of twelve looked over the rhein3 panorama (degrees:
// turn, tilt, roll), a step of 25 to 37 degrees.
const double kTwelveOfRhein3[12][3] = {{-3.310095385226404, 2.0384677610247683, -0.5096593799574665},
                                       {33.86960775155025, 1.6862177039284996, -1.7528303697414893},
                                       {60.52767396357764, -0.8783063331043617, -2.3511385812407983},
                                       {93.83716537954513, 2.484909843476683, 2.692006647398588},
                                       {120.14777717800689, -1.4370588468007077, -2.107922561880125},
                                       {147.67878970934723, -1.5086038407037998, -0.13203797415569518},
                                       {176.61213888599067, -1.3550885794970469, 3.4478594334996284},
                                       {210.73048999950623, 0.12917756921669366, 1.0736334894558048},
                                       {242.57423781941625, 0.3340892725732818, 2.43553727349744},
                                       {267.5648593028269, -1.6924993420457835, -1.2908710502762748},
                                       {302.4835706408988, -1.9789729781850285, -1.034734456860532},
                                       {331.99392909139675, 1.272341596697025, -2.6225565714804446}};

// What the intake gives a photo of the truth's size that carries no camera data: the focal and
// the shortest one allowed follow from the picture's size.
void GiveNoCameraData(CKpic& k, const CTruth& truth)
{
    const double diagonal = std::hypot(truth.imageWidth, truth.imageHeight);
    k.m_LensSource = LENS_SOURCE_SIZE;
    k.m_LensFocal = k.m_DefaultFocal = k.m_Focal = 0.8 * diagonal;
    k.m_MinFocal = 0.37 * diagonal;
}

// A hand-held ring of N views of the panorama, w x h (1000 x 750 unless given) at a horizontal
// field of `fov` degrees, laid in row 0 from its first photo: `poses` where the camera looked
// (degrees: turn, tilt, roll), its lens drawing the corners in by `barrel`, and the 35 mm
// equivalent its camera writes `share` long over the width, rounded to a millimetre and read
// over the picture's diagonal as the intake reads it. `truth` gets the cameras; the photos as
// laid.
template <size_t N>
std::vector<CKpic*> LayBarrelledRing(CMcCore& set, const CImage& source, const double (&poses)[N][3], double barrel,
                                     double share, CTruth& truth, double fov = 60.0, int w = 1000, int h = 750)
{
    truth = CTruth();
    truth.focal = w / 2.0 / std::tan(fov / 2.0 * kDegree);
    truth.imageWidth = w;
    truth.imageHeight = h;
    const double written = std::round(truth.focal * 36.0 / w * share) * std::hypot(w, h) / std::hypot(36.0, 24.0);
    std::vector<CKpic*> laid;
    for (size_t i = 0; i < N; ++i) {
        CTruthView view;
        view.file = "ring" + std::to_string(i) + ".bmp";
        CKpic* k =
            AddCutView(set, source, poses[i], "/pictures/" + view.file, w, h, truth.focal, CPoint(int(i), 0), view, barrel);
        truth.views.push_back(view);
        k->m_LensSource = 2;
        k->m_LensFocal = k->m_DefaultFocal = k->m_Focal = written;
        laid.push_back(k);
    }
    return laid;
}

// Where the cameras of a hand-held ring of twelve views of the rhein1 panorama looked (degrees:
// turn, tilt, roll), a step of about 30 degrees.
const double kRhein1Ring[12][3] = {{1.2980886173703308, 1.7829183260314112, 1.1950694107924429},
                                   {27.99507904486267, 2.1419545905575363, -3.2467677875168643},
                                   {62.16159919898172, 1.4531746360321285, -3.279509414882699},
                                   {91.33990857716772, -1.5693243454333867, -0.39177589643593436},
                                   {123.50499275225202, -2.3871572998487176, 1.5236906619384936},
                                   {152.695952174213, -0.6395998062612036, -1.4342079657871691},
                                   {179.71730819271676, 0.5831344383979169, 1.4467890530306722},
                                   {213.202290536361, -0.08264079535974922, -0.7989675580158542},
                                   {238.28290926401283, -0.1115947496831855, -3.2826517480306796},
                                   {268.54720744197994, -0.3265483938527334, -1.9766002177425372},
                                   {297.92895887585996, -1.8178043259593568, -0.06366492607893814},
                                   {329.02202805723886, 0.7250372592314758, -0.029260381420068704}};

// A hand-held ring of twelve views of the rhein1 panorama (a field of 58 degrees, the camera's
// 35 mm equivalent exact), laid around its middle photo: the sixth in the base cell, five to its
// left and six to its right. `truth` gets the cameras; the photos as laid, in turn order.
std::vector<CKpic*> LayRingAroundItsMiddle(CMcCore& set, const CImage& source, CTruth& truth)
{
    const std::vector<CKpic*> laid = LayBarrelledRing(set, source, kRhein1Ring, 0.0, 1.0, truth, 58.0);
    for (CKpic* k : laid)
        k->m_LayoutCell.x -= 5;
    return laid;
}

void AutoFit::FitRhein1RingAroundItsMiddle(CTruth& truth, std::vector<CKpic*>& laid)
{
    const CImage& source = RheinPanorama("rhein1");
    if (source.pixels.empty())
        GTEST_SKIP() << "no panorama " << RheinPanoramaPath("rhein1");
    laid = LayRingAroundItsMiddle(m_core, source, truth);
    m_core.m_FitPriority = 1;
    ASSERT_EQ(RunFit(false), 1);
}

// Six views of a row above a turn of twelve that LayBarrelledRing laid, over every second column
// (row -1), through the same lens, each with the focal `written` the camera wrote; their truth
// follows the turn's in `truth`.
std::vector<CKpic*> LayRowAbove(CMcCore& set, const CImage& source, const double (&poses)[6][3], double barrel,
                                double written, CTruth& truth)
{
    std::vector<CKpic*> laid;
    for (int i = 0; i < 6; ++i) {
        CTruthView view;
        view.file = "above" + std::to_string(i) + ".bmp";
        CKpic* k = AddCutView(set, source, poses[i], "/pictures/" + view.file, truth.imageWidth, truth.imageHeight,
                              truth.focal, CPoint(2 * i, -1), view, barrel);
        k->m_LensSource = 2;
        k->m_LensFocal = k->m_DefaultFocal = k->m_Focal = written;
        truth.views.push_back(view);
        laid.push_back(k);
    }
    return laid;
}

// Every view of the row above fitted, each within 0.3 degree of the view of the turn below it.
void ExpectRowAboveFittedWithTrueLinks(const std::vector<CKpic*>& above, const std::vector<CKpic*>& turn, const CTruth& truth)
{
    for (size_t i = 0; i < above.size(); ++i) {
        ASSERT_GE(above[i]->m_Status, 3) << above[i]->m_Path;
        const size_t below = 2 * i;
        EXPECT_LT(LinkError(*turn[below], truth.views[below], *above[i], truth.views[turn.size() + i], truth.focal), 0.3)
            << above[i]->m_Path;
    }
}

// A turn of twelve and six views above it, cut from `source` at a field of 60 degrees through a
// lens that draws the corners in by `barrel`, the 35 mm equivalent written `share` long, laid
// from the first photo and fitted at the speed setting, around one turn or plain: the fit ends
// well, every picture fitted, every link of the turn and every view above within 0.3 degree of
// its neighbour, the focal within 0.5 %.
void FitTurnWithRowAbove(CMcCore& set, const CImage& source, const double (&turn)[12][3], const double (&above)[6][3],
                         double barrel, double share, bool around)
{
    CTruth truth;
    const std::vector<CKpic*> laid = LayBarrelledRing(set, source, turn, barrel, share, truth, 60.0);
    const std::vector<CKpic*> upper = LayRowAbove(set, source, above, barrel, laid[0]->m_DefaultFocal, truth);
    set.m_FitPriority = 1;
    FitMode = around ? 2 : -2;
    const int result = set.RunAutoFit();
    FitMode = -2;
    ExpectRingFittedWithTrueLinks(result, laid, truth, set.GetCommonFocal());
    ExpectRowAboveFittedWithTrueLinks(upper, laid, truth);
}

} // namespace

// Two hand-held shots of a river bank, 37 degrees apart (about 40 % overlap) and rolled 9
// degrees against each other, cut from the panorama at 1600 x 1200. Every pass starts the second
// picture at the first one's roll, where the true place loses to look-alike texture: the pair
// was refused. Tried again from a rolled start, it is fitted where the cameras were.
TEST_F(AutoFit, PairRolledApartIsFittedWhereTheCamerasWere)
{
    const CImage& source = RheinPanorama("rhein3");
    if (source.pixels.empty())
        GTEST_SKIP() << "no panorama " << RheinPanoramaPath("rhein3");
    const int w = 1600, h = 1200;
    const double focal = w / 2.0 / std::tan(30.0 * kDegree);
    const double poses[2][3] = {{225.0, 2.25, 4.5}, {262.0, -2.25, -4.5}};
    CTruthView truth[2];
    CKpic* laid[2] = {};
    for (int i = 0; i < 2; ++i)
        laid[i] = AddCutView(m_core, source, poses[i], "/pictures/bank" + std::to_string(i) + ".bmp", w, h, focal,
                             CPoint(i, 0), truth[i]);
    m_core.m_FitPriority = 1;
    m_core.m_CommonFocal = focal;
    FitMode = -2;
    EXPECT_EQ(m_core.RunAutoFit(), 1);
    ASSERT_GE(laid[1]->m_Status, 3);
    EXPECT_GE(laid[1]->CountFittedPoints(), 5);
    EXPECT_LT(LinkError(*laid[0], truth[0], *laid[1], truth[1], focal), 0.3);
}

// Two photos alone rest on the few points of their one overlap. Two neighbours of a ring whose
// camera wrote its focal 4 per cent long were matched on five points, one of them false, and the
// lens search bent lens and focal to fit it: the pair was reported fitted with the focal 18 per
// cent long, the link between the two photos 5.6 degrees off and each camera 2.8. A pair reported
// fitted must lie where its cameras looked.
TEST_F(AutoFit, TwoPhotosAloneAreNotBentToAFalsePointAmongTheirFew)
{
    const std::string dir = std::string(SMRA_TESTDATA_DIR) + "/synthetic-views-camera/rhein1-ring10-focal-plus4/";
    CTruth truth;
    std::string error;
    if (!LoadTruth(dir + "truth.json", &truth, &error))
        GTEST_SKIP() << error;
    m_truth = &truth;
    ASSERT_NE(AddPhoto(dir + "r1fp_v06.jpg", CPoint(0, 0)), nullptr);
    ASSERT_NE(AddPhoto(dir + "r1fp_v07.jpg", CPoint(1, 0)), nullptr);
    m_core.m_FitPriority = 1;
    EXPECT_EQ(RunFit(false), 1);
    for (const auto& p : m_core.m_Pictures)
        EXPECT_GE(p->m_Status, 3) << p->m_Path;
    EXPECT_LT(WorstCameraError(), 0.5);
    EXPECT_NEAR(m_core.GetCommonFocal() / truth.focal, 1.0, 0.03);
}

// Two hand-held photos of a real scene, taken close up with an 18 mm zoom and reduced to 600 x
// 398, match on eight points that agree only to a pixel or two (the scene's depth and the lens's
// own distortion). Through the lens the model starts from their focal comes out a fifth long;
// the lens searched on the pair brings it within reach of the camera's and takes the misfit down
// by a third. That search was thrown away for not halving the misfit, and the pair's fit pass then
// bent the focal 15 per cent short instead: the two were reported fitted with their turn 35
// degrees where a careful fit of the whole turn finds 28.9. The pair keeps the searched lens and
// is fitted, turned about as far as its photos did.
TEST_F(AutoFit, TwoCloseUpPhotosKeepTheLensTheirPairWasSearchedFor)
{
    const std::string dir = std::string(SMRA_TESTDATA_DIR) + "/pano-openpano-apartment/";
    if (!std::filesystem::exists(dir + "small-05.jpg"))
        GTEST_SKIP() << dir << " is absent";
    CKpic* a = AddPhoto(dir + "small-05.jpg", CPoint(0, 0));
    CKpic* b = AddPhoto(dir + "small-06.jpg", CPoint(1, 0));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    m_core.m_FitPriority = 1;
    EXPECT_EQ(RunFit(false), 1);
    ASSERT_GE(b->m_Status, 3);
    // The reference fit's turn from the one photo to the other (its twelve photos, 339 points).
    constexpr double referenceStep = 139.7064 - 110.8242;
    EXPECT_NEAR(std::fabs(b->Yaw() - a->Yaw()) / kDegree, referenceStep, 1.0);
}

// A plain fit leaves no picture fitted whose focal leaves its camera's or whose score stands far
// above the others', however late in the fit it came to be so. The real hand-held turn of twelve
// close-up photos, laid around its middle and fitted with the quality priority, ended with its
// twelfth photo at a focal 4 per cent short of the others', held by points on a pillar a metre
// or two from the camera, its turn from the eleventh 2.9 degrees wider than the reference fit's,
// and the fit reported success. Each link the fit leaves between photos laid side by side turns
// as the reference's does, within a degree; a fit that does not place every photo says so.
TEST_F(AutoFit, PlainFitLeavesNoPictureFittedAtAFocalItsCameraDidNotHave)
{
    const std::string dir = std::string(SMRA_TESTDATA_DIR) + "/pano-openpano-apartment/";
    if (!std::filesystem::exists(dir + "small-12.jpg"))
        GTEST_SKIP() << dir << " is absent";
    // The reference fit's yaw of each photo, in degrees (its twelve photos, 339 points).
    constexpr double referenceYaw[12] = {0.0267,    23.6549,   52.1844,   78.6172,   110.8242,  139.7064,
                                         167.1220,  197.4936,  224.2995,  260.3950,  294.2333,  332.4005};
    std::vector<CKpic*> photos;
    for (int i = 0; i < 12; ++i) {
        const std::string name = std::string("small-") + (i < 9 ? "0" : "") + std::to_string(i + 1) + ".jpg";
        photos.push_back(AddPhoto(dir + name, CPoint(i - 5, 0)));
        ASSERT_NE(photos.back(), nullptr);
    }
    m_core.m_FitPriority = 2;
    const int result = RunFit(false);
    int fitted = 0;
    for (int i = 0; i < 12; ++i) {
        fitted += photos[static_cast<size_t>(i)]->m_Status >= 3 ? 1 : 0;
        if (i == 11)
            continue;
        const CKpic* a = photos[static_cast<size_t>(i)];
        const CKpic* b = photos[static_cast<size_t>(i) + 1];
        if (a->m_Status < 3 || b->m_Status < 3)
            continue;
        const double turn = std::fabs(NormalizeAngle(b->Yaw() - a->Yaw())) / kDegree;
        EXPECT_NEAR(turn, referenceYaw[i + 1] - referenceYaw[i], 1.0) << a->m_Path << " | " << b->m_Path;
    }
    if (result == 1)
        EXPECT_EQ(fitted, 12);
    else
        EXPECT_TRUE(m_host.Told(kMsgCannotFixPositions));
}

// Where a plain Fit's two walks meet, the miss of the seam between them is read off probes laid
// across it and sought afresh. The walks' small errors add up over the turn and can leave the
// seam farther off than the probes reach: on a ring of soft views (3600 x 2400 from a panorama
// that holds a fifth as many pixels a degree) a focal 0.13 per cent long left it half a degree
// off, 28 pixels; the probes beside the middle were not found, the seam was refused, and every
// picture walked over the row's ends went back to unfitted. Two neighbours of that ring are cut
// from the panorama the same way. Where a few probes move alike they are laid again from
// there; a seam measured must put the second picture back where it was shot, and the probes
// leave no point behind.
TEST_F(AutoFit, SeamTheWalksLeftApartIsMeasuredWhereItsProbesLead)
{
    const CImage& source = RheinPanorama("rhein3");
    if (source.pixels.empty())
        GTEST_SKIP() << "no panorama " << RheinPanoramaPath("rhein3");
    const int w = 3600, h = 2400;
    const double focal = w / 2.0 / std::tan(29.0 * kDegree);
    // Where the camera looked (degrees: turn, tilt, roll): two neighbours of that ring.
    const double poses[2][3] = {{207.40221001835627, 0.4517838912714578, 0.7637990536975376},
                                {240.27025328913064, 0.2589731755320783, -3.452390984864829}};
    CDPoint places[2];
    double rolls[2] = {};
    CKpic* pair[2] = {};
    for (int i = 0; i < 2; ++i) {
        CTruthView view;
        pair[i] = AddCutView(m_core, source, poses[i], "/pictures/soft" + std::to_string(i) + ".bmp", w, h, focal,
                             CPoint(i, 0), view);
        const COrientation o = EngineOrientation(view);
        places[i] = CDPoint(o.yaw, o.pitch);
        rolls[i] = o.roll;
    }
    CKpic* a = pair[0];
    CKpic* b = pair[1];
    RebuildLensTable(0.0, 0.95);
    m_core.m_CommonFocal = focal;
    m_core.m_FitTolerance = std::sqrt(static_cast<double>(w)) / 6.0;
    for (const double apart : {0.2, 0.7, -0.7, 1.2, 6.0}) {
        SCOPED_TRACE(std::to_string(apart) + " degrees apart");
        for (int i = 0; i < 2; ++i) {
            pair[i]->m_Direction = places[i];
            pair[i]->m_Roll = rolls[i];
            pair[i]->m_Status = 3;
            m_core.ResetPictureCentre(pair[i]);
            m_core.UpdateLensScale(pair[i]);
        }
        b->m_Direction.x += apart * kDegree;
        const CDPoint centre = a->SphereToPixel(GreatCircleMidpoint(a->m_Direction, b->m_Direction));
        CDPoint shift;
        const bool measured = m_core.SeamShift(a, b, centre, shift);
        EXPECT_EQ(a->CountControlPoints() + b->CountControlPoints(), 0);
        // Six degrees lie beyond what the probes can lead to: refused, or else measured right.
        EXPECT_TRUE(measured || std::fabs(apart) > 2.0);
        if (!measured)
            continue;
        const CDPoint found = b->SphereToPixel(a->PixelToSphere(centre)) + shift;
        b->m_Direction = places[1];
        EXPECT_LT(SphericalDistance(b->PixelToSphere(found), a->PixelToSphere(centre)) / kDegree, 0.06);
    }
}

// A hand-held ring of twelve from a camera whose lens draws the corners in by 8 per cent and
// which writes its 35 mm equivalent 8 per cent long, laid from its first photo and fitted plain
// at the speed setting. The lens search at the end of the fit found the focal within half a per
// cent; its next pass then walked off along the trade between focal and lens, to a focal a fifth
// long with the points fitting five times worse, and the passes after it settled 17 per cent
// long with every link 5 degrees off: the fit reported success. A pass that leaves the points
// fitting far worse is taken back.
TEST_F(AutoFit, LensSearchPassThatLeavesThePointsFittingFarWorseIsTakenBack)
{
    const CImage& source = RheinPanorama("rhein3");
    if (source.pixels.empty())
        GTEST_SKIP() << "no panorama " << RheinPanoramaPath("rhein3");
    // Where the camera looked (degrees: turn, tilt, roll), a step of about 30 degrees.
    const double poses[12][3] = {
        {1.776050154531175, 0.9919977015187333, 3.1676466354359887},
        {33.663311964595025, 2.483272439362196, -3.9625838167957355},
        {59.54193789367263, 0.920591084684284, 0.07457020177631524},
        {90.68113578942638, 0.12877832657474997, 0.39335633919437196},
        {118.21902792262463, 1.9053643615054012, 1.085638640537355},
        {149.21549469312666, 2.1287357233781243, 2.5427805714832648},
        {182.86871917316586, -1.2041235407381667, -1.2929706305388668},
        {212.96195159391758, 1.4025914251220524, -0.6368008098554769},
        {242.3793992102224, 0.3218890307659512, 2.9910075736515127},
        {268.46820186928517, -1.1791549876785652, -0.3422283968279647},
        {296.40543914213976, -0.7286304101080758, -3.2291148420809925},
        {327.74153937229926, 0.06256574029430961, -3.566399292423693}};
    CTruth truth;
    const std::vector<CKpic*> laid = LayBarrelledRing(m_core, source, poses, 0.08, 1.08, truth);
    m_core.m_FitPriority = 1;
    const int result = RunFit(false);
    ASSERT_EQ(laid.size(), 12u);
    ExpectRingFittedWithTrueLinks(result, laid, truth, m_core.GetCommonFocal());
}

// A hand-held ring of twelve from a camera whose lens draws the corners in by 6 per cent and
// which writes its 35 mm equivalent 8 per cent long, laid from its first photo and fitted around
// 360 degrees. The walk on the written focal put every picture; the closing took the focal to
// the true one, but the pictures the walk put last stayed tilted off their places, the row's
// ends meeting at different heights, and the fit reported success with a picture 0.7 degrees
// off (on views of another renderer with 7 per cent, the ends met 1.2 degrees apart in height
// and the last picture was 1.4 degrees off). Such a row is not closed, and is walked again from
// the focal its first steps measured.
TEST_F(AutoFit, TurnWhoseEndsStillMeetAtDifferentHeightsIsNotClosedThere)
{
    const CImage& source = RheinPanorama("rhein1");
    if (source.pixels.empty())
        GTEST_SKIP() << "no panorama " << RheinPanoramaPath("rhein1");
    // Where the camera looked (degrees: turn, tilt, roll), a step of about 30 degrees.
    const double poses[12][3] = {
        {1.8529285721381195, -0.2901867443148203, -3.650246160088254},
        {27.28001943217115, -0.38014259924576965, 0.558506487957394},
        {57.36581789228557, -1.1079826959153278, -0.1020589199722961},
        {93.1104715951253, -0.6888517821093028, -1.7783752887896558},
        {122.66854577597768, 1.7983817506992033, -3.2155858073852785},
        {147.85729339233407, 1.3632813773782142, 0.22079663964795504},
        {181.17543761180994, -0.3413389258750881, 2.0960701383214246},
        {207.1645511588904, -0.6366253105620516, -3.4457053826783532},
        {241.38091455553788, -2.0689581795853136, -0.5913881414267017},
        {270.31383107696576, -0.7056166332847957, -0.34147652838638365},
        {296.8130252829937, -0.48090498606445875, -0.6065550148959815},
        {332.0312561457444, 1.4740180933949976, -3.584687498486182}};
    CTruth truth;
    ASSERT_EQ(LayBarrelledRing(m_core, source, poses, 0.06, 1.08, truth).size(), 12u);
    m_truth = &truth;
    ExpectAllFitted(RunFit(true), truth, 0.3, 0.005);
}

// A hand-held ring of twelve laid around its middle photo and fitted plain: its two walks meet
// at the row's ends, which see the same scene from the two sides of the turn and are tied by no
// point. The walks' small errors left the focal 0.44 per cent short, and the far pictures of the
// row 0.72 degree off with every link within 0.15: the ends missed each other by about a degree
// and a half, and the fit reported success. The turn is closed there, as at a seam that a walk
// over the row's ends left.
TEST_F(AutoFit, RingLaidAroundItsMiddleClosesWhereItsWalksMeetAtTheEnds)
{
    const CImage& source = RheinPanorama("rhein1");
    if (source.pixels.empty())
        GTEST_SKIP() << "no panorama " << RheinPanoramaPath("rhein1");
    CTruth truth;
    LayRingAroundItsMiddle(m_core, source, truth);
    m_truth = &truth;
    m_core.m_FitPriority = 1;
    ExpectAllFitted(RunFit(false), truth, 0.3, 0.005);
}

namespace {

// Every picture of a fitted set solved again on its points, in the list's order, on a focal
// `scale` times the set's: a closed turn then misses at its ends.
void SolveOnScaledFocal(CMcCore& set, double scale)
{
    set.m_CommonFocal *= scale;
    for (const auto& p : set.m_Pictures)
        p->m_Focal *= scale;
    for (const auto& p : set.m_Pictures) {
        if (p.get() != set.GetFirstPicture()) {
            set.ResolvePointPartners(p.get());
            p->UpdatePointSpherePositions();
            p->OptimizeOrientation();
        }
        p->RefreshControlPoints();
    }
}

} // namespace

// Closing a turn where its walks met scales the focal and solves every picture again on its
// points, from the base picture outward. A picture sent back and placed again stands late in
// the list, after the pictures placed beside it before: solved in the list's order, those found
// no partner in front of them, were left unsolved with every picture hanging from them, and
// the seam's miss hardly answered to the focal (a barrelled turn stayed 1.5 degrees open, its
// far end 0.86 degree off). The same ring as above, fitted, is opened 0.6 per cent long with
// the base's left neighbour moved to the end of the list; closing at its ends must bring it
// back.
TEST_F(AutoFit, TurnClosedAtItsEndsSolvesEveryPictureWhateverTheListsOrder)
{
    const CImage& source = RheinPanorama("rhein1");
    if (source.pixels.empty())
        GTEST_SKIP() << "no panorama " << RheinPanoramaPath("rhein1");
    CTruth truth;
    const std::vector<CKpic*> laid = LayRingAroundItsMiddle(m_core, source, truth);
    m_truth = &truth;
    m_core.m_FitPriority = 1;
    ASSERT_EQ(RunFit(false), 1);
    ASSERT_LT(WorstCameraError(), 0.3);
    // The turn opened: every picture solved again, in the list's order, on a focal 0.6 per cent
    // long. The ends then miss each other by about 2 degrees.
    SolveOnScaledFocal(m_core, 1.006);
    ASSERT_GT(WorstCameraError(), 0.6);
    // The base's left neighbour, as if it had been sent back and placed again.
    auto& list = m_core.m_Pictures;
    const auto moved = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == laid[4]; });
    ASSERT_NE(moved, list.end());
    std::rotate(moved, moved + 1, list.end());
    EXPECT_TRUE(m_core.CloseTurnAtMeeting(laid[11], laid[0]));
    for (CKpic* k : laid)
        EXPECT_GE(k->m_Status, 3) << k->m_Path;
    EXPECT_LT(WorstCameraError(), 0.3);
    EXPECT_NEAR(m_core.GetCommonFocal() / truth.focal, 1.0, 0.002);
}

// Where a turn's two walks meet, the picture placed last may hold points from the side it was
// placed from alone: its other neighbour, fitted by the other walk, shares none with it, and the
// ends' closing point was taken away when the walk back tied the ends by points. The row is then
// tied all round but at that one link, and has no closing point (a ring laid from its first
// photo, Fit around 360 run again on the list the first fit left, ended there with the base
// picture alone; the first fit, whose walk back placed that picture, had closed it with every
// camera within 0.15 degree). The link left untied is where the row closes. The same ring as
// above, fitted, is untied at its ends, and again between two pictures right of the base with its
// ends tied by points, and each time opened 0.6 per cent long: closing where the walks met must
// bring it back.
TEST_F(AutoFit, TurnUntiedAtTheLinkWhereItsWalksMetIsClosedThere)
{
    for (const int at : {11, 9}) {
        SCOPED_TRACE("untied after view " + std::to_string(at));
        m_core.DeleteAllPictures();
        CTruth truth;
        std::vector<CKpic*> laid;
        FitRhein1RingAroundItsMiddle(truth, laid);
        if (HasFatalFailure() || IsSkipped())
            return;
        m_truth = &truth;
        ASSERT_LT(WorstCameraError(), 0.3);
        CKpic* left = laid[static_cast<size_t>(at)];
        CKpic* right = laid[static_cast<size_t>((at + 1) % laid.size())];
        // A plain fit leaves the ends untied, without a closing point. Where the walks met
        // elsewhere, the walk back tied the ends by points as a link of the row, and listed the
        // pictures it placed from the far end toward the seam.
        if (at != 11) {
            int32_t id = 2000000000;
            ASSERT_GE(fit_fixture::LinkPictures(laid[11], laid[0], 6, &id), 3);
            auto& list = m_core.m_Pictures;
            for (size_t k = laid.size() - 1; k > static_cast<size_t>(at); --k) {
                const auto moved =
                    std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == laid[k]; });
                ASSERT_NE(moved, list.end());
                std::rotate(moved, moved + 1, list.end());
            }
        }
        for (int slot = 0; slot < CONTROL_POINT_SLOTS; ++slot) {
            const ControlPoint& p = left->m_Points[static_cast<size_t>(slot)];
            if (p.IsUsed() && p.pointId != 0 && right->HasPointId(p.pointId) > 0)
                m_core.RemoveControlPoint(left, slot);
        }
        for (CKpic* k : laid)
            k->CompactControlPoints();
        ASSERT_FALSE(ShareFittedPoint(*left, *right));
        // The turn opened: the row's focal 0.6 per cent long, the seam's halves about 2 degrees
        // apart.
        m_core.m_CommonFocal *= 1.006;
        for (CKpic* k : laid) {
            k->m_Focal *= 1.006;
            k->RefreshControlPoints();
        }
        EXPECT_EQ(m_core.Close360Loop(RowMeeting{left, right}), 1);
        for (CKpic* k : laid)
            EXPECT_GE(k->m_Status, 3) << k->m_Path;
        EXPECT_LT(WorstCameraError(), 0.3);
        EXPECT_NEAR(m_core.GetCommonFocal() / truth.focal, 1.0, 0.002);
    }
}

// A turn walked on a focal several per cent off leaves its ends far beyond the reach of the
// probes that measure a seam (a barrelled ring without a written focal was walked 9 per cent
// long, its ends 28 degrees apart, and the fit reported success; another, 11 per cent long, was
// left open; a two-row turn of photos without a focal, walked on the 16 per cent long focal their
// size gives, was left open with a camera 24 degrees off, the fit reporting success; another,
// walked 25 per cent long, had its ends' closing ask the focal to move by 21 per cent, and was
// left open so). The same ring, fitted, is opened 9 per cent long, 8 per cent short, 12, 19 and
// 27 per cent long: the turn's ends, matched as a closed row's ends are, must close it each
// time, and leave no point of that match behind.
TEST_F(AutoFit, TurnWhoseEndsLieFarApartIsClosedByMatchingTheEnds)
{
    const CImage& source = RheinPanorama("rhein1");
    if (source.pixels.empty())
        GTEST_SKIP() << "no panorama " << RheinPanoramaPath("rhein1");
    CTruth truth;
    const std::vector<CKpic*> laid = LayRingAroundItsMiddle(m_core, source, truth);
    m_truth = &truth;
    m_core.m_FitPriority = 1;
    ASSERT_EQ(RunFit(false), 1);
    ASSERT_LT(WorstCameraError(), 0.3);
    auto points = [](const CKpic& k) {
        return std::count_if(std::begin(k.m_Points), std::end(k.m_Points), [](const ControlPoint& p) { return p.IsUsed(); });
    };
    const auto pointsLeft = points(*laid[11]), pointsRight = points(*laid[0]);
    for (const double open : {1.09, 0.92, 1.12, 1.19, 1.27}) {
        SCOPED_TRACE(open);
        SolveOnScaledFocal(m_core, open);
        ASSERT_GT(WorstCameraError(), 8.0);
        EXPECT_TRUE(m_core.CloseTurnAtMeeting(laid[11], laid[0]));
        for (CKpic* k : laid)
            EXPECT_GE(k->m_Status, 3) << k->m_Path;
        EXPECT_LT(WorstCameraError(), 0.3);
        EXPECT_NEAR(m_core.GetCommonFocal() / truth.focal, 1.0, 0.003);
        EXPECT_EQ(points(*laid[11]), pointsLeft);
        EXPECT_EQ(points(*laid[0]), pointsRight);
    }
}

namespace {

// The pictures of `laid` before the `first`-th fitted, and none from it on.
void ExpectFittedBefore(const std::vector<CKpic*>& laid, size_t first)
{
    for (size_t i = 0; i < laid.size(); ++i)
        EXPECT_EQ(laid[i]->m_Status >= 3, i < first) << laid[i]->m_Path;
}

} // namespace

// A picture of the row matched on look-alike texture can be tied to its neighbour by points that
// fit as well as a true match's while their overlap agrees no better than a pose beside it: a
// soft enlarged ring laid from its first photo had its eleventh picture placed 24 degrees from
// its place on five such points and the fit reported success. The same ring as above, fitted:
// every link holds and nothing goes back; with one picture turned 15 degrees off its place (its
// points still tying it to both neighbours), it and the pictures beyond it go back, and only
// they.
TEST_F(AutoFit, PicturesBeyondALinkItsOverlapDoesNotBearOutGoBack)
{
    CTruth truth;
    std::vector<CKpic*> laid;
    ASSERT_NO_FATAL_FAILURE(FitRhein1RingAroundItsMiddle(truth, laid));
    if (IsSkipped())
        return;
    EXPECT_EQ(m_core.UnfitBeyondLinksNotBorneOut(), 0);
    laid[9]->m_Direction.x += 15.0 * kDegree;
    laid[9]->RefreshControlPoints();
    ASSERT_TRUE(ShareFittedPoint(*laid[8], *laid[9]));
    EXPECT_EQ(m_core.UnfitBeyondLinksNotBorneOut(), 3);
    ExpectFittedBefore(laid, 9);
}

// A fitted picture held by few points is given more where it lies as a plain Fit ends, and the
// pictures listed behind it are solved again on their own points. A picture whose points all
// lie on one side of it (where two walks met) can trade its turn against its own focal: on a
// two-row turn one slid a degree along that trade with its points fitting as well as before, and
// the fit reported success with that seam 1.05 degrees off. The ring fitted, its second picture
// left with three points and the last one where a closing on the common focal can leave it (a
// degree along the row, its focal a per cent long, not where its own points put it): giving the
// second picture its points moves no picture behind it farther than that picture may move.
TEST_F(AutoFit, PicturesBehindAThinlyHeldOneKeepTheirPlacesWhenItIsGivenMorePoints)
{
    CTruth truth;
    std::vector<CKpic*> laid;
    ASSERT_NO_FATAL_FAILURE(FitRhein1RingAroundItsMiddle(truth, laid));
    if (IsSkipped())
        return;
    CKpic* thin = m_core.m_Pictures[1].get();
    CKpic* last = m_core.m_Pictures.back().get();
    ASSERT_GE(thin->m_Status, 3);
    ASSERT_GE(last->m_Status, 3);
    int kept = 0;
    for (ControlPoint& cp : thin->m_Points)
        if (cp.IsUsed() && cp.state > 2 && ++kept > 3)
            cp.state = -1;
    thin->OptimizeOrientation();
    thin->RefreshControlPoints();
    ASSERT_EQ(thin->CountFittedPoints(), 3);
    last->m_Direction.x += 1.0 * kDegree;
    last->m_Focal *= 1.01;
    last->RefreshControlPoints();
    std::vector<std::pair<CDPoint, double>> before;
    for (const auto& p : m_core.m_Pictures)
        before.emplace_back(p->m_Direction, p->m_Roll);
    m_core.HoldThinlyHeldPictures();
    for (size_t i = 2; i < m_core.m_Pictures.size(); ++i) {
        const CKpic& p = *m_core.m_Pictures[i];
        const double turned =
            ApproxSphericalDistance(before[i].first, p.m_Direction) + std::fabs(NormalizeAngle(p.m_Roll - before[i].second));
        EXPECT_LT(turned, 0.01) << p.m_Path;
    }
}

// Where a plain Fit's walks met inside the row (one of them gone over the row's ends) and the
// seam between them does not agree as a whole, the pictures past it go back; a check that runs
// later tries every picture not fitted once more, and a soft enlarged ring laid from its first
// photo had the three past such a seam placed again where they had been and was reported
// fitted with that link 1.07 degrees off. The seam is looked at again as the fit leaves it. The
// ring of the test above, fitted, its last three pictures taken round the other way (as a walk
// over the ends lays them): the seam agrees and nothing goes back; turned a degree along the
// row, tied to one another and not to the picture before the seam, the three go back, and
// only they.
TEST_F(AutoFit, PicturesPastASeamWhereTheWalksMetThatDoesNotAgreeGoBack)
{
    CTruth truth;
    std::vector<CKpic*> laid;
    ASSERT_NO_FATAL_FAILURE(FitRhein1RingAroundItsMiddle(truth, laid));
    if (IsSkipped())
        return;
    ASSERT_EQ(laid[8]->m_LayoutCell, CPoint(3, 0));
    for (size_t i = 9; i < laid.size(); ++i) {
        laid[i]->m_Direction.x -= 2.0 * EnginePi;
        laid[i]->RefreshControlPoints();
    }
    EXPECT_EQ(m_core.UnfitPastMeetingNotBorneOut(3), 0);
    for (size_t i = 9; i < laid.size(); ++i) {
        laid[i]->m_Direction.x += 1.0 * kDegree;
        laid[i]->RefreshControlPoints();
    }
    EXPECT_EQ(m_core.UnfitPastMeetingNotBorneOut(3), 3);
    ExpectFittedBefore(laid, 9);
}

// Where the pictures past such a seam were placed again from the base picture's side, the walks
// meet at the row's ends, which a walk over them had matched as neighbours. A two-row turn
// without a written focal, laid from its first photo, was walked 23 per cent long; its walks met
// 90 degrees apart, the five pictures past the seam were placed again from the base's side, the
// row's ends then lay 88 degrees apart with nothing between them, and the fit reported success
// with every link 5 to 8 degrees off. The ring of the test above, fitted: its ends agree and
// nothing goes back; every picture turned from the base on a scale a sixth short (as a walk on a
// focal that much long lays them), its ends lie 80 degrees apart, and the three past the seam go
// back, and only they.
TEST_F(AutoFit, PicturesPastASeamWhereTheWalksMetGoBackWhereTheTurnsEndsThenDoNotMeet)
{
    CTruth truth;
    std::vector<CKpic*> laid;
    ASSERT_NO_FATAL_FAILURE(FitRhein1RingAroundItsMiddle(truth, laid));
    if (IsSkipped())
        return;
    ASSERT_EQ(laid[8]->m_LayoutCell, CPoint(3, 0));
    ASSERT_FALSE(ShareFittedPoint(*laid[11], *laid[0]));
    EXPECT_EQ(m_core.UnfitPastMeetingNotBorneOut(3), 0);
    const double base = laid[5]->Yaw();
    for (CKpic* k : laid) {
        k->m_Direction.x = base + 0.85 * std::remainder(k->Yaw() - base, 2.0 * EnginePi);
        k->RefreshControlPoints();
    }
    EXPECT_EQ(m_core.UnfitPastMeetingNotBorneOut(3), 3);
    ExpectFittedBefore(laid, 9);
}

// A hand-held ring of ten from a camera whose lens draws the corners in by 7.5 per cent (its
// 35 mm equivalent exact), laid from its first photo and fitted plain at the speed setting. The
// fit pass after the first pair took the focal a fifth long, through the lens not yet searched;
// every picture after it agreed only at that focal, far from the one its camera wrote, and was
// refused. The lens search at the end brought the focal back within a per cent or two, but the
// fit ended at two pictures of ten. The pictures left unplaced are tried again on the searched
// lens and focal.
TEST_F(AutoFit, PicturesRefusedOnAFocalTheLensSearchMovedAreTriedAgain)
{
    const CImage& source = RheinPanorama("rhein1");
    if (source.pixels.empty())
        GTEST_SKIP() << "no panorama " << RheinPanoramaPath("rhein1");
    // Where the camera looked (degrees: turn, tilt, roll), a step of about 36 degrees.
    const double poses[10][3] = {{-0.824748107182419, -2.072707268405074, 0.6712518459224928},
                                 {33.06154867479689, -0.08967351682340352, -1.3426887925551032},
                                 {73.57060417920863, -1.7102485028143466, 3.7384609826242876},
                                 {104.5795677565759, -2.160646972778324, 1.3945864966025079},
                                 {147.87220749404796, 1.8079704924890745, 2.5946017403981765},
                                 {177.21034639719704, -1.5091933225242933, -1.6479427301961538},
                                 {213.89678276805896, -1.6478070268116252, -1.5636399120261206},
                                 {251.01882059606933, -0.8828811735564739, 2.460541710020899},
                                 {290.67310710356213, -1.8284557235961119, 0.1740141996713227},
                                 {325.83867070697005, -2.3244340801843215, 3.5547738150990282}};
    CTruth truth;
    const std::vector<CKpic*> laid = LayBarrelledRing(m_core, source, poses, 0.075, 1.0, truth, 62.0);
    m_core.m_FitPriority = 1;
    const int result = RunFit(false);
    ASSERT_EQ(laid.size(), 10u);
    ExpectRingFittedWithTrueLinks(result, laid, truth, m_core.GetCommonFocal());
}

// Hand-held rings from cameras whose lens draws the corners in by 8 per cent, fitted plain at
// the speed setting. Through the lens the model starts from, the first pair agreed only at a
// focal a fifth to a quarter long, far from the 35 mm equivalent the camera wrote; it was
// refused, every other first pair with it, and the fit ended with the base picture alone. The
// lens is now searched on such a pair, and the pair kept where that takes its focal back. The
// lens search then had a fault of its own: it settled the lens from the distortion its last try
// had left, not the one found at the radius it chose. Where that try ran out of the
// distortion's range, the fit ended with the focal a third long and a link 8.8 degrees off,
// reported as success (the second ring), or failed with a picture left fitted 6 degrees off (the
// third, shot up to a stop and a half apart).
TEST_F(AutoFit, BarrelledRingWhoseFirstPairAgreesOnlyAtALongFocalHasItsLensSearched)
{
    // Where the cameras looked (degrees: turn, tilt, roll), a step of about 35 degrees.
    const double tenOfRhein1[10][3] = {{3.8141083528948583, 0.9075602865405257, -1.7067766306014471},
                                       {36.19801720244745, -1.7135292116484586, -2.6283399726695524},
                                       {74.57402431476262, 0.37168788251517215, 0.2903746345301448},
                                       {104.07255807034443, 1.1786990110466773, 3.216770612782719},
                                       {146.17354479299848, -0.6832957494237313, 2.857076384072535},
                                       {179.81028245011763, 0.006650933616647592, 2.4686360325248176},
                                       {214.02356284568762, 0.9734225526623619, -2.3715275237837306},
                                       {254.35115108973986, -1.1975475386030343, -2.7133880614001313},
                                       {286.37941122200573, -1.4399149942332357, -2.026708818000624},
                                       {324.810685864255, 2.1315530305658887, 1.6704436352497014}};
    // One ring, fitted as a program run that opens it would: the views of `panorama` at a field
    // of `fov` degrees, the 35 mm equivalent written `share` long, shot at `stops` (none: all
    // alike), laid from the first photo or around the middle one.
    auto fitRing = [](const auto& poses, const std::string& panorama, double share, double fov,
                      const std::vector<double>& stops, bool aroundMiddle) {
        SCOPED_TRACE(panorama + (aroundMiddle ? " around the middle" : " from the first photo"));
        const CImage& source = RheinPanorama(panorama);
        if (source.pixels.empty())
            return false;
        ResetProcessState();
        SetEngineModeFlags();
        CMcCore set;
        CTruth truth;
        const std::vector<CKpic*> laid = LayBarrelledRing(set, source, poses, 0.08, share, truth, fov);
        for (size_t i = 0; i < stops.size() && i < laid.size(); ++i)
            ShootAtStops(*laid[i], stops[i]);
        if (aroundMiddle)
            for (CKpic* k : laid)
                k->m_LayoutCell.x -= static_cast<int>(laid.size() - 1) / 2;
        set.m_FitPriority = 1;
        FitMode = -2;
        const int result = set.RunAutoFit();
        ExpectRingFittedWithTrueLinks(result, laid, truth, set.GetCommonFocal());
        return true;
    };
    if (!fitRing(tenOfRhein1, "rhein1", 0.95, 64.0, {}, false) ||
        !fitRing(kThirteenOfRhein3, "rhein3", 1.0, 56.0, {}, false) ||
        !fitRing(kThirteenOfRhein3, "rhein3", 1.0, 56.0, kThirteenExposures, true))
        GTEST_SKIP() << "no rhein panorama";
}

// A hand-held ring of fourteen upright photos (750 x 1000, a field of 46 degrees across, a step
// of about 26), its lens drawing the corners in by 5 per cent, shot up to a stop apart, laid
// around its middle photo and fitted plain at the speed setting. Its camera wrote the 35 mm
// equivalent 5 per cent short over the picture's width, its short side: read over the
// diagonal, the equivalent is 31 per cent long, beyond what a crop factor's error and the
// rounding reach. The first pair was kept at a focal 13 per cent short of it, within that
// reach; the fit pass then took the set's focal to 18 per cent short, and every later picture,
// its own focal within a quarter of a per cent of the set's, was refused for leaving the
// equivalent: the fit ended with the first pair alone.
TEST_F(AutoFit, UprightRingWhoseEquivalentReadsFarLongFitsOnTheFocalItsPicturesAgreeOn)
{
    const CImage& source = RheinPanorama("rhein3");
    if (source.pixels.empty())
        GTEST_SKIP() << "no panorama " << RheinPanoramaPath("rhein3");
    // Where the cameras looked (degrees: turn, tilt, roll), and the stops they were shot at.
    const double poses[14][3] = {{19.8701, 2.2484, 2.7137},
                                 {41.8911, 0.2853, 3.3695},
                                 {70.377, 1.0745, 1.0954},
                                 {100.0251, 2.3087, -3.0611},
                                 {120.1408, 0.0313, 0.7273},
                                 {151.7159, 0.8088, -0.3263},
                                 {173.2899, -0.2577, 3.9298},
                                 {197.4401, -0.0981, 0.9616},
                                 {229.671, 0.5378, 1.7397},
                                 {253.8777, 0.2074, 3.2259},
                                 {279.5584, 0.1595, -3.2475},
                                 {303.9521, 1.137, -1.5125},
                                 {331.4897, -1.5773, 0.4313},
                                 {352.7716, 1.6095, -2.2508}};
    const double stops[14] = {-0.4688, -0.2141, 0.5735, -0.9351, -0.111, 0.662, -0.0676,
                              0.9214,  0.9434,  -0.8221, -0.4854, 0.1844, -0.0566, 0.3076};
    CTruth truth;
    const std::vector<CKpic*> laid = LayBarrelledRing(m_core, source, poses, 0.05, 0.95, truth, 46.0, 750, 1000);
    for (size_t i = 0; i < laid.size(); ++i) {
        ShootAtStops(*laid[i], stops[i]);
        laid[i]->m_LayoutCell.x -= 6;
    }
    ASSERT_GT(laid[0]->m_DefaultFocal, 1.25 * truth.focal);
    m_core.m_FitPriority = 1;
    const int result = RunFit(false);
    ExpectRingFittedWithTrueLinks(result, laid, truth, m_core.GetCommonFocal());
}

// A lens search can leave a picture it cannot solve under the lens it settles on (its
// orientation found from none of its points). The fit counted its pictures before that search
// and reported success with three photos of a barrelled ring unplaced. (The ring starts from the
// lens table another ring's fit had left, as a set fitted after another in one program run does;
// that start leads the search there.)
TEST_F(AutoFit, PicturesTheLensSearchLeavesUnsolvedAreNotReportedFitted)
{
    const CImage& source = RheinPanorama("rhein3");
    if (source.pixels.empty())
        GTEST_SKIP() << "no panorama " << RheinPanoramaPath("rhein3");
    CMcCore set;
    GetLensTable().SetReference(1.1333304803524813, 625.0);
    GetLensTable().Build(-0.02, 0.57);
    CTruth truth;
    const std::vector<CKpic*> laid = LayBarrelledRing(set, source, kThirteenOfRhein3, 0.08, 1.0, truth, 56.0);
    for (size_t i = 0; i < laid.size(); ++i) {
        ShootAtStops(*laid[i], kThirteenExposures[i]);
        laid[i]->m_LayoutCell.x -= 6;
    }
    set.m_FitPriority = 1;
    FitMode = -2;
    const int result = set.RunAutoFit();
    size_t fitted = 0;
    for (size_t i = 0; i < laid.size(); ++i) {
        fitted += laid[i]->m_Status >= 3 ? 1 : 0;
        if (i > 0 && laid[i - 1]->m_Status >= 3 && laid[i]->m_Status >= 3)
            EXPECT_LT(LinkError(*laid[i - 1], truth.views[i - 1], *laid[i], truth.views[i], truth.focal), 0.3) << i;
    }
    EXPECT_EQ(result == 1, fitted == laid.size()) << fitted << " of " << laid.size() << " fitted";
}

// A hand-held full turn of twelve with six views above it, from a camera whose lens draws the
// corners in by 6 per cent and which wrote its 35 mm equivalent 8 per cent long (on these 4:3
// photos a focal 13 per cent long), laid from its first photo and fitted plain at the speed
// setting. Through the lens the model starts from, the first pair agreed at a focal about a
// sixth long, near the long focal the camera wrote: the pair was kept on it without its lens
// searched, the walk went round on that focal with every step short, never met the first photo
// again, and the lens search at the end stayed there. The fit reported success with links 5.7
// degrees off. The lens is searched on every first pair whose camera wrote its equivalent (and
// kept where it halves the pair's misfit), not only on one whose focal leaves the written one.
TEST_F(AutoFit, BarrelledTurnWhoseCameraWroteItsFocalLongHasItsFirstPairsLensSearched)
{
    const CImage& source = RheinPanorama("rhein3");
    if (source.pixels.empty())
        GTEST_SKIP() << "no panorama " << RheinPanoramaPath("rhein3");
    // Where the camera looked (degrees: turn, tilt, roll), a step of about 30 degrees.
    const double poses[12][3] = {{-2.530843592494043, 0.7038906693021514, 2.7653174068937965},
                                 {26.3791657740068, 0.2256168092402735, 0.72116807261843},
                                 {62.1617782492854, -1.0936433107898358, -1.298693511552691},
                                 {86.49122461096157, 2.4658204220184263, 3.850769506935298},
                                 {121.16748443762812, -2.471417376009719, 1.5148554143991468},
                                 {147.42418015767873, 0.19155535088324305, 3.2138999260046797},
                                 {177.34974456580827, -1.3420450450074877, -1.7954021140542196},
                                 {207.13817330866365, 0.199573365638118, -3.529614519348555},
                                 {236.70621083366183, -1.8283301195682389, -3.212012199871509},
                                 {267.28045509159307, 0.1328915335229679, -1.8713027270300113},
                                 {299.63694767556905, 0.8567269049290962, 2.354273951890243},
                                 {330.1931878265482, -0.6532846700204131, 0.4552649104374513}};
    // The row above, over every second column.
    const double above[6][3] = {{32.79413642113339, 40.213170651358794, 3.7814216070887063},
                                {90.88788503575188, 37.97693753166852, 1.6437154500749482},
                                {149.0874076658376, 37.92868644301433, 3.8977964135644587},
                                {210.01166103974504, 38.87550531095025, -0.010078308678099113},
                                {271.5539244017242, 38.48866981607083, 1.0195558881837314},
                                {330.2184236392878, 38.98597266813013, -0.18253538006618886}};
    FitTurnWithRowAbove(m_core, source, poses, above, 0.06, 1.08, false);
}

// A hand-held full turn of twelve views of the rhein1 panorama (degrees: turn, tilt, roll), a
// step of about 30 degrees, and the row of six above it, over every second column.
const double kRhein1TurnBelowARow[12][3] = {{-3.5971736921344606, 1.8710889571239084, 3.1120371939619655},
                                            {27.722850607191297, -0.4187320645948569, 1.796652069026913},
                                            {63.62213065769166, -0.053665979406166464, -1.673781222297281},
                                            {92.75375057981654, -1.7952495887517228, -0.7500854063593998},
                                            {122.50384355430178, -1.3601727313633183, 0.7845725350647212},
                                            {153.6301300346806, 1.3281847273912155, -0.3976533737915027},
                                            {182.776244431469, 1.463386247929738, -3.6971131551766687},
                                            {208.82266621144905, -0.4755808216757069, -0.49612184360675116},
                                            {239.92291119067738, -1.2389959590107769, 3.925036253752091},
                                            {271.7011390107604, 2.239116941872963, -2.1194691685219142},
                                            {298.13271547263025, 1.5473134950197336, -0.5339622356550988},
                                            {333.03775065261726, 0.925385490934902, -0.6744509069255926}};
const double kRhein1RowAboveTheTurn[6][3] = {{29.41925223138677, 38.69653363590671, 0.30145078112131873},
                                             {91.01065327925609, 36.45658622906021, 3.0011333521565744},
                                             {147.55344212564404, 35.83581309030451, -3.4192335133645884},
                                             {213.17804464441292, 38.94297665211858, 3.324382224827241},
                                             {269.9770904857751, 39.908917836282484, 0.8032721787097703},
                                             {331.91138610510114, 37.92344352541008, -3.5935514653882024}};

// Fit around 360 of a hand-held turn of twelve with six views above it, from a camera whose lens
// draws the corners in by 8 per cent and which wrote its 35 mm equivalent 6 per cent long, laid
// from its first photo, at the speed setting. The lens was searched once, when the row had
// closed, on points matched through the lens the walk started from: the row was reported closed
// with a link of the turn 0.55 degree off. The points are matched again through the searched
// lens and the lens searched once more.
TEST_F(AutoFit, AroundOneTurnABarrelledRowHasItsLensSearchedAgainOnPointsMatchedThroughIt)
{
    const CImage& source = RheinPanorama("rhein1");
    if (source.pixels.empty())
        GTEST_SKIP() << "no panorama " << RheinPanoramaPath("rhein1");
    FitTurnWithRowAbove(m_core, source, kRhein1TurnBelowARow, kRhein1RowAboveTheTurn, 0.08, 1.06, true);
}

// Once the turn is closed, the views above it are hung from it and from each other. Two views
// above share a sliver of sky and tree tops, and points on it pass the tolerance far along the
// row from the true place: a view above the ninth photo of a two-row turn was kept beside its
// neighbour 13 degrees short of where it was shot, and the fit reported success. Such a view is
// kept only where an overlap bears it out, its neighbour's or a photo's of the turn beneath.
// The turn of twelve and six views above it of the test before, fitted around 360: every view
// above is borne out where it was fitted, and none turned 13 degrees along its row.
TEST_F(AutoFit, AViewAboveTurnedAlongItsRowIsNotBorneOut)
{
    const CImage& source = RheinPanorama("rhein1");
    if (source.pixels.empty())
        GTEST_SKIP() << "no panorama " << RheinPanoramaPath("rhein1");
    CTruth truth;
    const std::vector<CKpic*> laid = LayBarrelledRing(m_core, source, kRhein1TurnBelowARow, 0.08, 1.06, truth, 60.0);
    const std::vector<CKpic*> upper = LayRowAbove(m_core, source, kRhein1RowAboveTheTurn, 0.08, laid[0]->m_DefaultFocal, truth);
    m_core.m_FitPriority = 1;
    FitMode = 2;
    const int result = m_core.RunAutoFit();
    FitMode = -2;
    ExpectRingFittedWithTrueLinks(result, laid, truth, m_core.GetCommonFocal());
    ExpectRowAboveFittedWithTrueLinks(upper, laid, truth);
    for (size_t i = 0; i < upper.size(); ++i) {
        CKpic* view = upper[i];
        CKpic* left = upper[(i + upper.size() - 1) % upper.size()];
        SCOPED_TRACE(view->m_Path);
        EXPECT_TRUE(m_core.OffRowStepBorneOut(left, view));
        for (const double turn : {-13.0, 13.0}) {
            view->m_Direction.x += turn * kDegree;
            EXPECT_FALSE(m_core.OffRowStepBorneOut(left, view)) << turn;
            view->m_Direction.x -= turn * kDegree;
        }
    }
    // A view above turned 4 degrees either way about its lower left corner, over the photo
    // diagonally below it, as points matched on that photo's overlap alone leave it: that
    // overlap still agrees, but the views beside it, which the row bears out, disagree with it,
    // and it is not borne out (two of the six were kept so).
    EXPECT_TRUE(m_core.OffRowPicturesNotBorneOut(true).empty());
    for (CKpic* view : upper) {
        SCOPED_TRACE(view->m_Path);
        const CDPoint direction = view->m_Direction;
        const double roll = view->m_Roll;
        for (const double turn : {-4.0, 4.0}) {
            {
                const CDPoint corner(view->Width() * 0.15, view->Height() * 0.85);
                const CDPoint fixed = view->PixelToSphere(corner);
                view->m_Roll = roll + turn * kDegree;
                for (int round = 0; round < 4; ++round) {
                    const CDPoint now = view->PixelToSphere(corner);
                    view->m_Direction.x += NormalizeAngle(fixed.x - now.x);
                    view->m_Direction.y += fixed.y - now.y;
                }
                const std::vector<CKpic*> unborne = m_core.OffRowPicturesNotBorneOut(true);
                EXPECT_NE(std::find(unborne.begin(), unborne.end(), view), unborne.end()) << turn;
                view->m_Direction = direction;
                view->m_Roll = roll;
            }
        }
    }
}

// Fit around 360 of a hand-held ring of twelve from a camera whose lens draws the corners in by
// 8 per cent and which wrote its 35 mm equivalent 8 per cent short, at the speed setting, laid
// around its middle photo and from its first. The walk places its pictures through the lens the
// model starts from: each scan found the true step on points that agree as a whole, but they
// fitted to 6 pixels where the tolerance is 5, no picture was kept, and the fit ended with the
// base picture alone. The first such pair of a walk has the lens searched on it.
TEST_F(AutoFit, AroundOneTurnABarrelledRingHasItsLensSearchedOnTheWalksFirstPair)
{
    const CImage& source = RheinPanorama("rhein3");
    if (source.pixels.empty())
        GTEST_SKIP() << "no panorama " << RheinPanoramaPath("rhein3");
    // Where the camera looked (degrees: turn, tilt, roll), a step of about 30 degrees.
    const double poses[12][3] = {{2.8108688039126264, 1.0894203579137711, -1.419062657003785},
                                 {31.364071987770586, -1.2671196048720272, -0.12226204028311471},
                                 {57.195897160826355, 0.324435089488762, 3.7106818876504537},
                                 {88.94305568961504, -1.072365933798713, 2.7671302840382923},
                                 {118.53754684292811, -0.25639184601176934, 0.8269225678228311},
                                 {147.85311902215227, 2.0855495180869807, -0.4736764190672167},
                                 {177.95629041327285, -0.8226198207815711, 0.04786626781182601},
                                 {206.7548084654374, 2.363161426113277, 0.9875825496444692},
                                 {238.7661330926584, -1.7051390836923064, 2.7678841914914525},
                                 {267.6221381485924, 0.7297167202494172, -2.9232302698838657},
                                 {298.9864288308241, 0.7159357238797281, -0.37651316474200414},
                                 {327.967191769745, -0.4078249089463357, 1.5293484845704262}};
    for (const bool aroundMiddle : {true, false}) {
        SCOPED_TRACE(aroundMiddle ? "around the middle" : "from the first photo");
        ResetProcessState();
        SetEngineModeFlags();
        CMcCore set;
        CTruth truth;
        const std::vector<CKpic*> laid = LayBarrelledRing(set, source, poses, 0.08, 0.92, truth, 57.0);
        if (aroundMiddle)
            for (CKpic* k : laid)
                k->m_LayoutCell.x -= 5;
        set.m_FitPriority = 1;
        FitMode = 2;
        const int result = set.RunAutoFit();
        FitMode = -2;
        ExpectRingFittedWithTrueLinks(result, laid, truth, set.GetCommonFocal());
    }
}

// Fit around 360 of a hand-held ring of twelve 900 x 600 views of the rhein1 panorama whose lens
// draws the corners in by 9 per cent, its 35 mm equivalent written 3 per cent short, shot up to
// 1.3 stops apart with the corners 30 per cent darker, laid around its middle photo. The base
// picture's right neighbour lies a short step away (24 degrees, where the others lie 25 to 35)
// and the one beyond it a long one (38.5): through the lens the walk starts from, the points of
// the short step's wide overlap fitted to 10 to 20 pixels, and the neighbour was left unplaced.
// The lens was searched on a later step, but the neighbour was then tried only from its far side,
// whose narrow overlap held three points within the tolerance, and the turn was not closed: the
// fit ended with the base picture alone. A picture of the row left unplaced is tried again once
// the lens is searched.
TEST_F(AutoFit, AroundOneTurnAPictureLeftUnplacedThroughTheFirstLensIsTriedAgainThroughTheSearchedOne)
{
    const CImage& source = RheinPanorama("rhein1");
    if (source.pixels.empty())
        GTEST_SKIP() << "no panorama " << RheinPanoramaPath("rhein1");
    const double poses[12][3] = {{-2.6521669030204293, 1.271228182472632, 1.1406059103146386},
                                 {31.93603411400698, 2.1876050966631366, -2.5589094261668874},
                                 {60.3986277544181, 0.37805009572581305, -2.1485701197859823},
                                 {90.0619093061944, -0.7082621941628426, -3.2035173545835516},
                                 {117.6765521801677, -0.7146850193547332, 2.8435862017149907},
                                 {152.65697766043152, -1.5391862117853776, -0.350668276550568},
                                 {176.50348641638382, -1.60520268271642, -0.3432556645390843},
                                 {215.0, -1.6142409574476853, 2.8851772903146804},
                                 {241.4931362811555, 1.076096956826615, 1.6448137316175169},
                                 {273.0963895562507, -1.824105366424869, 0.46189661474259847},
                                 {303.8232638023814, -0.5262321264267433, -3.867379472085963},
                                 {329.1594383419899, -2.2213088205847202, 1.8247250710262453}};
    const double exposures[12] = {-0.9334, -0.401, -0.4749, 0.7422, -0.7854, 0.8828,
                                  0.0988,  0.8268, 1.2558,  0.7558, -0.1322, 1.1833};
    CTruth truth;
    const std::vector<CKpic*> laid = LayBarrelledRing(m_core, source, poses, 0.09, 0.97, truth, 59.0, 900, 600);
    for (size_t i = 0; i < laid.size(); ++i) {
        ShootAtStops(*laid[i], exposures[i], 0.3);
        laid[i]->m_LayoutCell.x -= 5;
    }
    m_core.m_FitPriority = 1;
    const int result = RunFit(true);
    ExpectRingFittedWithTrueLinks(result, laid, truth, m_core.GetCommonFocal());
}

namespace {

// Where the cameras of a hand-held ring of twelve looked over the rhein3 panorama (degrees:
// turn, tilt, roll), a step of about 30 degrees, and the exposures they chose (in stops), up to
// a stop and a half apart.
const double kTwelveShotAtChangingExposures[12][3] = {{0.13185803973985344, -2.231826645821704, 3.5513690356420966},
                                                      {30.688417416996007, 1.4312160660696644, -1.2755615828387619},
                                                      {63.51327140044881, -0.635652313236359, 0.813081631095498},
                                                      {89.40033368256853, -2.118219237720771, -3.742068425125267},
                                                      {117.70377038532641, -1.351447637896666, 0.7177419320470291},
                                                      {149.20462155959174, -0.6460062170076792, -0.17876758087436428},
                                                      {181.4599691523802, 0.6495637218929415, 2.394035417588727},
                                                      {208.91407792963687, -0.5819060772105722, -1.7526933017606092},
                                                      {242.1026631441257, -1.9982441566705993, -3.8919848626196805},
                                                      {269.12308335424353, -0.4579824004825883, -2.1864960412046974},
                                                      {297.62102957995296, -0.1926719176614351, -1.2871968106555007},
                                                      {327.2034785024879, -0.040699143666161675, 1.6327724849443648}};
const double kTwelveExposures[12] = {-1.4962, -0.8532, -1.3180, 0.0860, 0.2468, -0.6729,
                                     -0.3890, 1.1689,  -0.3857, -1.2290, -0.7815, -1.1920};

// That ring cut from `source` at a field of 60 degrees through a lens without distortion, laid
// from its first photo, each view shot at its exposure with its corners darker by `vignetting`.
std::vector<CKpic*> LayRingShotAtChangingExposures(CMcCore& set, const CImage& source, CTruth& truth, double vignetting)
{
    const std::vector<CKpic*> laid = LayBarrelledRing(set, source, kTwelveShotAtChangingExposures, 0.0, 1.0, truth, 60.0);
    for (size_t i = 0; i < laid.size(); ++i)
        ShootAtStops(*laid[i], kTwelveExposures[i], vignetting);
    return laid;
}

} // namespace

// A plain Fit of a hand-held ring of twelve whose shots chose their exposures up to a stop and a
// half apart, their corners 40 per cent darker, laid from its first photo. The walks met
// between two neighbours, where the probes measured the seam and closing it corrected the
// focal. The closed seam's overlap, held to the pair match's bar, did not agree three times
// better than a pose beside it, and the four pictures past it were sent back. The closed seam
// is held to the bar every step of a walk around the row meets.
TEST_F(AutoFit, RingShotAtChangingExposuresIsClosedWhereItsWalksMeet)
{
    const CImage& source = RheinPanorama("rhein3");
    if (source.pixels.empty())
        GTEST_SKIP() << "no panorama " << RheinPanoramaPath("rhein3");
    CTruth truth;
    const std::vector<CKpic*> laid = LayRingShotAtChangingExposures(m_core, source, truth, 0.4);
    m_core.m_FitPriority = 1;
    const int result = RunFit(false);
    ExpectRingFittedWithTrueLinks(result, laid, truth, m_core.GetCommonFocal());
}

// Fit around 360 of the same ring shot at the same exposures (no vignetting), laid around its
// middle photo, at the speed setting. Walked through the lens the model starts from, which draws
// the corners in a little where this lens does not, the walks met too far apart for the probes
// to lay the closing point between them, twice (from the focal the camera wrote and from the
// one the row measured), and the fit ended with the base picture alone. The row is walked once
// more with the lens searched once four of its pictures are placed.
TEST_F(AutoFit, AroundOneTurnARowNotClosedIsWalkedAgainWithItsLensSearchedEarly)
{
    const CImage& source = RheinPanorama("rhein3");
    if (source.pixels.empty())
        GTEST_SKIP() << "no panorama " << RheinPanoramaPath("rhein3");
    CTruth truth;
    const std::vector<CKpic*> laid = LayRingShotAtChangingExposures(m_core, source, truth, 0.0);
    for (CKpic* k : laid)
        k->m_LayoutCell.x -= 5;
    m_core.m_FitPriority = 1;
    const int result = RunFit(true);
    ExpectRingFittedWithTrueLinks(result, laid, truth, m_core.GetCommonFocal());
}

// A plain Fit of a hand-held ring of twelve (a field of 61 degrees) from a camera that wrote no
// focal, its lens drawing the corners in by 6 per cent, laid around its middle photo at the speed
// setting. The size rule starts the focal 18 per cent long, and the walk placed the pictures
// past the base's second right neighbour on it; once the lens search had brought the focal back,
// that neighbour's points to the pictures on its two sides disagreed, and it was sent back and
// placed again beside the base's side alone. The four pictures beyond it, tied only to one
// another, stayed 2.1 degrees off with every point fitting, and the fit reported success. A
// group that no tie holds to the base picture goes back and is tried again where its overlap
// with a neighbour the base holds does not agree.
TEST_F(AutoFit, GroupHeldByNoTieToTheBaseIsTriedAgainWhereItsNeighbourDisagrees)
{
    const CImage& source = RheinPanorama("rhein3");
    if (source.pixels.empty())
        GTEST_SKIP() << "no panorama " << RheinPanoramaPath("rhein3");
    CTruth truth;
    const std::vector<CKpic*> laid = LayBarrelledRing(m_core, source, kTwelveOfRhein3, 0.06, 1.0, truth, 61.0);
    for (CKpic* k : laid) {
        GiveNoCameraData(*k, truth);
        k->m_LayoutCell.x -= 5;
    }
    m_core.m_FitPriority = 1;
    const int result = RunFit(false);
    ExpectRingFittedWithTrueLinks(result, laid, truth, m_core.GetCommonFocal());
}

namespace {

// Where the cameras of a two-row turn over the rhein3 panorama looked (degrees: turn, tilt,
// roll): twelve around the horizon, a step of about 30 degrees, and six 40 degrees off it over
// every second one; and the exposures they chose (stops).
const double kTurnOfTwoRows[12][3] = {{1.5610406832655608, -0.6614198425517148, -3.2888954879526873},
                                      {30.603172202124313, -0.031831689722024326, 3.75159804609404},
                                      {62.513549296051295, -0.48073304285123886, -0.4515534720948864},
                                      {89.83611753165586, -0.7969727455481357, -0.6343562645922161},
                                      {118.88294617868969, 0.6914149193964771, -1.508515795040351},
                                      {146.2394791877645, 0.5462621709285935, -0.118244624084892},
                                      {183.34768256256373, 2.38573012376229, -3.4008685511172994},
                                      {212.40920765876064, -0.27681340821699596, -0.6604214016592937},
                                      {241.13654492619082, 2.4587005962889696, 2.332259330204738},
                                      {273.43615186419214, -2.1824166926658766, 0.5298798977797397},
                                      {298.6389527263181, -2.23523683044509, 2.9838940824721822},
                                      {329.13539443960667, -2.1162265147366655, -3.008283373028222}};
const double kSecondRowOfTwo[6][3] = {{6.917628332260849, 40.38154404698501, -0.05277585993689726},
                                      {71.89319751053559, 41.151783904482144, -1.0122851582006334},
                                      {133.62445856903778, 38.94391567347026, -3.2854015767602407},
                                      {190.3302980586319, 40.859810898678774, -0.3986310541979359},
                                      {246.65048547833982, 40.709135658090176, -0.5433018595027965},
                                      {307.21759468828725, 38.56120318774538, 3.72164195217196}};
const double kTwoRowsExposures[18] = {-0.5842, 1.4061, 0.3897,  1.4634, -0.6501, -0.8870, 1.0269,  -1.0503, 0.7321,
                                      -0.7190, -0.6540, 1.2909, -0.6964, 0.6368, -1.0362, 0.4394, 0.2256,  0.0611};

// That turn cut from `source` as 1200 x 800 photos at a field of 59 degrees through a lens
// without distortion, its camera writing `written` times the true focal, laid around its middle
// photo: the turn's twelve, then the second row's six over every second column.
std::vector<CKpic*> LayTurnOfTwoRowsAroundItsMiddle(CMcCore& set, const CImage& source, double written, CTruth& truth)
{
    std::vector<CKpic*> laid = LayBarrelledRing(set, source, kTurnOfTwoRows, 0.0, written, truth, 59.0, 1200, 800);
    const std::vector<CKpic*> second = LayRowAbove(set, source, kSecondRowOfTwo, 0.0, laid[0]->m_DefaultFocal, truth);
    laid.insert(laid.end(), second.begin(), second.end());
    for (CKpic* k : laid)
        k->m_LayoutCell.x -= 5;
    return laid;
}

// A fit of a turn of twelve with a second row of six over every second column (`laid` in that
// order) against `truth`: every fitted picture lies within half a degree of its neighbour, around
// the turn (its ends too) and each view of the second row to the photo of the turn beside it;
// the focal within a per cent; and a fit that reports success has placed them all.
void ExpectTwoRowTurnFittedWithTrueLinks(int result, const std::vector<CKpic*>& laid, const CTruth& truth,
                                         double commonFocal)
{
    size_t fitted = 0;
    for (size_t i = 0; i < laid.size(); ++i) {
        if (laid[i]->m_Status < 3)
            continue;
        ++fitted;
        const size_t beside = i < 12 ? (i + 11) % 12 : 2 * (i - 12);
        if (laid[beside]->m_Status >= 3)
            EXPECT_LT(LinkError(*laid[beside], truth.views[beside], *laid[i], truth.views[i], truth.focal), 0.5)
                << laid[i]->m_Path;
    }
    EXPECT_NEAR(commonFocal / truth.focal, 1.0, 0.01);
    if (result == 1)
        EXPECT_EQ(fitted, laid.size());
}

} // namespace

// A plain Fit of that turn, 1200 x 800 photos at a field of 59 degrees from a camera that wrote
// its 35 mm equivalent 10 per cent long, laid around its middle photo at the speed setting. The
// walks went round on a focal 3.3 per cent short. Closing the turn over its ends moved it by 4
// per cent, and the lens walked at the closed focal on the points matched at the walks' focal
// kept drawing the corners in by 2 per cent where these photos have none: the points fitted
// worse than before, the closing was taken back, and the fit ended with the message, every link
// of the row about a degree off and the turn's ends 12 degrees apart. On points matched at the
// closed focal the closing held, but a view of the second row, its true points to the view
// beside it dropped as strays, was held to the row by one point, and with the next view tied
// only to it was left 1.2 degrees off while the fit reported success. Every fitted picture lies
// true to its neighbours, and a fit that reports success has placed them all.
TEST_F(AutoFit, TwoRowTurnWalkedOnAFocalFarShortIsClosedOnPointsMatchedAtTheClosedFocal)
{
    const CImage& source = RheinPanorama("rhein3");
    if (source.pixels.empty())
        GTEST_SKIP() << "no panorama " << RheinPanoramaPath("rhein3");
    CTruth truth;
    const std::vector<CKpic*> laid = LayTurnOfTwoRowsAroundItsMiddle(m_core, source, 1.10, truth);
    for (size_t i = 0; i < laid.size(); ++i)
        ShootAtStops(*laid[i], kTwoRowsExposures[i]);
    m_core.m_FitPriority = 1;
    const int result = RunFit(false);
    ExpectTwoRowTurnFittedWithTrueLinks(result, laid, truth, m_core.GetCommonFocal());
}

// A closing of a plain Fit's row that moves the focal a little is judged by the photos of the
// row that met the bar before it: a picture it brings onto the bar is no reason to take it back
// (a ring's seam where its walks met, closed on a focal 0.1 per cent longer, brought an eleventh
// photo onto the bar and was taken back; the fit ended with that photo unplaced), nor is a view
// above or below the row that it leaves off the bar (a two-row turn walked 1.9 per cent short
// had two views below score 8.7 pixels once its ends were closed; the closing was taken back,
// and the fit ended with a photo of the row 3.5 degrees off); nor, for a far closing, is a view
// above that fits fewer points than it did. The two-row turn above, fitted:
// the closing keeps the row held with one picture fewer on the bar before it, and with a view
// above scoring off the bar; it does not with a photo of the row scoring off the bar.
TEST_F(AutoFit, ClosingIsJudgedByThePhotosOfTheRowThatMetTheBarBeforeIt)
{
    const CImage& source = RheinPanorama("rhein3");
    if (source.pixels.empty())
        GTEST_SKIP() << "no panorama " << RheinPanoramaPath("rhein3");
    CTruth truth;
    const std::vector<CKpic*> laid = LayTurnOfTwoRowsAroundItsMiddle(m_core, source, 1.0, truth);
    m_truth = &truth;
    m_core.m_FitPriority = 1;
    ASSERT_EQ(RunFit(false), 1);
    std::vector<const CKpic*> held;
    for (const CKpic* k : laid)
        if (k->m_Status >= 3 && m_core.PassesRowAcceptance(k))
            held.push_back(k);
    // Every picture but the base, which holds no point of its own.
    ASSERT_EQ(held.size(), laid.size() - 1);
    EXPECT_TRUE(m_core.ClosingKeepsTheRowHeld(held));

    // A photo off the bar before the closing and on it after.
    std::vector<const CKpic*> fewer = held;
    fewer.erase(std::find(fewer.begin(), fewer.end(), laid[3]));
    EXPECT_TRUE(m_core.ClosingKeepsTheRowHeld(fewer));

    // Solved again on a closed turn's focal, a picture can fit its points far worse than before.
    auto offTheBar = [&](CKpic* k) {
        k->m_FitScore = 2.0 * m_core.m_FitTolerance;
        return !m_core.PassesRowAcceptance(k);
    };
    CKpic* above = laid[14];
    ASSERT_EQ(above->m_LayoutCell.y, -1);
    ASSERT_TRUE(offTheBar(above));
    EXPECT_TRUE(m_core.ClosingKeepsTheRowHeld(held));
    EXPECT_TRUE(m_core.ClosingKeepsTheRowHeld(fewer));
    // A far closing's bar: four points.
    EXPECT_TRUE(m_core.ClosingKeepsTheRowHeld(held, 4));

    ASSERT_TRUE(offTheBar(laid[3]));
    EXPECT_FALSE(m_core.ClosingKeepsTheRowHeld(held));
    EXPECT_FALSE(m_core.ClosingKeepsTheRowHeld(held, 4));
    // A photo of the row that met the bar neither before nor after it.
    EXPECT_TRUE(m_core.ClosingKeepsTheRowHeld(fewer));
}

// A far closing is borne out where the points fit better after it, over every picture or over the
// photos of the row: a view above that the walks placed on their far focal can fit its points
// far worse at the closed one, before it is sent back and placed again. The two-row turn above,
// fitted, with the scores it had before a closing set against its own.
TEST_F(AutoFit, FarClosingIsBorneOutByThePhotosOfTheRowFittingTheirPointsBetter)
{
    const CImage& source = RheinPanorama("rhein3");
    if (source.pixels.empty())
        GTEST_SKIP() << "no panorama " << RheinPanoramaPath("rhein3");
    CTruth truth;
    const std::vector<CKpic*> laid = LayTurnOfTwoRowsAroundItsMiddle(m_core, source, 1.0, truth);
    m_core.m_FitPriority = 1;
    ASSERT_EQ(RunFit(false), 1);
    const double score = MeanPointScore(m_core), rowScore = MeanRowPointScore(m_core);
    ASSERT_GT(score, 0.0);
    ASSERT_GT(rowScore, 0.0);
    // As it stands the points fit no better than they do.
    EXPECT_FALSE(m_core.ClosingFitsThePointsBetter(score, rowScore));
    // The photos of the row fit theirs a pixel worse before it: better after it.
    EXPECT_TRUE(m_core.ClosingFitsThePointsBetter(score, rowScore + 1.0));
    // A view above then fitting its points 14 pixels worse leaves the mean over every picture
    // higher than before; the photos of the row still bear the closing out.
    CKpic* above = laid[14];
    ASSERT_EQ(above->m_LayoutCell.y, -1);
    above->m_FitScore += 14.0;
    EXPECT_GT(MeanPointScore(m_core), score);
    EXPECT_TRUE(m_core.ClosingFitsThePointsBetter(score, rowScore + 1.0));
    // Nor is a closing borne out that leaves the row's photos fitting no better.
    EXPECT_FALSE(m_core.ClosingFitsThePointsBetter(score, rowScore));
    // Every picture fitting better bears it out.
    EXPECT_TRUE(m_core.ClosingFitsThePointsBetter(score + 14.0, rowScore));
}

namespace {

// The view of `source` that a camera turned to `view` sees, w x h pixels at `focal` through a
// lens that draws the corners in by `barrel`, made as the synthetic camera sets make theirs: a
// pinhole view wide enough for the lens, drawn in through it by interpolation and stored as a
// JPEG at quality 92, so that it is as soft as theirs. Written over the pixels of `k`.
void ShootAsTheCameraSetsAre(CKpic& k, const CImage& source, const CTruthView& view, double focal, double barrel)
{
    const int w = k.Width(), h = k.Height();
    const double grow = 1.0 + barrel * 1.05;
    const int sw = static_cast<int>(std::ceil(w * grow / 2)) * 2, sh = static_cast<int>(std::ceil(h * grow / 2)) * 2;
    std::vector<double> pinhole(size_t(sw) * size_t(sh) * 3);
    for (int v = 0; v < sh; ++v)
        for (int u = 0; u < sw; ++u) {
            const double ray[3] = {u + 0.5 - sw / 2.0, v + 0.5 - sh / 2.0, focal};
            double d[3];
            for (size_t j = 0; j < 3; ++j)
                d[j] = view.rotation[j][0] * ray[0] + view.rotation[j][1] * ray[1] + view.rotation[j][2] * ray[2];
            const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            double rgb[3] = {0.0, 0.0, 0.0};
            SampleEquirect(source, CDPoint(std::atan2(d[0], d[2]), std::asin(d[1] / n)), rgb);
            for (size_t c = 0; c < 3; ++c)
                pinhole[(size_t(v) * size_t(sw) + size_t(u)) * 3 + c] = std::round(std::clamp(rgb[c], 0.0, 255.0));
        }
    const double halfDiagonal = std::hypot(w / 2.0, h / 2.0);
    CPixelArray drawn;
    drawn.SetSize(int64_t(w) * h);
    for (int v = 0; v < h; ++v)
        for (int u = 0; u < w; ++u) {
            const double x = u + 0.5 - w / 2.0, y = v + 0.5 - h / 2.0;
            const double scale = 1.0 + barrel * (x * x + y * y) / (halfDiagonal * halfDiagonal);
            const double su = x * scale + sw / 2.0 - 0.5, sv = y * scale + sh / 2.0 - 0.5;
            const int u0 = std::clamp(static_cast<int>(std::floor(su)), 0, sw - 2);
            const int v0 = std::clamp(static_cast<int>(std::floor(sv)), 0, sh - 2);
            const double fu = su - u0, fv = sv - v0;
            int channel[3];
            for (size_t c = 0; c < 3; ++c) {
                auto at = [&](int uu, int vv) { return pinhole[(size_t(vv) * size_t(sw) + size_t(uu)) * 3 + c]; };
                const double value = at(u0, v0) * (1 - fu) * (1 - fv) + at(u0 + 1, v0) * fu * (1 - fv) +
                                     at(u0, v0 + 1) * (1 - fu) * fv + at(u0 + 1, v0 + 1) * fu * fv;
                channel[c] = static_cast<int>(std::clamp(std::lround(value), 0L, 255L));
            }
            drawn[int64_t(v) * w + u] = RGB(channel[0], channel[1], channel[2]);
        }
    const std::string file = ::testing::TempDir() + "/shot-" + std::to_string(::getpid()) + ".jpg";
    ASSERT_GT(JpegBeginWrite(file, w, h, 72, 92), 0);
    for (int n = 0; 16 * n < h; ++n) {
        const int rows = std::min(16, h - 16 * n);
        CPixelArray strip;
        strip.SetSize(int64_t(w) * rows);
        std::copy_n(drawn.GetData() + int64_t(16 * n) * w, int64_t(w) * rows, strip.GetData());
        ASSERT_GE(JpegWriteStrip(strip, n), 0);
    }
    ASSERT_GT(JpegEndWrite(1), 0);
    CSize size(w, h);
    CPixelArray stored;
    ASSERT_GT(LoadImageFile(file, stored, size, CRect(0, 0, 0, 0)), 0);
    std::filesystem::remove(file);
    ASSERT_EQ(stored.GetSize(), int64_t(w) * h);
    std::copy_n(stored.GetData(), int64_t(w) * h, k.Pixels.GetData());
}

// Six views 36 to 40 degrees above the ring of kTwelveOfRhein3, over every second one (degrees:
// turn, tilt, roll).
const double kSixAboveTwelveOfRhein3[6][3] = {{16.39970885095829, 40.46167017336141, -2.8114238632435535},
                                              {76.47508626900076, 36.87282550671286, -2.327871758247232},
                                              {141.5361353680736, 37.08873488276072, 1.8419763193493894},
                                              {197.65572529836234, 36.00214563238772, -1.9457870247347175},
                                              {261.21355747589683, 38.702102752703055, -0.1439728366017885},
                                              {321.70547772610576, 40.067494361217776, -0.7448270013906262}};

// A two-row turn of `set`: the ring `turn` of twelve laid from its first photo and the six views
// of kSixAboveTwelveOfRhein3 over it, w x h 1000 x 750 at a field of `fov` degrees through a lens
// that draws the corners in by `barrel`, shot as the camera sets are and carrying no focal at
// all. The photos as laid, the turn's first.
std::vector<CKpic*> ShootTwoRowTurnWithoutFocal(CMcCore& set, const CImage& source, const double (&turn)[12][3],
                                                double barrel, double fov, CTruth& truth)
{
    std::vector<CKpic*> laid = LayBarrelledRing(set, source, turn, barrel, 1.0, truth, fov);
    const std::vector<CKpic*> above = LayRowAbove(set, source, kSixAboveTwelveOfRhein3, barrel, 0.0, truth);
    laid.insert(laid.end(), above.begin(), above.end());
    for (size_t i = 0; i < laid.size(); ++i) {
        ShootAsTheCameraSetsAre(*laid[i], source, truth.views[i], truth.focal, barrel);
        GiveNoCameraData(*laid[i], truth);
    }
    return laid;
}

} // namespace

// A plain Fit of a two-row turn whose photos carry no focal at all (1000 x 750 at a field of 61
// degrees, the lens drawing the corners in by 6 per cent), laid around its middle photo at the
// speed setting (the tenth photo turned a degree further than its set's). The walks went round
// on a focal 13 per cent long. Closing the turn over its ends took the focal back to within a
// quarter of a per cent; the pictures that then stood out were sent back, among them the two
// beside the row's last photo, which kept its place held by nothing. Placed again, they took its
// last points with them, the lens search unfitted it, and the turn was closed again against
// where it had been left: the focal went 2 per cent short, the closing was taken back, and the
// fit ended on the walks' focal, every link of the row 3 to 5 degrees off.
TEST_F(AutoFit, PictureLeftHeldByNothingWhenATurnsEndsAreClosedIsPlacedAgain)
{
    const CImage& source = RheinPanorama("rhein3");
    if (source.pixels.empty())
        GTEST_SKIP() << "no panorama " << RheinPanoramaPath("rhein3");
    // Where the cameras looked: the ring of twelve, its tenth turned a degree further, and six
    // above it.
    double turn[12][3];
    std::copy(&kTwelveOfRhein3[0][0], &kTwelveOfRhein3[0][0] + 36, &turn[0][0]);
    turn[9][0] += 1.0;
    CTruth truth;
    const std::vector<CKpic*> laid = ShootTwoRowTurnWithoutFocal(m_core, source, turn, 0.06, 61.0, truth);
    for (CKpic* k : laid)
        k->m_LayoutCell.x -= 5;
    m_core.m_FitPriority = 1;
    const int result = RunFit(false);
    ExpectTwoRowTurnFittedWithTrueLinks(result, laid, truth, m_core.GetCommonFocal());
}

// A plain Fit need not close a turn, but one it walked on a focal far off is not reported
// fitted. A two-row turn of twelve and six above at a field of 60 degrees, its photos carrying no
// focal and the lens drawing the corners in by 6 per cent, laid from the first photo and fitted
// plain at the speed setting (the tenth photo turned 0.7 degree further than its set's), was
// walked 13 per cent long; its ends were matched 46 degrees from where the walks put them, the
// closing was refused, and the fit reported success with every link of the row 3 to 4 degrees
// off. The fit ends with the message and nothing but the base picture fitted.
TEST_F(AutoFit, PlainFitOfATurnWhoseEndsMissTheirMatchFarIsNotReportedFitted)
{
    const CImage& source = RheinPanorama("rhein3");
    if (source.pixels.empty())
        GTEST_SKIP() << "no panorama " << RheinPanoramaPath("rhein3");
    double turn[12][3];
    std::copy(&kTwelveOfRhein3[0][0], &kTwelveOfRhein3[0][0] + 36, &turn[0][0]);
    turn[9][0] += 0.7;
    CTruth truth;
    const std::vector<CKpic*> laid = ShootTwoRowTurnWithoutFocal(m_core, source, turn, 0.06, 60.0, truth);
    m_core.m_FitPriority = 1;
    EXPECT_EQ(RunFit(false), -1);
    ExpectFittedBefore(laid, 1);
}

// The checks after a plain fit's closings can place a turn's end only when they try again what
// they sent back. A two-row turn of twelve and six above at a field of 60 degrees, its photos
// carrying no focal and the lens drawing the corners in by 8 per cent, laid from the first photo
// and fitted plain at the speed setting, was walked on a focal a third long; eight photos of the
// row stood out and were sent back, the row's last among them, and were placed again whole on a
// focal a fifth long after a view above had been sent back. No closing had looked at the turn's
// ends, 84 degrees apart where they overlap, and the fit reported success with every link of the
// row 5 degrees off. The fit goes on from there and closes the turn.
TEST_F(AutoFit, PlainFitOfATurnWhoseEndsArePlacedAfterTheClosingsClosesIt)
{
    const CImage& source = RheinPanorama("rhein3");
    if (source.pixels.empty())
        GTEST_SKIP() << "no panorama " << RheinPanoramaPath("rhein3");
    CTruth truth;
    const std::vector<CKpic*> laid = ShootTwoRowTurnWithoutFocal(m_core, source, kTwelveOfRhein3, 0.08, 60.0, truth);
    m_core.m_FitPriority = 1;
    const int result = RunFit(false);
    EXPECT_EQ(result, 1);
    ExpectTwoRowTurnFittedWithTrueLinks(result, laid, truth, m_core.GetCommonFocal());
}

namespace {

// A ring of thirteen over the rhein3 panorama (degrees: turn, tilt, roll) and the exposures its
// shots chose (in stops), up to a stop and a third apart: its ninth photo burns out the sky that
// its neighbour on the left shows.
const double kThirteenWithABurntSky[13][3] = {{-3.8726968071792944, 1.8354510780098474, -1.3154764410270445},
                                              {26.82965388129634, 2.414188389211364, 3.591521257242208},
                                              {57.624807380495, 2.1117881190881853, -0.4102555006871711},
                                              {86.04002107860344, -0.398601630941922, -1.2202937561853773},
                                              {113.06538829508021, 0.4683244187587823, -3.79672654607685},
                                              {135.10506187245574, 0.4707217782001112, -1.8345008045953861},
                                              {168.83595621053095, -2.2618246065303813, 0.11598524588428383},
                                              {197.13627236125708, 1.4336543266224329, -0.5936904080676904},
                                              {218.5379472868496, 1.0781701631070177, 2.08455552475624},
                                              {252.2060504853318, 1.5822445332997344, 3.8096940420240752},
                                              {278.3630799037652, -0.4465075883558747, 2.1523022394732854},
                                              {305.30152174127727, 0.36823551993855785, -2.6467553633852594},
                                              {330.3384343835972, 1.6176327110967197, -1.1244008569811061}};
const double kThirteenWithABurntSkyStops[13] = {0.3258, 1.1569, 0.2023,  -1.3342, 0.3127, 1.2995, 0.2547,
                                                -0.0404, 1.3471, 1.2891, 1.0488,  0.1398, 0.1520};

} // namespace

namespace {

// A ring of `poses` laid as LayBarrelledRing lays it (photos `w` x `h`), each photo then shot as
// the camera sets are (through a lens drawing the corners in by `barrel`) at its own exposure in
// `stops` (its corners darker by `vignetting`), and its cells moved `shift` columns to the left.
template <size_t N>
std::vector<CKpic*> ShootRingAtStops(CMcCore& set, const CImage& source, const double (&poses)[N][3], const double (&stops)[N],
                                     double barrel, double share, double fov, int shift, CTruth& truth, int w = 1000,
                                     int h = 750, double vignetting = 0.0)
{
    const std::vector<CKpic*> laid = LayBarrelledRing(set, source, poses, barrel, share, truth, fov, w, h);
    for (size_t i = 0; i < laid.size(); ++i) {
        ShootAsTheCameraSetsAre(*laid[i], source, truth.views[i], truth.focal, barrel);
        ShootAtStops(*laid[i], stops[i], vignetting);
        laid[i]->m_LayoutCell.x -= shift;
    }
    return laid;
}

} // namespace

// Fit around 360 of that ring, 1000 x 750 photos at a field of 58 degrees from a camera that
// wrote its 35 mm equivalent 5 per cent short, the lens drawing the corners in by 5 per cent,
// laid around its middle photo at the speed setting. The row closed with every link within 0.1
// degree, but the overlap of the eighth and ninth photos, seen from the eighth, kept 0.54 of a
// pose beside it (seen from the ninth, 0.24), and the fit ended with the message and the base
// picture alone. A link of the row holds where it agrees seen from either side.
TEST_F(AutoFit, AroundOneTurnALinkToAPhotoWithItsSkyBurntOutHoldsSeenFromThatPhoto)
{
    const CImage& source = RheinPanorama("rhein3");
    if (source.pixels.empty())
        GTEST_SKIP() << "no panorama " << RheinPanoramaPath("rhein3");
    CTruth truth;
    const std::vector<CKpic*> laid =
        ShootRingAtStops(m_core, source, kThirteenWithABurntSky, kThirteenWithABurntSkyStops, 0.05, 0.95, 58.0, 6, truth);
    m_core.m_FitPriority = 1;
    const int result = RunFit(true);
    ExpectRingFittedWithTrueLinks(result, laid, truth, m_core.GetCommonFocal());
}

namespace {

// A ring of thirteen over the rhein3 panorama (degrees: turn, tilt, roll) and the exposures its
// shots chose (in stops), up to a stop and a half either way.
const double kThirteenShotAtTheirOwnExposures[13][3] = {{-3.9905150968605634, 2.471382565242835, 2.2527579883716378},
                                                        {29.361177800226095, -1.086460374378625, -1.3062451195566132},
                                                        {55.62087951854737, -1.7296056693089512, -2.72465033847189},
                                                        {86.33196098298338, 0.7802682813313124, -0.4267750105425048},
                                                        {114.0104853906905, 1.0086240714433186, 2.2113499678882125},
                                                        {134.70368369385858, 0.6999481653144364, 1.7799701444237748},
                                                        {162.8937035324588, 0.6880442096972046, 0.04004536523867319},
                                                        {192.20375298595272, 0.40560914561203454, -0.10969531441329661},
                                                        {224.57404049848307, -2.2766366918789616, -0.9196407460417024},
                                                        {245.54533458675812, -1.3518329258035688, -1.623273688613593},
                                                        {275.64499899241446, 1.5553346877722083, -1.6388564124403011},
                                                        {308.2732091549189, 2.3186416067981632, 3.5039104589875345},
                                                        {333.50889129603877, -2.1778169911478913, -0.8504946079313411}};
const double kThirteenShotAtTheirOwnExposuresStops[13] = {-1.2767, -0.4774, -1.1341, -0.2719, 0.0947, 1.3760, -0.1162,
                                                          -0.6769, 0.8092,  -1.2537, 1.0063,  -0.1378, 0.3349};

} // namespace

// Fit around 360 of that ring, 1000 x 750 photos at a field of 55 degrees, the 35 mm equivalent
// written right, the lens drawing the corners in by 7 per cent, laid around its middle photo.
// The row closed and its lens searched; the pass that matched the points again through the new
// lens left one picture with four points within the tolerance, and was taken back for it: the
// ring was reported closed as the first lens search had left it, a link 0.37 degree off. The
// pass had the points fitting nearly twice as well: that picture is placed again on the row the
// pass closed, and the pass judged after that.
TEST_F(AutoFit, AroundOneTurnAPictureThePassLeftShortOfPointsIsPlacedAgain)
{
    const CImage& source = RheinPanorama("rhein3");
    if (source.pixels.empty())
        GTEST_SKIP() << "no panorama " << RheinPanoramaPath("rhein3");
    CTruth truth;
    const std::vector<CKpic*> laid = ShootRingAtStops(m_core, source, kThirteenShotAtTheirOwnExposures,
                                                      kThirteenShotAtTheirOwnExposuresStops, 0.07, 1.0, 55.0, 6, truth);
    m_core.m_FitPriority = 1;
    const int result = RunFit(true);
    ExpectRingFittedWithTrueLinks(result, laid, truth, m_core.GetCommonFocal());
}

namespace {

// An upright ring of fourteen over the rhein3 panorama (degrees: turn, tilt, roll) and the
// exposures its shots chose (in stops), within a stop either way.
const double kFourteenUpright[14][3] = {{109.87005584322954, 2.248383963251639, 2.713725205239956},
                                        {131.89114145935602, 0.2853459585424378, 3.3695336214734963},
                                        {160.37695327935916, 1.0745356909337316, 1.0954203234125321},
                                        {190.02508132309526, 2.3087469691094213, -3.061117317294231},
                                        {210.1408247065739, 0.03126141118787196, 0.7272777286421821},
                                        {241.71585985009307, 0.808814771419732, -0.3263278718424578},
                                        {263.28993626991337, -0.257668948216665, 3.9298294164413123},
                                        {287.4400717620263, -0.09806459273092427, 0.9616468204436801},
                                        {319.67099590082455, 0.5377908351738854, 1.7396536713699406},
                                        {343.87774397622456, 0.20736880558744542, 3.2258577429159363},
                                        {369.5583524488722, 0.15950303703610302, -3.247513218936869},
                                        {393.95212229158506, 1.1369744662510346, -1.5125090494323343},
                                        {421.4896993424299, -1.5773180503247204, 0.4312773191585073},
                                        {442.7716027438267, 1.6094923939759793, -2.2508383522063413}};
const double kFourteenUprightStops[14] = {-0.4662, -0.2165, 0.5731, -0.9358, -0.1064, 0.6556, -0.0651,
                                          0.9270,  0.9537,  -0.8192, -0.4850, 0.1833, -0.0583, 0.3035};

} // namespace

// Fit around 360 of that ring, 750 x 1000 photos at a field of 46 degrees whose 35 mm equivalent
// puts the walk's focal a third long, the lens drawing the corners in by 6 per cent, laid around
// its middle photo. The pass after the lens search left one picture short of the row's bar and,
// the points fitting no better, was taken back whole: the picture stayed held by the walk's
// points and the ring was reported closed with a link 0.94 degree off. Placed once more on the
// row as it was before the pass, it meets the bar and every link comes within 0.3 degree.
TEST_F(AutoFit, AroundOneTurnAPictureAPassTakenBackLeftShortIsPlacedOnceMore)
{
    const CImage& source = RheinPanorama("rhein3");
    if (source.pixels.empty())
        GTEST_SKIP() << "no panorama " << RheinPanoramaPath("rhein3");
    CTruth truth;
    const std::vector<CKpic*> laid =
        ShootRingAtStops(m_core, source, kFourteenUpright, kFourteenUprightStops, 0.06, 0.96, 46.0, 6, truth, 750, 1000);
    m_core.m_FitPriority = 1;
    const int result = RunFit(true);
    ExpectRingFittedWithTrueLinks(result, laid, truth, m_core.GetCommonFocal());
}

namespace {

// An upright ring of fourteen over the rhein1 panorama (degrees: turn, tilt, roll) and the
// exposures its shots chose (in stops), up to a stop and two fifths either way.
const double kFourteenUprightOverSand[14][3] = {{-2.831015228580017, -2.2277157771025276, -3.7657057543536885},
                                                {23.50551970043397, 2.4178008615271445, -0.388446345367071},
                                                {47.7283914693406, -1.4074080907998598, 3.261745018383488},
                                                {79.1779232555078, -0.8820430857151491, 1.934853333390504},
                                                {106.04985719272776, 1.0597353489496535, 2.183605964692963},
                                                {126.20646340228402, 2.351852301195592, -2.679924889856103},
                                                {155.13242166829863, -2.3955024888614798, 2.8138878566080763},
                                                {182.81143745796223, 0.9416865855702552, -2.726447683583962},
                                                {204.9046793117854, 1.6286907883138015, 0.9589601974560855},
                                                {232.51652042775558, 2.422831179783966, -2.936308878064531},
                                                {258.8958971113918, 2.4674957217466105, 0.8753337975866806},
                                                {280.808328159716, 2.4213135211571855, 2.33430925168096},
                                                {310.89870837514593, 1.812130089271169, 1.8231222088124124},
                                                {330.78527114992164, 0.38072526270785545, -2.542375955345647}};
const double kFourteenUprightOverSandStops[14] = {-0.1894, 1.3236, 0.2561, 0.9161, 1.1700, 0.3083, -0.5137,
                                                  1.3984,  -1.3530, -0.9877, -0.0302, 1.1501, 1.2630, 0.6572};

} // namespace

// Fit around 360 of that ring, 750 x 1000 photos at a field of 48 degrees, the 35 mm equivalent
// written 7 per cent long, the corners 35 per cent darker, laid from its first photo. The walks
// met between the seventh and eighth photos, over a stretch of sand and water that the exposures
// wash out: the nine probes laid around the closing point found two to four, the meeting was never
// closed, and the fit ended with the message and the base picture alone. Probes laid on the
// overlap's detail close it.
TEST_F(AutoFit, AroundOneTurnWalksMeetingOverAWashedOutOverlapCloseOnItsDetail)
{
    const CImage& source = RheinPanorama("rhein1");
    if (source.pixels.empty())
        GTEST_SKIP() << "no panorama " << RheinPanoramaPath("rhein1");
    CTruth truth;
    const std::vector<CKpic*> laid = ShootRingAtStops(m_core, source, kFourteenUprightOverSand, kFourteenUprightOverSandStops,
                                                      0.0, 1.07, 48.0, 0, truth, 750, 1000, 0.35);
    m_core.m_FitPriority = 1;
    const int result = RunFit(true);
    ExpectRingFittedWithTrueLinks(result, laid, truth, m_core.GetCommonFocal());
}
