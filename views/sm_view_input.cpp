// The work view's input on the real document, picture set and widget: the three interfaces of
// the input logic bound to CSmDoc, CMcomp and CSmView, and the widget's Qt event handlers, which
// only translate events (client and screen point, buttons, Shift and Ctrl, the clock's tick).
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

#include "document/sm_doc.h"
#include "imagefile/pixel_array.h"
#include "picset/mcomp.h"
#include "platform/clock.h"
#include "platform/qt/input_filter.h"
#include "platform/status_bar.h"
#include "views/sm_view.h"
#include "views/work_input.h"

namespace {

using workview::CWorkInput;

// Binds the input logic's document interface to the view's document. It stores only the view and
// fetches the document on each call, so nothing here goes stale when the document changes. Doc()
// dereferences the pointer directly, so these methods may run only while the view has a document;
// CSmView::Input() keeps that rule by returning null without one.
class CDocInput : public workview::IInputDocument {
public:
    CDocInput(CSmView& view) : m_view(view) {}
    CSmDoc& Doc() const { return *m_view.GetDoc(); }
    // Guards entry numbers that come from the logic. For a number outside the entries, the getters
    // built on it return 0, an empty name or a zero size, and the setters do nothing.
    bool Valid(int e) const { return e >= 0 && e < static_cast<int>(Doc().m_entries.size()); }

