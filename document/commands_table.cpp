// The document's commands: the table of ids, captions, accelerators, handlers and update rules,
// and the commands that decide something (Fit, Fit around 360 degrees, the unfit commands and
// the one level of undo, the Option box, printing the current picture, the aux-line button).
#include "document/commands_table.h"

#include <algorithm>

#include "common/helpers.h"
#include "common/message_catalogue.h"
#include "common/status_codes.h"
#include "common/value_types.h"
#include "document/render_save.h"
#include "document/sm_doc.h"
#include "picset/kpic.h"
#include "picset/mcomp.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/status_bar.h"
#include "platform/system_services.h"

namespace {

// Binds command numbers to the document's actions through one static table of handlers and state
// rules, which RegisterCommandTable turns into callbacks for one document. Many handlers only send
// a hint that the views act on; the longer ones are the methods further down. Both fit methods,
// OnUnfitSelection and OnUndoLastFit save a snapshot in m_pComp and set m_undoKind, from which
// OnProcessUndo chooses what to bring back. The option box is reached through one shared pointer
// that must be set before its command can do anything.
IOptionBox* g_optionBox = nullptr;

bool HasPieces(const CSmDoc& d) { return !d.m_pieceList.empty(); }
bool HasFitted(const CSmDoc& d) { return d.m_pComp->GetFittedCount() > 0; }

void Hint(CSmDoc& d, int hint) { d.UpdateAllViews(nullptr, hint); }

// The default is stored as well as applied, because the check marks in the table compare this
// field and not the projection in use.
void SetPanoramaDefault(CSmDoc& d, int code)
{
    d.m_panoramaDefault = code;
    d.ApplyProjection(code, 0);
}
void SetFisheyeDefault(CSmDoc& d, int code)
{
    d.m_fisheyeDefault = code;
    d.ApplyProjection(code, 0);
}
// Uses the same codes 31 to 33 as the fisheye default, and ApplyProjection receives the same call
// from both; only the remembered field differs.
void SetRingFisheyeDefault(CSmDoc& d, int code)
{
    d.m_ringFisheyeDefault = code;
    d.ApplyProjection(code, 0);
}
// The field is set first because SaveQualityMode is given no value of its own.
void SetFitPriority(CSmDoc& d, int value)
{
    d.m_fitPriority = value;
    d.UpdateAllViews(nullptr, HINT_FIT_PRIORITY, HintObject::Number(value));
    d.SaveQualityMode();
}
void SetRenderPriority(CSmDoc& d, int value)
{
    d.m_renderPriority = value;
    d.UpdateAllViews(nullptr, HINT_RENDER_PRIORITY, HintObject::Number(value));
    d.SaveRenderMode();
}

} // namespace

// Only the pointer is kept and nothing here deletes it, so the box must outlive its use. With
// null, OnProcessOptionBox returns at once.
void SetOptionBox(IOptionBox* box) { g_optionBox = box; }
IOptionBox* OptionBox() { return g_optionBox; }

