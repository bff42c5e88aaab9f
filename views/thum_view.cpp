// The picture information view: thumbnail, information lines, timer dial and the start of a
// thumbnail drag. Printing is in thum_print.cpp.
#include "views/thum_view.h"

#include <QFontMetrics>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/helpers.h"
#include "common/message_catalogue.h"
#include "common/value_types.h"
#include "imagefile/pixel_ops.h"
#include "picset/kpic.h"
#include "picset/mcomp.h"
#include "platform/clock.h"
#include "platform/qt/input_filter.h"
#include "platform/qt/job_pump.h"
#include "platform/qt/resources.h"
#include "platform/status_bar.h"
#include "views/display_service.h"

using platform::qt::CBrush;
using platform::qt::CFontSpec;
using platform::qt::CGdiContext;
using platform::qt::CPen;

// The pixel layout of 16-bit bitmaps, shared by all views: 0 until BuildThumbBitmap first needs
// it, then 15 for 5-5-5 or 16 for 5-6-5. Packing and ThumbImage must go by the same value, or the
// colours come out wrong.
int CThumView::s_n16BitFormat = 0;

namespace {

constexpr int kThumbWidth = 160;
constexpr int kThumbHeight = 120;
// 19200 pixels. An entry whose cache has any other size is treated as having no thumbnail.
constexpr int kThumbPixels = kThumbWidth * kThumbHeight;
constexpr int kLinePitch = 20;

// The upper-cased text after the last separator.
std::string UpperFileName(const std::string& path)
{
    // Both kinds of slash count as separators. Only the letters a to z are changed, so the bytes
    // of UTF-8 characters outside ASCII stay intact: "a/b\photo.jpg" becomes "PHOTO.JPG".
    std::string name = path;
    const size_t cut = path.find_last_of("/\\");
    if (cut != std::string::npos)
        name = path.substr(cut + 1);
    for (char& c : name)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return name;
}

// The system's stock fonts: a proportional one for the idle banner and a fixed one for the
// file details.
CFontSpec SystemFont()
{
    CFontSpec f;
    f.face = "Liberation Sans";
    f.pixelHeight = 16;
    f.bold = true;
    return f;
}

// The information lines: a regular face small enough that a photo's lines fit beside or under
// its thumbnail in the pane's first width.
CFontSpec InfoFont()
{
    CFontSpec f;
    f.face = "Liberation Sans";
    f.pixelHeight = 12;
    return f;
}

CFontSpec SystemFixedFont()
{
    CFontSpec f;
    f.face = "Liberation Mono";
    f.pixelHeight = 15;
    return f;
}

} // namespace

CThumView::CThumView(QWidget* parent) : CSurfaceWidget(parent)
{
    setObjectName(QStringLiteral("CThumView"));
    SetBackground(m_brBack);
    // Qt then reports moves with no button pressed as well; OnMouseMove relies on these to clear a
    // leftover drag or details mode.
    setMouseTracking(true);
    setMinimumSize(1, 1);
}

CThumView::~CThumView() = default;

// Null when there is no document or it is of another type, so callers test the result before using
// it.
CSmDoc* CThumView::GetDoc() const { return dynamic_cast<CSmDoc*>(GetDocument()); }

// ---- Initial update and hints ------------------------------------------------------------------

void CThumView::OnInitialUpdate()
{
    // A repeated call must not replace the bitmaps or forget the picture being shown.
    if (m_bInitialized == 1)
        return;
    const views::DisplayInfo display = views::GetDisplayInfo();
    // Stays 0 when the bitmap cannot be made. OnDraw then sets the thumbnail pixel by pixel, and
    // DrawDialHand draws the face anew each time.
    m_nBytesPerPixel = 0;
    m_bmThumb = CBitmapBuffer(kThumbWidth, kThumbHeight, display.bitsPerPixel);
    if (!m_bmThumb.IsNull())
        m_nBytesPerPixel = m_bmThumb.BitsPerPixel() / 8;
    m_bInitialized = 1;
    // The clock face is drawn once into its bitmap.
    m_bmDial = QImage(kThumbWidth, kThumbHeight, QImage::Format_RGB32);
    {
        CGdiContext face(m_bmDial);
        DrawDialFace(face, 0, 0);
    }
    m_nPaneMode = 0;
    m_nShown = -1;
    // FormatPictureInfo erases with this colour, so it has to be the one the surface really uses.
    m_brBack = Background();
}