    // Returns a copy, so the logic can walk it while MovePieceBefore or another call changes the
    // document's list.
    std::vector<int> PieceList() const override { return {Doc().m_pieceList.begin(), Doc().m_pieceList.end()}; }
    CRect StockRect(int e) const override { return m_view.PieceStockRect(e); }
    CRect WorkRect(int e) const override { return m_view.PieceWorkRect(e); }
    int CellMargin() const override { return m_view.m_stock.margin; }
    int EntryState(int e) const override { return Valid(e) ? Doc().m_entries[e].m_State : 0; }
    void SetEntryState(int e, int s) override
    {
        if (Valid(e))
            Doc().m_entries[e].m_State = s;
    }
    std::string EntryName(int e) const override { return Valid(e) ? Doc().m_entries[e].m_Name : std::string(); }
    int CountSelectedPieces() const override { return Doc().CountSelectedPieces(); }
    void DeselectAllPieces() override { Doc().DeselectAllPieces(); }
    bool LayoutValid() const override { return m_view.m_bLayoutValid != 0; }
    void SetCurrentEntry(int e) override { Doc().m_currentEntry = e; }
    void ClearStatusMessage() override { Doc().m_statusMessage.clear(); }
    // Besides returning the picture point, this stores it in m_dragOrigin.
    // CFacadeInput::DragPicture takes the grabbed point from there and not from an argument, so
    // this call has to come first in a drag.
    CPoint PiecePointToPicture(int e, CPoint p, const CRect& piece) override
    {
        const CPoint picture = Doc().PiecePointToPicture(e, p, piece);
        Doc().m_dragOrigin = picture;
        return picture;
    }
    void ClearDropList() override { Doc().ClearDropList(); }
    std::string HitTestDropTarget(CPoint screen) override { return Doc().HitTestDropTarget(screen); }
    void DropOnColorFit(const std::string& name, CPoint screen) override
    {
        Doc().m_dropOffset = screen;
        Doc().DropOnColorFitManager(name, screen);
    }
    std::string HitTestFittedPiece(CPoint work) override { return Doc().HitTestFittedPiece(work); }
    int FindPieceIndexByName(const std::string& name) const override { return Doc().FindPieceIndexByName(name); }
    int FindEntryIndex(const std::string& name) override { return Doc().FindEntryIndex(name); }
    int RegisterPicture(const std::string& name) override { return Doc().RegisterPicture(name, 0); }
    CSize EntrySize(int e) const override { return Valid(e) ? Doc().m_entries[e].m_Size : CSize(); }
    int AddFirstDroppedPicture() override { return Doc().AddFirstDroppedPicture(); }
    // Takes no turn value: it passes the quarter turns already stored in the entry to the document
    // under the picture's name. A new turn must therefore be in the entry before the call.
    void SetPictureTurn(int e) override
    {
        if (Valid(e))
            Doc().SetPictureTurn(Doc().m_entries[e].m_Name, Doc().m_entries[e].m_QuarterTurns);
    }
    int DropPiece(int e, CPoint work) override
    {
        // The document's DropPiece receives only the entry number, so the target point is handed
        // over in m_dropPoint and has to be written before the call. PlacePiecesInRow works the
        // same way.
        Doc().m_dropPoint = work;
        return Doc().DropPiece(e);
    }
    int PlacePiecesInRow(int e, CPoint work) override
    {
        Doc().m_dropPoint = work;
        return Doc().PlacePiecesInRow(e);
    }
    void FreePieceCell(int e) override
    {
        if (!Valid(e))
            return;
        // Slot (0, 0) means "in no cell": LayWorkPieces skips such entries, so the piece loses its
        // placed rectangle at the next layout of the view.
        Doc().m_entries[e].m_PieceSlot = CPoint();
        Doc().LayoutPieces(1, CSize());
    }
    // Moves e directly in front of `before`. With the list 3, 5, 7, moving 7 before 5 first leaves
    // 3, 5 and then gives 3, 7, 5. When `before` is not in the list, the search ends at end() and
    // e becomes the last piece.
    void MovePieceBefore(int e, int before) override
    {
        auto& list = Doc().m_pieceList;
        const auto it = std::find(list.begin(), list.end(), e);
        // Without the test for e == before, the erase would remove the very element searched for
        // next, and the piece would jump to the end instead of staying in place.
        if (it == list.end() || e == before)
            return;
        list.erase(it);
        // The position is searched only after the erase, so it cannot be an iterator that the
        // erase made invalid.
        list.insert(std::find(list.begin(), list.end(), before), e);
    }
    int EjectPieces(int e) override { return Doc().EjectPieces(e); }
    void SetDropOffset(CPoint screen) override { Doc().m_dropOffset = screen; }
    void ClearRenderRequest() override { Doc().ClearRenderRequest(); }
    void RecordUndoBeforeMove() override
    {
        // The snapshot records the picture set as it is at this moment, so the call has to come
        // before the move changes anything.
        Doc().m_pComp->SaveUndoSnapshot();
        Doc().m_undoKind = 15;
        Doc().m_undoNames.clear();
    }
    // Hint 109 names this view as its sender, so that the view does not react to its own hint.
    void SendHint(int hint, int object) override
    {
        // The qualified name calls the base class version directly and bypasses any override in
        // CSmDoc. For hints other than 109 the sender is null, so this view is not singled out.
        Doc().CDocument::UpdateAllViews(hint == 109 ? static_cast<IDocumentView*>(&m_view) : nullptr, hint,
                                        HintObject::Number(object));
    }
    int ThumbDragState() const override { return Doc().m_thumbDragState; }
    uint32_t ThumbDragTick() const override { return static_cast<uint32_t>(Doc().m_thumbDragTick); }
    std::string DroppedNames() const override { return Doc().m_droppedNames; }
    CPoint DropAnchor() const override { return Doc().m_dropAnchor; }
    // Returns a reference, so the logic changes the document's value in place and no setter is
    // needed.
    double& CirclingTurn() override { return Doc().m_circlingTurn; }
    CRect RenderArea() const override { return Doc().m_renderArea; }
    void SetRenderArea(const CRect& a) override { Doc().m_renderArea = a; }
    int AreaShown() const override { return Doc().m_areaShown; }
    void SetAreaShown(int s) override { Doc().m_areaShown = s; }
    int AreaMode() const override { return Doc().m_areaMode; }
    int RenderSetup() const override { return Doc().m_renderSetup; }
    void SetRenderSetup(int v) override { Doc().m_renderSetup = v; }
    int FullTurnWidth() const override { return Doc().m_fullTurnWidth; }
    CSize OutputSize() const override { return Doc().m_outputSize; }
    void RefreshOutputSize() override { Doc().m_outputSize = Doc().GetOutputSize(1); }
    int ProjectionCode() const override { return Doc().m_pComp ? Doc().m_pComp->GetProjection() : 0; }
    void ApplyProjection(int code) override { Doc().ApplyProjection(code, 0); }
    int FisheyeDefault() const override { return Doc().m_fisheyeDefault; }
    int RingFisheyeDefault() const override { return Doc().m_ringFisheyeDefault; }
    // The poles are the ones the view's area drawing stored, not computed here, so they are as old
    // as that drawing and (0, 0) when the projection has none.
    CPoint PoleTop() const override { return m_view.m_ptPoleTop; }
    CPoint PoleBottom() const override { return m_view.m_ptPoleBottom; }
    void CenterRenderArea() override { Doc().CenterRenderArea(); }
    void FitRenderAreaToPictures(const CRect& view) override { Doc().FitRenderAreaToPictures(view); }
    void SetDefaultRenderArea() override { Doc().SetDefaultRenderArea(); }
    void ClipRenderAreaToView(const CRect& view) override { Doc().ClipRenderAreaToView(view); }
    void SetStatusText(const std::string& text) override { ::SetStatusText(0, text); }
    CPoint DropOffset() const override { return Doc().m_dropOffset; }
    int AddDroppedPictures() override { return Doc().AddDroppedPictures(); }
    bool OpenProject(const std::string& path) override { return m_view.OpenProjectFile(path); }

private:
    CSmView& m_view;
};

// Binds the logic's picture set interface to the CMcomp of the view's document. The methods that
// need the object return 0 when there is no document or no picture set, so the logic can call them
// without checking first.
class CFacadeInput : public workview::IInputFacade {
public:
    CFacadeInput(CSmView& view) : m_view(view) {}
    // The document keeps ownership. The pointer is fetched anew for each call and should not be
    // stored, because the document's m_pComp may change between events.
    CMcomp* Comp() const { return m_view.GetDoc() ? m_view.GetDoc()->m_pComp.get() : nullptr; }

