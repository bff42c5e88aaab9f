// The road from a fitted panorama to its output file, driven as a user drives it: the Option
// box's movie preview offers a size the movie takes and the manager shows the same size; a size
// too big for its file says the most that file holds; the save dialog's file types give the name
// their own extension; a reopened full turn comes back with the area of one turn; the proposed
// output keeps the spelling of the file already written; a new project does not inherit the old
// one's size of the user's own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>

#include "common/helpers.h"
#include "common/message_catalogue.h"
#include "document/render_save.h"
#include "document/sm_doc.h"
#include "imagefile/image_file.h"
#include "picset/mcomp.h"
#include "platform/qt/qt_services.h"
#include "shell/aut_lay_view.h"
#include "shell/command_ids.h"
#include "shell/main_frame.h"
#include "shell/options_dlg.h"
#include "shell/present_image_model.h"
#include "shell/sm_app.h"
#include "tests/shell/fitted_project.h"
#include "tests/shell/test_shell_support.h"

namespace fs = std::filesystem;

namespace {

constexpr double kTurn = 6.283185307179586;

// A hand-held turn as Fit around 360 degrees leaves it: `count` portrait photos ("DSC0123n.jpg")
// round a full turn in the conformal panorama projection, saved as "turn360.fit"; answers
// that project's path.
std::string MakeTurnProject(const fs::path& dir, int count, int width, int height, double focal)
{
    CMcHost host;
    CMcCore core;
    core.m_Host = &host;
    core.m_Projection = 22;
    core.m_CommonFocal = focal;
    for (int i = 0; i < count; ++i) {
        const std::string path = (dir / ("DSC0123" + std::to_string(i) + ".jpg")).string();
        EXPECT_TRUE(shelltest::WritePicture(path, width, height, RGB(20 * i, 120, 200 - 10 * i)));
        CKpic* picture = core.OpenPicture(path);
        EXPECT_TRUE(picture);
        if (!picture)
            continue;
        picture->m_Status = 3;
        picture->m_Focal = focal;
        picture->m_DefaultFocal = focal;
        picture->m_Direction = CDPoint(i * kTurn / count, 0.0);
    }
    core.SortPlacedFirst();
    const std::string made = (dir / "made.fit").string();
    EXPECT_EQ(SaveProjectFile(core, made).code, 1);
    const std::string project = (dir / "turn360.fit").string();
    CSmDoc doc;
    EXPECT_TRUE(doc.OpenDocumentFile(made));
    EXPECT_TRUE(doc.DoSave(project));
    return project;
}

// Plays the user's part in the modal dialogs that come up while a command runs: the steps in
// order, one per dialog shown (a dialog shown again counts again).
class ModalScript : public QObject {
public:
    using Step = std::function<void(QWidget*)>;
    explicit ModalScript(std::vector<Step> steps) : m_steps(std::move(steps))
    {
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
        m_timer.start();
    }
    size_t Played() const { return m_next; }

private:
    void Tick()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible()) {
            m_current = nullptr;
            return;
        }
        if (w == m_current || m_next >= m_steps.size())
            return;
        m_current = w;
        m_steps[m_next++](w);
        if (!w->isVisible())
            m_current = nullptr;
    }

    std::vector<Step> m_steps;
    size_t m_next = 0;
    QWidget* m_current = nullptr;
    QTimer m_timer;
};

// Presses a button of the Options dialog.
void Click(QWidget* dialog, int id)
{
    qobject_cast<QAbstractButton*>(static_cast<COptionsDlg*>(dialog)->GetDlgItem(id))->click();
}

class OutputRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = fs::path(SMRA_TEST_TMPDIR) / (std::string("output_") + t->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "program");
        CImageWindowCascade::Shared().Reset();
        m_app = std::make_unique<CSmApp>();
        ASSERT_TRUE(shelltest::StartProgram(*m_app, {"Smra_En"}));
        m_services.emplace();
        m_doc = m_app->Document();
        m_frame = m_app->MainFrame();
        ASSERT_TRUE(shelltest::ShowMainFrame(m_frame));
        // No movie program here: a movie that passes every check ends at its search.
        render_save::SetMovieProgramFolder((m_dir / "program").string());
    }
    void TearDown() override
    {
        SetImageReader(nullptr);
        render_save::SetMovieProgramFolder(std::string());
        if (m_doc)
            m_doc->SetModifiedFlag(false);
        m_app.reset();
        m_services.reset();
        platform::DefaultInput().Reset();
    }

    CAutLayView* Manager() const { return m_frame->ManagerView(); }
    QComboBox* SizeList() const { return Manager()->Combo(CAutLayView::IDC_OUTPUT_SIZE); }
    // The user picks a size in the manager's list.
    void PickSize(int index)
    {
        SizeList()->setCurrentIndex(index);
        emit SizeList()->activated(index);
    }
    // Option box with the movie's preview: "Show QuickTime VR", then `last` on the dialog shown
    // again (which ends it).
    void PreviewMovie(const ModalScript::Step& last)
    {
        ModalScript script({[](QWidget* d) { Click(d, COptionsDlg::IDC_MOVIE_PREVIEW); }, last});
        ASSERT_TRUE(m_frame->RouteCommand(32813));
        ASSERT_EQ(script.Played(), 2u);
    }
    // Opens a project as File > Open does (the open one is left unsaved).
    void Open(const std::string& project)
    {
        m_doc->SetModifiedFlag(false);
        ASSERT_TRUE(m_app->OpenDocumentFile(project));
        ASSERT_GT(m_doc->m_pComp->GetFittedCount(), 0);
    }
    // The renderer's span in degrees of an area.
    int Span(const CRect& area) const
    {
        const CSize size = m_doc->GetOutputSize(1);
        return m_doc->m_pComp->SetupRender(area, size.cx, size.cy, 3);
    }

    std::optional<shelltest::ScriptedServices> m_services;
    fs::path m_dir;
    std::unique_ptr<CSmApp> m_app;
    CSmDoc* m_doc = nullptr;
    CMainFrame* m_frame = nullptr;
};

} // namespace

TEST_F(OutputRoadTest, TheMoviesPreviewOffersASizeTheMovieTakesAndTheManagerShowsThatSize)
{
    // Nine tall photos round a turn, focal 1300: the turn's large size is more than a movie holds.
    Open(MakeTurnProject(m_dir, 9, 1000, 2000, 1300.0));
    QString width, height, manager;
    bool rectangle = false;
    PreviewMovie([&](QWidget* d) {
        auto* dialog = static_cast<COptionsDlg*>(d);
        width = qobject_cast<QLineEdit*>(dialog->GetDlgItem(COptionsDlg::IDC_WIDTH))->text();
        height = qobject_cast<QLineEdit*>(dialog->GetDlgItem(COptionsDlg::IDC_HEIGHT))->text();
        rectangle = qobject_cast<QRadioButton*>(dialog->GetDlgItem(COptionsDlg::IDC_RECTANGLE))->isChecked();
        manager = SizeList()->currentText();
        Click(d, 1);
    });
    ASSERT_EQ(m_doc->m_areaMode, 3);
    const CSize offered(width.toInt(), height.toInt());
    const CSize large = m_doc->CalcOutputSize(0, 24);
    ASSERT_FALSE(render_save::FitsFileKind(FILE_KIND_MOVIE, large.cx, large.cy)) << large.cx << " x " << large.cy;
    EXPECT_TRUE(render_save::FitsFileKind(FILE_KIND_MOVIE, offered.cx, offered.cy)) << offered.cx << " x " << offered.cy;
    EXPECT_EQ(offered.cx % 24, 0);
    EXPECT_FALSE(render_save::FitsFileKind(FILE_KIND_MOVIE, offered.cx + 24, offered.cy + offered.cy / 10))
        << "the widest the movie takes";
    EXPECT_TRUE(rectangle) << "the movie's area is a rectangle";
    // The manager and the dialog give one size.
    EXPECT_EQ(manager, QStringLiteral(" User Size: %1 * %2 pixels").arg(offered.cx).arg(offered.cy));
    EXPECT_EQ(SizeList()->itemText(0), QStringLiteral(" Large %1 * %2 pixels").arg(large.cx).arg(large.cy));
    EXPECT_EQ(m_doc->GetOutputSize(24), offered);

    // Render and Save makes the movie at that size: every check passes (and no program is here
    // to make it).
    m_services->dialog.QueuePath((m_dir / "turn360.MOV").string());
    ASSERT_TRUE(m_frame->RouteCommand(32804));
    EXPECT_TRUE(m_services->box.Shown().empty()) << m_services->box.Shown().front();
    EXPECT_EQ(m_doc->m_statusMessage, Catalogue().cantFindMovieProgram);

    // The large size, picked by the user, is refused with what a movie holds.
    PickSize(0);
    m_services->dialog.QueuePath((m_dir / "turn360.MOV").string());
    ASSERT_TRUE(m_frame->RouteCommand(32804));
    ASSERT_EQ(m_services->box.Shown().size(), 1u);
    const CSize refused = m_doc->GetOutputSize(24);
    EXPECT_EQ(refused, large) << "the size the manager shows";
    EXPECT_EQ(m_services->box.Shown()[0],
              Catalogue().tooBigToCreate + "\n " + std::to_string(refused.cx) + " * " + std::to_string(refused.cy) +
                  " pixels asked for; a QuickTime VR movie holds at most 16000 pixels in width and about "
                  "13,000,000 pixels in all.");
}

