// The smra_fit developer tool run as a program: the cells `new` lays photos in, and the layouts
// it refuses because the fit would never reach some of their photos.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../imagefile/test_bmp_support.h"
#include "picset/kpic.h"
#include "picset/mccore.h"
#include "tests/support/run_program.h"
#include "tests/tools/smra_fit_support.h"

namespace {

using namespace bmptest;
namespace fs = std::filesystem;

class SmraFitNew : public ::testing::Test {
protected:
    void SetUp() override { m_dir = ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name()); }

    // Photo names "p00.bmp", "p01.bmp", ... (small generated pictures), quoted for the shell.
    std::vector<std::string> MakePhotos(int count)
    {
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) {
            const std::string path = m_dir + "/p" + (i < 10 ? "0" : "") + std::to_string(i) + ".bmp";
            if (!fs::exists(path))
                WriteAll(path, MakeBmp(16, 12, 24, 0, {}, Rows24(PatternPixels(16, 12), 16, 12, false)));
            names.push_back(path);
        }
        return names;
    }

    testsupport::ProgramRun New(const std::vector<std::string>& photos, const std::string& extra = "")
    {
        std::string args = "new '" + Project() + "'" + extra;
        for (const std::string& p : photos)
            args += " '" + p + "'";
        return testsupport::RunProgram(SMRA_SMRA_FIT_PATH, args);
    }

    std::string Project() const { return m_dir + "/laid.fit"; }

    // Each picture's cell, in the order the photos were named.
    std::vector<CPoint> Cells(int count)
    {
        const OpenedProject opened(Project());
        EXPECT_EQ(opened.code, 1);
        std::vector<CPoint> cells(static_cast<size_t>(count), CPoint(999, 999));
        for (const auto& k : opened.core.m_Pictures) {
            const std::string name = fs::path(k->m_Path).filename().string();
            const int i = std::stoi(name.substr(1, 2));
            if (i < count)
                cells[static_cast<size_t>(i)] = k->m_LayoutCell;
        }
        return cells;
    }

    std::string m_dir;
};

// One row lies around its middle photo (the one before the centre for an even count), the
// others in list order to its right and left, as the document's single inline tiling lays it.
TEST_F(SmraFitNew, OneRowLiesAroundItsMiddlePhoto)
{
    for (int count : {1, 2, 5, 24, 39}) {
        SCOPED_TRACE(count);
        fs::remove(Project());
        const testsupport::ProgramRun r = New(MakePhotos(count));
        ASSERT_EQ(r.exitCode, 0) << r.output;
        const std::vector<CPoint> cells = Cells(count);
        const int middle = (count - 1) / 2;
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(cells[static_cast<size_t>(i)], CPoint(i - middle, 0)) << "photo " << i;
    }
}

// A layout with a cell outside the fit's grid is refused, and no project is written; the grid's
// own edge cells are taken.
TEST_F(SmraFitNew, CellsOutsideTheFitsGridAreRefused)
{
    const std::vector<std::string> two = MakePhotos(2);
    const struct {
        std::vector<std::string> photos;
        std::string extra;
        bool accepted;
    } cases[] = {
        {MakePhotos(40), "", false},  // a row of 40 reaches column 20
        {{two[0] + "@-20,-20", two[1] + "@19,19"}, "", true},
        {{two[0], two[1] + "@20,0"}, "", false},
        {{two[0], two[1] + "@0,-21"}, "", false},
        {MakePhotos(21), " --columns 21", false},
        {MakePhotos(21), " --columns 20", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.photos.back() + c.extra);
        fs::remove(Project());
        const testsupport::ProgramRun r = New(c.photos, c.extra);
        if (c.accepted) {
            EXPECT_EQ(r.exitCode, 0) << r.output;
            EXPECT_TRUE(fs::exists(Project()));
        } else {
            EXPECT_NE(r.exitCode, 0);
            EXPECT_NE(r.output.find("outside the cells the fit lays out (columns and rows -20 to 19)"),
                      std::string::npos)
                << r.output;
            EXPECT_FALSE(fs::exists(Project()));
        }
    }
}

} // namespace

// The tool fits rings laid from another photo than the first as the program does, the others to
// the right in the order they were shot and the views above over the photos they were shot over:
// - the barrelled ring from its third photo. One of its pictures fits its points less well than
//   the others (a score of 3.2 against 0.2 to 1.9) while it lies 0.15 degree from its camera and
//   its overlaps with its neighbours agree as a whole; placed again it still stood out, and the
//   ring was reported not closed with only the base picture fitted.
// - the two rows from the sixth photo of the row. The view above the row's eighth photo matched
//   its best eight points at 5.8 to 9.8 pixels under the row's weights for roll and pitch (a roll
//   20 times a yaw), over a tolerance of 4.7, and stayed unfitted.
TEST(SmraFitRing, RingsLaidFromAnotherPhotoCloseAroundOneTurn)
{
    const std::string tool = SmraFitWithoutSanitizers();
    struct Case {
        std::string set;  // under the test data folder
        int first;        // the photo of the row laid in the base cell
        int ring;         // photos in the row; the others lie above it
    };
    for (const Case& c : {Case{"synthetic-views-camera/rhein1-ring10-barrel", 2, 10},
                          Case{"synthetic-views-handheld/rhein3-tworow", 5, 12}}) {
        SCOPED_TRACE(c.set);
        const std::string dir = std::string(SMRA_TESTDATA_DIR) + "/" + c.set + "/";
        std::vector<std::string> views;
        if (fs::is_directory(dir))
            for (const auto& entry : fs::directory_iterator(dir))
                if (entry.path().extension() == ".jpg")
                    views.push_back(entry.path().string());
        if (static_cast<int>(views.size()) < c.ring)
            GTEST_SKIP() << "no views in " << dir;
        std::sort(views.begin(), views.end());
        const int n = static_cast<int>(views.size());
        const std::string scratch = ScratchDir("SmraFitRing" + std::to_string(c.ring));
        const std::string laid = scratch + "/laid.fit", fitted = scratch + "/fitted.fit";
        std::string args = "new '" + laid + "'";
        for (int k = 0; k < n; ++k) {
            const int view = k < c.ring ? (c.first + k) % c.ring : k;
            const int column = k < c.ring ? k : ((k - c.ring) * 2 - c.first + 2 * c.ring) % c.ring;
            args += " '" + views[static_cast<size_t>(view)] + "@" + std::to_string(column) + "," + (k < c.ring ? "0" : "-1") + "'";
        }
        ASSERT_EQ(testsupport::RunProgram(tool, args).exitCode, 0);
        const testsupport::ProgramRun run = testsupport::RunProgram(tool, "fit '" + laid + "' '" + fitted + "' --around-360");
        EXPECT_EQ(run.exitCode, 0) << run.output;

        const OpenedProject opened(fitted);
        ASSERT_EQ(opened.code, 1);
        int placed = 0;
        for (const auto& k : opened.core.m_Pictures)
            placed += k->m_Status >= 3 ? 1 : 0;
        EXPECT_EQ(placed, n);
    }
}
