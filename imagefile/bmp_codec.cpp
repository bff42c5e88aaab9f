// BMP reader and writer. Reading parses and checks the whole header first (every size, offset
// and palette against the file, width times height in 64 bits against kMaxImagePixels), then
// decodes: 24-bit files row by row, touching only the rows and bytes the requested rectangle
// needs; every other variant from the whole file at its own size, then fitted and cut.
#include "imagefile/bmp_codec.h"

#include "common/helpers.h"
#include "common/message_catalogue.h"
#include "common/status_codes.h"
#include "imagefile/byte_source.h"
#include "imagefile/image_codecs.h"
#include "imagefile/image_file.h"
#include "platform/message_box.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>


namespace {

// Reads BMP pictures into COLORREF arrays and writes 24-bit ones in strips of 16 rows. For a read,
// ReadBmp sizes the output from the requested rectangle, ParseHeader fills a CBmpHeader, and
// ReadRowWise or ReadWhole decodes on the strength of the checks made there; a failure after the
// output has been sized leaves it to FillGrey. The size queries use RectFromSource, a lighter look
// at the same fields. A save runs through one shared CBmpWriter: BeginWrite, WriteStrip for the
// strips, then EndWrite, which commits the file only if no strip is missing.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
int32_t I32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }

// ---------------------------------------------------------------------------------------------
// Header

enum : uint32_t { kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitFields = 3, kBiAlphaBitFields = 6 };

// ParseHeader derives the layout from compression and bit count. Rgb24 selects the row-wise read;
// the RLE layouts are exempt from the checks on row length.
enum class CLayout { Indexed, Rgb24, BitFields, Rle8, Rle4 };

// One colour channel of a bit-field pixel: where it sits and how to widen it to 8 bits.
struct CChannel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    std::vector<uint8_t> table; // value -> 8-bit level, for channels up to 16 bits

    // Splits a mask into its shift and its run length and builds the widening table. Mask 0x07E0
    // gives shift 5 and 6 bits, so the table has 64 entries and level 32 becomes (32 * 255 + 31) /
    // 63 = 130. Answers false for an empty mask or one with gaps.
    bool Set(uint32_t m)
    {
        mask = m;
        if (m == 0)
            return false;
        shift = 0;
        // This ends because m has at least one bit set.
        while (((m >> shift) & 1u) == 0)
            ++shift;
        const uint32_t v = m >> shift;
        bits = 0;
        while (bits < 32 && ((v >> bits) & 1u) != 0)
            ++bits;
        // The test on bits comes first because shifting a 32-bit value by 32 is undefined; a mask
        // of 0xFFFFFFFF reaches that case.
        if (bits < 32 && (v >> bits) != 0)
            return false; // not one run of bits
        // Up to 16 bits the table has at most 65536 entries; wider channels are computed for each
        // pixel in Level. At least one bit is set here, so top is never 0 as a divisor.
        if (bits <= 16) {
            const uint32_t top = (1u << bits) - 1;
            table.resize(size_t(top) + 1);
            for (uint32_t i = 0; i <= top; ++i)
                table[i] = static_cast<uint8_t>((uint64_t(i) * 255 + top / 2) / top);
        }
        return true;
    }
    // Needs a successful Set before it. Masking and shifting keep v within the channel's range, so
    // the table lookup cannot run past its end.
    uint32_t Level(uint32_t pixel) const
    {
        const uint32_t v = (pixel & mask) >> shift;
        if (!table.empty())
            return table[v];
        const uint64_t top = (bits >= 32) ? 0xFFFFFFFFull : ((uint64_t(1) << bits) - 1);
        return static_cast<uint32_t>((uint64_t(v) * 255 + top / 2) / top);
    }
};

// The result of ParseHeader. Its fields may be only partly filled unless the answer was
// CHeaderState::Ok.
struct CBmpHeader {
    uint32_t storedFileSize = 0;
    uint32_t dataOffset = 0;
    uint32_t infoSize = 0;
    int32_t width = 0;
    int32_t height = 0; // |stored height|
    bool topDown = false;
    int bits = 0;
    uint32_t compression = 0;
    CLayout layout = CLayout::Indexed;
    std::array<uint32_t, 3> masks{}; // red, green, blue
    // The palette starts directly after the header and any separate masks, while the pixels start
    // at dataOffset; a gap between the two is allowed.
    int64_t paletteOffset = 0;
    // The 12-byte header has palette entries of 3 bytes, the others have 4.
    int paletteEntrySize = 4;
    int paletteCount = 0;
    // Bytes from one stored row to the next, rounded up to a multiple of 4; the run-length decoder
    // does not use it.
    int64_t stride = 0;
};

// Separates a file without the BM signature from one whose header fails a check. ReadBmp treats
// the two alike.
enum class CHeaderState { Ok, NotBmp, Refused };