// Turns the document's hints into a new thumbnail, a repaint or a print. The refresh flag is
// cleared for any hint, including those the switch does not handle.
void CThumView::OnUpdate(IDocumentView*, int hint, const HintObject& object)
{
    CSmDoc* doc = GetDoc();
    if (doc)
        doc->m_refreshFlags[1] = 0;
    switch (hint) {
    case HINT_FINDER_SELECT: {
        if (!doc)
            return;
        const int n = doc->m_currentEntry;
        // An equal index does not prove an equal picture, since the list may have changed beneath
        // it. The name last painted, which OnDraw keeps, decides whether the thumbnail has to be
        // built again.
        if (n == m_nShown) {
            if (n >= 0 && n < int(doc->m_entries.size()) && doc->m_entries[size_t(n)].m_Name != m_strShownName) {
                SetThumbnail(n);
                Invalidate(true);
            }
        } else if (SetThumbnail(n) > 0) {
            Invalidate(false);
        } else {
            // A picture without a thumbnail is shown by its file details, and no picture (one
            // that could not be read) by the banner: the previous photo must not stay as if it
            // were the one chosen.
            m_nShown = n >= 0 && n < int(doc->m_entries.size()) ? n : -1;
            Invalidate(true);
        }
        break;
    }
    case HINT_RENDER_SETUP:
        Invalidate(true);
        break;
    case HINT_RESET:
        // A new or opened project: its entries are not the ones whose thumbnail this holds.
        if (doc && doc->GetPieceCount() == 0) {
            // Acts only on a document without pieces. With index -1 the next painting shows the
            // banner, and the cleared name keeps a double click from opening a picture of the
            // former project.
            m_nShown = -1;
            m_nThumbState = 0;
            m_strShownName.clear();
            Invalidate(true);
        }
        break;
    case HINT_PRINT_PICTURE: {
        if (!object.path || !doc)
            return;
        // OnFilePrint reads the path from this member, so it is set first. The window title
        // carries the file's name while the print runs.
        m_strPrintFile = *object.path;
        const std::string kept = doc->UpdateTitleText(UpperFileName(m_strPrintFile));
        OnFilePrint();
        doc->UpdateTitleText(kept);
        // What was kept ends before the projection's part of the title: it is composed again.
        doc->UpdateTitleText(std::string());
        break;
    }
    default:
        break;
    }
}

// ---- Thumbnail bitmap --------------------------------------------------------------------------

int CThumView::SetThumbnail(int entry)
{
    // The state always follows the attempt, but m_nShown moves only on success. After a failure
    // the caller has to set the index itself, as OnUpdate does.
    m_nThumbState = BuildThumbBitmap(m_bmThumb, entry);
    if (m_nThumbState > 0)
        m_nShown = entry;
    return m_nThumbState;
}

