#!/usr/bin/env python3
"""Fits the control points of a Hugin project (.pto) again with the lens our fit has, one
radial coefficient and the optical centre in the middle of the photo, and writes the result in
the form of the synthetic views' truth.json (as bench/hugin_reference.py does with Hugin's own
model), so that bench_fit_accuracy and bench/fit_camera_table.sh can judge a fit of real photos
against what a lens of that kind can reach on the same points.

  bench/points_reference.py PROJECT.pto OUT.json [--centre]

--centre also fits the optical centre's shift (a lens our fit does not have; for comparison).
One focal for all photos; the photos' orientations start from the project's. Prints the
residuals of the points (pixels) and how far each camera lies from the project's own after one
rotation of the whole set. Needs python3-numpy and python3-scipy (benchmark only).
"""
import json
import os
import re
import sys

import numpy as np
from scipy.optimize import least_squares


def rotation(yaw, pitch, roll):
    """Camera to world: x right, y down, z forward; yaw turns to the right, pitch up."""
    y, p, r = np.radians([-yaw, pitch, roll])
    ry = np.array([[np.cos(y), 0, -np.sin(y)], [0, 1, 0], [np.sin(y), 0, np.cos(y)]])
    rp = np.array([[1, 0, 0], [0, np.cos(p), -np.sin(p)], [0, np.sin(p), np.cos(p)]])
    rr = np.array([[np.cos(r), -np.sin(r), 0], [np.sin(r), np.cos(r), 0], [0, 0, 1]])
    return ry @ rp @ rr


class Lens:
    """Pinhole with r_d = r_u (1 + k (r_u / R)^2), R the half diagonal, centre (cx, cy) off the middle."""

    def __init__(self, w, h, focal, k, cx=0.0, cy=0.0):
        self.w, self.h, self.f, self.k, self.cx, self.cy = w, h, focal, k, cx, cy
        self.r0 = np.hypot(w, h) / 2.0

    def rays(self, px, py):
        u = px - (self.w - 1) / 2.0 - self.cx
        v = py - (self.h - 1) / 2.0 - self.cy
        rd = np.hypot(u, v) / self.r0
        ru = rd.copy()
        for _ in range(10):
            ru = rd / (1.0 + self.k * ru * ru)
        s = np.where(rd > 0, ru / np.maximum(rd, 1e-12), 1.0)
        d = np.stack([u * s, v * s, np.full_like(u, self.f)], axis=1)
        return d / np.linalg.norm(d, axis=1)[:, None]

    def pixels(self, d):
        u = d[:, 0] / d[:, 2] * self.f
        v = d[:, 1] / d[:, 2] * self.f
        s = 1.0 + self.k * (np.hypot(u, v) / self.r0) ** 2
        return u * s + (self.w - 1) / 2.0 + self.cx, v * s + (self.h - 1) / 2.0 + self.cy


def rotvec_matrix(v):
    t = np.linalg.norm(v)
    if t < 1e-12:
        return np.eye(3)
    a = v / t
    k = np.array([[0, -a[2], a[1]], [a[2], 0, -a[0]], [-a[1], a[0], 0]])
    return np.eye(3) + np.sin(t) * k + (1 - np.cos(t)) * k @ k


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    centre = "--centre" in sys.argv
    if len(args) != 2:
        sys.exit(__doc__)
    pto, out = args
    images, points = [], []
    for line in open(pto):
        if line.startswith("i "):
            images.append({
                "name": re.search(r' n"([^"]+)"', line).group(1),
                "w": int(re.search(r" w(\d+)", line).group(1)),
                "h": int(re.search(r" h(\d+)", line).group(1)),
                "ypr": [float(re.search(rf" {c}(-?[0-9.]+)", line).group(1)) for c in "ypr"],
            })
        elif line.startswith("c "):
            d = dict(re.findall(r" ([nNxyXY])(-?[0-9.]+)", line))
            points.append([float(d[c]) for c in "nNxyXY"])
    hfov = float(re.search(r" v([0-9.]+)", open(pto).read().split("\ni ")[1]).group(1))
    w, h = images[0]["w"], images[0]["h"]
    start = [rotation(*im["ypr"]) for im in images]
    points = np.array(points)
    a, b = points[:, 0].astype(int), points[:, 1].astype(int)
    n = len(images)
    focal0 = w / 2.0 / np.tan(np.radians(hfov) / 2.0)

    def unpack(x):
        turns = [start[0]] + [start[i] @ rotvec_matrix(x[3 * (i - 1):3 * i]) for i in range(1, n)]
        rest = x[3 * (n - 1):]
        lens = Lens(w, h, rest[0], rest[1], *(rest[2:4] if centre else (0.0, 0.0)))
        return turns, lens

    def residuals(x):
        turns, lens = unpack(x)
        da = lens.rays(points[:, 2], points[:, 3])
        world = np.einsum("nij,nj->ni", np.array(turns)[a], da)
        local = np.einsum("nji,nj->ni", np.array(turns)[b], world)
        px, py = lens.pixels(local)
        return np.concatenate([px - points[:, 4], py - points[:, 5]])

    x0 = np.zeros(3 * (n - 1) + (4 if centre else 2))
    x0[3 * (n - 1)] = focal0
    fit = least_squares(residuals, x0, loss="soft_l1", f_scale=3.0)
    turns, lens = unpack(fit.x)
    r = residuals(fit.x)
    e = np.hypot(r[:len(points)], r[len(points):])
    print(f"focal {lens.f:.2f} px, k {lens.k:+.4f}, centre shift ({lens.cx:+.1f}, {lens.cy:+.1f}) px")
    print(f"point residuals: median {np.median(e):.2f}, mean {e.mean():.2f}, p90 {np.percentile(e, 90):.2f}, max {e.max():.2f} px")
    # Each camera against the project's own after the one rotation that best lays one set on the other.
    m = sum(turns[i] @ start[i].T for i in range(n))
    u, _, vt = np.linalg.svd(m)
    g = u @ np.diag([1, 1, np.linalg.det(u @ vt)]) @ vt
    apart = [np.degrees(np.arccos(np.clip((np.trace((g @ start[i]).T @ turns[i]) - 1) / 2, -1, 1))) for i in range(n)]
    print("cameras from the project's, deg: " + " ".join(f"{d:.2f}" for d in apart))

    views = []
    for im, turn in zip(images, turns):
        grid = [(8.0 + (w - 17.0) * i / 8.0, 8.0 + (h - 17.0) * j / 6.0) for j in range(7) for i in range(9)]
        g = np.array(grid)
        world = lens.rays(g[:, 0], g[:, 1]) @ turn.T
        lon = np.degrees(np.arctan2(world[:, 0], world[:, 2]))
        lat = np.degrees(np.arcsin(np.clip(-world[:, 1], -1, 1)))
        samples = [[u, v, round(float(lo), 6), round(float(la), 6)] for (u, v), lo, la in zip(grid, lon, lat)]
        views.append({"file": os.path.basename(im["name"]), "samples_u_v_lon_lat": samples})
    source = f"{os.path.basename(pto)} points, one-coefficient lens" + (", centre shift" if centre else "")
    json.dump({"source": source, "focal_px": float(lens.f), "views": views}, open(out, "w"), indent=1)


if __name__ == "__main__":
    main()
