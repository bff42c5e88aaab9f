// How the control-point matcher fares between neighbours shot at exposures apart: the ring of the
// shared synthetic views (v00 to v11, lon 0 to 330 at lat 0, each pair exactly 30 degrees apart),
// the second view of every neighbouring pair shot some stops brighter or darker in light and
// clipped at white as a sensor does, and points of the first laid in the second up to 20 pixels
// off their true place and sought as the closing probes seek theirs (steps of 8, 4, 2 and 1
// pixels). Prints, per exposure difference, how many were found within 3 pixels of their place,
// how many farther off and how many refused. Figures, not timings. With --written both cameras
// state their exposures, as real cameras write them, and the matcher compares at that ratio.
//
//   bench_match_exposure [--written] [STOPS...]   (default: 0 1 1.5 2 -1.5)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "picset/mccore.h"
#include "ring_views.h"

namespace {

using bench::kRingStep;
using bench::kRingViewFocal;
using bench::kRingViewHeight;
using bench::kRingViewWidth;
constexpr double kPi = 3.14159265358979323846;

// The photo shot `stops` brighter (darker below 0): every channel scaled in light, clipped at white.
void ShootAtStops(CPixelArray& pixels, double stops)
{
    const double gain = std::pow(2.0, stops);
    int channel[256];
    for (int v = 0; v < 256; ++v) {
        const double x = v / 255.0;
        const double light = std::min(1.0, (x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4)) * gain);
        const double y = light <= 0.0031308 ? light * 12.92 : 1.055 * std::pow(light, 1.0 / 2.4) - 0.055;
        channel[v] = static_cast<int>(std::lround(y * 255.0));
    }
    for (int64_t k = 0; k < pixels.GetSize(); ++k) {
        const COLORREF c = pixels[k];
        pixels[k] = RGB(channel[GetRValue(c)], channel[GetGValue(c)], channel[GetBValue(c)]);
    }
}

// Slot 0 of a at pa and slot 0 of b at pb, one point.
void Link(CKpic& a, CDPoint pa, CKpic& b, CDPoint pb, int32_t id)
{
    ControlPoint cp;
    cp.kind = 1;
    cp.state = 3;
    cp.pointId = id;
    cp.position = pa;
    a.m_Points[0] = cp;
    cp.position = pb;
    b.m_Points[0] = cp;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<double> stops;
    bool written = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--written")
            written = true;
        else
            stops.push_back(std::atof(argv[i]));
    }
    if (stops.empty())
        stops = {0.0, 1.0, 1.5, 2.0, -1.5};
    SetEngineModeFlags();
    std::vector<CPixelArray> views(12);
    for (int v = 0; v < 12; ++v)
        if (!bench::LoadRingView(v, views[static_cast<size_t>(v)])) {
            std::fprintf(stderr, "bench_match_exposure: no synthetic views in %s\n", bench::kRingViews.c_str());
            return 1;
        }
    std::printf("stops  right  off  refused   (points up to 20 px off, right: within 3 px)\n");
    for (const double s : stops) {
        int right = 0, off = 0, refused = 0;
        int32_t id = 1000;
        uint32_t seed = 777;
        auto uniform = [&seed]() {
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) / 16777216.0;
        };
        for (int v = 0; v < 12; ++v) {
            CMcCore core;
            CPixelArray pa = views[static_cast<size_t>(v)], pb = views[static_cast<size_t>((v + 1) % 12)];
            ShootAtStops(pb, s);
            core.m_CommonFocal = kRingViewFocal;
            CKpic* a = bench::AddRingPicture(core, pa, kRingViewWidth, kRingViewHeight, kRingViewFocal, 0.0);
            CKpic* b = bench::AddRingPicture(core, pb, kRingViewWidth, kRingViewHeight, kRingViewFocal, kRingStep);
            if (written) {
                a->m_ExposureFigure = 1000.0;
                b->m_ExposureFigure = 1000.0 * std::pow(2.0, s);
            }
            for (int y = 70; y < 530; y += 37)
                for (int x = 70; x < 730; x += 41) {
                    const CDPoint at(x + uniform(), y + uniform());
                    const CDPoint truth = b->SphereToPixel(a->PixelToSphere(at));
                    if (!b->ContainsPoint(truth.ToPoint().x, truth.ToPoint().y, 70))
                        continue;
                    const double r = 20.0 * std::sqrt(uniform()), t = 2.0 * kPi * uniform();
                    Link(*a, at, *b, truth + CDPoint(r * std::cos(t), r * std::sin(t)), ++id);
                    if (core.RefinePointPosition(b, 0) != 1) {
                        ++refused;
                        continue;
                    }
                    const CDPoint d = b->m_Points[0].position - truth;
                    (std::hypot(d.x, d.y) < 3.0 ? right : off)++;
                }
        }
        std::printf("%+5.1f  %5d  %3d  %7d\n", s, right, off, refused);
    }
    return 0;
}