// Converts the entry's cached pixels into the display's own layout. Answers -1 when there is no
// such entry, no full thumbnail or no bitmap, else 1.
int CThumView::BuildThumbBitmap(CBitmapBuffer& bitmap, int entry)
{
    CSmDoc* doc = GetDoc();
    if (!doc || entry < 0 || entry >= int(doc->m_entries.size()))
        return -1;
    const CPixelArray& thumb = doc->m_entries[size_t(entry)].m_PixelCache;
    if (thumb.GetSize() != kThumbPixels)
        return -1;
    const views::DisplayInfo display = views::GetDisplayInfo();
    // A missing bitmap, or one of a depth that cannot be packed, is made once more for the present
    // display.
    int bytes = bitmap.IsNull() ? 0 : bitmap.BitsPerPixel() / 8;
    if (bytes < 2 || bytes > 4) {
        bitmap = CBitmapBuffer(kThumbWidth, kThumbHeight, display.bitsPerPixel);
        bytes = bitmap.IsNull() ? 0 : bitmap.BitsPerPixel() / 8;
    }
    if (bitmap.IsNull())
        return -1;
    // The screen is asked once and the answer is kept. Any format other than 15 is handled as
    // 5-6-5.
    if (bytes == 2 && s_n16BitFormat == 0) {
        CDrawContext screen(16, display.layout16);
        const int format = GetBitmapPixelFormat(screen);
        s_n16BitFormat = format == 15 ? 15 : 16;
    }
    const int stride = bitmap.BytesPerRow();
    // Rows are laid out with the bitmap's own stride, which may be longer than the pixels need;
    // bytes left between rows are 0.
    m_thumbBits.assign(size_t(stride) * kThumbHeight, 0);
    int packed = -1;
    switch (bytes) {
    case 4: packed = PackPixelsBgrx32(thumb, m_thumbBits.data(), stride, kThumbWidth, kThumbHeight); break;
    case 3: packed = PackPixelsBgr24(thumb, m_thumbBits.data(), stride, kThumbWidth, kThumbHeight); break;
    case 2:
        packed = s_n16BitFormat == 15 ? PackPixelsRgb555(thumb, m_thumbBits.data(), stride, kThumbWidth, kThumbHeight)
                                      : PackPixelsRgb565(thumb, m_thumbBits.data(), stride, kThumbWidth, kThumbHeight);
        break;
    default: break;
    }
    if (packed == 1 && bitmap.SetBits(m_thumbBits.data(), m_thumbBits.size()) == m_thumbBits.size())
        return 1;
    // A display format without packed rows: the pixels are set one by one, which the painting
    // does from the entry's thumbnail (it blits only bitmaps of 2, 3 or 4 bytes per pixel).
    return 1;
}

// Wraps the bitmap's bytes in the Qt format that matches how BuildThumbBitmap packed them. Other
// depths give a null image, which makes OnDraw set the pixels singly.
QImage CThumView::ThumbImage() const
{
    if (m_bmThumb.IsNull())
        return {};
    QImage::Format format;
    switch (m_bmThumb.BitsPerPixel()) {
    case 32: format = QImage::Format_RGB32; break;
    case 24: format = QImage::Format_BGR888; break;
    // Qt's RGB16 is the 5-6-5 layout.
    case 16: format = s_n16BitFormat == 15 ? QImage::Format_RGB555 : QImage::Format_RGB16; break;
    default: return {};
    }
    // An image built over existing bytes does not copy them, and converting RGB32 to RGB32 copies
    // nothing either. The result should therefore be drawn before the bitmap changes or goes away.
    const QImage wrapped(m_bmThumb.Bits().data(), m_bmThumb.Width(), m_bmThumb.Height(), m_bmThumb.BytesPerRow(),
                         format);
    return wrapped.convertToFormat(QImage::Format_RGB32);
}

// ---- Painting ----------------------------------------------------------------------------------

void CThumView::RepaintNow()
{
    // Invalidating alone would leave the painting to a later event; the second call asks for it
    // now.
    Invalidate(true);
    UpdateWindow();
}

void CThumView::resizeEvent(QResizeEvent* event)
{
    CSurfaceWidget::resizeEvent(event);
    // Margins, text position and line lengths all depend on the size, so a partial repaint would
    // leave old parts standing.
    Invalidate(true);
}

CRect CThumView::ScreenClientRect() const
{
    const QPoint o = mapToGlobal(QPoint(0, 0));
    return {o.x(), o.y(), o.x() + width(), o.y() + height()};
}

// A fifth of the space left over, held between 0 and 10 pixels: a height of 265 gives (265 - 240)
// / 5 = 5, while 240 or less gives 0. The 240 is room for the thumbnail and the dial, 120 each.
void CThumView::ComputeMargins()
{
    m_ptThumb.y = Clamp((height() - 240) / 5, 0, 10);
    m_ptThumb.x = Clamp((width() - 160) / 5, 0, 10);
}

