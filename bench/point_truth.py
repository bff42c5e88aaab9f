#!/usr/bin/env python3
"""How far apart the true directions of the two ends of each control point pair are, from the
point lines of `bench_fit_accuracy PROJECT.fit TRUTH.json --points` on standard input and the
views' truth file (its cameras, focal and barrel distortion): a true match gives about 0, a
match on look-alike texture the angle it is off by.

    bench_fit_accuracy P.fit truth.json --points | bench/point_truth.py truth.json

A reference of real photos (bench/hugin_reference.py, bench/points_reference.py) has no cameras,
only each photo's grid of pixels and the directions they see: there a point's directions are
read off that grid between its nearest samples (a reference, not truth; its lens model's error
is in the figures).
"""
import json, math, re, sys


def grid_direction(samples):
    """The direction a pixel sees, bilinear between the four samples of the grid around it (and
    carried on from the outermost ones past the grid's edges)."""
    us = sorted({s[0] for s in samples})
    vs = sorted({s[1] for s in samples})
    seen = {}
    for u, v, lon, lat in samples:
        lo, la = math.radians(lon), math.radians(lat)
        seen[(u, v)] = (math.cos(la) * math.sin(lo), math.sin(la), math.cos(la) * math.cos(lo))

    def cell(axis, x):
        i = 0
        while i < len(axis) - 2 and x > axis[i + 1]:
            i += 1
        return i, (x - axis[i]) / (axis[i + 1] - axis[i])

    def direction(u, v):
        i, a = cell(us, u)
        j, b = cell(vs, v)
        corners = ((us[i], vs[j], (1 - a) * (1 - b)), (us[i + 1], vs[j], a * (1 - b)),
                   (us[i], vs[j + 1], (1 - a) * b), (us[i + 1], vs[j + 1], a * b))
        d = [sum(wt * seen[(cu, cv)][k] for cu, cv, wt in corners) for k in range(3)]
        n = math.sqrt(sum(x * x for x in d))
        return [x / n for x in d]
    return direction


def main():
    t = json.load(open(sys.argv[1]))
    if 'R_world_from_camera' not in t['views'][0]:
        grids = {v['file']: grid_direction(v['samples_u_v_lon_lat']) for v in t['views']}
        report(lambda name, u, v: grids[name](u, v), grids)
        return
    w, h = t['image_size']
    f = t['focal_px']
    barrel = t.get('camera', {}).get('barrel', 0.0)
    rotation = {v['file']: v['R_world_from_camera'] for v in t['views']}
    half = math.hypot(w / 2, h / 2)

    def direction(name, u, v):
        # A pixel shows the pinhole point its radius times (1 + barrel r^2) out.
        x, y = u + 0.5 - w / 2, v + 0.5 - h / 2
        s = 1.0 + barrel * (math.hypot(x, y) / half) ** 2
        c = (x * s / f, y * s / f, 1.0)
        r = rotation[name]
        d = [sum(r[i][k] * c[k] for k in range(3)) for i in range(3)]
        n = math.sqrt(sum(a * a for a in d))
        return [a / n for a in d]

    report(direction, rotation)


def report(direction, known):
    pattern = re.compile(r"point (\S+) \(([-\d.]+), ([-\d.]+)\) state (-?\d+) - (\S+) \(([-\d.]+), ([-\d.]+)\) state (-?\d+)")
    for line in sys.stdin:
        m = pattern.match(line)
        if not m:
            continue
        a, ua, va, sa, b, ub, vb, sb = m.groups()
        if a not in known or b not in known:
            continue
        p, q = direction(a, float(ua), float(va)), direction(b, float(ub), float(vb))
        angle = math.degrees(math.acos(max(-1.0, min(1.0, sum(x * y for x, y in zip(p, q))))))
        print(f"{a} ({ua}, {va}) state {sa} - {b} ({ub}, {vb}) state {sb}: true ends {angle:.3f} deg apart")


if __name__ == '__main__':
    main()
