// The user's main road through the running program, driven as a user drives it: the manager
// pane's steps show and hide the rendering area in the work view and the area after a fit is the
// whole panorama that Render and Save writes; a piece dragged onto the image finder goes back to
// the stock; the View menu's column toggles work in a fresh session; long jobs keep the window
// painting, break on Escape, keep their pictures when memory runs out and keep the window open;
// Fit around 360 after "Single inline" places the row as smra_fit places the same row; a row
// saved before its fit opens again with its photos in their cells; a fit's walk keeps the cells
// the photos were laid in while it runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "common/message_catalogue.h"
#include "common/status_codes.h"
#include "document/sm_doc.h"
#include "imagefile/image_file.h"
#include "picset/headless_document.h"
#include "picset/kpic.h"
#include "picset/mccore.h"
#include "picset/mchost.h"
#include "picset/mcomp.h"
#include "picset/project_file.h"
#include "platform/input_state.h"
#include "platform/system_services.h"
#include "platform/qt/qt_services.h"
#include "shell/aut_lay_view.h"
#include "shell/command_ids.h"
#include "shell/left_view.h"
#include "shell/main_frame.h"
#include "shell/pane_layout.h"
#include "shell/present_image_dlg.h"
#include "shell/present_image_model.h"
#include "shell/sm_app.h"
#include "views/print_device.h"
#include "views/sm_view.h"
#include "views/thum_view.h"
#include "views/work_input.h"
#include "tests/shell/fitted_project.h"
#include "tests/shell/test_shell_support.h"
#include "tests/support/refused_pictures.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

// Counts the paints a widget receives while a long job runs.
class JobPaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && platform::IsJobRunning())
            ++paints;
        return false;
    }
};

class WorkRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = fs::path(SMRA_TEST_TMPDIR) / (std::string("road_") + t->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "photos");
        CImageWindowCascade::Shared().Reset();
        m_app = std::make_unique<CSmApp>();
        ASSERT_TRUE(shelltest::StartProgram(*m_app, {"Smra_En"}));
        m_services.emplace();
        m_doc = m_app->Document();
        m_frame = m_app->MainFrame();
        ASSERT_TRUE(shelltest::ShowMainFrame(m_frame));
    }
    void TearDown() override
    {
        SetImageReader(nullptr);
        if (m_doc)
            m_doc->SetModifiedFlag(false);
        m_app.reset();
        m_services.reset();
        platform::DefaultInput().Reset();
    }

    void OpenFittedProject()
    {
        const std::string project = shelltest::MakeFittedProject(m_dir);
        ASSERT_TRUE(m_app->OpenDocumentFile(project));
        ASSERT_EQ(m_doc->m_pComp->GetFittedCount(), 2);
        // The pieces lie side by side in cells of the work space, as a fit there leaves them.
        int column = 0;
        for (int entry : m_doc->m_pieceList) {
            m_doc->FindPictureByName(m_doc->m_entries[static_cast<size_t>(entry)].m_Name)->m_LayoutCell = CPoint(column, 1);
            ASSERT_GE(m_doc->SetPieceCell(entry, column++, 1), 0);
        }
        ASSERT_EQ(m_doc->CountPiecesToFit(), 0);
    }
    CAutLayView* Manager() const { return m_frame->ManagerView(); }
    // `count` small photos in the test's photo folder, each a shade `step` apart from the last.
    std::vector<std::string> WritePhotos(int count, int step)
    {
        std::vector<std::string> photos;
        for (int i = 0; i < count; ++i) {
            photos.push_back((m_dir / "photos" / ("p" + std::to_string(i) + ".png")).string());
            EXPECT_TRUE(shelltest::WritePicture(photos.back(), 160, 120, RGB(step * i, 90, 160)));
        }
        return photos;
    }
    // Picks the text in one of the manager's two lists and presses its "go" button.
    void Go(int list, const char* text)
    {
        QComboBox* c = Manager()->Combo(list);
        c->setCurrentIndex(c->findText(QString::fromUtf8(text)));
        ASSERT_GE(c->currentIndex(), 0) << text;
        const int button = list == CAutLayView::IDC_NEXT_ACTION ? CAutLayView::IDC_NEXT_GO : CAutLayView::IDC_WORK_GO;
        QTest::mouseClick(Manager()->GetDlgItem(button), Qt::LeftButton);
    }
    static bool WaitCursorShown()
    {
        return QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
    }
    bool RenderAndSaveEnabled() const { return m_frame->QueryCommandState(32804).enabled; }
    QWidget* WorkArea() const { return m_frame->WorkView()->viewport(); }

    std::optional<shelltest::ScriptedServices> m_services;
    fs::path m_dir;
    std::unique_ptr<CSmApp> m_app;
    CSmDoc* m_doc = nullptr;
    CMainFrame* m_frame = nullptr;
};

} // namespace