// The document's m_busyState chooses the content. Up to 0 the picture, its file details or the
// banner is painted; above 0 the picture part is skipped and only the dial is handled. Banner and
// details return early, so the dial is neither reset nor drawn with them.
void CThumView::OnDraw(CGdiContext& dc)
{
    CSmDoc* doc = GetDoc();
    if (!doc)
        return;
    ComputeMargins();
    const int x = m_ptThumb.x, y = m_ptThumb.y;
    const int w = width(), h = height();
    if (doc->m_busyState <= 0) {
        if (m_nShown < 0 || m_nShown >= int(doc->m_entries.size())) {
            DrawIdleBanner(dc);
            return;
        }
        const CPictureEntry& e = doc->m_entries[size_t(m_nShown)];
        // Mode -2 is set by a press outside the thumbnail and shows the details even for a picture
        // that has one.
        if (e.m_PixelCache.GetSize() != kThumbPixels || m_nPaneMode == -2) {
            DrawFileDetails(dc, m_nShown);
            return;
        }
        // The bitmap is used only if it was built and has a depth that ThumbImage can wrap;
        // otherwise the null image leads to the slow way below.
        const QImage thumb = m_nThumbState == 1 && m_nBytesPerPixel >= 2 && m_nBytesPerPixel <= 4 ? ThumbImage() : QImage();
        if (!thumb.isNull()) {
            dc.BitBlt(x, y, kThumbWidth, kThumbHeight, thumb, 0, 0);
        } else {
            // The cache holds the rows one after another from the top, 160 pixels each.
            for (int j = 0; j < kThumbHeight; ++j)
                for (int i = 0; i < kThumbWidth; ++i)
                    dc.SetPixel(x + i, y + j, e.m_PixelCache[j * kThumbWidth + i]);
        }
        // Must precede FormatPictureInfo, which writes nothing when the names differ. Drag and
        // double click also take the picture's name from here.
        m_strShownName = e.m_Name;
        int tx = x + 5, ty = y + 125;
        // The text normally starts 5 pixels under the thumbnail. It moves beside it in a low pane
        // that is wide enough, or too low for any text below: 300 x 150 puts it beside, 200 x 150
        // leaves it below.
        if (h < 160 && (w > 266 || h < 123)) {
            tx = x + 165;
            ty = 10;
        }
        FormatPictureInfo(dc, m_nShown, x + kThumbWidth, y + kThumbHeight, tx, ty);
    }
    // No job is running: the dial goes back to its rest value, so the next job starts with a fresh
    // run-down. The values written here keep later paintings in this branch until the document
    // sets both fields again.
    if (doc->m_busyState == -2 || doc->m_stepFlags <= 0) {
        m_dial = thumdial::DialState();
        doc->m_stepFlags = 0;
        doc->m_busyState = -5;
    } else if (doc->m_busyState >= 0) {
        // Places the dial at the lower left, with the same margin below it as the thumbnail has
        // above.
        DrawTimerDial(dc, x, h - y - 121);
    }
}

