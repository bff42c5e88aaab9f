#!/usr/bin/env bash
# Makes the camera-like view sets the fit table is judged on beside the shared ones, from the
# two rhein panoramas, each with its own seed and camera defects (mkviews.py: exact truth,
# hand-held jitter, a 35 mm equivalent off by some per cent or none at all, exposure chosen per
# shot, vignetting, barrel distortion, soft enlargement):
#
#   bench/make_fresh_sets.sh OUTDIR [--jobs N] [NAME...]   (NAME: only the sets named, e.g. z5-tworow)
#
# OUTDIR/f1 ... OUTDIR/ax6-ring and OUTDIR/ideal-ring (the shared ideal ring's twelve views, linked)
# then go to fit_camera_table.sh:  bench/fit_camera_table.sh --jobs 7 OUTDIR/*
# Needs what mkviews.py needs: Debian's python3 with python3-numpy and python3-pil, hugin-tools
# (nona), libjpeg-turbo-progs (cjpeg) and libimage-exiftool-perl; PYTHON names another interpreter.
# The m sets came last of the first round and were never looked at while the fit was worked on.
# The s to z, a to e, n, i, j, l, o, p, q, r, aa, ab, ac, ad, ae, af, ag, ah, ai, aj, ak, al, am, an, ao, ap, aq, ar, as, at, au, av, aw and ax sets were made later, a few at a time, each
# batch before the fit was looked at on it (y1's row above meets the turn only on a sliver: its
# views are wider than tall); the recipes of the t sets were not kept. Renders repeat the poses
# exactly; a few thousand pixels of a view may differ by a level between two runs. Sets of your
# own with new seeds stay the honest check: these have all been looked at.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
data=${SMRA_TESTDATA_DIR:-$root/../shared/testdata}
mk=$root/../shared/tools/mkviews.py
out=${1:?usage: make_fresh_sets.sh OUTDIR [--jobs N]}
jobs=4
py=${PYTHON:-/usr/bin/python3}
[ "${2:-}" = --jobs ] && jobs=${3:-4}
r1=$data/equirect-rhein-rodenkirchen/rhein1_rodenkirchen.baseline.jpg
r3=$data/equirect-rhein-rodenkirchen/rhein3_rodenkirchen.baseline.jpg
mkdir -p "$out"