TEST_F(WorkRoadTest, ManagerStepsShowTheWholeFittedPanoramaAsTheAreaThatRenderAndSaveWrites)
{
    OpenFittedProject();
    // A reopened fitted project shows the area round its pictures and renders at once; the
    // state before a first fit is made here: no area shown, and something asked for the
    // output size: the stand-in area of an empty one.
    EXPECT_EQ(m_doc->m_areaShown, 1);
    EXPECT_TRUE(RenderAndSaveEnabled());
    m_doc->m_areaShown = 0;
    m_doc->m_renderArea = CRect();
    m_doc->GetOutputSize(1);
    ASSERT_EQ(m_doc->m_renderArea, CRect(-160, -120, 160, 120));
    EXPECT_EQ(m_doc->m_areaShown, 0);
    EXPECT_FALSE(RenderAndSaveEnabled());

    Manager()->SetGuideStep(2);
    bool waitCursorInFit = false;
    shelltest::JobStartHook hook([&] { waitCursorInFit = WaitCursorShown(); });
    m_doc->AddView(&hook);
    Go(CAutLayView::IDC_NEXT_ACTION, "Execute [ Fit ]");
    m_doc->RemoveView(&hook);
    EXPECT_TRUE(waitCursorInFit);
    EXPECT_FALSE(WaitCursorShown()) << "the cursor is back after the fit";
    EXPECT_EQ(Manager()->m_step, 3);
    const CRect panorama = m_doc->m_pComp->GetBoundingRect();
    ASSERT_FALSE(panorama.IsRectEmpty());
    EXPECT_EQ(m_doc->m_areaShown, 1) << "the work view shows the area for step 3";
    EXPECT_EQ(m_doc->m_renderArea, panorama);
    EXPECT_TRUE(RenderAndSaveEnabled());
    // The view lays the area's handles where it draws them.
    m_frame->WorkView()->repaint();
    EXPECT_FALSE(m_frame->WorkView()->m_rcAreaHandles[1].IsRectEmpty());

    Go(CAutLayView::IDC_WORK_ACTION, "Hide cropping frame");
    EXPECT_EQ(m_doc->m_areaShown, 0);
    EXPECT_FALSE(RenderAndSaveEnabled());
    Go(CAutLayView::IDC_NEXT_ACTION, "Show cropping frame for rendering [ area ]");
    EXPECT_EQ(m_doc->m_areaShown, 1);
    EXPECT_EQ(m_doc->m_renderArea, panorama) << "showing again keeps the area";

    // Render and Save from the manager writes the whole panorama in the area's proportions.
    const std::string output = (m_dir / "pano.png").string();
    m_services->dialog.QueuePath(output);
    Go(CAutLayView::IDC_NEXT_ACTION, "Render image and [ Save ] it");
    const CRect written = GetImageFileRect(output);
    ASSERT_FALSE(written.IsRectEmpty()) << m_doc->m_statusMessage;
    EXPECT_EQ(written.Size(), m_doc->m_outputSize);
    EXPECT_NEAR(double(written.Height()) / written.Width(), double(panorama.Height()) / panorama.Width(), 0.02);
}

TEST_F(WorkRoadTest, APieceDraggedOntoTheImageFinderGoesBackToTheStock)
{
    const std::vector<std::string> photos = WritePhotos(3, 40);
    m_services->dialog.QueuePaths(photos);
    Go(CAutLayView::IDC_NEXT_ACTION, "Import photos as source picture");
    ASSERT_EQ(m_doc->GetPieceCount(), 3);
    QTest::mouseClick(Manager()->GetDlgItem(CAutLayView::IDC_MULTI), Qt::LeftButton);
    m_frame->WorkView()->repaint();

    // The middle of the last piece as the view lays it.
    const int entry = m_doc->FindEntryIndex(photos[2], 0);
    workview::CWorkInput* input = m_frame->WorkView()->Input();
    QRect hits;
    for (int y = 1; y < WorkArea()->height(); y += 2)
        for (int x = 1; x < WorkArea()->width(); x += 2)
            if (input->HitTestWorkPiece(CPoint(x, y)) == entry)
                hits |= QRect(x, y, 1, 1);
    ASSERT_FALSE(hits.isEmpty());
    QWindow* window = m_frame->windowHandle();
    const QPoint from = WorkArea()->mapTo(m_frame, hits.center());
    const QPoint to = m_frame->LeftView()->viewport()->mapTo(m_frame, m_frame->LeftView()->viewport()->rect().center());
    QTest::mousePress(window, Qt::LeftButton, {}, from);
    QTest::mouseMove(window, from + QPoint(12, 4));
    QTest::mouseMove(window, (from + to) / 2);
    QTest::mouseMove(window, to);
    QTest::mouseRelease(window, Qt::LeftButton, {}, to);

    EXPECT_EQ(m_doc->GetPieceCount(), 2);
    EXPECT_FALSE(m_doc->IsPiece(entry));
    EXPECT_EQ(m_doc->m_entries[static_cast<size_t>(entry)].m_State, 3);
    EXPECT_TRUE(m_doc->IsPiece(m_doc->FindEntryIndex(photos[0], 0)));
}

TEST_F(WorkRoadTest, ViewMenuTogglesTheSideColumnsInAFreshSession)
{
    const std::vector<int> start = m_frame->ColumnWidths();
    ASSERT_EQ(start.size(), 3u);
    ASSERT_GT(start[0], 10);
    ASSERT_GT(start[2], 10);
    struct Step {
        int command;
        bool finderShown, managerShown;
    };
    const Step steps[] = {
        {ID_VIEW_IMAGE_FINDER, false, true},
        {ID_VIEW_MANAGER_WINDOW, false, false},
        {ID_VIEW_IMAGE_FINDER, true, false},
        {ID_VIEW_MANAGER_WINDOW, true, true},
    };
    for (const Step& s : steps) {
        EXPECT_TRUE(m_frame->RouteCommand(s.command)) << s.command;
        const std::vector<int> w = m_frame->ColumnWidths();
        EXPECT_EQ(w[0] > 10, s.finderShown) << s.command;
        EXPECT_EQ(w[2] > 10, s.managerShown) << s.command;
    }
    EXPECT_EQ(m_frame->ColumnWidths()[0], kFinderColumnWidth);
    EXPECT_EQ(m_frame->ColumnWidths()[2], start[2]);
}