// Each entry holds the id, the handler, the enabled rule and the checked rule, in that order. The
// table is built at the first call and not changed afterwards, so pointers to its entries stay
// valid; FindDocumentCommand and the registered callbacks rely on this. The rules get a const
// document and can only read it.
const std::vector<DocCommand>& DocumentCommands()
{
    using D = CSmDoc;
    using C = const CSmDoc;
    static const std::vector<DocCommand> table = {
        {32815, [](D& d) { d.ImportPhotos(); }, nullptr, nullptr},
        {32804, [](D& d) { d.RenderAndSave(); },
         [](C& d) { return HasFitted(d) && d.m_areaShown >= 1; }, nullptr},
        {ID_FILE_SAVE_AS, [](D& d) { d.FileSaveAs(); },
         [](C& d) { return d.m_pComp->GetPictureCount() > 0; }, nullptr},
        {32837, [](D& d) { d.OnFilePrintCurrentPicture(); }, nullptr, nullptr},
        {32788, [](D& d) { Hint(d, HINT_PIECES_LARGE); }, HasPieces,
         [](C& d) { return d.m_pieceSizePercent > 69; }},
        {32789, [](D& d) { Hint(d, HINT_PIECES_MIDDLE); }, HasPieces,
         [](C& d) { return d.m_pieceSizePercent >= 46 && d.m_pieceSizePercent <= 69; }},
        {32790, [](D& d) { Hint(d, HINT_PIECES_SMALL); }, HasPieces,
         [](C& d) { return d.m_pieceSizePercent <= 45; }},
        {32805,
         [](D& d) {
             // Dropped before the hint, so a view that reads it while answering finds 0. It also
             // disables command 32804, whose rule needs at least 1.
             d.m_areaShown = 0;
             Hint(d, HINT_PIECE_SIZE_STEP);
         },
         HasPieces, nullptr},
        {1030, [](D& d) { Hint(d, HINT_PIECE_SIZE_STEP); }, nullptr, nullptr},
        {32791, [](D& d) { Hint(d, HINT_TURN_RIGHT); },
         [](C& d) { return d.CountSelectedUnfittedPieces() > 0; }, nullptr},
        {32792, [](D& d) { Hint(d, HINT_TURN_LEFT); },
         [](C& d) { return d.CountSelectedUnfittedPieces() > 0; }, nullptr},
        {32793, [](D& d) { Hint(d, HINT_TURN_UPSIDE_DOWN); },
         [](C& d) { return d.CountSelectedUnfittedPieces() > 0; }, nullptr},
        {32795, [](D& d) { Hint(d, HINT_ZOOM_IN); }, [](C& d) { return d.m_zoomDivisor > 1; },
         nullptr},
        {32796, [](D& d) { Hint(d, HINT_ZOOM_OUT); }, [](C& d) { return d.m_zoomDivisor < 33; },
         nullptr},
        {32800, [](D& d) { Hint(d, HINT_ZOOM_100); }, nullptr, [](C& d) { return d.m_zoomDivisor == 1; }},
        {32799, [](D& d) { Hint(d, HINT_ZOOM_50); }, nullptr, [](C& d) { return d.m_zoomDivisor == 2; }},
        {32798, [](D& d) { Hint(d, HINT_ZOOM_25); }, nullptr, [](C& d) { return d.m_zoomDivisor == 4; }},
        {32797, [](D& d) { Hint(d, HINT_ZOOM_12); }, nullptr, [](C& d) { return d.m_zoomDivisor == 8; }},
        {32801,
         [](D& d) {
             // Modes 1 and 2 share one field and so exclude each other: pressing this in mode 1
             // goes straight to 2, pressing it in mode 2 goes to 0.
             d.m_auxLineMode = d.m_auxLineMode == 2 ? 0 : 2;
             Hint(d, HINT_STATUS);
         },
         nullptr, [](C& d) { return d.m_auxLineMode == 2; }},
        {32814,
         [](D& d) {
             d.m_auxLineMode = d.m_auxLineMode == 1 ? 0 : 1;
             Hint(d, HINT_STATUS);
         },
         nullptr, [](C& d) { return d.m_auxLineMode == 1; }},
        {1069, [](D& d) { d.OnShowAuxLines(); }, nullptr, nullptr},
        {32816,
         [](D& d) {
             Hint(d, HINT_REDRAW_ALL);
             Hint(d, HINT_AUX_REDRAW);
             Hint(d, HINT_PIECES);
         },
         nullptr, nullptr},
        {32818,
         [](D& d) {
             d.SelectAllPieces();
             Hint(d, HINT_STATUS);
         },
         HasPieces, nullptr},
        {32802, [](D& d) { d.OnProcessFit(); },
         [](C& d) { return d.m_pComp->GetFittedCount() >= 2 || d.CountPiecesToFit() >= 1; }, nullptr},
        {32817, [](D& d) { d.OnProcessFit360(); },
         [](C& d) { return d.m_cellRange.Width() > 5; }, nullptr},
        {32803, [](D& d) { Hint(d, HINT_SET_AREA); },
         [](C& d) { return HasFitted(d) || d.m_areaShown >= 1; }, nullptr},
        {32844, [](D& d) { d.OnUnfitSelection(); },
         [](C& d) { return HasFitted(d) && d.CountSelectedPieces() > 0; }, nullptr},
        {32836,
         [](D& d) {
             // Every piece goes back to the stock: asked first, as unfitting the base picture is.
             if (ShowMessage(Catalogue().unfitAllQuestion, platform::MB_YESNO | platform::MB_ICONQUESTION) !=
                 platform::IDYES)
                 return;
             // The same two calls follow when OnUnfitSelection asks this question and gets a yes.
             d.OnClearAllFit();
             d.SetModifiedFlag();
         },
         HasFitted, nullptr},
        {32848, [](D& d) { d.OnUndoLastFit(); }, HasFitted, nullptr},
        {32857, [](D& d) { d.OnProcessUndo(); }, [](C& d) { return d.m_undoKind != 0; },
         nullptr},
        {32813, [](D& d) { d.OnProcessOptionBox(); }, nullptr, nullptr},
        {32835, [](D& d) { SetPanoramaDefault(d, 21); }, nullptr,
         [](C& d) { return d.m_panoramaDefault == 21; }},
        {32825, [](D& d) { SetPanoramaDefault(d, 22); }, nullptr,
         [](C& d) { return d.m_panoramaDefault == 22; }},
        {32826, [](D& d) { SetPanoramaDefault(d, 23); },
         nullptr, [](C& d) { return d.m_panoramaDefault == 23; }},
        {32831, [](D& d) { SetPanoramaDefault(d, 24); }, nullptr,
         [](C& d) { return d.m_panoramaDefault == 24; }},
        {32828, [](D& d) { SetFisheyeDefault(d, 31); }, nullptr,
         [](C& d) { return d.m_fisheyeDefault == 31; }},
        {32829, [](D& d) { SetFisheyeDefault(d, 32); }, nullptr,
         [](C& d) { return d.m_fisheyeDefault == 32; }},
        {32830, [](D& d) { SetFisheyeDefault(d, 33); }, nullptr,
         [](C& d) { return d.m_fisheyeDefault == 33; }},
        {32832, [](D& d) { SetRingFisheyeDefault(d, 31); }, nullptr,
         [](C& d) { return d.m_ringFisheyeDefault == 31; }},
        {32833, [](D& d) { SetRingFisheyeDefault(d, 32); }, nullptr,
         [](C& d) { return d.m_ringFisheyeDefault == 32; }},
        {32834, [](D& d) { SetRingFisheyeDefault(d, 33); }, nullptr,
         [](C& d) { return d.m_ringFisheyeDefault == 33; }},
        {32849, [](D& d) { d.m_jpegQuality = 10; }, nullptr,
         [](C& d) { return d.m_jpegQuality > 7; }},
        {32850, [](D& d) { d.m_jpegQuality = 3; }, nullptr,
         [](C& d) { return d.m_jpegQuality >= 3 && d.m_jpegQuality <= 7; }},
        {32851, [](D& d) { d.m_jpegQuality = 1; }, nullptr, [](C& d) { return d.m_jpegQuality < 3; }},
        {32856, [](D& d) { SetFitPriority(d, 1); }, nullptr,
         [](C& d) { return d.m_fitPriority == 1; }},
        {32855, [](D& d) { SetFitPriority(d, 2); }, nullptr,
         [](C& d) { return d.m_fitPriority == 2; }},
        {32861, [](D& d) { SetRenderPriority(d, 1); }, nullptr,
         [](C& d) { return d.m_renderPriority == 1; }},
        {32860, [](D& d) { SetRenderPriority(d, 2); }, nullptr,
         [](C& d) { return d.m_renderPriority == 2; }},
        {32859, [](D& d) { d.ShowColorFitManager(std::string()); }, nullptr, nullptr},
        {1276, [](D& d) { d.ShowColorFitManager(std::string()); }, nullptr, nullptr},
        {32838,
         [](D& d) {
             // The layout comes before the fit, so the undo snapshot that OnProcessFit takes is
             // made after the pieces were rearranged.
             d.LayoutSingleInline();
             d.OnProcessFit();
         },
         nullptr, nullptr},
        {32839,
         [](D& d) {
             // Offered when the pieces divide evenly: 6 pieces allow both this and the triple
             // layout, 9 only the triple one.
             d.LayoutDualInline();
             d.OnProcessFit();
         },
         [](C& d) { return d.GetPieceCount() % 2 == 0; }, nullptr},
        {32840,
         [](D& d) {
             d.LayoutTripleInline();
             d.OnProcessFit();
         },
         [](C& d) { return d.GetPieceCount() % 3 == 0; }, nullptr},
    };
    return table;
}