    int DragPicture(const std::string& name, double turn, CPixelArray& mask, CPoint& work, int zoom, int mode) override
    {
        CMcomp* comp = Comp();
        if (!comp)
            return 0;
        // The grabbed point comes from m_dragOrigin, which PiecePointToPicture set when the piece
        // was pressed. The mask and the work point are handed over so that the call can write to
        // them.
        return comp->DragPicture(name, m_view.GetDoc()->m_dragOrigin, mode, mask, &work, zoom, turn);
    }
    // A static function of CMcomp, so it works without a picture set, unlike its neighbours.
    double CirclingSpeed(CPoint work) override { return CMcomp::GetCirclingSpeed(work.x, work.y); }
    int SetupRender(const CRect& area, CSize output, int mode) override
    {
        CMcomp* comp = Comp();
        return comp ? comp->SetupRender(area, output.cx, output.cy, mode) : 0;
    }
    int FinishDrag(CPoint shift, double angle) override
    {
        CMcomp* comp = Comp();
        return comp ? comp->FinishDrag(shift.x, shift.y, angle) : 0;
    }
    int FinishMove(CPoint shift, double angle) override
    {
        CMcomp* comp = Comp();
        return comp ? comp->FinishMove(shift.x, shift.y, angle) : 0;
    }
    int FittedCount() override
    {
        CMcomp* comp = Comp();
        return comp ? comp->GetFittedCount() : 0;
    }

private:
    CSmView& m_view;
};

// Carries out what the logic decides on the widget: cursor, capture, drag image, scrolling, zoom
// and redraw. The drag image calls change m_dragImage first and then call SyncDragOverlay, which
// brings the overlay in line with it.
class CViewEffects : public workview::IViewEffects {
public:
    CViewEffects(CSmView& view) : m_view(view) {}

