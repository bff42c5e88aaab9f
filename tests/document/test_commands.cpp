// The document's commands: the table and its update rules, Fit and its hints, the one level of
// undo, the Option box against a scripted dialog, and the aux-line button.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "common/helpers.h"
#include "common/message_catalogue.h"
#include "common/status_codes.h"
#include "doc_test_support.h"
#include "document/commands_table.h"
#include "document/render_save.h"

namespace doctest {
namespace {

// Keeps the fit states for undo and the break mode the refinement ran under.
class RecordingFacade : public FakeFacade {
public:
    // Notes the break mode before handing over to the fake. The refinement test needs this because
    // the mode is 2 only while the refinement runs and is back at 0 once OnProcessFit has
    // returned.
    int OptimizeFit() override
    {
        optimizeBreakModes.push_back(GetBreakMode());
        return FakeFacade::OptimizeFit();
    }
    // Keeps one status per picture in picture order and drops what an earlier call kept, which
    // matches the single level of undo.
    int SaveUndoSnapshot() override
    {
        saved.clear();
        for (int i = 0; i < GetPictureCount(); ++i)
            saved.push_back(GetPictureAt(i)->m_Status);
        return FakeFacade::SaveUndoSnapshot();
    }
    // Puts the statuses back by position, not by name, so the pictures must stand in the order
    // they had at the save. The loop stops at the shorter of the two lists if pictures were added
    // or removed in between. The kept list is not cleared, so a second call would write the same
    // statuses again.
    int RestoreUndoSnapshot() override
    {
        for (size_t i = 0; i < saved.size() && static_cast<int>(i) < GetPictureCount(); ++i)
            GetPictureAt(static_cast<int>(i))->m_Status = saved[i];
        return 1;
    }
    std::vector<int> optimizeBreakModes;
    std::vector<int> saved;
};

// Stands in for the Option dialog. The setters keep what the document shows, Run plays back queued
// answers, and the getters return the shown values as the user's choice unless the test typed a
// width. In these tests 1 is OK, 2 is Cancel and 4 asks for the preview.
class ScriptedOptionBox : public IOptionBox {
public:
    void SetOutputSize(CSize size) override { shownSize = size; }
    void SetAspect(double a) override { aspect = a; }
    void SetReferenceWidth(int width) override { referenceWidth = width; }
    void SetFamily(int f) override { family = f; }
    void SetAreaMode(int mode) override { areaMode = mode; }
    int Run() override
    {
        ++runs;
        // Called before an answer is taken, so the callback sees the document in the state in
        // which this run of the dialog finds it.
        if (onRun)
            onRun();
        // A script that has run out answers 2, Cancel, so a document that keeps reopening the box
        // comes to an end instead of looping.
        if (answers.empty())
            return 2;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    int GetFamily() const override { return family; }
    // A typed width of 0 means the user left the field alone, and the width the document showed
    // comes back unchanged.
    int GetWidth() const override { return typedWidth ? typedWidth : shownSize.cx; }
    int GetAreaMode() const override { return areaMode; }
    bool RenderNow() const override { return renderNow; }

    std::deque<int> answers;
    CSize shownSize;
    double aspect = 0.0;
    int referenceWidth = 0;
    int family = -1;
    int areaMode = -1;
    int typedWidth = 0;
    bool renderNow = false;
    int runs = 0;
    std::function<void()> onRun;
};

// DocTest with a facade that records undo states and break modes, and with the scripted Option box
// in place of the real one.
class CommandsTest : public DocTest {
protected:
    void SetUp() override
    {
        DocTest::SetUp();
        // Set before FileNew so that a facade made for the new document is a recording one. The
        // unique_ptr goes to the caller; rec and facade are plain pointers to the latest facade
        // made and must not be deleted here.
        SetFacadeFactory([this] {
            auto f = std::make_unique<RecordingFacade>();
            rec = f.get();
            facade = f.get();
            return f;
        });
        ASSERT_TRUE(doc->FileNew());
        SetOptionBox(&options);
        // Drops the hints sent while the document was set up, so that a test counts just those of
        // its own commands.
        work.log.Clear();
        thumb.log.Clear();
    }
    void TearDown() override
    {
        // The box is a member of this fixture, so its registered address has to be withdrawn
        // before the fixture is destroyed.
        SetOptionBox(nullptr);
        DocTest::TearDown();
    }