// Returns a pointer into the static table, or null for an id that is not in it. The caller must
// not delete it.
const DocCommand* FindDocumentCommand(int id)
{
    for (const DocCommand& c : DocumentCommands())
        if (c.id == id)
            return &c;
    return nullptr;
}

void CSmDoc::RegisterCommandTable()
{
    for (const DocCommand& c : DocumentCommands()) {
        // The callbacks keep this pointer, which is sound because the table is static. They also
        // keep the bare document pointer, so they must not be called after the document is gone.
        const DocCommand* entry = &c;
        StateHandler state;
        // A command with neither rule is registered with an empty state handler.
        if (entry->enabled || entry->checked)
            state = [this, entry] {
                // A missing enabled rule means enabled, a missing checked rule means unchecked.
                // Command 32800 has only a checked rule, so it stays enabled and is ticked at zoom
                // divisor 1.
                return CommandState{!entry->enabled || entry->enabled(*this), entry->checked && entry->checked(*this)};
            };
        AddCommand(entry->id, [this, entry] { entry->handler(*this); }, std::move(state));
    }
}

// ---- Fitting ---------------------------------------------------------------------------------

void CSmDoc::ShowFittedPanorama()
{
    // The views lay the work space out for the fitted pictures, as for an opened project:
    // the work view takes the zoom that shows the whole panorama. What was said stays.
    if (m_pComp->GetFittedCount() < 1)
        return;
    // Copied because the views may empty the status text while they lay out.
    const std::string message = m_statusMessage;
    UpdateAllViews(nullptr, HINT_LAYOUT);
    // Put back only when the text was emptied, so a new message set during the layout wins.
    if (m_statusMessage.empty())
        m_statusMessage = message;
}