    void SetCursor(int id) override { m_view.m_nCursorId = id; }
    void SetCapture(bool on) override
    {
        // The viewport is captured rather than the scroll area around it, because client points
        // are measured in the viewport.
        if (on)
            platform::qt::SetCapture(m_view.viewport());
        else
            platform::qt::ReleaseCapture();
    }
    // Offset from client to main-window coordinates, in which the drag image's position is kept.
    // With the viewport at (200, 60) in the window, client point (10, 5) becomes (210, 65).
    CPoint FrameOffset() const override
    {
        const QWidget* top = m_view.window();
        const QPoint o = m_view.viewport()->mapTo(top, QPoint(0, 0));
        return {o.x(), o.y()};
    }
    // Prepares the image but leaves it hidden until DragEnter. Kind 2 always succeeds, and its
    // pixels arrive through SetPreviewImage; other kinds need a piece size and return false, with
    // the kind reset to 0, when the entry has none.
    bool BeginDragImage(int kind, int entry, CPoint picturePoint) override
    {
        auto& d = m_view.m_dragImage;
        d.kind = kind;
        d.entry = entry;
        d.visible = false;
        if (kind == 2) {
            // The middle of the 128 by 128 preview, so the pointer sits at its centre.
            d.hotspot = {64, 64};
            d.size = {128, 128};
            m_view.SyncDragOverlay(true);
            return true;
        }
        const CSize piece = m_view.GetPieceSize(entry);
        if (piece.cx == 0 || piece.cy == 0) {
            d.kind = 0;
            m_view.SyncDragOverlay(true);
            return false;
        }
        d.size = piece;
        // Converts the grabbed picture point to the piece's own pixels, so the spot that was
        // pressed stays under the pointer while the piece moves.
        d.hotspot = m_view.GetDoc() ? m_view.GetDoc()->PicturePointToPiece(entry, picturePoint, piece) : CPoint();
        m_view.SyncDragOverlay(true);
        return true;
    }
    // Expects at least 128 * 128 = 16384 colours, row by row; pixel (3, 2) is index 2 * 128 + 3 =
    // 259.
    void SetPreviewImage(const CPixelArray& mask) override
    {
        auto& img = m_view.m_dragImage.preview;
        img = QImage(128, 128, QImage::Format_RGB32);
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x) {
                const COLORREF c = mask.GetAt(y * 128 + x);
                // A COLORREF holds red in its low byte, while qRgb takes red first. The
                // transparent colour 0x88817A thus becomes qRgb(0x7A, 0x81, 0x88); swapping the
                // order would stop it from matching.
                img.setPixel(x, y, qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
            }
        m_view.SyncDragOverlay(true);
    }
    void DragEnter(CPoint p) override
    {
        m_view.m_dragImage.visible = true;
        m_view.m_dragImage.position = p;
        m_view.SyncDragOverlay(false);
    }
    void DragMove(CPoint p) override
    {
        m_view.m_dragImage.position = p;
        // Only the position changed, so false spares building the image again on every mouse move.
        m_view.SyncDragOverlay(false);
    }
    void EndDrag() override
    {
        // Assigning the defaults sets kind 0, entry -1 and hidden, and also frees the preview
        // image.
        m_view.m_dragImage = {};
        m_view.SyncDragOverlay(false);
    }
    void Invalidate(bool) override { m_view.Invalidate(); }
    void UpdateWindow() override { m_view.UpdateWindow(); }
    workview::Mapping Map() const override { return m_view.Map(); }
    CRect ClientRect() const override { return m_view.GetClientRect(); }
    CPoint ScrollPosition() const override { return m_view.GetScrollPosition(); }
    CSize ScrollLimit() const override
    {
        const CRect c = m_view.GetClientRect();
        const CSize t = m_view.GetTotalSize();
        // The farthest scroll position: a total width of 3000 in a client 800 wide gives 2200.
        // Content smaller than the client gives 0 instead of a negative limit.
        return {std::max(0, t.cx - c.Width()), std::max(0, t.cy - c.Height())};
    }
    CSize LineSize() const override { return m_view.GetLineSize(); }
    CSize PageSize() const override { return m_view.GetPageSize(); }
    // The view's scroll handling moves the canvas window only once the client reaches its edge;
    // scrolling inside the canvas redraws no picture.
    void SetScrollPosition(CPoint p) override { m_view.ScrollToPosition(p); }
    void MarkScrolled() override { m_view.m_bQuickPieces = 1; }
    // Handles are numbered 1 to 16, so element 0 of the 17 is never returned; other numbers give
    // an empty rectangle.
    CRect AreaHandle(int h) const override { return h >= 1 && h <= 16 ? m_view.m_rcAreaHandles[h] : CRect(); }
    void ClearAreaHandles() override { m_view.m_rcAreaHandles.fill(CRect()); }
    void UpdateStatusText() override { m_view.UpdateStatusText(); }
    void ExpireStatusText() override { ::ExpireStatusText(0); }
    void RedrawCanvas() override { m_view.RedrawCanvas(); }
    void RecenterCanvas() override { m_view.RecenterCanvas(); }
    void UpdateScrollLayout(CSize shift) override { m_view.UpdateScrollLayout(shift); }
    void ChooseFitZoom(int entry) override
    {
        CSmDoc* doc = m_view.GetDoc();
        if (!doc)
            return;
        const bool piece = entry >= 0 && entry < static_cast<int>(doc->m_entries.size());
        // The steps of a zoom change (scroll layout, centre, canvas) run before the redraw, so
        // that the canvas covers what is shown at the new zoom and the middle of the pane stays.
        const int old = m_view.m_nZoom;
        m_view.ChooseFitZoom(piece ? doc->m_entries[entry].m_Size : CSize(), CSize());
        const int zoom = m_view.m_nZoom;
        // The view's ChooseFitZoom writes its result straight into m_nZoom. The old value is put
        // back so that SetZoom sees a real change: from zoom 4 with a fit of 2, the view is at 4
        // again when SetZoom(2) runs.
        m_view.m_nZoom = old;
        m_view.SetZoom(zoom);
    }
    void QueuePictureLoad(const std::string& name) override { m_view.QueuePictureLoad(name); }
    void ClearCanvasAndZoom() override
    {
        m_view.ClearCanvas();
        // Written directly and not through SetZoom, so the scroll layout and the canvas position
        // are not adjusted here.
        m_view.m_nZoom = 1;
        m_view.Invalidate();
    }
    void OpenPicture(int entry) override
    {
        CSmDoc* doc = m_view.GetDoc();
        if (doc && entry >= 0 && entry < static_cast<int>(doc->m_entries.size()))
            doc->OpenPictureWindow(m_view.GetParentFrame(), doc->m_entries[entry].m_Name, 0, 0, -1);
    }
    void ScrollToOrigin() override { m_view.ScrollToOrigin(); }
    CPoint ScreenToClient(CPoint screen) const override
    {
        const QPoint p = m_view.viewport()->mapFromGlobal(QPoint(screen.x, screen.y));
        return {p.x(), p.y()};
    }
    void RecalcStockLayout() override { m_view.RecalcStockLayout(0); }
    void AfterProjectOpened() override
    {
        // The update goes straight to this view and not through the document, so other views get
        // nothing from this call.
        m_view.OnUpdate(nullptr, HINT_LAYOUT, HintObject::None());
        if (CSmDoc* doc = m_view.GetDoc())
            doc->UpdateTitleText(std::string());
    }

private:
    CSmView& m_view;
};

workview::InputEvent Translate(const CSmView& view, const QMouseEvent* e)
{
    workview::InputEvent in;
    const QPoint c = e->position().toPoint();
    const QPoint s = e->globalPosition().toPoint();
    in.client = {c.x(), c.y()};
    in.screen = {s.x(), s.y()};
    // Qt's buttons() is the state after the event: a left press has `left` set, while the release
    // of that button already has it clear. The handlers therefore use button() to tell which
    // button caused the event.
    in.left = e->buttons() & Qt::LeftButton;
    in.right = e->buttons() & Qt::RightButton;
    in.shift = e->modifiers() & Qt::ShiftModifier;
    in.ctrl = e->modifiers() & Qt::ControlModifier;
    (void)view;
    return in;
}

} // namespace