// Header sizes in use: OS/2 1.x (12), OS/2 2.x (16 to 64), Windows 3 (40), the V2 and V3 headers
// (52, 56) that add the bit masks, V4 (108) and V5 (124).
bool IsKnownInfoSize(uint32_t s)
{
    return s == 12 || s == 40 || s == 52 || s == 56 || s == 108 || s == 124 || (s >= 16 && s <= 64 && s % 4 == 0);
}

// Meant for sizes that IsKnownInfoSize has accepted: 16 and 64 count as OS/2 2.x, 40 does not. The
// answer decides what compression codes 3, 4 and 5 mean.
bool IsOs2V2(uint32_t s) { return s != 12 && s != 40 && s != 52 && s != 56 && s != 108 && s != 124; }

// The file header, the largest accepted info header and up to four 32-bit masks, so a single read
// covers what ParseHeader looks at.
constexpr size_t kHeaderReadBytes = 14 + 124 + 16;

// Uncompressed rows take the bytes they take: a file that holds less than half of its rows is
// damage, not a picture to allocate at the size its header claims. (A file cut short that holds
// most of its rows still reads, the rows it lacks left black.)
bool HoldsHalfItsRows(int64_t length, int64_t dataOffset, int64_t width, int64_t height, int bits)
{
    const int64_t stride = (width * bits + 31) / 32 * 4;
    const int64_t used = (width * bits + 7) / 8;
    const int64_t rows = (height + 1) / 2;
    // The last row counts without its padding. For 10 x 5 pixels at 24 bits the stride is 32, 30
    // bytes are used and 3 rows are wanted, so 2 * 32 + 30 = 94 bytes must be there.
    return length - dataOffset >= (rows - 1) * stride + used;
}