// With no piece waiting the fitted pictures are refined; otherwise the waiting pieces are placed
// by RunAutoFit. Either way the document ends as modified, even if the fit missed a picture, and
// the result is kept: only Undo goes back to the snapshot.
void CSmDoc::OnProcessFit()
{
    const platform::WaitCursor wait;
    const MessageCatalogue& text = Catalogue();
    PreparePiecesForSave();
    const int n = CountPiecesToFit();
    // Leaves before the job starts and before the snapshot, so the previous undo step is still
    // available.
    if (n == -2)
        return;
    const platform::JobScope job;
    // Timer number 6 is sent for the time of the job and 3 once it is over, on both paths below.
    UpdateAllViews(nullptr, HINT_TIMER, HintObject::Number(6));
    ClearRenderRequest();
    // Kind 14 makes OnProcessUndo restore the snapshot. It must be taken before a picture moves,
    // and it replaces whatever undo was pending, since there is one level.
    m_undoKind = 14;
    m_pComp->SaveUndoSnapshot();
    // Nothing waiting counts as everything placed, so a refinement also leads on to the guide step
    // below.
    bool placedAll = n == 0;
    if (n == 0) {
        // Nothing waits: the fitted pictures are refined.
        m_jobText = text.tryingBetterFitness;
        m_jobGuide = text.productsFolderDoc;
        RepaintWorkView();
        // Break mode 2 applies to the refinement alone and has to be reset to 0 afterwards.
        m_pComp->SetBreakMode(2);
        m_pComp->OptimizeFit();
        m_pComp->SetBreakMode(0);
        SetRenderAreaToFittedPictures(false);
        ClearJobDisplay();
        UpdateAllViews(nullptr, HINT_RENDER_SETUP);
        UpdateAllViews(nullptr, HINT_PIECES);
    } else {
        m_jobText = text.fittingAll;
        m_jobGuide = text.productsFolderDoc;
        m_jobPress = 0;
        RepaintWorkView();
        const int r = m_pComp->RunAutoFit();
        // The pieces are brought up to date before the views lay themselves out for the result.
        RefreshPieces();
        ShowFittedPanorama();
        SetRenderAreaToFittedPictures(true);
        ClearJobDisplay();
        UpdateAllViews(nullptr, HINT_RENDER_SETUP);
        UpdateAllViews(nullptr, HINT_PIECES);
        if (r != 1) {
            // Set after ShowFittedPanorama, which may put an older text back. Only lack of memory
            // has its own text; each other result than 1, a cancelled fit included, reports a
            // missed position.
            m_statusMessage = r == kResultOutOfMemory ? text.memoryTooShort : text.missedPosition;
            UpdateAllViews(nullptr, HINT_STATUS);
        }
        UpdateAllViews(nullptr, HINT_FIT_DONE);
        placedAll = r == 1;
    }
    UpdateAllViews(nullptr, HINT_TIMER, HintObject::Number(3));
    // A fit that placed every picture moves the work on to its rendering area.
    if (placedAll && m_pComp->GetFittedCount() > 1)
        UpdateAllViews(nullptr, HINT_GUIDE_STEP, HintObject::Number(3));
    if (n != 0)
        SetStatusText(0, text.clickFitAnytime);
    SetModifiedFlag();
    UpdateTitleText(std::string());
}