    // Pieces entered from generated pictures; the first `fitted` are fitted, the first `laid`
    // lie in cells of the work space.
    std::vector<std::string> Pieces(int count, int fitted, int laid)
    {
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i)
            paths.push_back(WritePicture(TempDir() + "/p" + std::to_string(i) + ".bmp", 200, 150));
        EXPECT_EQ(Import(paths), 1);
        EXPECT_EQ(doc->GetPieceCount(), count) << doc->m_statusMessage;
        // The pictures must be entered in the composition first, because the next loop looks them
        // up there by path.
        for (int i = 0; i < count; ++i)
            EXPECT_NE(doc->EnterPieceInComp(doc->GetPieceEntry(i)), nullptr);
        // Status 3 is a fitted picture. It is written straight to the composition's picture, and
        // SyncPieceStates then carries it over to the piece entries, from which the waiting pieces
        // are counted.
        for (int i = 0; i < fitted; ++i)
            Picture(paths[static_cast<size_t>(i)])->m_Status = 3;
        doc->SyncPieceStates();
        // Piece i goes to column i + 1 of row 1: with laid = 2 the first two pieces get the slots
        // (1, 1) and (2, 1), and the others stay unlaid.
        for (int i = 0; i < laid; ++i)
            Entry(doc->GetPieceEntry(i)).m_PieceSlot = CPoint(i + 1, 1);
        work.log.Clear();
        return paths;
    }

    // The hints of the fit that matter, the timer's with its state.
    std::vector<std::string> FitHints() const
    {
        // Other codes, such as the status hint, are left out, so the expected lists pin the order
        // of these four kinds and nothing else. A timer hint of value 6 reads "337/6".
        std::vector<std::string> out;
        for (const Hint& h : work.log.hints) {
            if (h.code == HINT_TIMER)
                out.push_back("337/" + std::to_string(h.value));
            else if (h.code == HINT_RENDER_SETUP || h.code == HINT_PIECES || h.code == HINT_FIT_DONE)
                out.push_back(std::to_string(h.code));
        }
        return out;
    }

    // An id without a state reads as enabled and unchecked, just like a command without rules. A
    // test that must tell the two apart has to ask HasCommand as well.
    CommandState State(int id) const { return doc->GetCommandState(id).value_or(CommandState{true, false}); }

