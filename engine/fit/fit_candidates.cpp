// Sorted candidate lists, the keypad direction code, control-point ids and the rectangle
// widening of the fit searches.
#include "engine/fit/fit_candidates.h"

#include <cstddef>
#include <iterator>

#include "geometry/sphere.h"
#include "platform/clock.h"

namespace {

uint32_t g_PointIdCounter = 0;

// Days from 1970-01-01 to a civil date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d)
{
    // The year is counted from March, so January and February belong to the year before and a leap
    // day falls at its end. 1970-01-01 becomes year 1969 with doy 306, and the sum comes to
    // exactly 719468, giving day 0.
    y -= m <= 2 ? 1 : 0;
    // Division truncates towards zero, so negative years are shifted by 399 to round the era down
    // and keep yoe within 0..399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

uint32_t ClockSeconds()
{
    const platform::LocalTime t = platform::Clock().Now();
    const int64_t days = DaysFromCivil(t.year, t.month, t.day);
    // The clock's fields are counted as they come, with no time zone correction.
    return static_cast<uint32_t>(days * 86400 + t.hour * 3600 + t.minute * 60 + t.second);
}

bool IsCloser(const FitCandidate& a, const FitCandidate& b, double minDistance)
{
    return ApproxSphericalDistance(a.kcen, b.kcen) < minDistance;
}

} // namespace

int InsertCandidateSorted(FitCandidateList& list, const FitCandidate& c, int capacity, double minDistance)
{
    if (list.empty()) {
        list.push_back(c);
        return 1;
    }
    const auto size = static_cast<std::ptrdiff_t>(list.size());
    int position = 0;
    // A list one short of its capacity already refuses a candidate worse than its last entry; an
    // equal one can still take the last place.
    if (size >= capacity - 1 && list.back().score < c.score) {
        position = 0;
    } else {
        std::ptrdiff_t i = 0;
        for (; i < size; ++i) {
            const FitCandidate& e = list[static_cast<std::size_t>(i)];
            if (e.score > c.score)
                break;
            // Tested before anything is inserted, so a refusal leaves the list unchanged.
            if (minDistance != 0.0 && IsCloser(e, c, minDistance))
                return 0;
        }
        if (i < size) {
            list.insert(list.begin() + i, c);
            position = static_cast<int>(i) + 1;
            if (minDistance != 0.0) {
                // One worse candidate next to the new one gives way: the displaced entry itself
                // when it is that close, else the first later one that is.
                for (auto it = list.begin() + i + 1; it != list.end(); ++it) {
                    if (IsCloser(*it, c, minDistance)) {
                        list.erase(it);
                        break;
                    }
                }
            }
        } else if (size < capacity) {
            list.push_back(c);
            position = static_cast<int>(size) + 1;
        }
    }
    // The new candidate went in ahead of an existing entry if the list overflows here, so the
    // entry dropped is never the new one and position stays true.
    if (static_cast<std::ptrdiff_t>(list.size()) > capacity)
        list.pop_back();
    return position;
}

int PruneCandidates(FitCandidateList& list, double factor, double limit, int keep)
{
    const auto n = list.size();
    if (n < 2)
        return static_cast<int>(n);
    double bound = list.front().score * factor;
    if (limit < bound)
        bound = limit;
    if (UnusableScore < bound)
        bound = UnusableScore;
    // Relies on ascending order; an entry exactly at the bound stays. With best 10, factor 1.5 and
    // limit 12, the bound is 12.
    for (std::size_t k = 0; k < n && !list.empty() && list.back().score > bound; ++k)
        list.pop_back();
    // Taken before the trim below, and negative when fewer than keep remain: 3 left with keep 5
    // gives -2.
    const int above = static_cast<int>(list.size()) - keep;
    if (keep > 0)
        while (static_cast<int>(list.size()) > keep)
            list.pop_back();
    return above;
}

int RotateKeypadPosition(int code, int turns)
{
    static constexpr int Ring[8] = {2, 3, 6, 9, 8, 7, 4, 1};
    if (turns < 0 || turns > 3 || code == 5 || code < 1 || code > 9)
        return code;
    int index = 0;
    while (Ring[index] != code)
        ++index;
    // Each turn goes two ring places back, and adding 8 keeps the index from being negative: code
    // 2 turned once goes from index 0 to 6, which is 4.
    return Ring[((index - 2 * turns) % 8 + 8) % 8];
}

int32_t NewPointId()
{
    ++g_PointIdCounter;
    // The counter tells apart ids made within one second; past 255 it carries into the seconds'
    // bits.
    return static_cast<int32_t>((ClockSeconds() << 8) + g_PointIdCounter);
}

void ResetPointIdCounter() { g_PointIdCounter = 0; }

// The rectangle must start from a real point, since its initial edges count as already reached.
void ExtendRectToPoint(CRect& r, CPoint p)
{
    if (p.x < r.left)
        r.left = p.x;
    else if (p.x > r.right)
        r.right = p.x;
    if (p.y < r.top)
        r.top = p.y;
    else if (p.y > r.bottom)
        r.bottom = p.y;
}