void CSmDoc::OnProcessFit360()
{
    const platform::WaitCursor wait;
    PreparePiecesForSave();
    const int n = CountPiecesToFit();
    if (n == -2)
        return;
    const platform::JobScope job;
    UpdateAllViews(nullptr, HINT_TIMER, HintObject::Number(6));
    // The projection is set to 22 on both paths, even when no piece waits, and before the snapshot
    // is taken. The remembered m_panoramaDefault is not assigned here.
    SetProjectionCode(22, 0);
    ClearRenderRequest();
    // Undoable as Fit is.
    m_undoKind = 14;
    m_pComp->SaveUndoSnapshot();
    bool placedAll = n == 0;
    // Unlike OnProcessFit, this path runs no refinement: the views are only told of the new setup.
    if (n == 0) {
        UpdateAllViews(nullptr, HINT_RENDER_SETUP);
        UpdateAllViews(nullptr, HINT_PIECES);
    } else {
        // The base a tiling centred starts the row as an unplaced one would (after the undo
        // snapshot, so that Undo shows it where the tiling put it).
        m_pComp->ReleaseLoneBase();
        const int r = m_pComp->RunAutoFit360();
        RefreshPieces();
        ShowFittedPanorama();
        SetRenderAreaToFittedPictures(true);
        UpdateAllViews(nullptr, HINT_RENDER_SETUP);
        UpdateAllViews(nullptr, HINT_PIECES);
        // Results are reported as in OnProcessFit: 1 is full success, and pictures placed before a
        // failure are not taken back here.
        if (r != 1) {
            m_statusMessage = r == kResultOutOfMemory ? Catalogue().memoryTooShort : Catalogue().missedPosition;
            UpdateAllViews(nullptr, HINT_STATUS);
        }
        UpdateAllViews(nullptr, HINT_FIT_DONE);
        placedAll = r == 1;
    }
    UpdateAllViews(nullptr, HINT_TIMER, HintObject::Number(3));
    if (placedAll && m_pComp->GetFittedCount() > 1)
        UpdateAllViews(nullptr, HINT_GUIDE_STEP, HintObject::Number(3));
    SetModifiedFlag();
    UpdateTitleText(std::string());
}

// ---- Unfitting and undo ----------------------------------------------------------------------

void CSmDoc::OnUnfitSelection()
{
    // Taken before UnfitPiece changes anything, so Undo can bring the pictures back where they
    // were.
    m_pComp->SaveUndoSnapshot();
    m_undoKind = 15;
    const int r = UnfitPiece(kNoPiece);
    // Here -5 leads to the question about unfitting everything, not to the memory text that the
    // same number gets after a fit. A no leaves without marking the document modified.
    if (r == -5) {
        if (ShowMessage(Catalogue().unfitAllQuestion, platform::MB_YESNO | platform::MB_ICONQUESTION) ==
            platform::IDYES) {
            OnClearAllFit();
            SetModifiedFlag();
        }
        return;
    }
    // Below 1 no piece was unfitted, so area, layout and modified flag stay as they are.
    if (r >= 1) {
        // The area was meant for the former set of fitted pictures; with 0 here, rendering by
        // command 32804 is disabled until an area is shown again.
        m_areaShown = 0;
        // The piece states are matched to the picture set first, because the layout and the views
        // work from them.
        SyncPieceStates();
        LayoutPieces(1, CSize());
        UpdateAllViews(nullptr, HINT_PIECES);
        SetModifiedFlag();
    }
}