    RecordingFacade* rec = nullptr;
    ScriptedOptionBox options;
};

TEST_F(CommandsTest, EveryCommandOfTheTableIsHandledWithItsRules)
{
    // insert reports false for an id that is already there, which is how a second row with the
    // same id shows up.
    std::set<int> ids;
    for (const DocCommand& c : DocumentCommands()) {
        EXPECT_TRUE(ids.insert(c.id).second) << "twice: " << c.id;
        EXPECT_TRUE(doc->HasCommand(c.id)) << c.id;
        EXPECT_NE(c.handler, nullptr) << c.id;
        // Compares addresses: the lookup must return the row of the table itself, not a copy or
        // another row with equal contents.
        EXPECT_EQ(FindDocumentCommand(c.id), &c);
        // A row with neither rule must come out enabled and unchecked; rows with a rule are
        // sampled by the cases below.
        if (!c.enabled && !c.checked) {
            const CommandState s = State(c.id);
            EXPECT_TRUE(s.enabled && !s.checked) << c.id;
        }
    }
    // Pins the size of the table, so adding or removing a command means changing this number too.
    EXPECT_EQ(ids.size(), 53u);
    EXPECT_EQ(FindDocumentCommand(12345), nullptr);

    struct Case {
        const char* what;
        std::function<void()> set;
        int id;
        bool enabled;
        bool checked;
    };
    // The cases run in order on one document and each setter touches one field, so earlier
    // settings stay in force for later rows. The zoom rows mark the limits: at divisor 1 zooming
    // in ends, at 32 zooming out is still allowed and at 33 it is not.
    const Case cases[] = {
        {"zoom in at 1", [&] { doc->m_zoomDivisor = 1; }, 32795, false, false},
        {"zoom out at 8", [&] { doc->m_zoomDivisor = 8; }, 32796, true, false},
        {"zoom out at 32", [&] { doc->m_zoomDivisor = 32; }, 32796, true, false},
        {"zoom out at 33", [&] { doc->m_zoomDivisor = 33; }, 32796, false, false},
        {"50 % at 2", [&] { doc->m_zoomDivisor = 2; }, 32799, true, true},
        {"dual with 0 pieces", [] {}, 32839, true, false},
        {"triple with 0 pieces", [] {}, 32840, true, false},
        {"normal quality at 5", [&] { doc->m_jpegQuality = 5; }, 32850, true, true},
        {"best quality at 5", [&] { doc->m_jpegQuality = 5; }, 32849, true, false},
        {"middle pieces at 46", [&] { doc->m_pieceSizePercent = 46; }, 32789, false, true},
        {"render without an area", [&] { doc->m_areaShown = 0; }, 32804, false, false},
        {"nothing to undo", [&] { doc->m_undoKind = 0; }, 32857, false, false},
        {"save as without pictures", [] {}, ID_FILE_SAVE_AS, false, false},
        {"cylinder default", [&] { doc->m_panoramaDefault = 21; }, 32835, true, true},
    };
    for (const Case& c : cases) {
        c.set();
        const CommandState s = State(c.id);
        EXPECT_EQ(s.enabled, c.enabled) << c.what;
        EXPECT_EQ(s.checked, c.checked) << c.what;
    }
    // With no pieces both layouts were enabled, since 0 is a multiple of two and of three. Two
    // pieces leave the dual layout enabled and switch off the triple one.
    Pieces(2, 0, 0);
    EXPECT_TRUE(State(32839).enabled);
    EXPECT_FALSE(State(32840).enabled) << "two pieces are not a multiple of three";
}

TEST_F(CommandsTest, FitSendsItsHintsForEachKindOfWaitingPieces)
{
    // On an empty document the command must end before its first hint and before it touches the
    // undo state.
    doc->OnProcessFit();
    EXPECT_TRUE(work.log.hints.empty()) << "nothing to fit";
    EXPECT_EQ(doc->m_undoKind, 0);

    // The timer hint with 6 opens the sequence and the one with 3 closes it; the work between them
    // must report in exactly this order.
    const std::vector<std::string> fitting = {"337/6", "281", "41", "97", "337/3"};
    Pieces(3, 0, 0);  // n = -1: pieces, none laid
    doc->OnProcessFit();
    EXPECT_EQ(FitHints(), fitting);
    // 14 is the undo kind a fit leaves behind; 0 above meant there was nothing to undo.
    EXPECT_EQ(doc->m_undoKind, 14);
    EXPECT_EQ(doc->m_jobText, "");
    EXPECT_TRUE(doc->IsModified());
    // Pictures the fit could not place are reported at once.
    if (doc->m_statusMessage == Catalogue().missedPosition) {
        // The full list of codes is needed here because FitHints drops the status hint. The status
        // must come directly before the first fit-done hint.
        const std::vector<int> codes = work.log.Codes();
        const auto done = std::find(codes.begin(), codes.end(), HINT_FIT_DONE);
        ASSERT_NE(done, codes.end());
        EXPECT_EQ(*(done - 1), HINT_STATUS);
    }
}

// A fit that ran short of memory says so, in either flavour, instead of reporting pictures
// it missed.
TEST_F(CommandsTest, FitShortOfMemorySaysSo)
{
    // No piece is laid or fitted, and both kinds of fit run on the same three pieces, one after
    // the other.
    Pieces(3, 0, 0);
    for (const bool around : {false, true}) {
        SCOPED_TRACE(around ? "around one turn" : "fit");
        doc->m_statusMessage.clear();
        // Makes the facade's fit answer with the memory result. The message was cleared just
        // before, so the text checked next must come from this pass.
        facade->fitAnswer = kResultOutOfMemory;
        around ? doc->OnProcessFit360() : doc->OnProcessFit();
        EXPECT_EQ(doc->m_statusMessage, Catalogue().memoryTooShort);
        // An ordinary failure must give the other text. The message is not cleared this time, so
        // the new text also has to replace the memory one.
        facade->fitAnswer = -1;
        around ? doc->OnProcessFit360() : doc->OnProcessFit();
        EXPECT_EQ(doc->m_statusMessage, Catalogue().missedPosition);
    }
}

TEST_F(CommandsTest, FitWithLaidWaitingPiecesAndRefinementOfFittedOnes)
{
    // The laid piece is first placed on the fitted picture, which lays the pieces out again
    // (41) before the fit itself.
    const std::vector<std::string> fitting = {"337/6", "41", "281", "41", "97", "337/3"};
    // Piece 0 is fitted and laid, piece 1 is laid and still waiting, and piece 2 is neither. That
    // leaves one laid piece to fit, hence the count of 1.
    Pieces(3, 1, 2);  // n = 1
    ASSERT_EQ(doc->CountPiecesToFit(), 1);
    doc->OnProcessFit();
    EXPECT_EQ(FitHints(), fitting);

    // Marks all pictures as fitted by hand. With nothing left waiting, the next fit takes the
    // refinement path instead of placing pieces.
    for (int i = 0; i < doc->m_pComp->GetPictureCount(); ++i)
        doc->m_pComp->GetPictureAt(i)->m_Status = 3;
    doc->SyncPieceStates();
    ASSERT_EQ(doc->CountPiecesToFit(), 0);
    work.log.Clear();
    doc->OnProcessFit();
    // One entry for two fits: the first, which had a waiting piece, did not call the refinement.
    // The mode was 2 during the call and has to be put back to 0 afterwards.
    EXPECT_EQ(rec->optimizeBreakModes, std::vector<int>{2});
    EXPECT_EQ(doc->m_pComp->GetBreakMode(), 0);
    // Compared with the fit above, the 97 and the first 41 are gone, because no piece is being
    // placed.
    EXPECT_EQ(FitHints(), (std::vector<std::string>{"337/6", "281", "41", "337/3"}));
    EXPECT_EQ(doc->m_jobText, "");
    EXPECT_EQ(doc->m_undoKind, 14);
}

TEST_F(CommandsTest, FitGivesTheWholePanoramaAsTheRenderingAreaAndKeepsAnAreaOfTheUsersOwn)
{
    // Both pieces are fitted and laid, so the fits below are refinements until a late picture is
    // imported.
    Pieces(2, 2, 2);
    ASSERT_EQ(doc->CountPiecesToFit(), 0);
    // Something asked for the output size before: the stand-in of an empty area.
    doc->GetOutputSize(1);
    // The bounds are what the fake reports as the extent of the whole panorama, and changing them
    // plays the part of a fit that moved the pictures.
    facade->bounds = CRect(-300, -100, 300, 100);
    doc->OnProcessFit();
    EXPECT_EQ(doc->m_renderArea, facade->bounds);
    EXPECT_EQ(doc->m_outputSize, doc->GetOutputSize(1));
    // A refining fit moves the pictures a little: the area the fit gave follows them.
    facade->bounds = CRect(-310, -100, 305, 102);
    doc->OnProcessFit();
    EXPECT_EQ(doc->m_renderArea, facade->bounds);
    // An area the user set stays through a refining fit.
    const CRect own(-200, -80, 150, 60);
    // Written straight into the field, without telling the document. An area that differs from the
    // one the last fit gave must count as the user's own.
    doc->m_renderArea = own;
    facade->bounds = CRect(-320, -100, 320, 100);
    doc->OnProcessFit();
    EXPECT_EQ(doc->m_renderArea, own);
    // A fit that brings in a waiting piece takes the whole panorama again.
    ASSERT_EQ(Import({WritePicture(TempDir() + "/late.bmp", 200, 150)}), 1);
    ASSERT_EQ(doc->GetPieceCount(), 3);
    // A slot in the work space makes the imported piece a laid, waiting one, so the count goes
    // from 0 to 1 and the next fit is no longer a mere refinement.
    Entry(doc->GetPieceEntry(2)).m_PieceSlot = CPoint(3, 1);
    ASSERT_EQ(doc->CountPiecesToFit(), 1);
    doc->OnProcessFit();
    if (doc->m_pComp->GetFittedCount() > 0) {
        EXPECT_EQ(doc->m_renderArea, facade->bounds);
    }
}

TEST_F(CommandsTest, FitAroundAFullTurnSetsTheConformalPanoramaAndIsUndoable)
{
    Pieces(2, 2, 2);
    ASSERT_EQ(doc->CountPiecesToFit(), 0);
    // Starts from another projection, so that the 22 found afterwards is the work of the command.
    doc->m_pComp->SetProjection(23);
    // Taken just before the command, since only a snapshot made by the fit itself proves that it
    // can be undone.
    const int snapshots = rec->snapshots;
    doc->OnProcessFit360();
    EXPECT_EQ(doc->m_pComp->GetProjection(), 22);
    EXPECT_EQ(doc->m_undoKind, 14);
    EXPECT_GT(rec->snapshots, snapshots);
    EXPECT_EQ(work.log.Count(HINT_TIMER), 2) << "the timer is stopped again";
    // Then the work goes on from the rendering area of the fitted pictures.
    ASSERT_GE(work.log.hints.size(), 2u);
    // The guide step must come after the hint that stops the timer, so the last two hints are
    // checked by position and not just by count.
    EXPECT_EQ(work.log.hints[work.log.hints.size() - 2].code, HINT_TIMER);
    EXPECT_EQ(work.log.hints.back().code, HINT_GUIDE_STEP);
}

TEST_F(CommandsTest, UndoAfterClearAllFitRestoresOnceAndMarksTheProject)
{
    const std::vector<std::string> p = Pieces(3, 2, 2);
    // Clears the mark left by the setup, so that IsModified tells what the command did.
    doc->SetModifiedFlag(false);
    EXPECT_TRUE(State(32836).enabled);
    // Every piece would go back to the stock: the user is asked, and No keeps the fit.
    box.QueueAnswer(platform::IDNO);
    // OnCommand answers true even when the user says No: the command was handled, though the fit
    // stays and the project is not marked.
    ASSERT_TRUE(doc->OnCommand(32836));
    ASSERT_EQ(box.Shown().size(), 1u);
    EXPECT_EQ(box.Shown()[0], Catalogue().unfitAllQuestion);
    EXPECT_EQ(doc->m_pComp->GetFittedCount(), 2);
    EXPECT_FALSE(doc->IsModified());
    box.QueueAnswer(platform::IDYES);
    ASSERT_TRUE(doc->OnCommand(32836));
    EXPECT_EQ(doc->m_pComp->GetFittedCount(), 0);
    EXPECT_TRUE(doc->IsModified());
    // The confirmed command has kept the former statuses, which enables Undo, command 32857.
    EXPECT_TRUE(State(32857).enabled);

    doc->SetModifiedFlag(false);
    ASSERT_TRUE(doc->OnCommand(32857));
    EXPECT_EQ(doc->m_pComp->GetFittedCount(), 2);
    EXPECT_EQ(Entry(doc->GetPieceEntry(0)).m_FitStatus, 3) << "the pieces follow the restored set";
    EXPECT_TRUE(doc->IsModified());
    // The one level is used up by the undo itself, so the command is disabled again until another
    // change is made.
    EXPECT_FALSE(State(32857).enabled);
    EXPECT_EQ(doc->m_undoKind, 0);

    // Undo Last Fit unfits the last fitted picture and can be undone too.
    ASSERT_TRUE(doc->OnCommand(32848));
    EXPECT_EQ(Picture(p[1])->m_Status, 0);
    EXPECT_EQ(Picture(p[0])->m_Status, 3);
    ASSERT_TRUE(doc->OnCommand(32857));
    EXPECT_EQ(Picture(p[1])->m_Status, 3);
}

TEST_F(CommandsTest, OptionPreviewThenCancelPutsEverythingBack)
{
    Pieces(2, 2, 0);
    facade->bounds = CRect(-400, -100, 400, 100);
    // A fixed span for any area, so the result does not depend on the rectangle the preview asks
    // about.
    facade->span = [](const CRect&) { return 120; };
    doc->m_renderArea = CRect(-50, -40, 50, 40);
    doc->m_sizeMode = 1;
    doc->m_areaMode = 0;
    doc->m_pComp->SetProjection(22);
    const CSize size = doc->GetOutputSize(1);
    // The first answer, 4, asks for the preview; the second ends the dialog. Both 2 and another 4
    // must put back area, size, modes and projection.
    for (int second : {2, 4}) {
        options.answers = {4, second};
        work.log.Clear();
        // While the dialog runs again the views have been told of the preview's projection.
        std::vector<int> projectionsSeen;
        int layoutsSeen = 0;
        // Runs at the start of each dialog run. The first finds projection 22, the second the
        // preview's 23, and layoutsSeen keeps the count as it stood at the last run. The callback
        // refers to locals of this pass, so it is cleared before they go.
        options.onRun = [&] {
            projectionsSeen.push_back(doc->m_pComp->GetProjection());
            layoutsSeen = work.log.Count(HINT_LAYOUT);
        };
        doc->OnProcessOptionBox();
        options.onRun = nullptr;
        EXPECT_EQ(projectionsSeen, (std::vector<int>{22, 23})) << second;
        EXPECT_EQ(layoutsSeen, 1) << "the work view is laid out in the preview's projection";
        EXPECT_EQ(work.log.Count(HINT_LAYOUT), 2) << "and again in the projection put back";
        EXPECT_EQ(work.log.Count(HINT_PROJECTION), 2) << second;
        // runs adds up over both passes, two per pass, so it is 2 and then 4.
        EXPECT_EQ(options.runs % 2, 0);
        EXPECT_EQ(options.areaMode, 3) << "the dialog was shown the movie area";
        EXPECT_EQ(doc->m_renderArea, CRect(-50, -40, 50, 40)) << second;
        EXPECT_EQ(doc->m_outputSize, size) << second;
        EXPECT_EQ(doc->m_sizeMode, 1) << second;
        EXPECT_EQ(doc->m_areaMode, 0) << second;
        EXPECT_EQ(doc->m_pComp->GetProjection(), 22) << second;
        EXPECT_EQ(work.log.Count(HINT_OPTIONS), 2) << second;
    }
    // Integer division: 114 / 3 is 38, so the expected reference width is 152.
    EXPECT_EQ(options.referenceWidth, 114 + 114 / 3);
}

TEST_F(CommandsTest, OptionOkTakesTheTypedWidthAndCanRenderAtOnce)
{
    Pieces(2, 2, 0);
    doc->m_renderArea = CRect(0, 0, 200, 100);
    doc->m_areaShown = 1;
    options.answers = {1};
    // The area is 200 by 100, so its proportion is 0.5. A typed width of 500 gives the scale 500 /
    // 200 = 2.5 and the height 100 * 2.5 = 250.
    options.typedWidth = 500;
    options.renderNow = true;
    // Rendering at once opens the file dialog. The queued cancel ends it without a file, and the
    // request count still shows that it was asked for.
    dialog.QueueCancel();
    const size_t asked = dialog.Requests().size();
    doc->OnProcessOptionBox();
    EXPECT_DOUBLE_EQ(options.aspect, 0.5) << "the dialog derives heights from the area's proportions";
    EXPECT_EQ(doc->m_sizeMode, 3);
    EXPECT_DOUBLE_EQ(doc->m_outputScale, 2.5);
    EXPECT_EQ(doc->m_outputSize, CSize(500, 250));
    EXPECT_EQ(doc->m_areaShown, 3);
    EXPECT_EQ(doc->m_outputDpi, 288);
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(dialog.Requests().size(), asked + 1) << "Render and Save asked for its file";

    options.answers = {2};
    options.typedWidth = 900;
    doc->OnProcessOptionBox();
    EXPECT_EQ(doc->m_outputSize, CSize(500, 250)) << "Cancel changes nothing";
}

TEST_F(CommandsTest, ATypedOutputSizeBeyondWhatRenderAndSaveWritesIsToldAtOnce)
{
    Pieces(2, 2, 0);
    doc->m_renderArea = CRect(0, 0, 1000, 500);
    int64_t freeBytes = int64_t(1) << 40;
    // The query reads freeBytes by reference, so each case sets its own free space by a plain
    // assignment.
    render_save::SetFreeSpaceQuery([&](const std::string&) { return freeBytes; });
    struct Case {
        const char* lastOutput;
        int width;
        int64_t free;
        std::string message;
    };
    // The area is twice as wide as high, so 27600 typed gives 27600 by 13800. The file kind
    // follows the ending of the last output path, in capitals too. The first and last rows differ
    // only in the free space, which alone brings up the disk message.
    const Case cases[] = {
        {"", 27600, int64_t(1) << 40, ""},                            // 381 megapixels as JPEG: written
        {"", 70000, int64_t(1) << 40, render_save::TooBigText(FILE_KIND_JPEG, 70000, 35000)},  // wider than a JPEG can be
        {"/out/pano.BMP", 40000, int64_t(1) << 40, render_save::TooBigText(FILE_KIND_BMP, 40000, 20000)},
        {"", 27600, 100000000, Catalogue().noDiskSpace},              // 229 MB needed
    };
    for (const Case& c : cases) {
        doc->m_lastOutputPath = c.lastOutput;
        doc->m_statusMessage.clear();
        freeBytes = c.free;
        options.answers = {1};
        options.typedWidth = c.width;
        doc->OnProcessOptionBox();
        // The message is a warning, not a refusal: the typed size is kept in all four cases.
        EXPECT_EQ(doc->m_outputSize.cx, c.width) << "the size is taken";
        EXPECT_EQ(doc->m_statusMessage, c.message) << c.width << " " << c.lastOutput;
        options.typedWidth = 0;
    }
    // The registered query refers to a local variable, so it must be removed before this test
    // returns.
    render_save::SetFreeSpaceQuery(nullptr);
}

TEST_F(CommandsTest, AuxLineButtonTwiceInOneSecondRedrawsOnce)
{
    // The test sets the clock once and does not move it on, so both presses fall into the same
    // second.
    clock.SetTime(platform::LocalTime{2026, 12, 10, 17, 0, 5, 0});
    ASSERT_TRUE(doc->OnCommand(1069));
    EXPECT_EQ(doc->m_auxLineMode, 3);
    ASSERT_TRUE(doc->OnCommand(1069));
    EXPECT_EQ(doc->m_auxLineMode, 0);
    // Both presses switch the mode, first to 3 and then back to 0, and both send a status hint;
    // only the redraw is held back the second time.
    EXPECT_EQ(work.log.Count(HINT_AUX_REDRAW), 1);
    EXPECT_EQ(work.log.Count(HINT_STATUS), 2);
}

} // namespace
} // namespace doctest