// Clears the text area and writes the lines from x, y downwards. Answers 1 as soon as a line finds
// no room, which ends the output, and 0 otherwise, including when there was nothing to write.
int CThumView::FormatPictureInfo(CGdiContext& dc, int entry, int thumbRight, int thumbBottom, int x, int y)
{
    CSmDoc* doc = GetDoc();
    if (!doc || entry < 0 || entry >= int(doc->m_entries.size()))
        return 0;
    const CPictureEntry& e = doc->m_entries[size_t(entry)];
    if (e.m_Name != m_strShownName)
        return 0;
    const MessageCatalogue& text = Catalogue();
    const CRect client = GetClientRect();
    CRect erase = client;
    // A start above 121 means text beside the thumbnail, as OnDraw passes 10 there and at least
    // 125 for text below. Only the side holding the text is erased, so the thumbnail just drawn
    // survives.
    if (y < 121)
        erase.left = thumbRight + 1;
    else
        erase.top = thumbBottom + 1;
    dc.FillSolidRect(erase, m_brBack);
    dc.SelectFont(InfoFont());
    dc.SetBkMode(platform::qt::TRANSPARENT);
    dc.SetTextColor(0);

    int line = 0;
    // Measured with the same font the lines are drawn in; with another one the shortened text
    // would not match the room.
    const QFontMetrics fm(platform::qt::MakeQFont(InfoFont()));
    // Keeps the width positive when the text starts at or beyond the right edge.
    const int room = std::max(1, int(client.right) - x - 2);
    // Each further line is drawn only while its top stays inside the pane; a line wider than
    // the pane loses its middle (a folder path) or its end to an ellipsis rather than being cut.
    auto put = [&](const std::string& s, Qt::TextElideMode elide = Qt::ElideRight) {
        const int top = y + line * kLinePitch;
        if (line > 0 && top > client.bottom)
            return false;
        dc.TextOut(x, top, fm.elidedText(QString::fromStdString(s), elide, room).toStdString());
        ++line;
        return true;
    };

    if (!put("[ " + UpperFileName(e.m_Name) + " ] "))
        return 1;
    // Kept for OnLButtonDblClk, which passes the size on when it opens the picture.
    m_sizeShown = e.m_Size;
    if (!put(Printf(text.sizePixelsLabel.c_str(), e.m_Size.cx, e.m_Size.cy)))
        return 1;
    if (!put(text.folderLabel + e.m_Name, Qt::ElideMiddle))
        return 1;
    if (!put(text.dateLabel + e.m_CameraNameText))
        return 1;
    if (!put(text.fNumberLabel + e.m_FNumberText))
        return 1;
    // The unit is added only to an existing value, so that a missing exposure time does not leave
    // a lone unit behind the label.
    if (!put(text.exposureTimeLabel + (e.m_ExposureText.empty() ? std::string() : e.m_ExposureText + text.secondsUnit)))
        return 1;
    if (e.m_CameraValue > 0.0 &&
        !put(Printf("%s %3.1f %s", text.lensFocalLengthLabel.c_str(), e.m_CameraValue, text.mmUnit.c_str())))
        return 1;

    // The lines below describe results of the computation; they need a picture with a fit status
    // of 3 or more and at least two fitted pictures.
    if (e.m_FitStatus < 3 || !doc->m_pComp || doc->m_pComp->GetFittedCount() < 2)
        return 0;
    double focal35 = 0, hfov = 0, vfov = 0, sensorW = 0, sensorH = 0;
    // The tests run from left to right: picture 0 is known to exist before its path is used below,
    // and the figures are read only once the earlier tests hold.
    if (doc->FindPictureByName(e.m_Name) && doc->GetPicture(0) &&
        doc->m_pComp->GetLensFigures(focal35, hfov, vfov, sensorW, sensorH) == 1) {
        // The empty text draws nothing but takes up one line, which sets the block apart.
        if (!put("") || !put(text.baseConclusionsTitle))
            return 1;
        if (!put(text.baseNameLabel + UpperFileName(doc->GetPicture(0)->m_Path)))
            return 1;
        if (focal35 >= 0 &&
            !put(Printf("%s %3.1f %s", text.focalLengthLabel.c_str(), focal35, text.focal35mmUnit.c_str())))
            return 1;
        // The two angles appear together or not at all.
        if (hfov > 0 && vfov > 0) {
            if (!put(Printf("%s %3.1f %s", text.horizontalFovLabel.c_str(), hfov, text.degreeUnit.c_str())) ||
                !put(Printf("%s %3.1f %s", text.verticalFovLabel.c_str(), vfov, text.degreeUnit.c_str())))
                return 1;
        }
        if (sensorW > 0 && sensorH > 0 &&
            !put(Printf("%s %3.1f*%3.1f %s", text.ccdSizeLabel.c_str(), sensorW, sensorH, text.mmUnit.c_str())))
            return 1;
    }
    // Written only for a shown output area and a setup value from 2 to 360 degrees.
    if (doc->m_areaShown >= 1 && doc->m_renderSetup >= 2 && doc->m_renderSetup <= 360) {
        if (!put("") || !put(text.outputAreaTitle) ||
            !put(Printf("%s %d %s", text.croppingAngleLabel.c_str(), doc->m_renderSetup, text.degreeUnit.c_str())))
            return 1;
    }
    return 0;
}

