// How the control-point matcher fares between neighbours shot at exposures apart: the ring of the
// shared synthetic views (v00 to v11, lon 0 to 330 at lat 0, each pair exactly 30 degrees apart),
// the second view of every neighbouring pair shot some stops brighter or darker in light and
// clipped at white as a sensor does, and points of the first laid in the second up to 20 pixels
// off their true place and sought as the closing probes seek theirs (steps of 8, 4, 2 and 1
// pixels). Prints, per exposure difference, how many were found within 3 pixels of their place,
// how many farther off and how many refused. Figures, not timings.
//
//   bench_match_exposure [STOPS...]   (default: 0 1 1.5 2 -1.5)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "imagefile/image_file.h"
#include "picset/mccore.h"

namespace {

const std::string kViews = std::string(SMRA_TESTDATA_DIR) + "/synthetic-views-rhein3/";
constexpr int kWidth = 800, kHeight = 600;
constexpr double kFocal = 692.820323;  // 60 degrees across 800 pixels
constexpr double kPi = 3.14159265358979323846;

bool Load(int view, CPixelArray& pixels)
{
    char name[32];
    std::snprintf(name, sizeof name, "rhein3_v%02d.jpg", view);
    CSize size(kWidth, kHeight);
    return LoadImageFile(kViews + name, pixels, size, CRect(0, 0, 0, 0)) > 0;
}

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

CKpic* AddPicture(CMcCore& core, CPixelArray& pixels, double yaw)
{
    auto k = std::make_unique<CKpic>();
    k->m_PictureRect = CRect(0, 0, kWidth, kHeight);
    k->m_Focal = k->m_DefaultFocal = kFocal;
    k->m_OpticalCentre = CDPoint(kWidth / 2.0 - 0.5, kHeight / 2.0 - 0.5);
    k->m_Direction = CDPoint(yaw, 0.0);
    k->m_Status = 3;
    k->Pixels.Swap(pixels);
    core.m_Pictures.push_back(std::move(k));
    core.m_CommonFocal = kFocal;
    return core.m_Pictures.back().get();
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
    for (int i = 1; i < argc; ++i)
        stops.push_back(std::atof(argv[i]));
    if (stops.empty())
        stops = {0.0, 1.0, 1.5, 2.0, -1.5};
    SetEngineModeFlags();
    std::vector<CPixelArray> views(12);
    for (int v = 0; v < 12; ++v)
        if (!Load(v, views[static_cast<size_t>(v)])) {
            std::fprintf(stderr, "bench_match_exposure: no synthetic views in %s\n", kViews.c_str());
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
            CKpic* a = AddPicture(core, pa, 0.0);
            CKpic* b = AddPicture(core, pb, 30.0 * kPi / 180.0);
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