// Holds the three adapters and the logic that refers to them. The order of the members matters:
// they are built in this order, so `input` must stay last to get references to finished objects,
// and it is destroyed first.
struct CSmView::InputBindings {
    explicit InputBindings(CSmView& v) : doc(v), facade(v), effects(v), input(doc, facade, effects) {}
    CDocInput doc;
    CFacadeInput facade;
    CViewEffects effects;
    CWorkInput input;
};

// Builds the bindings on first use and then keeps them, so the logic's drag state lasts from one
// event to the next. The view owns the result; callers must test for null, which means there is no
// document.
workview::CWorkInput* CSmView::Input()
{
    if (!GetDoc())
        return nullptr;
    if (!m_inputBindings)
        m_inputBindings = std::make_shared<InputBindings>(*this);
    return &m_inputBindings->input;
}

CRect CSmView::PieceStockRect(int entry) const
{
    const auto it = m_stockRects.find(entry);
    return it == m_stockRects.end() ? CRect() : it->second;
}

// The rectangles are those of the last LayWorkPieces run, which clears and refills the map. A
// piece without a cell or a complete thumbnail is missing from it and gives an empty rectangle,
// which no point can hit.
CRect CSmView::PieceWorkRect(int entry) const
{
    const auto it = m_workRects.find(entry);
    return it == m_workRects.end() ? CRect() : it->second;
}