TEST_F(WorkRoadTest, MemoryRunningOutWhileRenderingKeepsThePiecesAndTheWindowOpen)
{
    OpenFittedProject();
    m_doc->SetRenderAreaToFittedPictures(true);
    m_doc->m_areaShown = 1;
    const int pieces = m_doc->GetPieceCount();
    ASSERT_EQ(pieces, 2);
    // When the render starts its timer, the pictures' images are let go; the render finds no
    // memory to read them again, and meanwhile the user closes the main window.
    bool rendering = false;
    shelltest::JobStartHook hook([&] {
        rendering = true;
        for (int i = 0; i < m_doc->GetPictureCount(); ++i)
            m_doc->GetPicture(i)->Pixels.RemoveAll();
    });
    m_doc->AddView(&hook);
    int reads = 0;
    bool closed = true;
    SetImageReader([&](const std::string& path, CPixelArray& pixels, CSize& size, const CRect& region) -> int {
        if (!rendering)
            return LoadImageFile(path, pixels, size, region);
        if (reads++ == 0)
            closed = m_frame->close();
        return int(kResultOutOfMemory);
    });
    const std::string output = (m_dir / "out.png").string();
    m_services->dialog.QueuePath(output);
    m_services->box.QueueAnswer(platform::IDNO); // asked whether to break the job: no
    EXPECT_TRUE(m_frame->RouteCommand(32804));
    SetImageReader(nullptr);
    m_doc->RemoveView(&hook);

    ASSERT_GT(reads, 0);
    EXPECT_FALSE(closed) << "the main window stays open while the job runs";
    EXPECT_TRUE(m_frame->isVisible());
    ASSERT_EQ(m_services->box.Shown().size(), 2u);
    EXPECT_NE(m_services->box.Shown()[0].find("job is still running"), std::string::npos);
    EXPECT_EQ(m_services->box.Shown()[1], Catalogue().memoryTooShort);
    EXPECT_EQ(m_doc->GetPieceCount(), pieces) << "the pieces stay on the work space under the running engine";
    EXPECT_EQ(m_doc->m_pComp->GetFittedCount(), 2);
    EXPECT_FALSE(platform::IsJobRunning());
}

TEST_F(WorkRoadTest, EscapeBreaksARenderWhileTheWindowKeepsPainting)
{
    OpenFittedProject();
    m_doc->SetRenderAreaToFittedPictures(true);
    m_doc->m_areaShown = 1;
    JobPaintCounter counter;
    WorkArea()->installEventFilter(&counter);
    // As soon as the job lets events through: a repaint is due and the user types Escape.
    QTimer::singleShot(0, m_frame, [this] {
        WorkArea()->update();
        QTest::keyClick(m_frame, Qt::Key_Escape);
    });
    const std::string output = (m_dir / "broken.png").string();
    m_services->dialog.QueuePath(output);
    EXPECT_TRUE(m_frame->RouteCommand(32804));
    WorkArea()->removeEventFilter(&counter);

    EXPECT_FALSE(fs::exists(output)) << "the render was broken";
    EXPECT_GT(counter.paints, 0);
    EXPECT_EQ(m_doc->m_busyState, -2);
    // The next render is not broken by the old Escape.
    const std::string again = (m_dir / "whole.png").string();
    m_services->dialog.QueuePath(again);
    EXPECT_TRUE(m_frame->RouteCommand(32804));
    EXPECT_TRUE(fs::exists(again)) << m_doc->m_statusMessage;
}

TEST_F(WorkRoadTest, DraggingTheAreasCornersMovesBothEdgesAndTheViewStaysPut)
{
    OpenFittedProject();
    Manager()->SetGuideStep(2);
    Go(CAutLayView::IDC_NEXT_ACTION, "Execute [ Fit ]");
    ASSERT_EQ(m_doc->m_areaShown, 1);
    CSmView* view = m_frame->WorkView();
    QWindow* window = m_frame->windowHandle();
    // Drags a handle by an offset in client pixels, as the pointer does.
    const auto drag = [&](int handle, QPoint by) {
        view->repaint();
        const CRect r = view->m_rcAreaHandles[static_cast<size_t>(handle)];
        ASSERT_FALSE(r.IsRectEmpty()) << handle;
        const CPoint c = view->LPtoDP(r.CenterPoint());
        const QPoint from = WorkArea()->mapTo(m_frame, QPoint(c.x, c.y));
        QTest::mouseMove(window, from);
        QTest::mousePress(window, Qt::LeftButton, {}, from);
        QTest::mouseMove(window, from + by / 2);
        QTest::mouseMove(window, from + by);
        QTest::mouseRelease(window, Qt::LeftButton, {}, from + by);
    };
    const CPoint scroll = view->GetScrollPosition();
    const CRect before = m_doc->m_renderArea;
    drag(1, QPoint(-20, -15));
    const CRect afterFirst = m_doc->m_renderArea;
    EXPECT_LT(afterFirst.left, before.left) << "top-left corner: the left edge";
    EXPECT_LT(afterFirst.top, before.top) << "top-left corner: the top edge";
    EXPECT_EQ(afterFirst.right, before.right);
    EXPECT_EQ(afterFirst.bottom, before.bottom);
    // The idle steps between two drags leave the view where it was.
    for (int i = 0; i < 5; ++i)
        m_doc->UpdateAllViews(nullptr, HINT_IDLE);
    EXPECT_EQ(view->GetScrollPosition(), scroll);
    drag(5, QPoint(25, 10));
    const CRect afterSecond = m_doc->m_renderArea;
    EXPECT_GT(afterSecond.right, afterFirst.right) << "bottom-right corner: the right edge";
    EXPECT_GT(afterSecond.bottom, afterFirst.bottom) << "bottom-right corner: the bottom edge";
    EXPECT_EQ(afterSecond.TopLeft(), afterFirst.TopLeft());
    EXPECT_EQ(view->GetScrollPosition(), scroll);
    EXPECT_EQ(m_doc->m_outputSize, m_doc->GetOutputSize(1));
}