TEST_F(OutputRoadTest, ChoosingTheFileTypeInTheSaveDialogsGivesTheNameThatTypesExtension)
{
    platform::qt::CQtFileDialog dialogs;
    platform::SetFileDialog(&dialogs);
    Open(shelltest::MakeFittedProject(m_dir));
    // The movie's preview makes Render and Save propose a movie; the user takes a JPEG instead.
    PreviewMovie([](QWidget* d) { Click(d, 1); });
    QString proposed, chosen;
    {
        ModalScript script({[&](QWidget* w) {
            auto* name = w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            auto* types = w->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            ASSERT_TRUE(name && types);
            proposed = name->text();
            types->setFocus();
            QTest::keyClick(types, Qt::Key_Home);  // "Jpeg(*.JPG)", the first type
            chosen = name->text();
            QTest::keyClick(name, Qt::Key_Return);
        }});
        ASSERT_TRUE(m_frame->RouteCommand(32804));
    }
    EXPECT_EQ(proposed, "two.MOV");
    EXPECT_EQ(chosen, "two.JPG");
    EXPECT_EQ(m_doc->m_lastOutputPath, (m_dir / "two.JPG").string());
    EXPECT_FALSE(GetImageFileRect((m_dir / "two.JPG").string()).IsRectEmpty()) << m_doc->m_statusMessage;

    // Save Project As: a name typed, all files, then the project type again.
    QString typed, back;
    {
        ModalScript script({[&](QWidget* w) {
            auto* name = w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            auto* types = w->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            ASSERT_TRUE(name && types);
            name->selectAll();
            QTest::keyClicks(name, "copy.fit");
            typed = name->text();
            types->setFocus();
            QTest::keyClick(types, Qt::Key_End);
            QTest::keyClick(types, Qt::Key_Home);
            back = name->text();
            QTest::keyClick(name, Qt::Key_Return);
        }});
        ASSERT_TRUE(m_frame->RouteCommand(ID_FILE_SAVE_PROJECT_AS));
    }
    EXPECT_EQ(typed, "copy.fit");
    EXPECT_EQ(back, "copy.fit");
    EXPECT_TRUE(fs::exists(m_dir / "copy.fit"));
    EXPECT_EQ(m_doc->GetPathName(), (m_dir / "copy.fit").string());
    platform::SetFileDialog(&m_services->dialog);
}