// Takes the fitted pictures to be the first ones in the set: with 4 fitted, the picture at index 3
// goes back. It is a change of its own, with a new snapshot, so OnProcessUndo can reverse it.
void CSmDoc::OnUndoLastFit()
{
    const int k = m_pComp->GetFittedCount();
    if (k <= 0)
        return;
    m_pComp->SaveUndoSnapshot();
    m_undoKind = 15;
    if (CKpic* last = m_pComp->GetPictureAt(k - 1)) {
        m_pComp->UnfitPicture(last->m_Path);
        m_areaShown = 0;
        SyncPieceStates();
        LayoutPieces(1, CSize());
        UpdateAllViews(nullptr, HINT_PIECES);
        SetModifiedFlag();
    }
}

// Kind 11 resets the cells of the pieces named in m_undoNames; kinds 14 and 15 both restore the
// picture set from its snapshot. Other kinds return without marking the document modified.
void CSmDoc::OnProcessUndo()
{
    if (m_undoKind == 11) {
        for (const std::string& name : m_undoNames) {
            // Looked up by name at this moment, so a piece whose index has changed is still found;
            // an empty name or one no longer present is skipped.
            const int piece = name.empty() ? -1 : FindPieceIndexByName(name);
            if (piece >= 0)
                SetPieceCell(GetPieceEntry(piece), 0, 0);
        }
        LayoutPieces(1, CSize());
        UpdateAllViews(nullptr, HINT_STATUS);
    } else if (m_undoKind == 14 || m_undoKind == 15) {
        // The picture set comes back first, since the piece states and the layout below are
        // derived from it.
        m_pComp->RestoreUndoSnapshot();
        SyncPieceStates();
        LayoutPieces(1, CSize());
        UpdateAllViews(nullptr, HINT_PIECES);
        // The pictures come back where they were: the views lay the work space out for them
        // as for a project that was opened, and a fit that comes back goes on from its area.
        UpdateAllViews(nullptr, HINT_LAYOUT);
        if (m_pComp->GetFittedCount() > 1)
            UpdateAllViews(nullptr, HINT_GUIDE_STEP, HintObject::Number(3));
    } else {
        return;
    }
    // Kind 0 disables the undo command, so the same step cannot be undone twice.
    m_undoKind = 0;
    m_undoNames.clear();
    SetModifiedFlag();
}

// ---- Option box ------------------------------------------------------------------------------

void CSmDoc::WarnAboutOutputSize()
{
    // A typed size is told at once what Render and Save would say of it for the file it will
    // propose: too big for that kind of file, or more than the disk there holds.
    std::string firstPicture;
    // The first entry of the piece list is checked against the bounds of m_entries; without a
    // valid one the proposal is made with an empty name.
    if (!m_pieceList.empty() && m_pieceList.front() >= 0 && static_cast<size_t>(m_pieceList.front()) < m_entries.size())
        firstPicture = m_entries[static_cast<size_t>(m_pieceList.front())].m_Name;
    const render_save::OutputProposal proposal =
        render_save::ProposeOutputName(m_lastOutputPath, m_archivePath, firstPicture, m_areaMode);
    const int kind = GetFileKind(proposal.name);
    const MessageCatalogue& text = Catalogue();
    // The limit of the file kind is tested first and ends the method, so the disk message cannot
    // replace this one. The size itself is left as typed in either case.
    if (!render_save::FitsFileKind(kind, m_outputSize.cx, m_outputSize.cy)) {
        SetStatusMessage(render_save::TooBigText(kind, m_outputSize.cx, m_outputSize.cy));
        return;
    }
    // Three times the estimate must be free: an estimate of 40 MB warns when less than 120 MB is
    // left.
    const int64_t needed = 3 * render_save::DiskEstimate(kind, m_outputSize.cx, m_outputSize.cy);
    const std::string folder = GetFolder(proposal.name);
    // A proposal without a folder is measured on the current directory.
    const int64_t available = render_save::FreeSpace(folder.empty() ? "." : folder);
    // A negative answer for the free space gives no warning.
    if (available >= 0 && available < needed)
        SetStatusMessage(text.noDiskSpace);
}