TEST_F(WorkRoadTest, ImportCountsThePhotosUnderTheWaitCursorAndEscapeStopsItKeepingWhatCameIn)
{
    std::vector<std::string> photos;
    for (int i = 0; i < 4; ++i) {
        photos.push_back((m_dir / "photos" / ("p" + std::to_string(i) + ".png")).string());
        ASSERT_TRUE(shelltest::WritePicture(photos.back(), 160, 120, RGB(40 * i, 90, 160)));
    }
    // While the second photo is read: what the user sees, and the user types Escape.
    std::string status;
    bool waitCursor = false, job = false, escaped = false;
    SetImageReader([&](const std::string& path, CPixelArray& pixels, CSize& size, const CRect& region) -> int {
        if (path == photos[1] && !escaped) {
            escaped = true;
            status = m_frame->StatusPanes()->PaneText(0);
            waitCursor = WaitCursorShown();
            job = platform::IsJobRunning();
            QTest::keyClick(m_frame, Qt::Key_Escape);
        }
        return LoadImageFile(path, pixels, size, region);
    });
    m_services->dialog.QueuePaths(photos);
    Go(CAutLayView::IDC_NEXT_ACTION, "Import photos as source picture");
    SetImageReader(nullptr);

    ASSERT_TRUE(escaped);
    EXPECT_NE(status.find("2 of 4"), std::string::npos) << status;
    EXPECT_TRUE(waitCursor);
    EXPECT_TRUE(job) << "the window refuses to close meanwhile";
    EXPECT_EQ(m_doc->GetPieceCount(), 2) << "the photos taken in before the break stay";
    EXPECT_TRUE(m_doc->IsPiece(m_doc->FindEntryIndex(photos[1], 0)));
    EXPECT_FALSE(m_doc->IsPiece(m_doc->FindEntryIndex(photos[2], 0)));
    EXPECT_FALSE(WaitCursorShown());
    EXPECT_FALSE(platform::IsJobRunning());
    EXPECT_TRUE(m_doc->m_jobText.empty());
}

TEST_F(WorkRoadTest, ImportOfRefusedPhotosSaysUnderTheWorkSpaceWhatIsWrong)
{
    std::vector<std::string> refused;
    std::string pipe;
    for (const testsupport::RefusedPicture& f : testsupport::MakeRefusedPictures((m_dir / "photos").string())) {
        if (f.reason == "not a regular file")
            pipe = f.path;
        else
            refused.push_back(f.path);
    }
    // The pipe last: nothing waits for a writer to come to it, and its refusal is the one shown.
    ASSERT_FALSE(pipe.empty());
    refused.push_back(pipe);
    const QImage before = WorkArea()->grab().toImage();
    m_services->dialog.QueuePaths(refused);
    Go(CAutLayView::IDC_NEXT_ACTION, "Import photos as source picture");
    EXPECT_EQ(m_doc->GetPieceCount(), 0);
    EXPECT_EQ(m_doc->m_statusMessage, pipe + "\nCurrent file format is not supported. (not a regular file)");
    // The text is drawn at the foot of the work space.
    const QImage after = WorkArea()->grab().toImage();
    ASSERT_EQ(after.size(), before.size());
    const int foot = after.height() - after.height() / 6;
    EXPECT_NE(after.copy(0, foot, after.width(), after.height() - foot),
              before.copy(0, foot, before.width(), before.height() - foot));
}

TEST(ShellPrintVerb, PrintsTheProjectOnThePrinterWithoutAskingAndEnds)
{
    const fs::path dir = fs::path(SMRA_TEST_TMPDIR) / "road_shell_print";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string project = shelltest::MakeFittedProject(dir);
    const std::string pdf = (dir / "printed.pdf").string();
    std::vector<bool> asked;
    views::SetPrinterFactory([&] {
        return std::make_unique<views::CQtPrinter>([&](QPrinter& p, bool direct) {
            asked.push_back(direct);
            p.setOutputFormat(QPrinter::PdfFormat);
            p.setOutputFileName(QString::fromStdString(pdf));
            return true;
        });
    });
    for (const char* verb : {"/p", "/pt"}) {
        fs::remove(pdf);
        asked.clear();
        CImageWindowCascade::Shared().Reset();
        auto app = std::make_unique<CSmApp>();
        EXPECT_FALSE(app->InitInstance({"Smra_En", verb, project, "No Such Printer", "driver", "port"})) << verb;
        EXPECT_TRUE(app->ShellPrinted()) << verb;
        EXPECT_EQ(app->Document()->GetPathName(), project) << verb;
        EXPECT_EQ(asked, std::vector<bool>{true}) << verb << ": printed without the print dialog";
        EXPECT_TRUE(fs::exists(pdf) && fs::file_size(pdf) > 0) << verb;
        app->Document()->SetModifiedFlag(false);
    }
    views::SetPrinterFactory(nullptr);
    // Opening a project prints nothing.
    auto app = std::make_unique<CSmApp>();
    platform::DefaultInput().Press(platform::Key::Return);
    EXPECT_TRUE(app->InitInstance({"Smra_En", project}));
    platform::DefaultInput().Reset();
    EXPECT_FALSE(app->ShellPrinted());
    app->Document()->SetModifiedFlag(false);
}