void CThumView::DrawFileDetails(CGdiContext& dc, int entry)
{
    CSmDoc* doc = GetDoc();
    if (!doc || entry < 0 || entry >= int(doc->m_entries.size()))
        return;
    const CPictureEntry& e = doc->m_entries[size_t(entry)];
    // Files of kind 1 or below get no details, which leaves the pane empty.
    if (GetFileKind(e.m_Name) <= 1)
        return;
    const MessageCatalogue& text = Catalogue();
    dc.SelectFont(SystemFixedFont());
    dc.SetBkMode(platform::qt::TRANSPARENT);
    dc.SetTextColor(0);
    dc.TextOut(5, 5, text.currentImageIs);
    dc.TextOut(5, 30, UpperFileName(e.m_Name));
    dc.TextOut(5, 50, Printf(text.pixelsHxV.c_str(), e.m_Size.cx, e.m_Size.cy));
    dc.TextOut(5, 70, e.m_Name);
}

void CThumView::DrawIdleBanner(CGdiContext& dc)
{
    // Only horizontal centring is asked for, so the name stands at the top of the pane.
    CRect r = GetClientRect();
    r.InflateRect(2, 2);
    dc.SelectFont(SystemFont());
    dc.SetBkMode(platform::qt::TRANSPARENT);
    dc.SetTextColor(RGB(64, 64, 64));
    dc.DrawText(Catalogue().viewerName, r, platform::qt::DT_CENTER);
}

// ---- Timer dial --------------------------------------------------------------------------------

void CThumView::DrawTimerDial(CGdiContext& dc, int x, int y)
{
    CSmDoc* doc = GetDoc();
    if (!doc)
        return;
    // The hooks refer to dc, x and y of this call and must not outlive it.
    thumdial::DialHooks hooks;
    hooks.drawHand = [&](int value) { DrawDialHand(dc, x, y, value); };
    hooks.breakKeyDown = [] { return IsBreakKeyDown(); };
    hooks.pump = [] { platform::qt::CJobPump::Pump(); };
    // m_busyState is the target and m_stepFlags the step mode. One painting can draw many hands,
    // because RunDial draws each step of a run-down and handles events while it waits. From rest
    // towards 4000 the value first drops to one turn, 8640, then by 4640 / 4 = 1160 to 7480.
    // m_dial carries the value over to the next painting.
    thumdial::RunDial(m_dial, doc->m_busyState, doc->m_stepFlags, hooks);
}

void CThumView::DrawDialFace(CGdiContext& dc, int x, int y)
{
    dc.FillSolidRect(CRect(x, y, x + kThumbWidth, y + kThumbHeight), RGB(255, 255, 255));
    // The same centre as in ComputeHandTips; if one is changed, the other has to follow or the
    // hands leave the middle of the face.
    const CPoint c(x + 79, y + 71);
    constexpr int r = 33;
    dc.SelectPen(CPen{platform::qt::PS_SOLID, 3, 0x004080});
    dc.SelectBrush(CBrush::Solid(0xAEE3E8));
    dc.Ellipse(CRect(c.x - r - 8, c.y - r - 8, c.x + r + 8, c.y + r + 8));
    for (int i = 0; i < 12; ++i) {
        // Twelve strokes, 30 degrees apart, from 36 to 30 pixels off the centre. Subtracting the
        // sine makes angles grow anticlockwise, as in ComputeHandTips, so a falling value turns
        // the hands clockwise.
        const double a = i * 0.5236;
        dc.MoveTo(int(c.x - (r + 3) * std::sin(a)), int(c.y - (r + 3) * std::cos(a)));
        dc.LineTo(int(c.x - (r - 3) * std::sin(a)), int(c.y - (r - 3) * std::cos(a)));
    }
    dc.SelectPen(CPen{platform::qt::PS_SOLID, 1, 0x202020});
    dc.SelectBrush(CBrush::Solid(0x202020));
    dc.Ellipse(CRect(c.x - 4, c.y - 4, c.x + 4, c.y + 4));
    dc.SelectPen(CPen{});
    dc.SelectBrush(CBrush::Hollow());
}

