#!/usr/bin/env python3
"""How far apart the true directions of the two ends of each control point pair are, from the
point lines of `bench_fit_accuracy PROJECT.fit TRUTH.json --points` on standard input and the
views' truth file (its cameras, focal and barrel distortion): a true match gives about 0, a
match on look-alike texture the angle it is off by.

    bench_fit_accuracy P.fit truth.json --points | bench/point_truth.py truth.json
"""
import json, math, re, sys


def main():
    t = json.load(open(sys.argv[1]))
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

    pattern = re.compile(r"point (\S+) \(([-\d.]+), ([-\d.]+)\) state (-?\d+) - (\S+) \(([-\d.]+), ([-\d.]+)\) state (-?\d+)")
    for line in sys.stdin:
        m = pattern.match(line)
        if not m:
            continue
        a, ua, va, sa, b, ub, vb, sb = m.groups()
        if a not in rotation or b not in rotation:
            continue
        p, q = direction(a, float(ua), float(va)), direction(b, float(ub), float(vb))
        angle = math.degrees(math.acos(max(-1.0, min(1.0, sum(x * y for x, y in zip(p, q))))))
        print(f"{a} ({ua}, {va}) state {sa} - {b} ({ub}, {vb}) state {sb}: true ends {angle:.3f} deg apart")


if __name__ == '__main__':
    main()