# name  panorama  seed  options (the views are 1000x750 unless said, jitter 4,2.5,4 deg)
sets() {
    cat <<SETS
f1 $r3 201 --hfov 58 --row 0:12:0 --exif 35mm --focal-error 8
f2 $r1 202 --hfov 62 --row 0:10:0 --exif 35mm --focal-error -8
f3 $r3 203 --hfov 58 --row 0:12:0 --ev 1.5 --vignette 0.4
f4 $r1 204 --hfov 62 --row 0:10:0 --exif 35mm --barrel 0.08
f5 $r3 205 --w 800 --h 600 --hfov 60 --row 0:12:0 --enlarge 4
f6-tworow $r3 206 --hfov 58 --row 0:12:0 --row 35:6:15 --exif 35mm --focal-error 5
g1 $r1 311 --hfov 62 --row 0:11:0 --exif 35mm --barrel 0.05 --focal-error 3
g2 $r3 312 --hfov 58 --row 0:13:0 --ev 1 --vignette 0.4
g3 $r3 313 --w 900 --h 600 --hfov 60 --row 0:11:0 --enlarge 3
g4 $r1 314 --hfov 58 --row 0:12:0 --exif 35mm --focal-error -6
g5-tworow $r3 315 --hfov 58 --row 0:12:0 --row 38:6:15 --exif 35mm --focal-error 4
h1 $r1 521 --hfov 60 --row 0:11:0 --exif 35mm --focal-error 7
h2 $r3 522 --hfov 58 --row 0:12:0 --ev 1.5 --vignette 0.4 --exif 35mm --barrel 0.04
h3 $r1 523 --hfov 64 --row 0:10:0 --exif 35mm --barrel 0.08 --focal-error -5
h4 $r3 524 --w 900 --h 600 --hfov 58 --row 0:12:0 --enlarge 4 --exif 35mm
h5-tworow $r3 525 --hfov 58 --row 0:12:0 --row 36:6:15 --exif none
h6 $r1 526 --hfov 60 --row 0:12:0 --ev 1 --vignette 0.3 --exif 35mm --focal-error -8
k1 $r3 731 --hfov 60 --row 0:12:0 --exif 35mm --focal-error -7 --barrel 0.03
k2 $r1 732 --hfov 58 --row 0:12:0 --ev 1 --vignette 0.4 --exif 35mm
k3 $r3 733 --w 800 --h 600 --hfov 58 --row 0:12:0 --enlarge 3 --exif 35mm --focal-error 5
k4-tworow $r3 734 --hfov 58 --row 0:12:0 --row 40:6:15 --exif 35mm --focal-error -4
k5 $r1 735 --w 800 --h 600 --hfov 60 --row 0:11:0 --enlarge 4
k6 $r3 736 --w 900 --h 600 --hfov 62 --row 0:11:0 --enlarge 3
k7 $r1 737 --w 800 --h 600 --hfov 58 --row 0:12:0 --enlarge 3 --exif 35mm
m1 $r1 901 --hfov 60 --row 0:11:0 --exif 35mm --focal-error 6 --barrel 0.04
m2 $r3 902 --hfov 62 --row 0:11:0 --ev 1 --vignette 0.4 --exif 35mm --focal-error -3
m3 $r1 903 --hfov 58 --row 0:12:0 --exif none --barrel 0.06
m4 $r3 904 --w 800 --h 600 --hfov 60 --row 0:12:0 --enlarge 4 --exif 35mm --focal-error -6
m5-tworow $r1 905 --hfov 64 --row 0:12:0 --row 34:6:15 --exif 35mm --focal-error 7
m6 $r3 906 --hfov 56 --row 0:13:0 --ev 1.5 --exif 35mm --barrel 0.08
m7 $r1 907 --hfov 60 --row 0:12:0 --exif 35mm --focal-error -8 --vignette 0.3
m8 $r3 908 --w 900 --h 600 --hfov 58 --row 0:12:0 --enlarge 3 --ev 1 --exif 35mm --focal-error 4
s1 $r1 1601 --hfov 60 --row 0:12:0 --exif 35mm --focal-error 8 --barrel 0.04
s2 $r3 1602 --hfov 58 --row 0:12:0 --exif 35mm --focal-error -8
s3 $r3 1603 --hfov 60 --row 0:12:0 --ev 1.5 --vignette 0.4 --exif 35mm
s4 $r1 1604 --hfov 62 --row 0:10:0 --exif 35mm --barrel 0.08 --focal-error 3
s5 $r3 1605 --w 800 --h 600 --hfov 58 --row 0:12:0 --enlarge 4 --exif 35mm --focal-error -5
s6-tworow $r1 1606 --hfov 60 --row 0:12:0 --row 36:6:15 --exif 35mm --focal-error 6
s7 $r1 1607 --hfov 58 --row 0:12:0 --exif none --ev 1 --vignette 0.4
s8 $r3 1608 --hfov 62 --row 0:11:0 --exif 35mm --focal-error 4 --barrel 0.06 --ev 1
u1 $r3 1801 --hfov 60 --row 0:12:0 --exif 35mm --focal-error -6 --ev 1 --vignette 0.3
u2 $r1 1802 --hfov 56 --row 0:13:0 --exif 35mm --focal-error 7
u3 $r3 1803 --hfov 62 --row 0:11:0 --exif none --barrel 0.05
u4 $r1 1804 --hfov 60 --row 0:12:0 --exif 35mm --ev 1.5 --vignette 0.4
u5 $r3 1805 --w 900 --h 600 --hfov 58 --row 0:12:0 --enlarge 4 --exif 35mm --focal-error 3
u6 $r1 1806 --hfov 64 --row 0:10:0 --exif 35mm --barrel 0.08
u7 $r3 1807 --hfov 58 --row 0:12:0 --exif 35mm --focal-error -8 --barrel 0.03 --ev 1
u8-tworow $r3 1808 --hfov 60 --row 0:12:0 --row 38:6:20 --exif 35mm --focal-error 4
v1 $r3 1901 --hfov 62 --row 0:11:0 --exif 35mm --barrel 0.08 --focal-error 4
v2 $r1 1902 --hfov 58 --row 0:12:0 --exif 35mm --barrel 0.09 --focal-error -5
v3 $r3 1903 --hfov 64 --row 0:10:0 --exif 35mm --barrel 0.07 --ev 1.5
v4 $r1 1904 --hfov 60 --row 0:12:0 --exif none --barrel 0.08
v5 $r3 1905 --hfov 56 --row 0:13:0 --exif 35mm --barrel 0.06 --focal-error 8
v6 $r1 1906 --hfov 62 --row 0:11:0 --exif 35mm --barrel 0.08 --ev 1 --vignette 0.4
v7 $r3 1907 --hfov 60 --row 0:12:0 --exif 35mm --focal-error -7 --ev 1
v8-tworow $r1 1908 --hfov 60 --row 0:12:0 --row 38:6:20 --exif 35mm --barrel 0.06 --focal-error 3
w1-tworow $r3 2001 --hfov 60 --row 0:12:0 --row 40:6:15 --exif 35mm --focal-error -4
w2-tworow $r1 2002 --hfov 58 --row 0:12:0 --row 42:6:25 --exif 35mm --barrel 0.05 --focal-error 5
w3-tworow $r3 2003 --hfov 62 --row 0:12:0 --row 39:6:5 --exif none --ev 1 --vignette 0.3
w4-tworow $r1 2004 --hfov 60 --row 0:12:0 --row 40:6:35 --exif 35mm --focal-error 7
w5-tworow $r3 2005 --hfov 56 --row 0:12:0 --row 41:6:10 --exif 35mm --barrel 0.07
w6-tworow $r1 2006 --hfov 64 --row 0:12:0 --row 37:6:30 --exif exact --ev 1.5 --vignette 0.4
x1-tworow $r1 2101 --hfov 60 --row 0:12:0 --row 40:6:20 --exif 35mm --focal-error -6
x2-tworow $r3 2102 --hfov 58 --row 0:12:0 --row 41:6:0 --exif 35mm --barrel 0.08
x3-tworow $r1 2103 --hfov 62 --row 0:12:0 --row 38:6:10 --exif none --ev 1.5 --vignette 0.4
x4-ring $r3 2104 --hfov 56 --row 0:12:0 --exif 35mm --focal-error 8
x5-ring $r1 2105 --hfov 64 --row 0:10:0 --exif 35mm --focal-error -8 --ev 1 --vignette 0.3
x6-ring $r3 2106 --hfov 60 --row 0:11:0 --exif 35mm --barrel 0.08 --ev 1.5
y1-tworow $r3 2201 --w 1200 --h 800 --hfov 57 --row 0:12:0 --row 39:6:15 --exif 35mm --focal-error 5 --ev 1
y2-tworow $r1 2202 --hfov 61 --row 0:12:0 --row 42:6:0 --exif 35mm --vignette 0.35 --barrel 0.05
y3-ring $r3 2203 --w 900 --h 600 --hfov 54 --row 0:13:0 --exif 35mm --focal-error -7 --vignette 0.3
y4-ring $r1 2204 --w 1200 --h 800 --hfov 66 --row 0:10:0 --exif none --barrel 0.06 --ev 1.2
y5-ring $r3 2205 --hfov 59 --row 0:12:0 --exif 35mm --focal-error 6 --barrel 0.04 --ev 0.8 --vignette 0.25
y6-tworow $r1 2206 --hfov 60 --row 0:12:0 --row 37:6:30 --exif 35mm --focal-error -4 --ev 1.2
z1-ring $r1 2301 --w 800 --h 600 --hfov 60 --row 0:12:0 --enlarge 4 --exif 35mm --focal-error 8
z2-ring $r3 2302 --hfov 57 --row 0:12:0 --exif 35mm --focal-error -8 --barrel 0.08
z3-ring $r1 2303 --hfov 62 --row 0:11:0 --exif 35mm --ev 1.5 --vignette 0.4 --focal-error 4
z4-ring $r3 2304 --w 900 --h 600 --hfov 55 --row 0:13:0 --enlarge 4 --exif none --ev 1
z5-tworow $r3 2305 --hfov 60 --row 0:12:0 --row 38:6:30 --exif 35mm --focal-error 8 --barrel 0.06
z6-ring $r1 2306 --w 1200 --h 900 --hfov 65 --row 0:10:0 --exif 35mm --focal-error -6 --ev 1.5 --barrel 0.05
a1-tworow $r1 2401 --hfov 60 --row 0:12:0 --row 38:6:30 --exif 35mm --focal-error 6 --barrel 0.07
a2-ring $r3 2402 --hfov 58 --row 0:12:0 --exif 35mm --focal-error 8 --barrel 0.05
a3-ring $r1 2403 --w 1200 --h 800 --hfov 63 --row 0:11:0 --exif 35mm --focal-error -5 --barrel 0.07 --ev 1
a4-tworow $r3 2404 --hfov 59 --row 0:12:0 --row 37:6:30 --exif 35mm --barrel 0.04 --focal-error 3
a5-ring $r1 2405 --hfov 61 --row 0:12:0 --exif 35mm --focal-error 7 --vignette 0.3 --ev 1
a6-ring $r3 2406 --w 900 --h 600 --hfov 56 --row 0:13:0 --exif 35mm --barrel 0.06 --enlarge 3
b1-tworow $r3 2501 --hfov 62 --row 0:11:0 --row 36:6:30 --exif 35mm --focal-error -6 --barrel 0.05 --ev 1
b2-ring $r1 2502 --hfov 59 --row 0:12:0 --exif 35mm --focal-error 9 --vignette 0.35
b3-ring $r3 2503 --w 1100 --h 800 --hfov 60 --row 0:12:0 --exif none --barrel 0.05
b4-tworow $r1 2504 --hfov 58 --row 0:12:0 --row 39:6:30 --exif 35mm --focal-error 4 --ev 1.2 --vignette 0.3
b5-ring $r3 2505 --hfov 64 --row 0:10:0 --exif 35mm --focal-error -4 --barrel 0.07 --enlarge 3
b6-ring $r1 2506 --w 800 --h 600 --hfov 57 --row 0:13:0 --exif 35mm --focal-error 5 --ev 1
c1-ring $r1 2601 --hfov 57 --row 0:13:0 --exif 35mm --focal-error -7 --ev 1.5 --vignette 0.35
c2-tworow $r3 2602 --hfov 61 --row 0:12:0 --row 38:6:20 --exif none --barrel 0.06
c3-ring $r3 2603 --w 900 --h 600 --hfov 60 --row 0:12:0 --enlarge 4 --exif 35mm --focal-error 6 --ev 1
c4-ring $r1 2604 --hfov 63 --row 0:11:0 --exif 35mm --barrel 0.08 --focal-error 8
c5-ring $r3 2605 --w 1200 --h 800 --hfov 58 --row 0:12:0 --exif 35mm --focal-error -3 --vignette 0.4 --barrel 0.03
c6-tworow $r1 2606 --hfov 59 --row 0:12:0 --row 40:6:10 --exif 35mm --focal-error -5 --ev 1
d1-ring $r3 2701 --hfov 59 --row 0:12:0 --exif none --ev 1.2 --vignette 0.3 --barrel 0.04
d2-tworow $r1 2702 --hfov 62 --row 0:12:0 --row 39:6:25 --exif 35mm --focal-error 7 --barrel 0.05
d3-ring $r1 2703 --w 900 --h 600 --hfov 57 --row 0:13:0 --enlarge 3 --exif 35mm --focal-error -6
d4-ring $r3 2704 --hfov 64 --row 0:10:0 --exif 35mm --barrel 0.08 --ev 1 --focal-error -4
d5-tworow $r3 2705 --hfov 60 --row 0:12:0 --row 37:6:5 --exif none --barrel 0.06 --ev 1
d6-ring $r1 2706 --w 1200 --h 800 --hfov 61 --row 0:11:0 --exif 35mm --focal-error 8 --vignette 0.4
e1-ring $r1 2801 --hfov 58 --row 0:12:0 --exif 35mm --focal-error -8 --barrel 0.05 --ev 1
e2-tworow $r3 2802 --hfov 62 --row 0:12:0 --row 40:6:15 --exif 35mm --focal-error 6 --vignette 0.35
e3-ring $r3 2803 --w 800 --h 600 --hfov 61 --row 0:12:0 --enlarge 4 --exif none --ev 1.5
e4-ring $r1 2804 --hfov 56 --row 0:13:0 --exif 35mm --barrel 0.08 --focal-error 5 --vignette 0.3
e5-tworow $r1 2805 --hfov 60 --row 0:12:0 --row 39:6:25 --exif none --barrel 0.04 --ev 1.2
e6-ring $r3 2806 --w 1200 --h 800 --hfov 63 --row 0:11:0 --exif 35mm --focal-error 3 --ev 1.5 --vignette 0.4
n1-ring $r3 2901 --hfov 60 --row 0:12:0 --exif 35mm --focal-error 9 --barrel 0.06 --ev 1.2
n2-tworow $r1 2902 --hfov 58 --row 0:12:0 --row 38:6:20 --exif 35mm --focal-error -7 --vignette 0.4 --ev 1
n3-ring $r1 2903 --w 900 --h 600 --hfov 62 --row 0:11:0 --enlarge 3 --exif none --barrel 0.05
n4-tworow $r3 2904 --w 1200 --h 800 --hfov 59 --row 0:12:0 --row 40:6:10 --exif 35mm --focal-error 5 --ev 1.5
n5-ring $r3 2905 --hfov 57 --row 0:13:0 --exif 35mm --focal-error -5 --barrel 0.07 --vignette 0.35 --ev 0.8
n6-ring $r1 2906 --w 800 --h 600 --hfov 63 --row 0:10:0 --enlarge 4 --exif 35mm --focal-error 6 --ev 1
i1-tworow $r3 3001 --hfov 60 --row 0:12:0 --row 36:6:0 --exif none --barrel 0.05 --ev 1
i2-ring $r1 3002 --hfov 59 --row 0:12:0 --exif 35mm --focal-error -6 --barrel 0.05 --vignette 0.3
i3-tworow $r1 3003 --w 1200 --h 800 --hfov 62 --row 0:11:0 --row 38:6:15 --exif 35mm --focal-error 4 --barrel 0.07
i4-ring $r3 3004 --w 900 --h 600 --hfov 60 --row 0:12:0 --enlarge 3 --exif 35mm --focal-error 8 --ev 1.2
i5-tworow $r3 3005 --hfov 57 --row 0:13:0 --row 37:7:10 --exif 35mm --vignette 0.4 --ev 1.5
i6-ring $r1 3006 --hfov 64 --row 0:10:0 --exif none --barrel 0.06 --ev 0.8
j1-ring $r1 3101 --hfov 61 --row 0:11:0 --exif 35mm --focal-error -8 --ev 1.5
j2-tworow $r3 3102 --hfov 57 --row 0:12:0 --row 37:6:5 --exif 35mm --focal-error 7 --barrel 0.06 --vignette 0.3
j3-ring $r3 3103 --w 800 --h 600 --hfov 59 --row 0:12:0 --enlarge 4 --exif none --ev 1
j4-ring $r1 3104 --hfov 64 --row 0:10:0 --exif 35mm --focal-error -3 --barrel 0.08 --vignette 0.4
j5-tworow $r1 3105 --w 1200 --h 800 --hfov 60 --row 0:12:0 --row 39:6:25 --exif none --ev 1.2 --barrel 0.04
j6-ring $r3 3106 --hfov 56 --row 0:13:0 --exif 35mm --focal-error 5 --ev 1.5 --vignette 0.4
l1-tworow $r3 3201 --hfov 59 --row 0:12:0 --row 38:6:10 --exif 35mm --focal-error -6 --ev 1.2 --vignette 0.3
l2-ring $r1 3202 --w 1200 --h 800 --hfov 60 --row 0:12:0 --exif 35mm --focal-error 8 --barrel 0.05
l3-ring $r3 3203 --w 800 --h 600 --hfov 62 --row 0:11:0 --enlarge 4 --exif 35mm --focal-error -4 --ev 1
l4-tworow $r1 3204 --hfov 61 --row 0:11:0 --row 36:6:0 --exif none --barrel 0.08 --vignette 0.4
l5-ring $r3 3205 --hfov 57 --row 0:13:0 --exif none --ev 1.5 --barrel 0.03
l6-ring $r1 3206 --hfov 63 --row 0:10:0 --exif 35mm --focal-error 2 --ev 1.5 --vignette 0.4 --barrel 0.06
o1-ring $r1 3301 --w 900 --h 600 --hfov 58 --row 0:13:0 --enlarge 3 --exif 35mm --focal-error 6 --vignette 0.3
o2-tworow $r3 3302 --hfov 62 --row 0:11:0 --row 39:6:20 --exif 35mm --focal-error -5 --ev 1 --barrel 0.04
o3-ring $r3 3303 --w 1200 --h 800 --hfov 57 --row 0:13:0 --exif none --barrel 0.07 --vignette 0.4
o4-tworow $r1 3304 --hfov 59 --row 0:12:0 --row 37:6:15 --exif 35mm --focal-error 8 --ev 1.2 --vignette 0.3
o5-ring $r1 3305 --hfov 60 --row 0:12:0 --exif 35mm --focal-error -7 --ev 1.5 --barrel 0.05
o6-ring $r3 3306 --w 800 --h 600 --hfov 64 --row 0:10:0 --enlarge 4 --exif none --ev 1.2
p1-ring $r3 3401 --w 750 --h 1000 --hfov 45 --row 0:14:0 --exif 35mm --focal-error 5 --vignette 0.3
p2-tworow $r1 3402 --hfov 60 --row 0:12:0 --row=-35:6:15 --exif 35mm --focal-error -4 --ev 1 --barrel 0.05
p3-ring $r1 3403 --w 1200 --h 800 --hfov 58 --row 0:13:0 --exif none --ev 1 --vignette 0.3
p4-ring $r3 3404 --w 800 --h 600 --hfov 61 --row 0:11:0 --enlarge 3 --exif 35mm --focal-error -8 --barrel 0.04
p5-tworow $r3 3405 --hfov 60 --row 0:12:0 --row 36:6:10 --exif 35mm --focal-error 6 --ev 1.5 --vignette 0.3
p6-ring $r1 3406 --hfov 62 --row 0:11:0 --exif 35mm --focal-error 3 --ev 1.2 --barrel 0.07 --vignette 0.4
q1-ring $r1 3501 --hfov 66 --row 0:10:0 --exif 35mm --focal-error -8 --ev 1.5 --vignette 0.4
q2-tworow $r3 3502 --w 1200 --h 800 --hfov 60 --row 0:12:0 --row 40:6:20 --exif none --barrel 0.06 --ev 1
q3-ring $r3 3503 --w 800 --h 600 --hfov 57 --row 0:13:0 --enlarge 4 --exif 35mm --focal-error 7 --barrel 0.05
q4-ring $r1 3504 --hfov 55 --row 0:14:0 --exif 35mm --focal-error 9 --vignette 0.3
q5-tworow $r1 3505 --hfov 62 --row 0:11:0 --row=-33:6:0 --exif 35mm --focal-error 4 --ev 1.2
q6-ring $r3 3506 --hfov 68 --row 0:9:0 --exif none --ev 1 --barrel 0.08
r1-ring $r3 3601 --w 900 --h 600 --hfov 60 --row 0:12:0 --enlarge 3 --exif 35mm --focal-error -5 --barrel 0.06
r2-tworow $r1 3602 --hfov 59 --row 0:12:0 --row 38:6:15 --exif 35mm --focal-error 6 --barrel 0.05 --ev 1
r3-ring $r1 3603 --w 800 --h 600 --hfov 62 --row 0:11:0 --enlarge 4 --exif none --barrel 0.04
r4-ring $r3 3604 --hfov 57 --row 0:13:0 --exif 35mm --focal-error 8 --vignette 0.4 --ev 1.5
r5-tworow $r3 3605 --w 1200 --h 800 --hfov 61 --row 0:12:0 --row 39:6:25 --exif none --ev 1.2 --vignette 0.3
r6-ring $r1 3606 --w 900 --h 600 --hfov 58 --row 0:12:0 --enlarge 3 --exif 35mm --focal-error 4 --barrel 0.07 --ev 1
aa1-ring $r1 3701 --hfov 63 --row 0:11:0 --exif 35mm --focal-error 6 --ev 1.3 --vignette 0.3
aa2-tworow $r3 3702 --hfov 60 --row 0:12:0 --row=-36:6:10 --exif 35mm --focal-error -5 --barrel 0.05
aa3-ring $r3 3703 --w 900 --h 600 --hfov 59 --row 0:12:0 --enlarge 3 --exif none --ev 1 --barrel 0.05
aa4-ring $r1 3704 --w 1200 --h 800 --hfov 56 --row 0:14:0 --exif 35mm --focal-error -7 --vignette 0.4
aa5-tworow $r1 3705 --hfov 62 --row 0:11:0 --row 37:6:20 --exif none --ev 1.5 --barrel 0.04
aa6-ring $r3 3706 --w 800 --h 600 --hfov 65 --row 0:10:0 --enlarge 4 --exif 35mm --focal-error 9 --ev 1.2
ab1-ring $r3 3801 --hfov 61 --row 0:11:0 --exif 35mm --focal-error -6 --ev 1.5 --barrel 0.06
ab2-tworow $r1 3802 --hfov 58 --row 0:12:0 --row 36:6:5 --exif 35mm --focal-error 7 --vignette 0.4
ab3-ring $r1 3803 --w 800 --h 600 --hfov 60 --row 0:12:0 --enlarge 4 --exif 35mm --focal-error -4 --barrel 0.05
ab4-ring $r3 3804 --w 1200 --h 800 --hfov 64 --row 0:10:0 --exif none --ev 1.2 --vignette 0.3
ab5-tworow $r3 3805 --hfov 62 --row 0:11:0 --row=-35:6:25 --exif 35mm --focal-error 3 --barrel 0.07 --ev 1
ab6-ring $r1 3806 --w 900 --h 600 --hfov 57 --row 0:13:0 --enlarge 3 --exif 35mm --focal-error 8 --ev 1
ac1-tworow $r1 3901 --hfov 60 --row 0:12:0 --row=-37:6:5 --exif 35mm --focal-error 5 --vignette 0.3 --ev 1.2
ac2-ring $r3 3902 --w 750 --h 1000 --hfov 46 --row 0:14:0 --exif 35mm --focal-error -7 --barrel 0.05 --ev 1
ac3-ring $r1 3903 --w 1200 --h 800 --hfov 62 --row 0:11:0 --exif none --barrel 0.06 --vignette 0.3
ac4-ring $r3 3904 --w 800 --h 600 --hfov 58 --row 0:12:0 --enlarge 4 --exif 35mm --focal-error 8 --ev 1.5
ac5-tworow $r3 3905 --hfov 61 --row 0:11:0 --row 38:6:15 --exif 35mm --focal-error -3 --barrel 0.04 --ev 1
ac6-ring $r1 3906 --w 900 --h 600 --hfov 65 --row 0:10:0 --enlarge 3 --exif 35mm --focal-error 6 --vignette 0.4 --barrel 0.05
ad1-ring $r3 4001 --hfov 55 --row 0:14:0 --exif 35mm --focal-error -8 --barrel 0.08 --ev 1.5
ad2-tworow $r1 4002 --w 1200 --h 800 --hfov 63 --row 0:11:0 --row 37:6:10 --exif 35mm --focal-error 8 --vignette 0.4 --ev 1
ad3-ring $r1 4003 --w 800 --h 600 --hfov 61 --row 0:11:0 --enlarge 4 --exif none --barrel 0.06 --vignette 0.3
ad4-tworow $r3 4004 --hfov 59 --row 0:12:0 --row=-36:6:20 --exif 35mm --focal-error -2 --ev 1.5 --vignette 0.4
ad5-ring $r3 4005 --w 900 --h 600 --hfov 66 --row 0:10:0 --enlarge 3 --exif 35mm --focal-error 5 --barrel 0.03 --ev 1.2
ad6-ring $r1 4006 --hfov 57 --row 0:13:0 --exif 35mm --focal-error -5 --vignette 0.3 --barrel 0.07
ae1-ring $r1 4101 --hfov 59 --row 0:12:0 --exif 35mm --focal-error 6 --barrel 0.05 --ev 1.2
ae2-tworow $r3 4102 --w 1200 --h 800 --hfov 60 --row 0:12:0 --row=-38:6:15 --exif 35mm --focal-error -6 --vignette 0.3
ae3-ring $r3 4103 --w 800 --h 600 --hfov 63 --row 0:11:0 --enlarge 3 --exif none --ev 1.5 --barrel 0.04
ae4-ring $r1 4104 --w 750 --h 1000 --hfov 48 --row 0:13:0 --exif 35mm --focal-error 4 --vignette 0.4 --ev 1
ae5-tworow $r1 4105 --hfov 57 --row 0:13:0 --row 36:6:0 --exif 35mm --focal-error 9 --barrel 0.06
ae6-ring $r3 4106 --w 900 --h 600 --hfov 61 --row 0:11:0 --enlarge 4 --exif 35mm --focal-error -4 --ev 1 --vignette 0.3
af1-tworow $r1 4201 --hfov 61 --row 0:11:0 --row=-36:6:10 --exif 35mm --focal-error 7 --ev 1.5 --barrel 0.05
af2-ring $r3 4202 --w 1200 --h 800 --hfov 58 --row 0:13:0 --exif 35mm --focal-error -5 --ev 1.3 --vignette 0.4
af3-ring $r1 4203 --w 800 --h 600 --hfov 64 --row 0:10:0 --enlarge 3 --exif none --barrel 0.07 --vignette 0.3
af4-ring $r3 4204 --hfov 56 --row 0:13:0 --exif 35mm --focal-error 3 --ev 1.8 --barrel 0.04
af5-tworow $r3 4205 --w 1200 --h 800 --hfov 62 --row 0:11:0 --row 38:6:5 --exif 35mm --focal-error -8 --ev 1 --barrel 0.06
af6-ring $r1 4206 --w 900 --h 600 --hfov 60 --row 0:12:0 --enlarge 4 --exif 35mm --focal-error 5 --ev 1.2 --vignette 0.3
ag1-ring $r3 4301 --hfov 60 --row 0:12:0 --exif 35mm --focal-error 7 --ev 1.6 --barrel 0.06
ag2-tworow $r1 4302 --w 1200 --h 800 --hfov 59 --row 0:12:0 --row 37:6:15 --exif 35mm --focal-error -6 --ev 1.2 --vignette 0.3
ag3-ring $r3 4303 --w 750 --h 1000 --hfov 47 --row 0:14:0 --exif none --barrel 0.05 --ev 1
ag4-ring $r1 4304 --w 900 --h 600 --hfov 62 --row 0:11:0 --enlarge 3 --exif 35mm --focal-error 8 --vignette 0.4
ag5-tworow $r3 4305 --hfov 58 --row 0:12:0 --row=-37:6:20 --exif 35mm --focal-error 4 --ev 1.5 --barrel 0.07
ag6-ring $r1 4306 --w 800 --h 600 --hfov 57 --row 0:13:0 --enlarge 4 --exif 35mm --focal-error -3 --ev 1.3 --vignette 0.3
ah1-tworow $r3 4401 --w 1200 --h 800 --hfov 61 --row 0:11:0 --row 36:6:20 --exif 35mm --focal-error 6 --ev 1.4 --barrel 0.05
ah2-ring $r1 4402 --hfov 56 --row 0:13:0 --exif 35mm --focal-error -7 --vignette 0.4 --ev 1
ah3-ring $r3 4403 --w 900 --h 600 --hfov 60 --row 0:12:0 --enlarge 3 --exif 35mm --focal-error 4 --barrel 0.06 --ev 1.3
ah4-tworow $r1 4404 --hfov 60 --row 0:12:0 --row=-38:6:10 --exif 35mm --focal-error -4 --vignette 0.3 --ev 1.6
ah5-ring $r1 4405 --w 750 --h 1000 --hfov 49 --row 0:13:0 --exif 35mm --focal-error 8 --barrel 0.04 --ev 1.2
ah6-ring $r3 4406 --w 800 --h 600 --hfov 59 --row 0:12:0 --enlarge 4 --exif none --vignette 0.3 --ev 1
ai1-ring $r1 4501 --w 1200 --h 800 --hfov 58 --row 0:13:0 --exif 35mm --focal-error -6 --ev 1.5 --barrel 0.06
ai2-tworow $r3 4502 --hfov 62 --row 0:11:0 --row 37:6:5 --exif 35mm --focal-error 5 --vignette 0.4 --ev 1.2
ai3-ring $r1 4503 --w 800 --h 600 --hfov 63 --row 0:11:0 --enlarge 3 --exif 35mm --focal-error -8 --barrel 0.05
ai4-tworow $r3 4504 --w 1200 --h 800 --hfov 60 --row 0:12:0 --row=-36:6:15 --exif none --ev 1.4 --barrel 0.07
ai5-ring $r3 4505 --w 750 --h 1000 --hfov 48 --row 0:14:0 --exif 35mm --focal-error 3 --vignette 0.3 --ev 1.6
ai6-ring $r1 4506 --w 900 --h 600 --hfov 61 --row 0:12:0 --enlarge 4 --exif 35mm --focal-error 7 --ev 1 --vignette 0.4
aj1-ring $r3 4601 --hfov 59 --row 0:12:0 --exif 35mm --focal-error -5 --ev 1.7 --vignette 0.3
aj2-tworow $r1 4602 --w 1200 --h 800 --hfov 61 --row 0:12:0 --row 36:6:10 --exif 35mm --focal-error 6 --ev 1.3 --barrel 0.05
aj3-ring $r1 4603 --w 750 --h 1000 --hfov 47 --row 0:14:0 --exif 35mm --focal-error -4 --ev 1.5 --barrel 0.04
aj4-tworow $r3 4604 --hfov 60 --row 0:12:0 --row=-37:6:5 --exif none --vignette 0.4 --ev 1.1
aj5-ring $r3 4605 --w 900 --h 600 --hfov 62 --row 0:11:0 --enlarge 3 --exif 35mm --focal-error 8 --ev 1.4
aj6-ring $r1 4606 --w 1200 --h 800 --hfov 57 --row 0:13:0 --exif 35mm --focal-error 4 --ev 2 --vignette 0.3 --barrel 0.06
ak1-tworow $r1 4701 --hfov 59 --row 0:12:0 --row 36:6:10 --exif 35mm --focal-error -5 --ev 1.3 --vignette 0.3
ak2-ring $r3 4702 --w 1200 --h 800 --hfov 60 --row 0:12:0 --exif 35mm --focal-error 6 --ev 1.2 --barrel 0.05
ak3-ring $r1 4703 --w 800 --h 600 --hfov 58 --row 0:12:0 --enlarge 3 --exif none --ev 1.1 --vignette 0.3
ak4-tworow $r3 4704 --w 1200 --h 800 --hfov 61 --row 0:11:0 --row=-37:6:20 --exif 35mm --focal-error 3 --ev 1.5 --barrel 0.06
ak5-ring $r3 4705 --w 750 --h 1000 --hfov 48 --row 0:14:0 --exif 35mm --focal-error -6 --ev 1.2 --vignette 0.4
ak6-ring $r1 4706 --hfov 62 --row 0:11:0 --exif 35mm --focal-error 7 --ev 1.6 --barrel 0.04
al1-tworow $r3 4801 --hfov 60 --row 0:11:0 --row=-36:6:0 --exif none --barrel 0.09 --vignette 0.3 --ev 1.2
al2-ring $r1 4802 --w 1200 --h 800 --hfov 59 --row 0:12:0 --exif 35mm --focal-error -4 --ev 1.4 --vignette 0.4
al3-ring $r3 4803 --w 750 --h 1000 --hfov 47 --row 0:14:0 --exif none --barrel 0.07 --ev 1
al4-tworow $r1 4804 --w 1200 --h 800 --hfov 62 --row 0:11:0 --row 37:6:15 --exif 35mm --focal-error 6 --barrel 0.05 --ev 1.3
al5-ring $r3 4805 --w 800 --h 600 --hfov 63 --row 0:11:0 --enlarge 3 --exif 35mm --focal-error 3 --barrel 0.08 --vignette 0.3
al6-ring $r1 4806 --w 900 --h 600 --hfov 56 --row 0:13:0 --exif none --ev 1.5 --vignette 0.4 --barrel 0.04
am1-ring $r1 4901 --hfov 60 --row 0:12:0 --exif none --ev 1.3 --vignette 0.3 --barrel 0.05
am2-tworow $r3 4902 --w 1200 --h 800 --hfov 59 --row 0:12:0 --row 36:6:10 --exif 35mm --focal-error -5 --ev 1.2 --barrel 0.06
am3-ring $r3 4903 --w 800 --h 600 --hfov 61 --row 0:12:0 --enlarge 3 --exif 35mm --focal-error 5 --ev 1.4 --vignette 0.4
am4-ring $r1 4904 --w 750 --h 1000 --hfov 46 --row 0:15:0 --exif 35mm --focal-error 4 --barrel 0.06 --ev 1.1
am5-tworow $r1 4905 --hfov 62 --row 0:11:0 --row=-36:6:15 --exif none --ev 1.5 --vignette 0.3
am6-ring $r3 4906 --w 900 --h 600 --hfov 57 --row 0:13:0 --exif 35mm --focal-error -7 --barrel 0.08 --ev 1.6
an1-ring $r3 5001 --hfov 61 --row 0:12:0 --exif 35mm --focal-error 8 --ev 1.4 --vignette 0.35 --barrel 0.03
an2-tworow $r1 5002 --w 1200 --h 800 --hfov 60 --row 0:11:0 --row 37:6:0 --exif none --barrel 0.07 --ev 1.1
an3-ring $r1 5003 --w 750 --h 1000 --hfov 47 --row 0:14:0 --exif 35mm --focal-error -6 --vignette 0.4 --ev 1.5
an4-ring $r3 5004 --w 800 --h 600 --hfov 62 --row 0:11:0 --enlarge 4 --exif none --barrel 0.05 --ev 1.2
an5-tworow $r3 5005 --hfov 58 --row 0:13:0 --row=-35:6:15 --exif 35mm --focal-error 4 --ev 1.6 --barrel 0.08
an6-ring $r1 5006 --w 900 --h 600 --hfov 59 --row 0:12:0 --exif 35mm --focal-error -3 --barrel 0.09 --vignette 0.3 --ev 1.3
ao1-tworow $r3 5101 --hfov 60 --row 0:11:0 --row 36:6:0 --exif 35mm --focal-error 5 --ev 1.2 --vignette 0.3
ao2-tworow $r1 5102 --w 1200 --h 800 --hfov 61 --row 0:11:0 --row=-37:6:15 --exif none --barrel 0.06 --ev 1.4
ao3-tworow $r3 5103 --w 900 --h 600 --hfov 62 --row 0:11:0 --row 38:6:10 --exif 35mm --focal-error -4 --barrel 0.04
ao4-tworow $r1 5104 --hfov 60 --row 0:11:0 --row 35:6:20 --exif 35mm --ev 1.5 --vignette 0.4 --barrel 0.07
ap1-ring $r1 5201 --hfov 59 --row 0:12:0 --exif 35mm --focal-error -5 --ev 1.2 --vignette 0.3 --barrel 0.04
ap2-tworow $r3 5202 --hfov 60 --row 0:12:0 --row 36:6:15 --exif 35mm --focal-error 3 --barrel 0.05 --ev 1.0
ap3-ring $r3 5203 --w 900 --h 600 --hfov 61 --row 0:12:0 --enlarge 3 --exif 35mm --focal-error 6 --barrel 0.03
ap4-ring $r1 5204 --w 1200 --h 800 --hfov 56 --row 0:13:0 --exif none --ev 1.5 --vignette 0.4
ap5-tworow $r1 5205 --w 1200 --h 800 --hfov 60 --row 0:12:0 --row=-36:6:15 --exif 35mm --focal-error -7 --barrel 0.06
ap6-ring $r3 5206 --hfov 63 --row 0:10:0 --exif 35mm --focal-error 8 --barrel 0.08 --ev 1.5
aq1-tworow $r3 5301 --hfov 61 --row 0:12:0 --row 38:6:15 --exif none --barrel 0.05 --ev 0.8
aq2-ring $r1 5302 --w 1200 --h 800 --hfov 58 --row 0:12:0 --exif 35mm --focal-error 4 --ev 1.3 --vignette 0.35 --barrel 0.07
aq3-tworow $r1 5303 --hfov 60 --row 0:12:0 --row=-38:6:15 --exif none --barrel 0.07 --vignette 0.3
aq4-ring $r3 5304 --w 900 --h 600 --hfov 62 --row 0:11:0 --enlarge 2 --exif 35mm --focal-error -4 --barrel 0.05
aq5-tworow $r3 5305 --w 1200 --h 800 --hfov 59 --row 0:12:0 --row 37:6:15 --exif 35mm --focal-error 6 --ev 1.2 --barrel 0.04
aq6-ring $r1 5306 --hfov 57 --row 0:13:0 --exif none --ev 1.0 --barrel 0.06
ar1-tworow $r1 5401 --w 1200 --h 800 --hfov 59 --row 0:12:0 --row 38:6:15 --exif none --barrel 0.06 --ev 1.2
ar2-ring $r3 5402 --hfov 60 --row 0:12:0 --exif 35mm --focal-error -6 --barrel 0.06 --vignette 0.35 --ev 1.0
ar3-tworow $r3 5403 --w 900 --h 600 --hfov 61 --row 0:11:0 --row=-36:6:15 --exif 35mm --focal-error 5 --ev 1.4 --vignette 0.3
ar4-ring $r1 5404 --w 800 --h 600 --hfov 60 --row 0:12:0 --enlarge 3 --exif none --barrel 0.04 --ev 0.8
ar5-tworow $r3 5405 --hfov 58 --row 0:12:0 --row 37:6:15 --exif none --barrel 0.07 --ev 1.0 --vignette 0.25
ar6-ring $r1 5406 --w 1200 --h 800 --hfov 57 --row 0:13:0 --exif 35mm --focal-error 7 --barrel 0.05 --ev 1.5
as1-ring $r3 5501 --w 1200 --h 800 --hfov 60 --row 0:12:0 --exif none --barrel 0.06 --ev 1.3 --vignette 0.3
as2-tworow $r1 5502 --hfov 59 --row 0:12:0 --row 37:6:10 --exif 35mm --focal-error -6 --ev 1.1 --barrel 0.05
as3-ring $r1 5503 --w 750 --h 1000 --hfov 48 --row 0:14:0 --exif 35mm --focal-error 7 --vignette 0.35 --ev 1.4
as4-tworow $r3 5504 --w 1200 --h 800 --hfov 61 --row 0:12:0 --row=-37:6:15 --exif none --barrel 0.08 --ev 1.2
as5-ring $r3 5505 --w 800 --h 600 --hfov 60 --row 0:12:0 --enlarge 3 --exif 35mm --focal-error -3 --barrel 0.06 --ev 1.0
as6-tworow $r1 5506 --w 900 --h 600 --hfov 60 --row 0:11:0 --row 36:6:15 --exif 35mm --focal-error 8 --vignette 0.4 --ev 1.5
at1-tworow $r1 5601 --w 1200 --h 800 --hfov 62 --row 0:11:0 --row=-37:6:15 --exif none --barrel 0.07 --ev 1.0 --vignette 0.3
at2-ring $r3 5602 --hfov 58 --row 0:13:0 --exif 35mm --focal-error -5 --barrel 0.05 --ev 1.4
at3-tworow $r3 5603 --w 900 --h 600 --hfov 60 --row 0:12:0 --row 36:6:15 --exif 35mm --focal-error 7 --barrel 0.06 --ev 1.2
at4-ring $r1 5604 --w 800 --h 600 --hfov 61 --row 0:12:0 --enlarge 2 --exif none --barrel 0.05 --vignette 0.35
at5-tworow $r1 5605 --hfov 59 --row 0:12:0 --row 38:6:15 --exif none --barrel 0.08 --ev 1.3
at6-ring $r3 5606 --w 1200 --h 800 --hfov 57 --row 0:13:0 --exif 35mm --focal-error 6 --ev 1.5 --vignette 0.4 --barrel 0.04
au1-ring $r1 5701 --hfov 59 --row 0:12:0 --exif 35mm --focal-error -7 --barrel 0.06 --ev 1.2 --vignette 0.3
au2-tworow $r3 5702 --w 1200 --h 800 --hfov 61 --row 0:12:0 --row=-36:6:15 --exif 35mm --focal-error 4 --ev 1.4
au3-ring $r3 5703 --w 900 --h 600 --hfov 62 --row 0:11:0 --exif none --barrel 0.07 --vignette 0.4
au4-tworow $r1 5704 --hfov 58 --row 0:12:0 --row 37:6:15 --exif none --ev 1.1 --barrel 0.04
au5-ring $r1 5705 --w 800 --h 600 --hfov 60 --row 0:12:0 --enlarge 3 --exif 35mm --focal-error 6 --ev 1.0
au6-ring $r3 5706 --w 750 --h 1000 --hfov 50 --row 0:13:0 --exif 35mm --focal-error -5 --barrel 0.05 --ev 1.5
av1-ring $r3 5801 --hfov 57 --row 0:13:0 --exif 35mm --focal-error 5 --ev 1.3 --vignette 0.35
av2-tworow $r1 5802 --w 900 --h 600 --hfov 61 --row 0:12:0 --row 36:6:15 --exif none --barrel 0.06 --ev 1.0
av3-ring $r1 5803 --w 1200 --h 800 --hfov 59 --row 0:12:0 --exif 35mm --focal-error -4 --barrel 0.07
av4-tworow $r3 5804 --hfov 60 --row 0:12:0 --row=-35:6:15 --exif 35mm --focal-error 6 --vignette 0.3 --ev 1.2
av5-ring $r3 5805 --w 800 --h 600 --hfov 62 --row 0:11:0 --enlarge 3 --exif none --ev 1.4 --vignette 0.4
av6-ring $r1 5806 --w 750 --h 1000 --hfov 49 --row 0:14:0 --exif 35mm --focal-error -6 --barrel 0.05 --ev 1.1
aw1-ring $r1 5901 --w 750 --h 1000 --hfov 47 --row 0:14:0 --exif 35mm --focal-error -6 --barrel 0.05 --ev 1.0
aw2-tworow $r3 5902 --hfov 59 --row 0:12:0 --row=-36:6:15 --exif 35mm --focal-error 5 --ev 1.3 --barrel 0.06
aw3-ring $r3 5903 --w 900 --h 600 --hfov 60 --row 0:12:0 --exif none --ev 1.2 --vignette 0.35
aw4-tworow $r1 5904 --w 1200 --h 800 --hfov 61 --row 0:12:0 --row 36:6:15 --exif 35mm --focal-error -4 --barrel 0.07
aw5-ring $r1 5905 --w 800 --h 600 --hfov 58 --row 0:12:0 --enlarge 3 --exif 35mm --focal-error 7 --ev 1.0
aw6-ring $r3 5906 --w 750 --h 1000 --hfov 48 --row 0:14:0 --exif 35mm --focal-error -7 --barrel 0.06 --ev 1.2
ax1-ring $r3 6001 --w 900 --h 600 --hfov 57 --row 0:13:0 --exif 35mm --focal-error 8 --ev 1.5 --vignette 0.3
ax2-tworow $r1 6002 --hfov 60 --row 0:12:0 --row 36:6:15 --exif none --barrel 0.08 --ev 1.0
ax3-ring $r1 6003 --w 800 --h 600 --hfov 60 --row 0:12:0 --enlarge 4 --exif 35mm --focal-error -5 --ev 0.8
ax4-ring $r3 6004 --w 750 --h 1000 --hfov 50 --row 0:13:0 --exif 35mm --focal-error 4 --barrel 0.07 --vignette 0.4
ax5-tworow $r3 6005 --w 1200 --h 800 --hfov 62 --row 0:12:0 --row=-36:6:15 --exif 35mm --focal-error -8 --ev 1.4
ax6-ring $r1 6006 --hfov 55 --row 0:13:0 --exif none --barrel 0.05 --ev 1.3 --vignette 0.35
SETS
}
one() {
    local name=$1 pano=$2 seed=$3
    shift 3
    "$py" "$mk" "$pano" "$out/$name" --prefix v --w 1000 --h 750 --jitter 4,2.5,4 --seed "$seed" "$@" \
        >"$out/$name.log" 2>&1 && rm -f "$out/$name.log" || echo "make_fresh_sets: $name failed (see $out/$name.log)" >&2
}
export -f one
export mk out py
[ "${2:-}" = --jobs ] && shift 3 || shift 1
if [ $# -gt 0 ]; then
    pick=" $* "
    sets | while read -r name rest; do case $pick in *" $name "*) echo "$name $rest" ;; esac; done
else
    sets
fi | xargs -P "$jobs" -L 1 bash -c 'one "$@"' _

# The ideal ring: the shared ring's first twelve views, with their truth.
mkdir -p "$out/ideal-ring"
for v in "$data"/synthetic-views-rhein3/rhein3_v0[0-9].jpg "$data"/synthetic-views-rhein3/rhein3_v1[01].jpg; do
    ln -sf "$v" "$out/ideal-ring/"
done
ln -sf "$data/synthetic-views-rhein3/truth.json" "$out/ideal-ring/truth.json"