// Reads and checks the header, the bit masks and the palette position.
CHeaderState ParseHeader(CByteSource& src, CBmpHeader& h)
{
    std::array<uint8_t, kHeaderReadBytes> b{};
    const size_t got = src.ReadAt(0, b.data(), b.size());
    const int64_t length = src.Length();
    // 18 bytes reach to the end of the info size field, which is read next.
    if (got < 18 || b[0] != 'B' || b[1] != 'M')
        return CHeaderState::NotBmp;
    h.storedFileSize = U32(&b[2]);
    h.dataOffset = U32(&b[10]);
    h.infoSize = U32(&b[14]);
    // From here on the bytes of the whole stated header are known to have been read.
    if (!IsKnownInfoSize(h.infoSize) || got < 14 + h.infoSize)
        return CHeaderState::Refused;

    int64_t width = 0, height = 0;
    int planes = 0;
    uint32_t imageSize = 0, colorsUsed = 0;
    int32_t xPerMetre = 0, yPerMetre = 0;
    if (h.infoSize == 12) {
        // Sizes in this header are unsigned 16-bit values, so such a picture is never top-down.
        width = U16(&b[18]);
        height = U16(&b[20]);
        planes = U16(&b[22]);
        h.bits = U16(&b[24]);
        h.compression = kBiRgb;
        h.paletteEntrySize = 3;
    } else {
        width = I32(&b[18]);
        height = I32(&b[22]);
        planes = U16(&b[26]);
        h.bits = U16(&b[28]);
        // A shorter OS/2 header may end before these fields. Each one is read only if the stated
        // size includes it, and otherwise counts as 0.
        h.compression = h.infoSize >= 20 ? U32(&b[30]) : kBiRgb;
        imageSize = h.infoSize >= 24 ? U32(&b[34]) : 0;
        xPerMetre = h.infoSize >= 28 ? I32(&b[38]) : 0;
        yPerMetre = h.infoSize >= 32 ? I32(&b[42]) : 0;
        colorsUsed = h.infoSize >= 36 ? U32(&b[46]) : 0;
    }
    h.topDown = height < 0;
    // Negating in 64 bits keeps a stored height of INT32_MIN from overflowing; the range test
    // below then refuses it.
    height = height < 0 ? -height : height;
    if (width < 1 || height < 1 || width > INT32_MAX || height > INT32_MAX)
        return CHeaderState::Refused;
    // Both factors are at most INT32_MAX, so the 64-bit product cannot overflow. The note is made
    // here so that an oversized picture is reported as such, before later checks can refuse it
    // without a reason.
    if (width * height > kMaxImagePixels) {
        NoteImageTooLarge(width, height);
        return CHeaderState::Refused;
    }
    h.width = static_cast<int32_t>(width);
    h.height = static_cast<int32_t>(height);
    if (planes != 1)
        return CHeaderState::Refused;
    // A density that claims one axis is ten thousand times finer than the other is damage.
    if (xPerMetre > 0 && yPerMetre > 0 &&
        (int64_t(xPerMetre) >= int64_t(yPerMetre) * 10000 || int64_t(yPerMetre) >= int64_t(xPerMetre) * 10000))
        return CHeaderState::Refused;
    // Codes 4 and 5 of the Windows headers hold a whole JPEG or PNG file as the pixel data (with
    // a bit count of 0).
    if (!IsOs2V2(h.infoSize) && (h.compression == 4 || h.compression == 5)) {
        NoteUnsupportedFeature(h.compression == 4 ? "BMP holding a JPEG picture" : "BMP holding a PNG picture");
        return CHeaderState::Refused;
    }
    if (h.bits != 1 && h.bits != 4 && h.bits != 8 && h.bits != 16 && h.bits != 24 && h.bits != 32)
        return CHeaderState::Refused;
    if (imageSize > length)
        return CHeaderState::Refused;

    // The first byte that palette or pixel data may occupy; separate masks push it further on.
    int64_t headerEnd = 14 + int64_t(h.infoSize);
    switch (h.compression) {
    case kBiRgb:
        if (h.bits <= 8)
            h.layout = CLayout::Indexed;
        else if (h.bits == 24)
            h.layout = CLayout::Rgb24;
        else {
            h.layout = CLayout::BitFields;
            // Plain 16-bit pixels are 5-5-5 and plain 32-bit ones 8-8-8 with the top byte ignored.
            // Giving them masks lets them share the bit-field decoder.
            h.masks = h.bits == 16 ? std::array<uint32_t, 3>{0x7C00, 0x03E0, 0x001F}
                                   : std::array<uint32_t, 3>{0xFF0000, 0x00FF00, 0x0000FF};
        }
        break;
    case kBiRle8:
    case kBiRle4:
        // The run-length decoder only fills rows from the bottom up, so a top-down file is
        // refused, as is a depth that does not match the code.
        if (h.bits != (h.compression == kBiRle8 ? 8 : 4) || h.topDown)
            return CHeaderState::Refused;
        h.layout = h.compression == kBiRle8 ? CLayout::Rle8 : CLayout::Rle4;
        break;
    case kBiBitFields:
    case kBiAlphaBitFields:
        // In OS/2 2.x headers code 3 means Huffman 1D, which is not read.
        if (IsOs2V2(h.infoSize)) {
            NoteUnsupportedFeature("Huffman-coded OS/2 BMP");
            return CHeaderState::Refused;
        }
        if (h.bits != 16 && h.bits != 32)
            return CHeaderState::Refused;
        h.layout = CLayout::BitFields;
        // The masks sit at byte 54 either way. From 52 bytes on they are part of the header; after
        // a 40-byte header they are extra, so their presence must be checked and headerEnd moved
        // by 12 or 16.
        if (h.infoSize >= 52) {
            h.masks = {U32(&b[54]), U32(&b[58]), U32(&b[62])};
        } else {
            // The masks follow a 40-byte header.
            const int64_t maskBytes = h.compression == kBiAlphaBitFields ? 16 : 12;
            if (static_cast<int64_t>(got) < headerEnd + maskBytes)
                return CHeaderState::Refused;
            h.masks = {U32(&b[54]), U32(&b[58]), U32(&b[62])};
            headerEnd += maskBytes;
        }
        break;
    default:
        return CHeaderState::Refused;
    }

    if (h.layout == CLayout::BitFields) {
        const uint32_t limit = h.bits == 16 ? 0xFFFFu : 0xFFFFFFFFu;
        uint32_t seen = 0;
        // Each channel needs bits of its own within the pixel: an empty mask, one reaching above a
        // 16-bit pixel, or one sharing bits with an earlier mask is refused.
        for (uint32_t m : h.masks) {
            if (m == 0 || (m & ~limit) != 0 || (m & seen) != 0)
                return CHeaderState::Refused;
            seen |= m;
        }
    }

    // Pixel data may not begin inside the header or masks, nor at or beyond the end of the file.
    if (h.dataOffset < headerEnd || h.dataOffset >= length)
        return CHeaderState::Refused;

    if (h.bits <= 8) {
        h.paletteOffset = headerEnd;
        // With a 40-byte header and pixels at 1078, the room is (1078 - 54) / 4 = 256 entries. A
        // stated count of 0 means as many as the depth allows and the room holds; a stated count
        // above the room is refused.
        const int64_t room = (int64_t(h.dataOffset) - h.paletteOffset) / h.paletteEntrySize;
        const int64_t full = int64_t(1) << h.bits;
        int64_t count = 0;
        if (colorsUsed == 0)
            count = std::min(full, room);
        else if (colorsUsed <= room)
            count = std::min<int64_t>(full, colorsUsed);
        else
            return CHeaderState::Refused;
        if (count < 1)
            return CHeaderState::Refused;
        h.paletteCount = static_cast<int>(count);
    }
    h.stride = (int64_t(h.width) * h.bits + 31) / 32 * 4;
    // The size of run-length data does not follow from the picture size, so those files are left
    // to the decoder's own bounds checks.
    if (h.layout != CLayout::Rle8 && h.layout != CLayout::Rle4 &&
        !HoldsHalfItsRows(length, h.dataOffset, h.width, h.height, h.bits))
        return CHeaderState::Refused;
    return CHeaderState::Ok;
}