TEST_F(OutputRoadTest, AReopenedFullTurnComesBackWithTheAreaOfOneTurn)
{
    const std::string project = MakeTurnProject(m_dir, 8, 400, 600, 300.0);
    // As Fit around 360 leaves it, and after the movie's preview set its area and was saved.
    for (bool previewed : {false, true}) {
        Open(project);
        const CRect box = m_doc->m_pComp->GetBoundingRect();
        ASSERT_GE(Span(box), 360) << "the photos go round";
        const CRect area = m_doc->m_renderArea;
        // One turn less the last unit: the renderer counts 359 whole degrees.
        EXPECT_EQ(Span(area), 359) << previewed;
        EXPECT_LT(area.Width(), box.Width()) << previewed;
        EXPECT_NEAR(area.Width(), kTurn * m_doc->m_pComp->Core().m_CommonFocal, 3.0) << previewed;
        EXPECT_EQ(area.top, box.top);
        EXPECT_EQ(area.bottom, box.bottom);
        EXPECT_EQ(m_doc->m_areaShown, 1) << "shown and ready for Render and Save";
        const CSize medium = m_doc->CalcOutputSize(1, 1);
        EXPECT_EQ(SizeList()->itemText(1), QStringLiteral(" Medium %1 * %2 pixels").arg(medium.cx).arg(medium.cy));
        if (!previewed) {
            PreviewMovie([](QWidget* d) { Click(d, 1); });
            EXPECT_EQ(m_doc->m_renderArea.Width(), area.Width()) << "the preview's turn is the same";
            m_services->dialog.QueuePath(project);
            ASSERT_TRUE(m_frame->RouteCommand(ID_FILE_SAVE_PROJECT_AS));
        }
    }
    // A row that does not go round keeps the rectangle round its pictures.
    Open(shelltest::MakeFittedProject(m_dir));
    EXPECT_EQ(m_doc->m_renderArea, m_doc->m_pComp->GetBoundingRect());
}

TEST_F(OutputRoadTest, ImportNamesThePhotosAsSpeltAndTheManagersSizesFollowTheAreaAFitGives)
{
    // Three hand-held photos of a valley.
    const fs::path set = fs::path(SMRA_TESTDATA_DIR) / "pano-skimage-petra-arches";
    std::vector<std::string> photos;
    for (const char* name : {"JDW_9518.jpg", "JDW_9519.jpg", "JDW_9520.jpg"})
        photos.push_back((set / name).string());
    if (!fs::exists(photos.back()))
        GTEST_SKIP() << "no test photos in " << set;
    m_services->dialog.QueuePaths(photos);
    // The import names each photo as its folder spells it.
    std::string status;
    SetImageReader([&](const std::string& path, CPixelArray& pixels, CSize& size, const CRect& region) -> int {
        if (path == photos[1] && status.empty())
            status = m_frame->StatusPanes()->PaneText(0);
        return LoadImageFile(path, pixels, size, region);
    });
    QComboBox* next = Manager()->Combo(CAutLayView::IDC_NEXT_ACTION);
    next->setCurrentIndex(next->findText("Import photos as source picture"));
    QTest::mouseClick(Manager()->GetDlgItem(CAutLayView::IDC_NEXT_GO), Qt::LeftButton);
    SetImageReader(nullptr);
    ASSERT_EQ(m_doc->GetPieceCount(), 3);
    EXPECT_NE(status.find("2 of 3: JDW_9519.jpg .. ."), std::string::npos) << status;
    const QString before = SizeList()->itemText(1);
    // Single inline lays the photos in a row, then the manager's Fit.
    QTest::mouseClick(Manager()->GetDlgItem(CAutLayView::IDC_MULTI), Qt::LeftButton);
    next->setCurrentIndex(next->findText("Execute [ Fit ]"));
    QTest::mouseClick(Manager()->GetDlgItem(CAutLayView::IDC_NEXT_GO), Qt::LeftButton);
    ASSERT_GE(m_doc->m_pComp->GetFittedCount(), 1);
    EXPECT_EQ(m_doc->m_renderArea, m_doc->m_pComp->GetBoundingRect());
    const CSize medium = m_doc->CalcOutputSize(1, 1);
    EXPECT_EQ(SizeList()->itemText(1), QStringLiteral(" Medium %1 * %2 pixels").arg(medium.cx).arg(medium.cy));
    EXPECT_NE(SizeList()->itemText(1), before);
}