// Works on m_outputSize and m_renderArea, so both must be set beforehand. A size that already fits
// a movie is left alone.
void CSmDoc::FitMovieSize()
{
    if (render_save::FitsFileKind(FILE_KIND_MOVIE, m_outputSize.cx, m_outputSize.cy))
        return;
    // The large size of a wide turn is more than a movie holds: the size offered is the widest
    // the movie takes, as a size of the user's own.
    const double aspect = double(m_renderArea.Height()) / double(m_renderArea.Width());
    const int width = render_save::LargestWidthForKind(FILE_KIND_MOVIE, m_outputSize.cx, aspect, 24);
    if (width < 1 || m_renderArea.Width() == 0)
        return;
    // The scale is output width over area width: a limit of 4000 on an area 8000 wide gives 0.5.
    // Mode 3 and this scale are set before GetOutputSize is asked, so that the size follows from
    // them.
    m_outputScale = double(width) / double(m_renderArea.Width());
    m_sizeMode = 3;
    m_outputSize = GetOutputSize(24);
}

// The box is filled first, then run. Result 1 accepts, 4 asks for the movie preview and a second
// run, and other results end without taking over the choices. The family and width from before the
// first run are kept to tell afterwards what changed.
void CSmDoc::OnProcessOptionBox()
{
    IOptionBox* box = OptionBox();
    if (!box)
        return;
    m_outputSize = GetOutputSize(1);
    const int large = CalcOutputSize(0, 1).cx;
    box->SetOutputSize(m_outputSize);
    // A third is added in whole numbers: a large width of 6000 gives 8000.
    box->SetReferenceWidth(large + large / 3);
    const int family = GetProjectionFamily(-2);
    box->SetFamily(family);
    box->SetAreaMode(m_areaMode);
    const int width = m_outputSize.cx;

    int result = box->Run();
    bool previewed = false;
    if (result == 4) {
        // Preview of the movie area: a full turn in the equirectangular projection.
        const CRect savedArea = m_renderArea;
        const CSize savedSize = m_outputSize;
        const int savedSizeMode = m_sizeMode;
        const double savedScale = m_outputScale;
        const int savedAreaMode = m_areaMode;
        const int savedProjection = m_pComp->GetProjection();
        m_areaMode = 3;
        box->SetAreaMode(3);
        box->SetFamily(GetProjectionFamily(23));
        // The projection changes the ordinary way, so the work view, the title and the manager
        // show the preview while the dialog runs again.
        ApplyProjection(23, 1);
        // Asked for after the projection has changed, so the default area belongs to projection
        // 23.
        SetDefaultRenderArea();
        m_renderArea = m_defaultArea;
        m_sizeMode = 0;
        m_outputSize = GetOutputSize(24);
        // May turn size mode 0 into mode 3 with a smaller size, so the box is given the size only
        // after this.
        FitMovieSize();
        box->SetOutputSize(m_outputSize);
        UpdateAllViews(nullptr, HINT_OPTIONS, HintObject::Number(4));
        UpdateAllViews(nullptr, HINT_STATUS);
        previewed = true;
        result = box->Run();
        // A second preview is not offered: it counts as Cancel.
        if (result == 4)
            result = 2;
        if (result == 2) {
            m_renderArea = savedArea;
            m_outputSize = savedSize;
            m_sizeMode = savedSizeMode;
            m_outputScale = savedScale;
            m_areaMode = savedAreaMode;
            ApplyProjection(savedProjection, 1);
            // Area and size are set a second time because the change of projection may have
            // replaced them.
            m_renderArea = savedArea;
            m_outputSize = savedSize;
            UpdateAllViews(nullptr, HINT_OPTIONS, HintObject::Number(4));
            UpdateAllViews(nullptr, HINT_STATUS);
        }
    }
    if (result != 1)
        return;

    m_outputDpi = 288;
    m_pComp->SetOverlapMode(0);
    m_areaMode = box->GetAreaMode();
    // Compared with the family from before the first run, so a preview that moved to another
    // family also comes through here. It then keeps projection 23 and the default area instead of
    // taking the family's default projection.
    if (box->GetFamily() != family) {
        if (previewed) {
            ApplyProjection(23, 3);
            m_renderArea = m_defaultArea;
        } else {
            ApplyProjection(GetDefaultProjection(box->GetFamily()), 0);
        }
    }
    // The width is likewise the one from before a preview, so an accepted movie size counts as a
    // changed width.
    if (box->GetWidth() != width) {
        const int typed = Clamp(box->GetWidth(), 1, 999999);
        // A typed 5000 on an area 10000 wide gives a scale of 0.5. With an area of zero width the
        // former scale stays.
        if (m_renderArea.Width() != 0)
            m_outputScale = double(typed) / double(m_renderArea.Width());
        m_sizeMode = 3;
        m_outputSize = GetOutputSize(1);
        // An area already shown moves to state 3; 0 stays 0, so typing a size does not by itself
        // make an area count as shown.
        if (m_areaShown > 0)
            m_areaShown = 3;
        UpdateAllViews(nullptr, HINT_OPTIONS, HintObject::Number(4));
        WarnAboutOutputSize();
    }
    UpdateAllViews(nullptr, HINT_STATUS);
    SetModifiedFlag();
    // Comes last, so that rendering works with the accepted projection, area and size.
    if (box->RenderNow())
        RenderAndSave();
}