void CThumView::DrawDialHand(CGdiContext& dc, int x, int y, int value)
{
    // The face is put down again for each value, since that is what removes the previous hands.
    // The prepared image saves drawing it stroke by stroke.
    if (m_nBytesPerPixel >= 2 && m_nBytesPerPixel <= 4 && !m_bmDial.isNull())
        dc.BitBlt(x, y, kThumbWidth, kThumbHeight, m_bmDial, 0, 0);
    else
        DrawDialFace(dc, x, y);
    const thumdial::HandTips t = thumdial::ComputeHandTips(value);
    const CPoint c(x + t.centre.x, y + t.centre.y);
    // The point at a fraction of the way from the centre to a tip; a negative fraction lies on the
    // opposite side. At value 0 the hour tip is 24 pixels above the centre, so 0.6 gives 14, with
    // the remainder cut off.
    auto at = [&](CPoint tip, double fraction) {
        return CPoint(c.x + int((tip.x - t.centre.x) * fraction), c.y + int((tip.y - t.centre.y) * fraction));
    };
    const CPoint hour(x + t.hour.x, y + t.hour.y), minute(x + t.minute.x, y + t.minute.y),
        second(x + t.second.x, y + t.second.y);
    const CPen thin{platform::qt::PS_SOLID, 1, 0x202020}, wide{platform::qt::PS_SOLID, 3, 0x202020},
        mid{platform::qt::PS_SOLID, 2, 0x404040};
    // Hour hand: a weight at three fifths, a thick stem from four fifths, a thin tip.
    const CPoint weight = at(hour, 0.6);
    // Whole-number division, a radius of 4; the 24 is the length of the hour hand in
    // ComputeHandTips.
    const int wr = 24 / 5;
    dc.SelectPen(mid);
    dc.SelectBrush(CBrush::Solid(0x202020));
    dc.Ellipse(CRect(weight.x - wr, weight.y - wr, weight.x + wr, weight.y + wr));
    dc.SelectPen(wide);
    const CPoint hourStem = at(hour, 0.8);
    dc.MoveTo(hourStem.x, hourStem.y);
    dc.LineTo(c.x, c.y);
    dc.SelectPen(thin);
    dc.MoveTo(hour.x, hour.y);
    dc.LineTo(c.x, c.y);
    // Minute hand.
    dc.SelectPen(mid);
    const CPoint minuteStem = at(minute, 5.0 / 6.0);
    dc.MoveTo(minuteStem.x, minuteStem.y);
    dc.LineTo(c.x, c.y);
    dc.SelectPen(thin);
    dc.MoveTo(minute.x, minute.y);
    dc.LineTo(c.x, c.y);
    // Second hand, through the centre to a third of its length on the other side.
    const CPoint tail = at(second, -1.0 / 3.0);
    dc.MoveTo(second.x, second.y);
    dc.LineTo(tail.x, tail.y);
    dc.SelectPen(CPen{});
    dc.SelectBrush(CBrush::Hollow());
}

// ---- Mouse -------------------------------------------------------------------------------------