TEST_F(WorkRoadTest, TheManagersRunningStepFollowsTheWorkDoneFromTheMenusAndItsOwnLists)
{
    // A reopened fitted project goes on from its rendering area.
    OpenFittedProject();
    EXPECT_EQ(Manager()->m_step, 3);
    EXPECT_EQ(m_doc->m_areaShown, 1);

    // A fit from the menu that places every picture moves on to the area, as the manager's own does.
    Manager()->SetGuideStep(2);
    EXPECT_TRUE(m_frame->RouteCommand(32802));
    EXPECT_EQ(Manager()->m_step, 3);
    EXPECT_EQ(m_doc->m_areaShown, 1);

    // A render saved from the menu moves on to printing; one that is cancelled does not.
    m_services->dialog.QueueCancel();
    EXPECT_TRUE(m_frame->RouteCommand(32804));
    EXPECT_EQ(Manager()->m_step, 3);
    const std::string output = (m_dir / "pano.png").string();
    m_services->dialog.QueuePath(output);
    EXPECT_TRUE(m_frame->RouteCommand(32804));
    ASSERT_TRUE(fs::exists(output)) << m_doc->m_statusMessage;
    EXPECT_EQ(Manager()->m_step, 5);
    EXPECT_TRUE(RenderAndSaveEnabled()) << "the area stays for the next render";

    // A new project starts again at the source; the manager's own single inline tiling then
    // moves to the fit as the "Single inline" button does.
    EXPECT_TRUE(m_frame->RouteCommand(57600));
    EXPECT_EQ(Manager()->m_step, 1);
    const std::vector<std::string> photos = WritePhotos(3, 40);
    m_services->dialog.QueuePaths(photos);
    EXPECT_TRUE(m_frame->RouteCommand(32815));
    ASSERT_EQ(m_doc->GetPieceCount(), 3);
    EXPECT_EQ(Manager()->m_step, 1);
    EXPECT_EQ(Manager()->Combo(CAutLayView::IDC_NEXT_ACTION)->currentText(), "Execute [ single inline ] tiling");
    QTest::mouseClick(Manager()->GetDlgItem(CAutLayView::IDC_NEXT_GO), Qt::LeftButton);
    EXPECT_EQ(Manager()->m_step, 2);
}

