// The project document's life cycle: a new project, the idle step, the break click test,
// projections, storing and loading projects (and failing to), and the save-changes question.
#include <gtest/gtest.h>

#include <functional>

#include "common/message_catalogue.h"
#include "geometry/lens_table.h"
#include "doc_test_support.h"
#include "picset/mchost.h"
#include "picset/project_file.h"
#include "platform/settings_store.h"

namespace doctest {
namespace {

using SmDocTest = DocTest;

TEST_F(SmDocTest, NewProjectHasOneCentreFrameDefaultOutputAndEndsWithResetHint)
{
    // Leftovers of an old project that the new one has to clear: an undo record and an output size
    // other than the default.
    doc->m_undoKind = 14;
    doc->m_undoNames = {"a.jpg"};
    doc->m_outputSize = CSize(10, 10);
    ASSERT_TRUE(doc->FileNew());
    // The reset hint has to be the last one, so that the views read the document when the new
    // project is complete.
    EXPECT_EQ(work.log.Codes().back(), HINT_RESET);
    EXPECT_EQ(doc->m_outputSize, CSize(640, 640));
    EXPECT_EQ(doc->m_cellRects[CSmDoc::kCenterCell], CRect(-120, -120, 120, 120));
    // Counts the frames that are not empty. With the centre cell checked above, a count of 1
    // proves that every other cell is empty.
    int frames = 0;
    for (const CRect& r : doc->m_cellRects)
        frames += !r.IsRectEmpty();
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(doc->m_renderRequestName, "Base Position. \n\nDrop here  \nBase Picture...");
    EXPECT_EQ(doc->m_undoKind, 0) << "the undo record belongs to the old project";
    EXPECT_TRUE(doc->m_undoNames.empty());
    EXPECT_EQ(doc->m_entries.size(), 500u);
    EXPECT_EQ(frame.text, "SmraPlan [ no picture  -  Linear 100% ]");
}

TEST_F(SmDocTest, NewProjectReadsThePrioritiesAgain)
{
    doc->m_fitPriority = 2;
    // Both priorities are stored in the settings, and a new project takes them from there instead
    // of falling back to a default.
    doc->SaveQualityMode();
    doc->m_renderPriority = 2;
    doc->SaveRenderMode();
    ASSERT_TRUE(doc->FileNew());
    EXPECT_EQ(doc->m_fitPriority, 2);
    EXPECT_EQ(doc->m_renderPriority, 2);
    // The settings are reached through a global function and do not belong to the document, so 1
    // is written back to keep the 2 out of later tests.
    platform::Settings().WriteProfileInt("OUTPUT", "QUALITY_MODE", 1);
    platform::Settings().WriteProfileInt("OUTPUT", "RENDER_MODE", 1);
}

// Runs idle checks at the given local seconds; the checks until the engine was first asked.
int ChecksUntilEngineStep(CSmDoc& doc, FakeFacade& facade, const std::vector<int>& seconds)
{
    // The clock is a local object, so the global pointer to it is taken back below before the
    // function returns. A result of 0 means that the engine was not asked at any of the given
    // seconds.
    platform::FakeClock clock;
    platform::SetClock(&clock);
    int checks = 0;
    for (int s : seconds) {
        platform::LocalTime t;
        t.second = s;
        clock.SetTime(t);
        doc.OnIdleStep();
        ++checks;
        if (!facade.idleLevels.empty())
            break;
    }
    platform::SetClock(nullptr);
    return facade.idleLevels.empty() ? 0 : checks;
}

TEST_F(SmDocTest, IdleStepWaitsForThreeConsecutiveQuietSeconds)
{
    // A check counts when its second is one above the second of the check before. 11, 12 and 13
    // bring the count to 3, and the fifth check, still at 13, finds the wait over and asks the
    // engine once, with level 2.
    EXPECT_EQ(ChecksUntilEngineStep(*doc, *facade, {10, 11, 12, 13, 13}), 5);
    EXPECT_EQ(facade->idleLevels, std::vector<int>{2});

    // The count is global and outlives the steps above, so the second run has to start it from 0.
    IdleSecondCount = 0;
    facade->idleLevels.clear();
    EXPECT_EQ(ChecksUntilEngineStep(*doc, *facade, {58, 59, 0, 1}), 0) << "59 then 0 does not count";
    // 58 to 59 counts one, 59 to 0 counts nothing but does not clear the count, and 0 to 1 counts
    // the second. That is one short of the three needed.
    EXPECT_EQ(IdleSecondCount, 2);
    EXPECT_EQ(JpegAbortEnabled, 0) << "the abort flag holds only during the step";
}

TEST_F(SmDocTest, IdleStepWantsMoreTimeForOneHundredCallsAfterWork)
{
    // With no view asking for idle drawing, the answers below depend only on the engine's work and
    // the countdown after it.
    for (int& f : doc->m_refreshFlags)
        f = 0;
    // A count of 3 means the quiet time is already over, so the first call reaches the engine,
    // which answers 3 for work done.
    IdleSecondCount = 3;
    facade->idleAnswers = {3};
    EXPECT_TRUE(doc->OnIdleStep());
    EXPECT_EQ(work.log.Codes().back(), HINT_STATUS) << "ready pictures changed";
    int more = 1;
    // The limit of 1000 keeps the test from running for ever if the step went on asking. The count
    // starts at 1 and goes up for each call that still wants time, so 101 means a hundred more
    // such calls before the first refusal.
    while (doc->OnIdleStep() && more < 1000)
        ++more;
    EXPECT_EQ(more, 101);
    EXPECT_EQ(work.log.Codes().back(), HINT_IDLE);
    // Once the countdown is used up, further calls keep refusing until there is new work.
    EXPECT_FALSE(doc->OnIdleStep());

    doc->m_refreshFlags[1] = 1;
    EXPECT_TRUE(doc->OnIdleStep()) << "a view with idle drawing to do asks again";
}

TEST_F(SmDocTest, IdleStepHandsOnThePendingStatusText)
{
    // A text must be longer than one character to reach the status message. Once handed on, the
    // pending text is emptied, so the next idle step does not set it again.
    PendingStatusText = "x";
    doc->OnIdleStep();
    EXPECT_EQ(doc->m_statusMessage, "") << "one character is not passed on";
    PendingStatusText = "Fit ended.";
    doc->OnIdleStep();
    EXPECT_EQ(doc->m_statusMessage, "Fit ended.");
    EXPECT_EQ(PendingStatusText, "");
}

TEST_F(SmDocTest, BreakClickTellsLinkTimerMarkInformationViewAndElsewhereApart)
{
    int guides = 0;
    SetGuideOpener([&](const std::string& stem) {
        EXPECT_EQ(stem, "Prdcts");
        ++guides;
        return 1;
    });
    // A job text that is not empty is what makes the timer mark answer; the last check empties it
    // and leaves the rectangles in place.
    doc->m_jobText = "Fitting all pictures.. .    Click the timer image to break.";
    doc->m_jobGuide = "Prdcts";
    doc->m_jobLinkRect = CRect(10, 10, 100, 30);
    doc->m_jobBreakRect = CRect(200, 10, 240, 50);
    // The first point lies in the link rectangle and the second in the break rectangle. The third
    // hits neither but lies on the information view, which breaks the job as well; the fourth hits
    // nothing.
    const struct {
        CPoint cursor;
        int answer;
    } cases[] = {{{20, 20}, 2}, {{210, 20}, -5}, {{50, 550}, -5}, {{400, 400}, 0}};
    for (const auto& c : cases) {
        platform::DefaultInput().SetCursorPos(c.cursor);
        EXPECT_EQ(doc->TestBreakClick(), c.answer) << c.cursor.x << "," << c.cursor.y;
        // The pressed state must be gone when the call returns, or the link or mark would stay
        // drawn as pressed.
        EXPECT_EQ(doc->m_jobPress, 0);
    }
    EXPECT_EQ(guides, 1);
    // Only the link and the timer mark are repainted; the click on the information view adds no
    // repaint to the two.
    EXPECT_EQ(work.repaints, 2) << "the pressed link and mark are drawn";

    doc->m_jobText.clear();
    platform::DefaultInput().SetCursorPos(CPoint(210, 20));
    EXPECT_EQ(doc->TestBreakClick(), 0) << "no job, no timer mark";
}

TEST_F(SmDocTest, WorkViewNotificationsAndTheirAbsence)
{
    // Gives the fake view three load steps to work off. The notification has to clear the view
    // before it queues the new file, and must not return while steps are left.
    work.loadSteps = 3;
    doc->NotifyWorkView(5, "/p/a.jpg");
    EXPECT_EQ(work.calls, (std::vector<std::string>{"clear", "queue /p/a.jpg"}));
    EXPECT_EQ(work.loadSteps, -1) << "the load queue is worked off";
    EXPECT_EQ(work.updates, 1);

    // With both views removed the same calls have nobody to tell and must simply return. The point
    // that counted as a break on the information view now hits nothing.
    doc->RemoveView(&work);
    doc->RemoveView(&thumb);
    doc->NotifyWorkView(6, "x");
    doc->RepaintWorkView();
    platform::DefaultInput().SetCursorPos(CPoint(50, 550));
    EXPECT_EQ(doc->TestBreakClick(), 0);
    EXPECT_EQ(work.repaints, 0);
}

TEST_F(SmDocTest, ProjectionFamiliesDefaultsAndNames)
{
    // The tens digit picks the family: codes in the twenties belong to 2, those in the thirties to
    // 3, and the other codes here fall back to 0. The exception is 13, which is a family of its
    // own.
    const struct {
        int code;
        int family;
    } families[] = {{12, 0}, {13, 1}, {19, 0}, {22, 2}, {29, 2}, {31, 3}, {39, 3}, {40, 0}, {9, 0}};
    for (const auto& f : families)
        EXPECT_EQ(doc->GetProjectionFamily(f.code), f.family) << f.code;
    EXPECT_EQ(doc->GetDefaultProjection(2), 22);
    EXPECT_EQ(doc->GetDefaultProjection(3), 32);
    // A family without a default of its own, like 7, gets 12, the projection that a new project
    // starts with.
    EXPECT_EQ(doc->GetDefaultProjection(7), 12);

    work.log.Clear();
    doc->ApplyProjection(12, 0);
    EXPECT_TRUE(work.log.hints.empty()) << "the current projection again sends nothing";
    doc->ApplyProjection(23, 0);
    ASSERT_GE(work.log.hints.size(), 2u);
    // The family hint comes first, before the single layout hint, and carries the family and not
    // the code: 23 gives 2.
    EXPECT_EQ(work.log.hints[0].code, HINT_PROJECTION);
    EXPECT_EQ(work.log.hints[0].value, 2);
    EXPECT_EQ(work.log.Count(HINT_LAYOUT), 1);
    EXPECT_EQ(frame.text, "SmraPlan [ no picture  -  Equirectangular Panorama 100% ]");
}

TEST_F(SmDocTest, PicturelessProjectRoundTripsAndLoadsWithoutPiecesHint)
{
    const std::string path = TempDir() + "/empty.fit";
    // The dialog's answer is queued first, because the save asks for it at once. The path chosen
    // there becomes the archive path.
    dialog.QueuePath(path);
    ASSERT_TRUE(doc->FileSaveAs());
    EXPECT_EQ(doc->m_archivePath, path);
    work.log.Clear();
    ASSERT_TRUE(doc->OpenDocumentFile(path));
    ASSERT_FALSE(work.log.hints.empty());
    EXPECT_EQ(work.log.hints.back().code, HINT_PROJECTION) << "the loaded projection's family comes last";
    EXPECT_EQ(work.log.hints.back().value, 0);
    // Without pictures there is nothing to lay out, so the pieces hint is left out and the
    // projection hint ends the open.
    EXPECT_EQ(work.log.Count(HINT_PIECES), 0);
    EXPECT_TRUE(doc->m_pieceList.empty());
    EXPECT_EQ(doc->GetTitle(), "empty.fit");
}

TEST_F(SmDocTest, ProjectWithPicturesSavesAndReopensToTheSameState)
{
    const std::string dir = TempDir();
    const std::string a = WritePicture(dir + "/a.bmp", 200, 150);
    const std::string b = WritePicture(dir + "/b.png", 160, 120);
    ASSERT_EQ(Import({a, b}), 1);
    ASSERT_EQ(doc->GetPieceCount(), 2);
    // One value other than the default has to come back from the file, so that a field which is
    // not stored cannot pass unnoticed.
    Entry(doc->GetPieceEntry(1)).m_QuarterTurns = 1;
    ASSERT_TRUE(doc->DoSave(dir + "/two.fit"));
    ASSERT_TRUE(doc->DoSave(dir + "/again.fit"));
    // Two saves in a row must give the same bytes: the file does not depend on its own name, and
    // saving does not change the project.
    EXPECT_EQ(ReadBytes(dir + "/two.fit"), ReadBytes(dir + "/again.fit"));

    // The project is emptied first, so whatever is found after the open can only come from the
    // file.
    ASSERT_TRUE(doc->FileNew());
    ASSERT_EQ(doc->GetPieceCount(), 0);
    work.log.Clear();
    ASSERT_TRUE(doc->OpenDocumentFile(dir + "/two.fit"));
    EXPECT_EQ(work.log.Count(HINT_PIECES), 1);
    ASSERT_EQ(doc->GetPieceCount(), 2);
    EXPECT_EQ(Entry(doc->GetPieceEntry(0)).m_Name, a);
    EXPECT_EQ(Entry(doc->GetPieceEntry(1)).m_Name, b);
    EXPECT_EQ(Entry(doc->GetPieceEntry(1)).m_QuarterTurns, 1);
    EXPECT_EQ(Entry(doc->GetPieceEntry(0)).m_PieceSlot, CPoint()) << "a never-laid piece comes back without a cell";
    EXPECT_FALSE(doc->IsModified());
    ASSERT_TRUE(doc->DoSave(dir + "/third.fit"));
    // The strictest check of the round trip: what was read is written out again byte for byte.
    EXPECT_EQ(ReadBytes(dir + "/two.fit"), ReadBytes(dir + "/third.fit"));
}

TEST_F(SmDocTest, AProjectThatLostAPhotoOnOpenStartsModified)
{
    const std::string dir = TempDir();
    const std::string a = WritePicture(dir + "/a.bmp", 200, 150);
    const std::string b = WritePicture(dir + "/b.png", 160, 120);
    ASSERT_EQ(Import({a, b}), 1);
    ASSERT_TRUE(doc->DoSave(dir + "/two.fit"));
    // First the plain case for comparison: with both photos in place the project opens unmodified
    // and its title has no star.
    ASSERT_TRUE(doc->OpenDocumentFile(dir + "/two.fit"));
    EXPECT_FALSE(doc->IsModified()) << "every photo where it was";

    EXPECT_EQ(frame.text.rfind("two.fit [ ", 0), 0u) << frame.text;

    std::filesystem::remove(b);
    box.Clear();
    box.QueueAnswer(platform::IDNO); // do not look for the missing photo
    ASSERT_TRUE(doc->OpenDocumentFile(dir + "/two.fit"));
    // The photo that was not found is left out of the open project, which makes it differ from its
    // file from the start.
    EXPECT_EQ(doc->GetPictureCount(), 1);
    EXPECT_TRUE(doc->IsModified()) << "the project no longer matches its file";
    EXPECT_EQ(frame.text.rfind("two.fit* [ ", 0), 0u) << "the title shows the change: " << frame.text;
}

TEST_F(SmDocTest, SaveAsksBeforeItLosesPhotosLeftOutAtTheOpen)
{
    const std::string dir = TempDir();
    const std::string a = WritePicture(dir + "/a.bmp", 200, 150);
    const std::string b = WritePicture(dir + "/b.png", 160, 120);
    const std::string c = WritePicture(dir + "/c.bmp", 120, 90);
    ASSERT_EQ(Import({a, b, c}), 1);
    const std::string project = dir + "/three.fit";
    ASSERT_TRUE(doc->DoSave(project));
    // These bytes are the measure for the rest of the test: they must survive the refused save and
    // come out again when the complete project is saved.
    const std::vector<uint8_t> three = ReadBytes(project);

    // Two photos moved away (a folder moved, a disk not mounted); the user does not look for them.
    std::filesystem::create_directories(dir + "/away");
    std::filesystem::rename(b, dir + "/away/b.png");
    std::filesystem::rename(c, dir + "/away/c.bmp");
    box.Clear();
    // One answer for each missing photo, as the open asks about b and c separately.
    box.QueueAnswer(platform::IDNO);
    box.QueueAnswer(platform::IDNO);
    ASSERT_TRUE(doc->OpenDocumentFile(project));
    ASSERT_EQ(doc->GetPictureCount(), 1);
    EXPECT_TRUE(doc->IsModified());

    // Save (Ctrl+S) asks; No keeps every photo of the file.
    box.Clear();
    box.QueueAnswer(platform::IDNO);
    // The save compares the number of pictures in the file, 3, with the number it would write, 1,
    // and asks before it replaces more with fewer. After No nothing is written and the changes
    // still count as unsaved.
    EXPECT_FALSE(doc->FileSave());
    ASSERT_EQ(box.Shown().size(), 1u);
    EXPECT_NE(box.Shown()[0].find("The project file holds 3 picture(s); only 1 would be saved now.\nReplace it anyway?"),
              std::string::npos)
        << box.Shown()[0];
    EXPECT_EQ(ReadBytes(project), three);
    EXPECT_TRUE(doc->IsModified());

    // The photos are back: the file opens whole and saves without a question.
    std::filesystem::rename(dir + "/away/b.png", b);
    std::filesystem::rename(dir + "/away/c.bmp", c);
    box.Clear();
    box.QueueAnswer(platform::IDNO); // the changes of the open project are not saved
    ASSERT_TRUE(doc->OpenDocumentFile(project));
    EXPECT_EQ(doc->GetPictureCount(), 3);
    // The single box is the question about unsaved changes; with the photos back, none is asked
    // about them.
    EXPECT_EQ(box.Shown().size(), 1u);
    box.Clear();
    EXPECT_TRUE(doc->DoSave(project));
    EXPECT_TRUE(box.Shown().empty());
    // A complete open followed by a save reproduces the first file, so the detour through the
    // smaller project left no trace.
    EXPECT_EQ(ReadBytes(project), three);
}

TEST_F(SmDocTest, SaveAsksBeforeItWritesFewerPicturesOverTheFileTheyWereReadFrom)
{
    const std::string dir = TempDir();
    const std::string a = WritePicture(dir + "/a.bmp", 200, 150);
    const std::string b = WritePicture(dir + "/b.png", 160, 120);
    ASSERT_EQ(Import({a, b}), 1);
    const std::string project = dir + "/two.fit";
    ASSERT_TRUE(doc->DoSave(project));
    const std::vector<uint8_t> two = ReadBytes(project);
    ASSERT_TRUE(doc->OpenDocumentFile(project));

    // Every picture gone, as a lost work space would leave the project.
    doc->ReturnAllPiecesToStock();
    ASSERT_EQ(doc->GetPictureCount(), 0);
    doc->SetModifiedFlag();

    box.Clear();
    box.QueueAnswer(platform::IDNO);
    EXPECT_FALSE(doc->FileSave()) << "No keeps the file";
    ASSERT_EQ(box.Shown().size(), 1u);
    EXPECT_NE(box.Shown()[0].find(project), std::string::npos) << box.Shown()[0];
    EXPECT_NE(box.Shown()[0].find("2 picture(s); only 0"), std::string::npos) << box.Shown()[0];
    // The low four bits of the box type hold the set of buttons; the mask drops the icon and other
    // flags.
    EXPECT_EQ(box.Types()[0] & 0xF, unsigned(platform::MB_YESNO));
    EXPECT_EQ(ReadBytes(project), two);
    EXPECT_TRUE(doc->IsModified());
    // A refused save leaves the document tied to its file, so a later save goes to the same place.
    EXPECT_EQ(doc->GetPathName(), project);

    // Another file is no copy of this one: written without a question.
    box.Clear();
    // The comparison is made only with the file the project was read from, so a new name is
    // written at once, however few pictures are left.
    ASSERT_TRUE(doc->DoSave(dir + "/empty.fit"));
    EXPECT_TRUE(box.Shown().empty());
    EXPECT_EQ(ReadBytes(project), two);

    // Yes replaces the file, and the next save has nothing to ask.
    ASSERT_TRUE(doc->OpenDocumentFile(project));
    doc->ReturnAllPiecesToStock();
    box.Clear();
    box.QueueAnswer(platform::IDYES);
    EXPECT_TRUE(doc->DoSave(project));
    EXPECT_EQ(box.Shown().size(), 1u);
    // Both files were written from a project emptied in the same way, so equal bytes prove that
    // the Yes wrote all of it.
    EXPECT_EQ(ReadBytes(project), ReadBytes(dir + "/empty.fit"));
    box.Clear();
    // The file now holds 0 pictures, the same number as the project, so there is nothing left to
    // lose.
    EXPECT_TRUE(doc->DoSave(project));
    EXPECT_TRUE(box.Shown().empty());
}

TEST_F(SmDocTest, SaveAsksBeforeItReplacesAFileChangedOnDiskSinceItWasReadOrWritten)
{
    const std::string dir = TempDir();
    const std::string a = WritePicture(dir + "/a.bmp", 200, 150);
    const std::string b = WritePicture(dir + "/b.png", 160, 120);
    ASSERT_EQ(Import({a}), 1);
    const std::string project = dir + "/shared.fit";
    ASSERT_TRUE(doc->DoSave(project));
    // other.fit keeps a copy of the project with one photo for comparison later on. The project
    // file is saved again after it, so that it is once more the file the document belongs to.
    ASSERT_TRUE(doc->DoSave(dir + "/other.fit"));
    ASSERT_TRUE(doc->DoSave(project));
    ASSERT_TRUE(doc->OpenDocumentFile(project));
    box.Clear();
    ASSERT_TRUE(doc->DoSave(project)) << "unchanged on disk: no question";
    EXPECT_TRUE(box.Shown().empty());

    // Another copy of the program saves the project with a second photo, as every save does:
    // a new file renamed over the old one.
    {
        // The other copy is a picture set with a host of its own, so it writes the file without
        // the document noticing. The block ends its life before the document goes on.
        CMcHost host;
        CMcCore other;
        other.m_Host = &host;
        ASSERT_TRUE(other.OpenPicture(a));
        ASSERT_TRUE(other.OpenPicture(b));
        ASSERT_EQ(SaveProjectFile(other, project).code, 1);
    }
    const std::vector<uint8_t> theirs = ReadBytes(project);

    box.QueueAnswer(platform::IDNO);
    // The file on disk now also has more pictures, 2 against 1, yet just one question comes, and
    // it is the one about the change on disk.
    EXPECT_FALSE(doc->FileSave()) << "No leaves their file";
    ASSERT_EQ(box.Shown().size(), 1u);
    EXPECT_NE(box.Shown()[0].find("changed on disk"), std::string::npos) << box.Shown()[0];
    EXPECT_EQ(box.Types()[0] & 0xF, unsigned(platform::MB_YESNO));
    EXPECT_EQ(ReadBytes(project), theirs);

    box.Clear();
    box.QueueAnswer(platform::IDYES);
    EXPECT_TRUE(doc->FileSave());
    EXPECT_EQ(box.Shown().size(), 1u);
    // After Yes the file is the one-photo project again, equal to the copy set aside at the start.
    EXPECT_EQ(ReadBytes(project), ReadBytes(dir + "/other.fit"));
    box.Clear();
    // The save has to renew what the document remembers about the file; otherwise its own write
    // would look like a change from outside.
    EXPECT_TRUE(doc->FileSave()) << "written here last: no question";
    EXPECT_TRUE(box.Shown().empty());

    // A file written elsewhere (Save As) is not compared with the one read.
    std::filesystem::remove(dir + "/other.fit");
    ASSERT_TRUE(doc->DoSave(dir + "/other.fit"));
    EXPECT_TRUE(box.Shown().empty());
}

// The lens table is one for the program. Opening a project empties the open one and builds a
// fresh picture set for it, and both build the table again: the project that was read must
// keep the table of its own lens (refined through the other one in the window program, a
// fitted ring came out with its focal 3 per cent short and its cameras 5 degrees off).
TEST_F(SmDocTest, OpenedProjectKeepsTheLensTableOfItsOwnLens)
{
    const std::string dir = TempDir();
    const std::string a = WritePicture(dir + "/a.bmp", 200, 150);
    ASSERT_EQ(Import({a}), 1);
    CMcCore& set = doc->m_pComp->Core();
    // Lens values that differ from those of a fresh set, so that a table built for the wrong set
    // gives another result.
    set.m_Distortion = 0.07;
    set.m_LensModelFactor = 0.9;
    ASSERT_TRUE(doc->DoSave(dir + "/lens.fit"));
    doc->SetModifiedFlag(false);
    box.Clear();
    ASSERT_TRUE(doc->OpenDocumentFile(dir + "/lens.fit"));
    // This sample has to be taken before the rebuild below, as it shows the table just as the open
    // left it.
    const CDPoint opened = GetLensTable().Distort(CDPoint(80.0, 60.0), 1.0);
    // Fetched again, since the open puts a new picture set in place and the earlier reference must
    // not be used after it.
    CMcCore& read = doc->m_pComp->Core();
    EXPECT_DOUBLE_EQ(read.m_Distortion, 0.07);
    // Builds the table from the lens of the project that was read. Exactly equal samples before
    // and after mean that the open had already left this table in place.
    read.RebuildSetLensTable();
    const CDPoint own = GetLensTable().Distort(CDPoint(80.0, 60.0), 1.0);
    EXPECT_EQ(opened.x, own.x);
    EXPECT_EQ(opened.y, own.y);
}

TEST_F(SmDocTest, FailedOpenLeavesTheOpenProjectAsItWas)
{
    const std::string dir = TempDir();
    const std::string a = WritePicture(dir + "/a.bmp", 200, 150);
    ASSERT_EQ(Import({a}), 1);
    doc->SetModifiedFlag(false);
    // The address is kept to prove that a failed open leaves the very same picture set in the
    // document, not a copy with equal contents.
    FakeFacade* before = facade;
    WriteBytes(dir + "/broken.fit", {1, 2, 3, 4, 5});
    // Sets up a table that can be told from a default one, and takes a sample of it before the
    // open disturbs it.
    GetLensTable().SetReference(1000.0, 1500.0); // the open project's lens
    GetLensTable().Build(0.07, 900.0);
    const CDPoint seen = GetLensTable().Distort(CDPoint(300.0, 200.0), 1.0);
    box.Clear();
    EXPECT_FALSE(doc->OpenDocumentFile(dir + "/broken.fit"));
    EXPECT_EQ(doc->m_pComp.get(), before);
    const CDPoint after = GetLensTable().Distort(CDPoint(300.0, 200.0), 1.0);
    EXPECT_EQ(after.x, seen.x) << "the lens table of the open project is back";
    EXPECT_EQ(after.y, seen.y);
    EXPECT_EQ(doc->GetPictureCount(), 1);
    EXPECT_EQ(doc->GetPieceCount(), 1);
    ASSERT_EQ(box.Shown().size(), 1u) << "the user is told why";
    EXPECT_NE(box.Shown()[0].find("broken.fit"), std::string::npos);
    // A file that does not exist must fail in the same harmless way as one with unreadable
    // contents.
    EXPECT_FALSE(doc->OpenDocumentFile(dir + "/missing.fit"));
    EXPECT_EQ(doc->GetPieceCount(), 1);
}

TEST_F(SmDocTest, TheOldProjectsStatusMessageGoesWithItExceptWhenTheOpenFails)
{
    const std::string dir = TempDir();
    const std::string missed = "We missed some picture's position.";
    ASSERT_TRUE(doc->DoSave(dir + "/empty.fit"));
    WriteBytes(dir + "/broken.fit", {1, 2, 3, 4, 5});
    struct Case {
        const char* what;
        std::function<bool()> run;
        bool messageStays;
    };
    // Each step returns true when it went as intended; the failing open is negated for that
    // reason, so one assertion serves all three.
    const Case cases[] = {
        {"File > New", [&] { return doc->FileNew(); }, false},
        {"a project opened", [&] { return doc->OpenDocumentFile(dir + "/empty.fit"); }, false},
        {"a file that cannot be opened", [&] { return !doc->OpenDocumentFile(dir + "/broken.fit"); }, true},
    };
    for (const Case& c : cases) {
        // With the flag cleared no step stops to ask about unsaved changes. The message is set
        // afresh each time, because the steps before may have removed it.
        doc->SetModifiedFlag(false);
        doc->SetStatusMessage(missed);
        box.Clear();
        ASSERT_TRUE(c.run()) << c.what;
        EXPECT_EQ(doc->m_statusMessage, c.messageStays ? missed : "") << c.what;
    }
}

TEST_F(SmDocTest, FailedSaveKeepsTheOldFileAndTheModifiedFlag)
{
    const std::string dir = TempDir();
    // Saves an empty project first, so there is an old file to compare with; the import then gives
    // the project changes that are not in it.
    ASSERT_TRUE(doc->DoSave(dir + "/p.fit"));
    const std::vector<uint8_t> old = ReadBytes(dir + "/p.fit");
    ASSERT_EQ(Import({WritePicture(dir + "/a.bmp", 200, 150)}), 1);
    ASSERT_TRUE(doc->IsModified());
    box.Clear();
    EXPECT_FALSE(doc->DoSave(dir + "/p.txt")) << "another extension is refused";
    // Neither failure may clear the modified flag or move the project to the new path, or the user
    // would take unsaved work for saved.
    EXPECT_FALSE(doc->DoSave(dir + "/no/such/folder/p.fit"));
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->GetPathName(), dir + "/p.fit");
    EXPECT_EQ(ReadBytes(dir + "/p.fit"), old);
    EXPECT_FALSE(std::filesystem::exists(dir + "/p.txt"));
    EXPECT_GE(box.Shown().size(), 1u);
}

TEST_F(SmDocTest, NewAndOpenAskAboutUnsavedChanges)
{
    const std::string dir = TempDir();
    ASSERT_EQ(Import({WritePicture(dir + "/a.bmp", 200, 150)}), 1);
    box.Clear();
    box.QueueAnswer(platform::IDCANCEL);
    // The command may report that it was handled even when the user cancels, so its result alone
    // proves nothing. What must not happen is that it succeeds and the pieces are gone.
    EXPECT_FALSE(doc->OnCommand(ID_FILE_NEW) && doc->GetPieceCount() == 0);
    EXPECT_EQ(doc->GetPieceCount(), 1) << "Cancel keeps the project";
    EXPECT_EQ(box.Shown().size(), 1u);

    box.QueueAnswer(platform::IDCANCEL);
    // A path is queued in case the dialog is reached, but the Cancel before it must keep the
    // project either way.
    dialog.QueuePath(dir + "/other.fit");
    doc->OnCommand(ID_FILE_OPEN);
    EXPECT_EQ(doc->GetPieceCount(), 1);
    // The boxes were not cleared in between: one question from New and one from Open.
    EXPECT_EQ(box.Shown().size(), 2u);

    // No drops the changes and goes on, so this time the project really is emptied.
    box.QueueAnswer(platform::IDNO);
    EXPECT_TRUE(doc->FileNew());
    EXPECT_EQ(doc->GetPieceCount(), 0);
}

TEST_F(SmDocTest, SaveAsIsEnabledOnlyWithPictures)
{
    // The state only governs whether the command is offered. A direct call of FileSaveAs still
    // saves a project without pictures, as the round trip of the empty project does.
    EXPECT_FALSE(doc->GetCommandState(ID_FILE_SAVE_AS)->enabled);
    ASSERT_EQ(Import({WritePicture(TempDir() + "/a.bmp", 200, 150)}), 1);
    EXPECT_TRUE(doc->GetCommandState(ID_FILE_SAVE_AS)->enabled);
}

} // namespace
} // namespace doctest