void CThumView::OnLButtonDown(CPoint point)
{
    CSmDoc* doc = GetDoc();
    // Computed here as well, so that the hit test uses the present pane size even if no painting
    // has followed a change.
    ComputeMargins();
    CRect thumb(m_ptThumb.x, m_ptThumb.y, m_ptThumb.x + kThumbWidth, m_ptThumb.y + kThumbHeight);
    CRect near;
    // The visible part of the thumbnail with a rim of 4 pixels. A press in the rim does nothing:
    // it is too close to count as outside, yet it starts no drag.
    near.IntersectRect(thumb, GetClientRect());
    near.InflateRect(4, 4);
    if (!near.PtInRect(point)) {
        // Switches to the file details; the release, or a move before it, switches back.
        m_nPaneMode = -2;
        Invalidate(true);
        platform::qt::SetCapture(this);
        return;
    }
    if (!doc || !thumb.PtInRect(point) || m_nShown < 0 || m_nShown >= int(doc->m_entries.size()) || m_nPaneMode == -2)
        return;
    const CPoint inThumb(point.x - m_ptThumb.x, point.y - m_ptThumb.y);
    // The grabbed point in picture coordinates, handed to the document as the anchor of the drop.
    m_ptHotspot = doc->ThumbPointToPicture(m_nShown, inThumb);
    doc->m_dropAnchor = m_ptHotspot;
    doc->m_thumbDragState = 5;
    doc->m_thumbDragTick = int(platform::Clock().TickCount());
    doc->m_droppedNames = m_strShownName;
    // A mode above 1 tells OnMouseMove that a thumbnail drag is under way.
    m_nPaneMode = 5;
    m_hDragCursor = platform::qt::LoadCursorResource(179);
    setCursor(m_hDragCursor);
    // With the capture, moves outside the pane still arrive here, which is how OnMouseMove notices
    // that the drag has left.
    platform::qt::SetCapture(this);
}

void CThumView::OnMouseMove(CPoint point, bool leftDown)
{
    CSmDoc* doc = GetDoc();
    // During a drag each move inside the pane renews the document's time stamp. Mode -2 does not
    // pass this test, so a move with the button held ends the details below.
    if (leftDown && m_nPaneMode > 1) {
        if (GetClientRect().PtInRect(point)) {
            if (doc)
                doc->m_thumbDragTick = int(platform::Clock().TickCount());
        } else {
            // Leaving the pane ends the drag for this view only; ClearDropList is not called on
            // this path.
            platform::qt::ReleaseCapture();
            m_nPaneMode = 0;
        }
        return;
    }
    if (doc)
        doc->ClearDropList();
    // Repaints only when a mode was really left, as this part also runs for plain moves of the
    // mouse.
    if (m_nPaneMode != 0) {
        m_nPaneMode = 0;
        Invalidate(true);
    }
    unsetCursor();
    platform::qt::ReleaseCapture();
}

void CThumView::OnLButtonUp(CPoint)
{
    if (CSmDoc* doc = GetDoc())
        doc->ClearDropList();
    platform::qt::ReleaseCapture();
    // Tested before the mode is cleared in the next step, otherwise the details would stay on
    // screen.
    if (m_nPaneMode != 0)
        Invalidate(true);
    m_nPaneMode = 0;
    m_ptHotspot = CPoint();
    unsetCursor();
}

void CThumView::OnLButtonDblClk(CPoint)
{
    CSmDoc* doc = GetDoc();
    // The name is set by painting a thumbnail, so before the first one there is nothing to open.
    if (!doc || m_strShownName.empty())
        return;
    doc->OpenPictureWindow(doc->GetViewFrame(), m_strShownName, m_sizeShown.cx, m_sizeShown.cy, -1);
}

void CThumView::mousePressEvent(QMouseEvent* event)
{
    // Other buttons are ignored. The position is fractional and is cut to whole pixels.
    if (event->button() == Qt::LeftButton)
        OnLButtonDown(CPoint(int(event->position().x()), int(event->position().y())));
}

void CThumView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        OnLButtonUp(CPoint(int(event->position().x()), int(event->position().y())));
}

void CThumView::mouseMoveEvent(QMouseEvent* event)
{
    // A move event names no button of its own, so the set of buttons held down is asked instead.
    OnMouseMove(CPoint(int(event->position().x()), int(event->position().y())),
                (event->buttons() & Qt::LeftButton) != 0);
}

void CThumView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt's default handler would treat the second press as an ordinary one; handling it here keeps
    // a double click from starting another drag.
    if (event->button() == Qt::LeftButton)
        OnLButtonDblClk(CPoint(int(event->position().x()), int(event->position().y())));
}