// ---- Printing, colour, aux lines ---------------------------------------------------------------

void CSmDoc::OnFilePrintCurrentPicture()
{
    std::string name;
    // The name is handed in to be filled with the picture of an open window; it is cleared below
    // if that window no longer exists.
    const int open = CountPictureWindows(name);
    if (!name.empty()) {
        IPictureWindow* w = FindPictureWindow(name);
        if (!w || !w->HasWindow())
            name.clear();
    }
    if (open >= 2) {
        ShowMessage(Catalogue().openOnlyOneForPrint);
        return;
    }
    // With no usable window, exactly one selected piece is enough: its picture is opened and then
    // printed like one that was open already.
    if (name.empty() && CountSelectedPieces() == 1) {
        const std::string picture = m_entries[static_cast<size_t>(GetFirstSelectedEntry())].m_Name;
        ClosePictureWindows(picture);
        IFrameWindow* frame = GetViewFrame();
        // If the window cannot be opened, the command ends here without the message at the bottom.
        if (!frame || OpenPictureWindow(frame, picture, 0, 0, -1) != 1)
            return;
        name = picture;
    }
    IPictureWindow* window = name.empty() ? nullptr : FindPictureWindow(name);
    if (window && window->HasWindow() && window->GetBitmap()) {
        // The bitmap still belongs to the picture window, so that window has to stay open while
        // the bitmap is in use.
        m_pPrintBitmap = window->GetBitmap();
        // The hint carries the address of a local string, so a view must not keep it after the
        // call returns.
        UpdateAllViews(nullptr, HINT_PRINT_PICTURE, HintObject::Path(&name));
        return;
    }
    ShowMessage(Catalogue().chooseOnlyOneForPrint);
}

// Reduces the dialog's answer to 1 for success and -1 for anything else, including no dialog. The
// menu commands pass an empty name.
int CSmDoc::ShowColorFitManager(const std::string& name)
{
    if (!m_pColorFitDlg)
        return -1;
    return m_pColorFitDlg->OpenForPicture(name) == 1 ? 1 : -1;
}

// Passes the dialog's own result on unchanged, unlike ShowColorFitManager; -1 also stands for no
// dialog.
int CSmDoc::DropOnColorFitManager(const std::string& name, CPoint screen)
{
    if (!m_pColorFitDlg)
        return -1;
    return m_pColorFitDlg->DropPicture(name, screen);
}

void CSmDoc::OnShowAuxLines()
{
    // Modes 1, 2 and 3 all switch off to 0; from 0 the button switches to 3, a mode the two menu
    // toggles do not set.
    m_auxLineMode = m_auxLineMode <= 0 ? 3 : 0;
    const int second = platform::Clock().Now().second;
    // A press that finds the same second on the clock as the press before, such as two within
    // second 12, also asks for a redraw.
    if (second == m_auxPressSecond)
        UpdateAllViews(nullptr, HINT_AUX_REDRAW);
    m_auxPressSecond = second;
    UpdateAllViews(nullptr, HINT_STATUS);
}