TEST_F(WorkRoadTest, TheMenuShortcutsWorkWithTheRenderedPanoramasWindowInFront)
{
    OpenFittedProject();
    const std::string output = (m_dir / "pano.png").string();
    m_services->dialog.QueuePath(output);
    EXPECT_TRUE(m_frame->RouteCommand(32804));
    ASSERT_EQ(m_doc->m_pictureWindows.size(), 1u) << m_doc->m_statusMessage;
    auto* holder = static_cast<CPresentImageHolder*>(m_doc->m_pictureWindows.front().get());
    ASSERT_TRUE(holder->Window());

    // Ctrl+R in the picture window asks for the next Render and Save's file, as in the main window.
    const size_t asked = m_services->dialog.Requests().size();
    m_services->dialog.QueueCancel();
    QTest::keyClick(holder->Window(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(m_services->dialog.Requests().size(), asked + 1);
    // A shortcut whose command cannot run now does nothing there either.
    m_doc->m_undoKind = 0;
    QTest::keyClick(holder->Window(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(m_doc->m_pComp->GetFittedCount(), 2);
}

TEST_F(WorkRoadTest, ClearAllFitAsksAndUndoBringsTheFittedPanoramaBackAsItWas)
{
    OpenFittedProject();
    ASSERT_EQ(Manager()->m_step, 3);
    // No keeps the fit; Yes sends the pieces back to the stock and the manager to the source.
    m_services->box.QueueAnswer(platform::IDNO);
    EXPECT_TRUE(m_frame->RouteCommand(32836));
    ASSERT_EQ(m_services->box.Shown().size(), 1u);
    EXPECT_EQ(m_services->box.Shown()[0], Catalogue().unfitAllQuestion);
    EXPECT_EQ(m_doc->m_pComp->GetFittedCount(), 2);
    m_services->box.QueueAnswer(platform::IDYES);
    Go(CAutLayView::IDC_WORK_ACTION, "Clear all fit");
    EXPECT_EQ(m_services->box.Shown().size(), 2u) << "the manager's list asks too";
    EXPECT_EQ(m_doc->m_pComp->GetFittedCount(), 0);
    EXPECT_EQ(Manager()->m_step, 1);

    // UnDo: the fit is back, laid out as an opened project is, and the work goes on from its area.
    std::vector<int> hints;
    shelltest::RecordingView recorder;
    m_doc->AddView(&recorder);
    EXPECT_TRUE(m_frame->RouteCommand(32857));
    m_doc->RemoveView(&recorder);
    EXPECT_EQ(m_doc->m_pComp->GetFittedCount(), 2);
    EXPECT_EQ(Manager()->m_step, 3);
    EXPECT_EQ(m_doc->m_areaShown, 1);
    EXPECT_TRUE(std::any_of(recorder.hints.begin(), recorder.hints.end(),
                            [](const shelltest::RecordingView::Hint& h) { return h.hint == HINT_LAYOUT; }));
}

TEST_F(WorkRoadTest, UndoAfterMovingTheFittedPanoramaUndoesTheMoveNotTheFit)
{
    OpenFittedProject();
    Manager()->SetGuideStep(2);
    Go(CAutLayView::IDC_NEXT_ACTION, "Execute [ Fit ]");
    ASSERT_EQ(m_doc->m_undoKind, 14) << "the fit is what UnDo would undo";
    ASSERT_EQ(m_doc->m_areaShown, 1);
    // Where the pictures' centres lie on the work space.
    const auto places = [this] {
        std::vector<CPoint> out;
        for (int i = 0; i < m_doc->GetPictureCount(); ++i) {
            const CKpic* k = m_doc->GetPicture(i);
            out.push_back(m_doc->m_pComp->PictureToPixel(k->m_Path, k->Width() / 2, k->Height() / 2));
        }
        return out;
    };
    const std::vector<CPoint> fitted = places();

    // The crossing line is dragged sideways, near its end away from the area it crosses: the
    // whole panorama moves.
    CSmView* view = m_frame->WorkView();
    view->repaint();
    const CRect r = view->m_rcAreaHandles[14];
    ASSERT_FALSE(r.IsRectEmpty());
    const CPoint c = view->LPtoDP(CPoint(r.CenterPoint().x, r.top + 3));
    QWindow* window = m_frame->windowHandle();
    const QPoint from = WorkArea()->mapTo(m_frame, QPoint(c.x, c.y));
    QTest::mouseMove(window, from);
    QTest::mousePress(window, Qt::LeftButton, {}, from);
    QTest::mouseMove(window, from + QPoint(20, 0));
    QTest::mouseMove(window, from + QPoint(40, 0));
    QTest::mouseRelease(window, Qt::LeftButton, {}, from + QPoint(40, 0));
    ASSERT_NE(places(), fitted) << "the drag moved the panorama";
    // UnDo now brings back the pictures as they were before the move (a snapshot of the set),
    // no longer the state before the fit. (These pictures have no matched points, so how the
    // set re-solves them is not what this shows.)
    EXPECT_EQ(m_doc->m_undoKind, 15);
    EXPECT_TRUE(m_frame->QueryCommandState(32857).enabled);
}

TEST(StartedWindow, RestoredFromMaximisedItKeepsAWorkingSizeWithItsWorkView)
{
    CImageWindowCascade::Shared().Reset();
    shelltest::ScriptedServices services;
    CSmApp app;
    ASSERT_TRUE(shelltest::StartProgram(app, {"Smra_En"}));
    CMainFrame* frame = app.MainFrame();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    ASSERT_TRUE(frame->screen());
    const QRect free = frame->screen()->availableGeometry();
    frame->showNormal();
    // The window system gives the window its old size first; the working size follows.
    QTest::qWaitFor([&] { return frame->geometry().size() == RestoredFrameRect(free).size(); }, 3000);
    EXPECT_EQ(frame->geometry().size(), RestoredFrameRect(free).size()) << "not the start-up picture's rectangle";
    EXPECT_GE(frame->width(), std::min(1000, free.width()));
    EXPECT_GT(frame->ColumnWidths()[1], frame->width() / 3) << "the work view keeps room between the side columns";
    app.Document()->SetModifiedFlag(false);
}

TEST_F(WorkRoadTest, AfterAFitTheWorkViewShowsTheWholeFittedRow)
{
    const fs::path set = fs::path(SMRA_TESTDATA_DIR) / "synthetic-views-handheld" / "rhein1-ring10";
    if (!fs::is_regular_file(set / "rhein1h_v07.jpg"))
        GTEST_SKIP() << "the ring of views is not at hand";
    // Most of a turn: a row far wider than the view.
    std::vector<std::string> photos;
    for (int i = 0; i < 8; ++i)
        photos.push_back((set / ("rhein1h_v0" + std::to_string(i) + ".jpg")).string());
    m_services->dialog.QueuePaths(photos);
    EXPECT_TRUE(m_frame->RouteCommand(32815));
    ASSERT_EQ(m_doc->GetPieceCount(), 8);
    QTest::mouseClick(Manager()->GetDlgItem(CAutLayView::IDC_SINGLE), Qt::LeftButton);
    // The laid row is shown at its cells' size; the fit lays the work space out anew.
    EXPECT_TRUE(m_frame->RouteCommand(32802));
    ASSERT_EQ(m_doc->m_pComp->GetFittedCount(), 8) << m_doc->m_statusMessage;

    CSmView* view = m_frame->WorkView();
    view->repaint();
    const CRect pano = m_doc->m_pComp->GetBoundingRect();
    const CPoint a = view->LPtoDP(view->Map().WorkToView(pano.TopLeft()));
    const CPoint b = view->LPtoDP(view->Map().WorkToView(pano.BottomRight()));
    const QRect client = WorkArea()->rect();
    EXPECT_GE(a.x, client.left()) << "the row's left end is in view";
    EXPECT_LE(b.x, client.right() + 1) << "the row's right end is in view";
    EXPECT_GE(a.y, client.top());
    EXPECT_LE(b.y, client.bottom() + 1);
}

#ifdef SMRA_SMRA_FIT_PATH
// "Single inline" centres the middle photo at once to show the layout; the row fit must still
// start from it as it starts a project whose photos only lie in their cells, so that the first
// Fit around 360 places every photo where smra_fit places it (a base kept from the layout tilted
// the row's start and could leave a photo of a hand-held turn unfitted until a second fit).
TEST_F(WorkRoadTest, FitAround360AfterSingleInlinePlacesTheRowAsTheFitToolDoes)
{
    const fs::path sets = fs::path(SMRA_TESTDATA_DIR) / "synthetic-views-handheld";
    const struct {
        const char* folder;
        const char* prefix;
        int count;
    } cases[] = {{"rhein3-ring12", "rhein3h_v", 12}, {"rhein1-ring10", "rhein1h_v", 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        std::vector<std::string> photos;
        for (int i = 0; i < c.count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "%s%02d.jpg", c.prefix, i);
            photos.push_back((sets / c.folder / name).string());
        }
        if (!fs::is_regular_file(photos.back()))
            GTEST_SKIP() << "the hand-held rings are not at hand";

        // The tool: the photos in one row around the middle one, then fitted around 360.
        const fs::path laid = m_dir / (std::string(c.folder) + "-laid.fit");
        const fs::path fitted = m_dir / (std::string(c.folder) + "-fitted.fit");
        std::string args = "new '" + laid.string() + "'";
        for (const std::string& photo : photos)
            args += " '" + photo + "'";
        ASSERT_EQ(testsupport::RunProgram(SMRA_SMRA_FIT_PATH, args).exitCode, 0);
        const testsupport::ProgramRun fit =
            testsupport::RunProgram(SMRA_SMRA_FIT_PATH, "fit '" + laid.string() + "' '" + fitted.string() + "' --around-360");
        ASSERT_EQ(fit.exitCode, 0) << fit.output;
        CHeadlessDocument toolDocument;
        CMcHost toolHost;
        toolHost.SetDocument(&toolDocument);
        ProjectFileResult opened;
        const std::unique_ptr<CMcCore> tool = OpenProjectFile(fitted.string(), &toolHost, &opened);
        ASSERT_TRUE(tool);

        // The program: the same photos imported, laid by "Single inline" and fitted once.
        ASSERT_TRUE(m_frame->RouteCommand(57600));
        m_services->dialog.QueuePaths(photos);
        EXPECT_TRUE(m_frame->RouteCommand(32815));
        ASSERT_EQ(m_doc->GetPieceCount(), c.count);
        QTest::mouseClick(Manager()->GetDlgItem(CAutLayView::IDC_SINGLE), Qt::LeftButton);
        EXPECT_TRUE(m_frame->RouteCommand(32817));
        EXPECT_EQ(m_doc->m_pComp->GetFittedCount(), c.count) << m_doc->m_statusMessage;

        ASSERT_EQ(m_doc->m_pComp->GetPictureCount(), static_cast<int>(tool->m_Pictures.size()));
        for (const auto& expected : tool->m_Pictures) {
            SCOPED_TRACE(expected->m_Path);
            const CKpic* got = m_doc->m_pComp->FindPicture(expected->m_Path);
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(got->m_Status, expected->m_Status);
            EXPECT_NEAR(got->Yaw(), expected->Yaw(), 1e-9);
            EXPECT_NEAR(got->Pitch(), expected->Pitch(), 1e-9);
            EXPECT_NEAR(got->m_Roll, expected->m_Roll, 1e-9);
            EXPECT_NEAR(got->m_Focal, expected->m_Focal, 1e-9);
        }
        m_doc->SetModifiedFlag(false);
    }
}
#endif

// A row laid by "Single inline" is saved before it is fitted: opened again, it is shown as it
// was left, every photo in its cell and in the stock and the work at the fit step, not the base
// picture alone under a rendering area. The same holds for a row whose fit left photos unfitted.
TEST_F(WorkRoadTest, ARowSavedBeforeItsFitOpensWithItsPhotosInTheirCellsAtTheFitStep)
{
    const std::vector<std::string> photos = WritePhotos(5, 30);
    const struct {
        const char* name;
        int fittedBeside;  // photos beside the base picture that a fit placed
    } cases[] = {{"laid round the base picture", 0}, {"a fit that left photos unfitted", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_frame->RouteCommand(57600));
        m_services->dialog.QueuePaths(photos);
        Go(CAutLayView::IDC_NEXT_ACTION, "Import photos as source picture");
        ASSERT_EQ(m_doc->GetPieceCount(), 5);
        QTest::mouseClick(Manager()->GetDlgItem(CAutLayView::IDC_SINGLE), Qt::LeftButton);
        ASSERT_EQ(m_doc->m_pComp->GetFittedCount(), 1) << "the middle photo is the base picture";
        if (c.fittedBeside > 0) {
            // The photo right of the base picture fitted, the others not, as a fit leaves them
            // (it starts by handing the pieces' cells to the pictures).
            m_doc->PreparePiecesForSave();
            CKpic* right = m_doc->FindPictureByName(photos[3]);
            ASSERT_TRUE(right);
            right->m_Status = 3;
            right->m_Direction = CDPoint(0.3, 0.0);
            m_doc->m_pComp->Core().SortPlacedFirst();
            m_doc->m_pComp->Core().UpdateBoundingRect();
            m_doc->RefreshPieces();
            ASSERT_EQ(m_doc->m_pComp->GetFittedCount(), 2);
        }
        ASSERT_EQ(Manager()->m_step, 2);
        ASSERT_EQ(m_doc->m_areaShown, 0);
        std::map<std::string, std::pair<CPoint, int>> before;
        for (int entry : m_doc->m_pieceList) {
            const CPictureEntry& e = m_doc->m_entries[static_cast<size_t>(entry)];
            before[e.m_Name] = {e.m_PieceSlot, e.m_FitStatus};
        }
        const std::string project = (m_dir / "row.fit").string();
        m_services->dialog.QueuePath(project);
        ASSERT_TRUE(m_frame->RouteCommand(ID_FILE_SAVE_PROJECT_AS));

        // A new project empties the view, then File > Open.
        ASSERT_TRUE(m_frame->RouteCommand(57600));
        m_frame->WorkView()->repaint();
        ASSERT_TRUE(m_app->OpenDocumentFile(project));
        EXPECT_EQ(m_doc->m_pComp->GetPictureCount(), 5);
        EXPECT_EQ(m_doc->m_areaShown, 0) << "no rendering area hides the photos";
        EXPECT_EQ(Manager()->m_step, 2);
        std::map<std::string, std::pair<CPoint, int>> after;
        for (int entry : m_doc->m_pieceList) {
            const CPictureEntry& e = m_doc->m_entries[static_cast<size_t>(entry)];
            after[e.m_Name] = {e.m_PieceSlot, e.m_FitStatus};
        }
        EXPECT_EQ(after, before);

        // The view draws every photo in the stock and every unfitted one in its cell.
        CSmView* view = m_frame->WorkView();
        view->repaint();
        const QImage shown = WorkArea()->grab().toImage();
        const auto drawn = [&](const CRect& r) {
            if (r.IsRectEmpty())
                return false;
            const CPoint m = r.CenterPoint();
            return shown.rect().contains(m.x, m.y) && (shown.pixel(m.x, m.y) & 0xFFFFFF) != 0xFFFFFF;
        };
        int inCells = 0;
        for (int entry : m_doc->m_pieceList) {
            const CPictureEntry& e = m_doc->m_entries[static_cast<size_t>(entry)];
            SCOPED_TRACE(e.m_Name);
            EXPECT_TRUE(drawn(view->PieceStockRect(entry))) << "in the stock";
            if (e.m_FitStatus >= 3)
                continue;
            ++inCells;
            EXPECT_NE(e.m_PieceSlot, CPoint());
            EXPECT_TRUE(drawn(view->PieceWorkRect(entry))) << "in its cell";
        }
        EXPECT_EQ(inCells, 4 - c.fittedBeside);
        m_doc->SetModifiedFlag(false);
    }
}

// A fit's walk goes by the cells the photos were laid in until it ends: the work view that
// follows the fit while it runs leaves the cells alone. A photo that a walk placed over the
// row's ends lies beyond the other end; given mid-fit the cell its place suggests there, it
// left the neighbour the walk was to go on from, and the program left three photos of a ring
// unfitted that the same fit without the window placed. Once the job has ended, the cells
// follow the places.
TEST_F(WorkRoadTest, AFitsWalkKeepsTheCellsThePhotosWereLaidInWhileItRuns)
{
    const std::vector<std::string> photos = WritePhotos(5, 30);
    ASSERT_TRUE(m_frame->RouteCommand(57600));
    m_services->dialog.QueuePaths(photos);
    Go(CAutLayView::IDC_NEXT_ACTION, "Import photos as source picture");
    ASSERT_EQ(m_doc->GetPieceCount(), 5);
    QTest::mouseClick(Manager()->GetDlgItem(CAutLayView::IDC_SINGLE), Qt::LeftButton);
    ASSERT_EQ(m_doc->m_pComp->GetFittedCount(), 1);
    m_doc->PreparePiecesForSave();
    CKpic* end = m_doc->FindPictureByName(photos[4]);
    ASSERT_TRUE(end);
    const CPoint laid = end->m_LayoutCell;
    ASSERT_EQ(laid, CPoint(2, 0)) << "the row's right end";
    // The walk over the row's ends placed it left of the base picture.
    end->m_Status = 3;
    end->m_Direction = CDPoint(-0.3, 0.0);
    m_doc->m_pComp->Core().SortPlacedFirst();
    m_doc->m_pComp->Core().UpdateBoundingRect();
    {
        const platform::JobScope job;
        m_doc->NotifyWorkView(0, end->m_Path);
        EXPECT_EQ(end->m_LayoutCell, laid) << "while the fit runs";
    }
    m_doc->NotifyWorkView(0, std::string());
    EXPECT_NE(end->m_LayoutCell, laid) << "once it has ended";
    m_doc->SetModifiedFlag(false);
}

TEST_F(WorkRoadTest, PicturesDroppedTogetherAreNamedInTheTitle)
{
    const std::vector<std::string> photos = WritePhotos(3, 40);
    const QString before = m_frame->windowTitle();
    ASSERT_TRUE(before.contains(QStringLiteral("[ no picture"))) << before.toStdString();
    const QPoint inside = m_frame->WorkView()->mapToGlobal(m_frame->WorkView()->rect().center());
    m_frame->OnDropFiles(photos, inside);
    QTest::qWait(20);
    ASSERT_EQ(m_doc->GetPieceCount(), 3);
    const std::string title = m_frame->windowTitle().toStdString();
    EXPECT_EQ(title.find("[ no picture"), std::string::npos) << title;
    EXPECT_NE(title.find("and others"), std::string::npos) << title;
}

TEST_F(WorkRoadTest, TheViewerForgetsTheOldProjectsPictureWithANewProject)
{
    OpenFittedProject();
    CThumView* viewer = m_frame->ThumView();
    ASSERT_TRUE(viewer);
    m_doc->m_currentEntry = m_doc->m_pieceList.front();
    m_doc->UpdateAllViews(nullptr, HINT_FINDER_SELECT);
    ASSERT_EQ(viewer->m_nShown, m_doc->m_pieceList.front());
    // Clear All Fit keeps the pictures, and the one shown.
    m_services->box.QueueAnswer(platform::IDYES);
    EXPECT_TRUE(m_frame->RouteCommand(32836));
    EXPECT_EQ(viewer->m_nShown, m_doc->m_pieceList.front());

    // A new project: no picture of the old one stays under a name of the new one.
    EXPECT_TRUE(m_frame->RouteCommand(57600));
    EXPECT_EQ(viewer->m_nShown, -1);
    EXPECT_EQ(viewer->m_nThumbState, 0);
    EXPECT_TRUE(viewer->m_strShownName.empty());
}