TEST_F(OutputRoadTest, RenderAndSaveProposesTheOutputAsTheUserSpeltIt)
{
    Open(shelltest::MakeFittedProject(m_dir));
    m_services->dialog.QueuePath((m_dir / "turn360.fit").string());
    ASSERT_TRUE(m_frame->RouteCommand(ID_FILE_SAVE_PROJECT_AS));
    const std::string written = (m_dir / "turn360.jpg").string();
    m_services->dialog.QueuePath(written);
    ASSERT_TRUE(m_frame->RouteCommand(32804));
    ASSERT_TRUE(fs::exists(written)) << m_doc->m_statusMessage;
    // Within the session the last output is proposed as it is spelt.
    m_services->dialog.QueueCancel();
    ASSERT_TRUE(m_frame->RouteCommand(32804));
    EXPECT_EQ(m_services->dialog.Requests().back().initialPath, written);

    // Reopened, the proposal from the project's name finds the output already there.
    Open((m_dir / "turn360.fit").string());
    m_services->dialog.QueuePath(written);
    ASSERT_TRUE(m_frame->RouteCommand(32804));
    EXPECT_EQ(m_services->dialog.Requests().back().initialPath, written);
    std::vector<std::string> outputs;
    for (const auto& e : fs::directory_iterator(m_dir))
        if (ToUpper(e.path().filename().string()) == "TURN360.JPG")
            outputs.push_back(e.path().filename().string());
    EXPECT_EQ(outputs, std::vector<std::string>{"turn360.jpg"});
}

TEST_F(OutputRoadTest, ANewProjectDropsTheOldProjectsOwnSizeAndKeepsALargeOrSmallChoice)
{
    Open(shelltest::MakeFittedProject(m_dir));
    // Option box: the user types a width of 60000.
    {
        ModalScript script({[](QWidget* d) {
            auto* width = qobject_cast<QLineEdit*>(static_cast<COptionsDlg*>(d)->GetDlgItem(COptionsDlg::IDC_WIDTH));
            width->selectAll();
            QTest::keyClicks(width, "60000");
            Click(d, 1);
        }});
        ASSERT_TRUE(m_frame->RouteCommand(32813));
    }
    ASSERT_EQ(m_doc->m_sizeMode, 3);
    ASSERT_EQ(m_doc->GetOutputSize(1).cx, 60000);
    ASSERT_TRUE(SizeList()->currentText().startsWith(" User Size: 60000 * "));

    m_services->box.QueueAnswer(platform::IDNO);  // not saved
    ASSERT_TRUE(m_frame->RouteCommand(ID_FILE_NEW_PROJECT));
    EXPECT_EQ(m_doc->m_sizeMode, 1);
    EXPECT_EQ(m_doc->m_outputScale, 1.0);
    EXPECT_TRUE(SizeList()->currentText().startsWith(" Medium ")) << SizeList()->currentText().toStdString();
    EXPECT_FALSE(SizeList()->itemText(3).contains("60000")) << SizeList()->itemText(3).toStdString();
    EXPECT_TRUE(m_doc->m_renderArea.IsRectEmpty()) << "showing the sizes sets no area";

    // The large choice is a rule for any area: it stays with the next project.
    Open(shelltest::MakeFittedProject(m_dir));
    PickSize(0);
    Open(shelltest::MakeFittedProject(m_dir));
    EXPECT_EQ(m_doc->m_sizeMode, 0);
    EXPECT_EQ(m_doc->m_outputSize, m_doc->CalcOutputSize(0, 1));
}
