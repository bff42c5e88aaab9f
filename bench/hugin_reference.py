#!/usr/bin/env python3
"""Turns a Hugin project (.pto) into a reference in the form of the synthetic views' truth.json,
so that bench_fit_accuracy and bench/fit_camera_table.sh can compare a fit of real photos with
Hugin's: per photo a 9 x 7 grid of pixels and the directions Hugin's own model (pano_trafo)
gives them, with the panorama set to a full equirectangular sphere.

  bench/hugin_reference.py PROJECT.pto OUT.json

Needs pano_trafo (Debian's hugin-tools; benchmark only). A reference, not truth.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

W, H = 36000, 18000


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    pto, out = sys.argv[1], sys.argv[2]
    lines = open(pto).read().splitlines()
    images = [l for l in lines if l.startswith("i ")]
    names = [re.search(r' n"([^"]+)"', l).group(1) for l in images]
    sizes = [(int(re.search(r" w(\d+)", l).group(1)), int(re.search(r" h(\d+)", l).group(1))) for l in images]
    hfov = float(re.search(r" v([0-9.]+)", images[0]).group(1))
    with tempfile.TemporaryDirectory() as tmp:
        sphere = os.path.join(tmp, "sphere.pto")
        with open(sphere, "w") as f:
            for l in lines:
                f.write((f"p f2 w{W} h{H} v360 n\"TIFF\"" if l.startswith("p ") else l) + "\n")
        views = []
        for k, (name, (w, h)) in enumerate(zip(names, sizes)):
            grid = [(8.0 + (w - 17.0) * i / 8.0, 8.0 + (h - 17.0) * j / 6.0) for j in range(7) for i in range(9)]
            text = "\n".join(f"{u + 0.5} {v + 0.5}" for u, v in grid) + "\n"
            res = subprocess.run(["pano_trafo", sphere, str(k)], input=text, capture_output=True, text=True, check=True)
            samples = []
            for (u, v), line in zip(grid, res.stdout.split("\n")):
                x, y = map(float, line.split()[:2])
                samples.append([u, v, round(x / W * 360.0 - 180.0, 6), round(90.0 - y / H * 180.0, 6)])
            views.append({"file": os.path.basename(name), "samples_u_v_lon_lat": samples})
    import math
    focal = sizes[0][0] / 2.0 / math.tan(math.radians(hfov) / 2.0)
    json.dump({"source": os.path.basename(pto), "focal_px": focal, "views": views}, open(out, "w"), indent=1)


if __name__ == "__main__":
    main()