int CSmView::DropFilesOnView(int hint)
{
    CWorkInput* in = Input();
    // Returns -1 when there is no document, so the logic was never asked.
    return in ? in->DropFilesOnView(hint) : -1;
}

// True means the view has handled the command, even when a print command printed no page; false
// leaves the command to the next target.
bool CSmView::OnCommand(int id)
{
    switch (id) {
    case 32803: OnProcessSetRenderingArea(); return true;
    case 57607: OnFilePrint(false); return true;
    case 57608: OnFilePrint(true); return true;
    case 57609: OnFilePrintPreview(); return true;
    default: return false;
    }
}

void CSmView::OnProcessSetRenderingArea()
{
    if (CWorkInput* in = Input())
        in->OnProcessSetRenderingArea(platform::Clock().Now().second);
    // Comes after the switch, because it has to judge the area's new state.
    ShowWholeArea();
}

namespace {
// The area drawing reads the grabbed handle and the centre shift from the view.
void SyncDrawingState(CSmView& view)
{
    if (const CWorkInput* in = view.Input()) {
        view.m_nGrabbedHandle = in->m_nGrabbedHandle;
        view.m_ptViewShift = in->m_ptViewShift;
        // The drop patterns show while a piece is dragged.
        view.m_nMouseState = in->m_nMouseState;
        view.m_nDragEntry = in->m_nDragEntry;
    }
}
} // namespace

namespace {
// Presses and releases test the placed pieces where they are now, also when the pane has not
// been drawn since the layout or the scroll position changed.
void RefreshPlacedPieces(CSmView& view)
{
    // While the rendering area is shown, the rectangles are left as the last layout made them.
    if (view.GetDoc() && view.GetDoc()->m_areaShown < 1)
        view.RefreshWorkLayout();
}
} // namespace

// The order matters: focus first, so that later keys reach the view, then fresh piece rectangles
// for the hit test, then the logic, and last the copy of its state for drawing.
void CSmView::mousePressEvent(QMouseEvent* e)
{
    setFocus(Qt::MouseFocusReason);
    CWorkInput* in = Input();
    if (!in)
        return;
    RefreshPlacedPieces(*this);
    if (e->button() == Qt::LeftButton)
        in->OnLButtonDown(Translate(*this, e), platform::Clock().TickCount());
    else if (e->button() == Qt::RightButton)
        in->OnRButtonDown(Translate(*this, e));
    SyncDrawingState(*this);
}

// Unlike a press or release, a move does not lay out the pieces again; it works with the
// rectangles already there.
void CSmView::mouseMoveEvent(QMouseEvent* e)
{
    if (CWorkInput* in = Input())
        in->OnMouseMove(Translate(*this, e), platform::Clock().TickCount());
    SyncDrawingState(*this);
}

void CSmView::mouseReleaseEvent(QMouseEvent* e)
{
    CWorkInput* in = Input();
    // Only the left button's release goes to the logic; the right button acts on its press alone.
    if (in && e->button() == Qt::LeftButton) {
        RefreshPlacedPieces(*this);
        in->OnLButtonUp(Translate(*this, e), platform::Clock().TickCount());
    }
    SyncDrawingState(*this);
}

// Qt delivers the second press of a double click here and not to mousePressEvent, so the piece
// rectangles have to be refreshed here too.
void CSmView::mouseDoubleClickEvent(QMouseEvent* e)
{
    CWorkInput* in = Input();
    if (in && e->button() == Qt::LeftButton) {
        RefreshPlacedPieces(*this);
        in->OnLButtonDblClk(Translate(*this, e));
    }
}

void CSmView::keyPressEvent(QKeyEvent* e)
{
    // The logic expects Windows virtual-key codes, such as 46 for Delete and 37 to 40 for the
    // arrows. Zero marks a key it does not handle.
    int code = 0;
    switch (e->key()) {
    case Qt::Key_Delete: code = 46; break;
    case Qt::Key_Left: code = 37; break;
    case Qt::Key_Up: code = 38; break;
    case Qt::Key_Right: code = 39; break;
    case Qt::Key_Down: code = 40; break;
    default: break;
    }
    // Both an unmapped key and a mapped key without a document leave this null, and the event then
    // goes to the base class.
    CWorkInput* in = code ? Input() : nullptr;
    if (in)
        in->OnKeyDown(code);
    else
        views::CScrollViewBase::keyPressEvent(e);
}