// ---------------------------------------------------------------------------------------------
// Decoding at the image's own size (every variant but the row-wise 24-bit path)

COLORREF FromBgr(const uint8_t* p) { return RGB(p[2], p[1], p[0]); }

// Decodes the image into img (h.width x h.height, top row first). 1, -1 for damage.
int DecodeImage(const uint8_t* file, int64_t length, const CBmpHeader& h, CPixelArray& img)
{
    const int w = h.width;
    const int rows = h.height;
    std::vector<COLORREF> palette;
    // ParseHeader has limited paletteCount to the space before dataOffset, so these reads stay
    // inside the file.
    if (h.bits <= 8) {
        palette.resize(static_cast<size_t>(h.paletteCount));
        for (int i = 0; i < h.paletteCount; ++i)
            palette[static_cast<size_t>(i)] = FromBgr(file + h.paletteOffset + int64_t(i) * h.paletteEntrySize);
    }
    COLORREF* out = img.GetData();
    const uint8_t* data = file + h.dataOffset;
    const int64_t available = length - h.dataOffset;

    if (h.layout == CLayout::Indexed || h.layout == CLayout::BitFields || h.layout == CLayout::Rgb24) {
        const int64_t used = (int64_t(w) * h.bits + 7) / 8;
        // Every row must be present here, with only the padding of the last one optional. This is
        // stricter than the half that ParseHeader accepts.
        if ((rows - 1) * h.stride + used > available)
            return -1;
        std::array<CChannel, 3> ch;
        if (h.layout == CLayout::BitFields)
            for (int c = 0; c < 3; ++c)
                if (!ch[static_cast<size_t>(c)].Set(h.masks[static_cast<size_t>(c)]))
                    return -1;
        // The usual 32-bit layouts: every channel is one whole byte.
        const bool bytePlanes = h.layout == CLayout::BitFields && h.bits == 32 &&
                                std::all_of(ch.begin(), ch.end(), [](const CChannel& c) { return c.bits == 8; });
        const uint32_t count = static_cast<uint32_t>(palette.size());
        for (int r = 0; r < rows; ++r) {
            const uint8_t* src = data + int64_t(r) * h.stride;
            // Output rows run from the top down, so a bottom-up file has its stored row 0 placed
            // at rows - 1.
            const int y = h.topDown ? r : rows - 1 - r;
            COLORREF* dst = out + int64_t(y) * w;
            switch (h.layout) {
            case CLayout::Indexed:
                for (int x = 0; x < w; ++x) {
                    uint32_t index = 0;
                    // Packed pixels start at the high end of a byte. At 1 bit, x = 10 lies in byte
                    // 1 and is shifted down by 5; at 4 bits, even x takes the upper half.
                    if (h.bits == 8)
                        index = src[x];
                    else if (h.bits == 4)
                        index = (src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
                    else
                        index = (src[x >> 3] >> (7 - (x & 7))) & 0x01;
                    // The palette may hold fewer colours than the depth can address, so the index
                    // is checked for each pixel.
                    if (index >= count)
                        return -1;
                    dst[x] = palette[index];
                }
                break;
            case CLayout::Rgb24:
                for (int x = 0; x < w; ++x)
                    dst[x] = FromBgr(src + 3 * x);
                break;
            default:
                if (bytePlanes) {
                    for (int x = 0; x < w; ++x) {
                        // An 8-bit channel already has its final level, so shifting is enough and
                        // the tables are bypassed. Red goes to the low byte, as in a COLORREF.
                        const uint32_t v = U32(src + 4 * x);
                        dst[x] = ((v >> ch[0].shift) & 0xFF) | (((v >> ch[1].shift) & 0xFF) << 8) |
                                 (((v >> ch[2].shift) & 0xFF) << 16);
                    }
                    break;
                }
                for (int x = 0; x < w; ++x) {
                    const uint32_t v = h.bits == 16 ? U16(src + 2 * x) : U32(src + 4 * x);
                    dst[x] = RGB(ch[0].Level(v), ch[1].Level(v), ch[2].Level(v));
                }
                break;
            }
        }
        return 1;
    }

    // Run-length data, stored bottom-up. Pixels that the data skips stay black.
    const bool rle8 = h.layout == CLayout::Rle8;
    const uint32_t count = static_cast<uint32_t>(palette.size());
    int64_t p = 0;
    int x = 0;
    int r = 0; // stored row, 0 = bottom
    // Writes one pixel at the current position and steps right. It checks only the palette index;
    // callers must first make sure that the row and the whole run fit.
    auto put = [&](uint32_t index) {
        if (index >= count)
            return false;
        out[int64_t(rows - 1 - r) * w + x] = palette[index];
        ++x;
        return true;
    };
    // Running out of data without an end-of-bitmap code still counts as success, and the pixels
    // not reached keep their initial value.
    while (p + 2 <= available) {
        const int n = data[p];
        const int v = data[p + 1];
        p += 2;
        if (n > 0) {
            // After the last end-of-line code r equals rows, which is legal until more pixels
            // follow. Testing the whole run first keeps put inside the image.
            if (r >= rows || x + n > w)
                return -1;
            for (int i = 0; i < n; ++i) {
                // In 4-bit data the two halves of the byte alternate: n = 3 with 0x5A gives the
                // indices 5, 10, 5.
                const uint32_t index = rle8 ? uint32_t(v) : uint32_t((i & 1) ? (v & 0x0F) : (v >> 4));
                if (!put(index))
                    return -1;
            }
            continue;
        }
        if (v == 0) { // end of line
            x = 0;
            ++r;
        } else if (v == 1) { // end of bitmap
            return 1;
        } else if (v == 2) { // move right and up
            if (p + 2 > available)
                return -1;
            x += data[p];
            r += data[p + 1];
            p += 2;
            // Landing exactly on the right edge or just above the top row is allowed, since any
            // pixels that follow are bounds-checked again.
            if (x > w || r > rows)
                return -1;
        } else { // v literal pixels, padded to a whole word
            // Two 4-bit pixels share a byte, so 3 literals take (3 + 1) / 2 = 2 bytes.
            const int64_t bytes = rle8 ? v : (v + 1) / 2;
            if (r >= rows || x + v > w || p + bytes > available)
                return -1;
            for (int i = 0; i < v; ++i) {
                const uint32_t index = rle8 ? uint32_t(data[p + i]) : uint32_t((i & 1) ? (data[p + i / 2] & 0x0F) : (data[p + i / 2] >> 4));
                if (!put(index))
                    return -1;
            }
            // Five bytes of literals advance p by 6. The padding byte is not part of the check
            // above; if it is absent, p passes the end and the loop stops.
            p += (bytes + 1) & ~int64_t(1);
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// The read

void ShowOutOfMemory()
{
    ShowMessage(Catalogue().memoryTooShort, platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

// 24-bit uncompressed files: only the rows and the stretch of bytes that the output needs.
int ReadRowWise(CByteSource& src, const CBmpHeader& h, const CSize& requested, const CRect& out, CPixelArray& pixels)
{
    // The mapping covers the whole requested canvas, so positions inside out have out.left or
    // out.top added before they are looked up.
    const CCoverMapping m = FitSizeCover(h.width, h.height, requested.cx, requested.cy);
    const int outW = out.Width();
    const int outH = out.Height();
    if (outW <= 0 || outH <= 0)
        return 1;
    std::vector<int32_t> cols(static_cast<size_t>(outW));
    // The lowest and highest source columns in use. Both stay -1 when the rectangle shows nothing
    // but margin.
    int64_t first = -1, last = -1;
    for (int b = 0; b < outW; ++b) {
        const int64_t c = m.SourceX(int64_t(out.left) + b);
        const bool inside = c >= 0 && c < h.width;
        // Source columns are worked out once for all rows; -1 marks a margin pixel.
        cols[static_cast<size_t>(b)] = inside ? static_cast<int32_t>(c) : -1;
        if (inside) {
            first = first < 0 ? c : std::min(first, c);
            last = std::max(last, c);
        }
    }
    std::vector<uint8_t> row;
    // Columns 100 to 149 need 50 * 3 = 150 bytes from each row, however wide the picture is.
    const size_t stretch = first < 0 ? 0 : static_cast<size_t>((last - first + 1) * 3);
    try {
        row.resize(stretch);
    } catch (const std::bad_alloc&) {
        FillGrey(pixels);
        return kResultOutOfMemory;
    }
    COLORREF* dst = pixels.GetData();
    for (int d = 0; d < outH; ++d, dst += outW) {
        const int64_t r = m.SourceY(int64_t(out.top) + d);
        // Rows above or below the picture, or a rectangle without any picture column, need no file
        // access.
        if (r < 0 || r >= h.height || first < 0) {
            std::fill(dst, dst + outW, kMarginGrey);
            continue;
        }
        const int64_t stored = h.topDown ? r : h.height - 1 - r;
        // For a bottom-up picture of 100 x 50 with data at 54, top row 0 is stored row 49; with a
        // stride of 300 and first = 10 the read starts at 54 + 14700 + 30 = 14784.
        const int64_t at = int64_t(h.dataOffset) + stored * h.stride + first * 3;
        if (src.ReadAt(at, row.data(), stretch) < stretch) {
            std::fill(dst, dst + outW, COLORREF(0)); // a row the short file does not hold
            continue;
        }
        for (int b = 0; b < outW; ++b) {
            const int32_t c = cols[static_cast<size_t>(b)];
            // The buffer begins at column first, so the offset is taken relative to it.
            dst[b] = c < 0 ? kMarginGrey : FromBgr(row.data() + (c - first) * 3);
        }
    }
    return 1;
}

// Every other variant: the whole file is decoded at its own size, then fitted and cut.
int ReadWhole(CByteSource& src, const CBmpHeader& h, const CSize& requested, const CRect& out, CPixelArray& pixels)
{
    const int64_t length = src.Length();
    // This path insists that the size stated in the header equals the real length; the row-wise
    // path makes no such demand.
    if (h.storedFileSize != length) {
        FillGrey(pixels);
        return -1;
    }
    std::vector<uint8_t> buffer;
    const uint8_t* bytes = src.Bytes();
    // A source that offers its bytes directly is decoded in place; otherwise the whole file is
    // read into buffer, which must outlive bytes.
    if (!bytes) {
        try {
            buffer.resize(static_cast<size_t>(length));
        } catch (const std::bad_alloc&) {
            FillGrey(pixels);
            return kResultOutOfMemory;
        }
        if (src.ReadAt(0, buffer.data(), buffer.size()) < buffer.size()) {
            FillGrey(pixels);
            return -1;
        }
        bytes = buffer.data();
    }
    // Uncompressed pixel data must be in the file before the picture is allocated.
    if (h.layout != CLayout::Rle8 && h.layout != CLayout::Rle4 &&
        (int64_t(h.height) - 1) * h.stride + (int64_t(h.width) * h.bits + 7) / 8 > length - int64_t(h.dataOffset)) {
        FillGrey(pixels);
        return -1;
    }
    // The picture is decoded into an array of its own because the output has the size of the
    // rectangle, not of the picture.
    CPixelArray image;
    if (!image.TrySetSize(static_cast<std::ptrdiff_t>(int64_t(h.width) * h.height))) {
        FillGrey(pixels);
        return kResultOutOfMemory;
    }
    if (DecodeImage(bytes, length, h, image) < 0) {
        FillGrey(pixels);
        return -1;
    }
    // When the whole picture is wanted at its own size, exchanging the arrays avoids a fitting
    // pass and a copy.
    if (requested.cx == h.width && requested.cy == h.height && out == CRect(0, 0, h.width, h.height)) {
        pixels.Swap(image);
        return 1;
    }
    if (FitAndCropPixels(image, h.width, h.height, requested.cx, requested.cy, out, pixels) < 0) {
        FillGrey(pixels);
        return -1;
    }
    return 1;
}

// src is null when the file could not be opened.
int ReadBmp(CByteSource* src, CPixelArray& pixels, CSize& size, const CRect& rect)
{
    // size works both ways: it arrives as the canvas to fit the picture to and leaves as the
    // picture's stored size, so the request is kept before it is overwritten.
    const CSize requested = size;
    if (requested.cx < 1 || requested.cy < 1)
        return -1;
    const CRect canvas(0, 0, requested.cx, requested.cy);
    CRect out;
    // A null rectangle asks for the whole canvas; any other is clipped to it.
    if (rect.IsRectNull())
        out = canvas;
    else
        out.IntersectRect(rect, canvas);
    // The caller has to pass an empty array; one that already holds pixels is left untouched and
    // answered with 0.
    if (!pixels.IsEmpty())
        return 0;
    const int64_t area = int64_t(out.Width()) * out.Height();
    if (area > kMaxImagePixels || !pixels.TrySetSize(static_cast<std::ptrdiff_t>(area))) {
        pixels.RemoveAll();
        ShowOutOfMemory();
        return kResultOutOfMemory;
    }
    // This is tested only after the output has been allocated, so that a file that did not open
    // still yields a picture of the expected size.
    if (!src) {
        FillGrey(pixels);
        return -1;
    }
    CBmpHeader h;
    if (ParseHeader(*src, h) != CHeaderState::Ok) {
        FillGrey(pixels);
        return -1;
    }
    // Set once the header is accepted, so it stays changed even if decoding fails later; a refused
    // header leaves the caller's value alone.
    size = CSize(h.width, h.height);
    if (h.layout == CLayout::Rgb24)
        return ReadRowWise(*src, h, requested, out, pixels);
    return ReadWhole(*src, h, requested, out, pixels);
}

// Finds the picture size from the first 34 bytes and answers an empty rectangle when it is not
// plausible. It checks less than ParseHeader, so a size from here does not promise that the read
// will succeed.
CRect RectFromSource(CByteSource& src)
{
    std::array<uint8_t, 34> b{};
    const size_t got = src.ReadAt(0, b.data(), b.size());
    if (got < 26 || b[0] != 'B' || b[1] != 'M')
        return CRect();
    int64_t w = 0, hgt = 0;
    int bits = 0;
    uint32_t compression = kBiRgb;
    if (U32(&b[14]) == 12) {
        w = U16(&b[18]);
        hgt = U16(&b[20]);
        bits = U16(&b[24]);
    } else {
        w = I32(&b[18]);
        hgt = I32(&b[22]);
        hgt = hgt < 0 ? -hgt : hgt;
        // With only 26 to 33 bytes the depth stays 0, which skips the row check below.
        if (got >= 34) {
            bits = U16(&b[28]);
            compression = U32(&b[30]);
        }
    }
    // Only the height needs the upper limit: the absolute value of INT32_MIN is one more than
    // INT32_MAX, while the width comes straight from a 16-bit or signed 32-bit field.
    if (w < 1 || hgt < 1 || hgt > INT32_MAX)
        return CRect();
    // A size that the file's uncompressed rows could not hold is not reported; one that is over
    // the pixel limit as well is refused for its size, the reason the user can act on.
    if (bits >= 1 && bits <= 32 && compression != kBiRle8 && compression != kBiRle4 &&
        !HoldsHalfItsRows(src.Length(), U32(&b[10]), w, hgt, bits)) {
        if (w * hgt > kMaxImagePixels)
            NoteImageTooLarge(w, hgt);
        return CRect();
    }
    return CRect(0, 0, static_cast<int32_t>(w), static_cast<int32_t>(hgt));
}

} // namespace

CRect GetBmpBytesRect(const uint8_t* data, size_t length)
{
    CMemoryByteSource src(data, length);
    return RectFromSource(src);
}

CRect GetBmpFileRect(const std::string& path)
{
    if (path.empty() || GetFileExt(path) != "BMP")
        return CRect();
    CFileByteSource src;
    if (!src.Open(path))
        return CRect();
    return RectFromSource(src);
}

// Answers 1 or -1, so the result must not be tested as a bool. A picture one pixel wide is turned
// down along with unreadable files, whose rectangle has width 0.
int IsUsableBmpFile(const std::string& path)
{
    return GetBmpFileRect(path).Width() >= 2 ? 1 : -1;
}

int ReadBmpFile(const std::string& path, CPixelArray& pixels, CSize& size, const CRect& rect)
{
    if (path.empty())
        return -1;
    if (size.cx < 1 || size.cy < 1)
        return -1;
    CFileByteSource src;
    // A failed open is passed on as null, which lets ReadBmp still size and fill the output.
    return ReadBmp(src.Open(path) ? &src : nullptr, pixels, size, rect);
}

int ReadBmpBytes(const uint8_t* data, size_t length, CPixelArray& pixels, CSize& size, const CRect& rect)
{
    CMemoryByteSource src(data, length);
    return ReadBmp(&src, pixels, size, rect);
}

// ---------------------------------------------------------------------------------------------
// The writer

namespace {

// Stores the low byte first whatever the byte order of the machine; bits above the lower 16 are
// dropped.
void PutU16(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void PutU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void ShowTooBig()
{
    ShowMessage(Catalogue().tooBigToCreate, platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

} // namespace

// Converts with 254 tenths of a millimetre to the inch, truncates and adds 1: 72 dpi gives 2834 +
// 1 = 2835. The clamp keeps extreme values within the 32-bit header field.
int32_t CBmpWriter::PixelsPerMetre(int dpi)
{
    const int64_t v = int64_t(dpi) * 10000 / 254 + 1;
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// A save that never reached EndWrite is dropped with the writer.
CBmpWriter::~CBmpWriter()
{
    Abandon();
}

// Also runs when no file is open. Clearing the strip marks makes the next save start from nothing.
void CBmpWriter::Abandon()
{
    m_file.Discard();
    m_stripDone.clear();
}

bool CBmpWriter::WriteAll(const uint8_t* data, size_t n, int64_t offset)
{
    return m_file.WriteAt(static_cast<uint64_t>(offset), data, n);
}

// Starts a save, dropping any that is still unfinished. Answers 1 once the header is written, or
// -1, and no strip can be written after a -1.
int CBmpWriter::BeginWrite(const std::string& path, int width, int height, int dpi)
{
    Abandon();
    if (path.empty())
        return -1;
    m_width = width;
    m_height = height;
    m_failed = false;
    // As an unsigned value a negative width becomes very large, so it is reported as too big here
    // instead of reaching the plain size test below.
    if (static_cast<unsigned>(width) > static_cast<unsigned>(kMaxWidth)) {
        ShowTooBig();
        return -1;
    }
    if (width < 1 || height < 1)
        return -1;
    // Rows are padded to 4 bytes: 5 pixels take 15 bytes and are stored as 16. The 54 added below
    // is the 14-byte file header plus the 40-byte info header.
    m_stride = (int64_t(width) * 3 + 3) / 4 * 4;
    const int64_t fileSize = m_stride * height + 54;
    if (fileSize > 0xFFFFFFFFll) { // the header cannot state the size
        ShowTooBig();
        return -1;
    }
    // The file is built under a name of its own beside the target.
    if (!m_file.Open(path)) {
        ShowMessage(path + Catalogue().cantOpenFile, platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return -1;
    }
    // Fields not set below stay 0, among them the compression code, which marks the rows as
    // uncompressed.
    std::array<uint8_t, 54> head{};
    head[0] = 'B';
    head[1] = 'M';
    PutU32(&head[2], static_cast<uint32_t>(fileSize));
    PutU32(&head[10], 54);
    PutU32(&head[14], 40);
    PutU32(&head[18], static_cast<uint32_t>(width));
    // A positive height declares bottom-up rows, which is the order in which WriteStrip places
    // them.
    PutU32(&head[22], static_cast<uint32_t>(height));
    PutU16(&head[26], 1);
    PutU16(&head[28], 24);
    const uint32_t ppm = static_cast<uint32_t>(PixelsPerMetre(dpi));
    PutU32(&head[38], ppm);
    PutU32(&head[42], ppm);
    if (!WriteAll(head.data(), head.size(), 0)) {
        Abandon();
        ShowMessage(path + Catalogue().cantOpenFile, platform::MB_OK | platform::MB_ICONEXCLAMATION);
        return -1;
    }
    // One mark for each strip of 16 rows: a height of 32 gives 2 strips, 33 gives 3.
    m_stripDone.assign(static_cast<size_t>((height - 1) / 16 + 1), false);
    return 1;
}

// Strips may come in any order because each row is written at its own offset. A strip must hold
// rows of m_width pixels, top row first. After an error m_failed stays set, so later strips are
// refused and EndWrite will not commit.
int CBmpWriter::WriteStrip(const CPixelArray& strip, int n)
{
    if (!m_file.IsOpen() || m_failed)
        return -1;
    if (n < 0 || static_cast<size_t>(n) >= m_stripDone.size()) {
        m_failed = true;
        return -1;
    }
    const int firstRow = 16 * n;
    // The last strip may be shorter: with a height of 40, strip 2 starts at row 32 and has 8 rows.
    const int rows = std::min(16, m_height - firstRow);
    if (strip.GetSize() < int64_t(rows) * m_width) {
        m_failed = true;
        return -1;
    }
    // The row buffer is allocated once for the widest picture and kept for later saves, so it can
    // be longer than m_stride.
    if (m_row.size() < static_cast<size_t>(m_stride)) {
        try {
            m_row.assign(static_cast<size_t>((int64_t(kMaxWidth) * 3 + 3) / 4 * 4), 0);
        } catch (const std::bad_alloc&) {
            m_failed = true;
            return -1;
        }
    }
    // Clears the padding bytes, which the pixel loop does not touch.
    std::fill(m_row.begin(), m_row.begin() + m_stride, uint8_t(0));
    // Going from the bottom row up makes the file offsets rise within a strip.
    for (int row = rows - 1; row >= 0; --row) {
        const COLORREF* src = strip.GetData() + int64_t(row) * m_width;
        uint8_t* dst = m_row.data();
        for (int x = 0; x < m_width; ++x, dst += 3) {
            const COLORREF c = src[x];
            dst[0] = static_cast<uint8_t>(GetBValue(c));
            dst[1] = static_cast<uint8_t>(GetGValue(c));
            dst[2] = static_cast<uint8_t>(GetRValue(c));
        }
        // With a height of 40, row 7 of strip 2 is picture row 39 and lands at file row 0, right
        // after the header.
        const int64_t fileRow = m_height - 1 - (firstRow + row);
        if (!WriteAll(m_row.data(), static_cast<size_t>(m_stride), 54 + fileRow * m_stride)) {
            m_failed = true;
            return -1;
        }
    }
    // Marked only after its last row has been written, because EndWrite takes the mark as proof of
    // a complete strip.
    m_stripDone[static_cast<size_t>(n)] = true;
    return 1;
}

// Ends the save and closes it in either case. A negative status discards the output and still
// answers 1, since dropping it was what was asked; -1 means that no file was open, a strip was
// missing or failed, or the commit did not succeed.
int CBmpWriter::EndWrite(int status)
{
    if (!m_file.IsOpen())
        return -1;
    if (status < 0) {
        // A cancelled or failed save drops the output; the target stays as it was.
        Abandon();
        return 1;
    }
    const bool complete = !m_failed && std::all_of(m_stripDone.begin(), m_stripDone.end(), [](bool b) { return b; });
    int result = -1;
    if (complete && m_file.Commit())
        result = 1;
    // Runs after a successful commit as well, to reset the writer's state for the next save.
    Abandon();
    return result;
}

// The one writer that the dispatch entries share, created on first use. Only one save can be in
// progress: a second BeginWrite drops the first.
CBmpWriter& BmpWriter()
{
    static CBmpWriter writer;
    return writer;
}

// ---------------------------------------------------------------------------------------------
// Dispatch entries

CRect BmpGetImageRect(const std::string& path) { return GetBmpFileRect(path); }
int BmpReadImage(const std::string& path, CPixelArray& pixels, CSize& size, const CRect& rect)
{
    return ReadBmpFile(path, pixels, size, rect);
}
int BmpBeginWrite(const std::string& path, int width, int height, int dpi)
{
    return BmpWriter().BeginWrite(path, width, height, dpi);
}
// Acts on whichever save BmpBeginWrite started last; without an open file it answers -1.
int BmpWriteStrip(const CPixelArray& strip, int n) { return BmpWriter().WriteStrip(strip, n); }
int BmpEndWrite(int status) { return BmpWriter().EndWrite(status); }
