#!/usr/bin/env bash
# Fits every synthetic view set (hand-held and camera-like) with smra_fit, Fit around 360 and
# plain Fit, each laid two ways: the ring around its middle photo (as single inline lays it)
# and from its first photo (cells 0..N-1 of row 0, the first photo the base). Two-row sets keep
# their upper views in row -1 over every second column. One line per run against camera truth:
# pictures fitted, the worst camera after one rotation of the whole set, the worst link between
# neighbours in the layout, the focal error, the exit, and a verdict:
#   ok     every picture fitted, camera (around) or link (plain) within 0.3 deg, focal within 0.5 %
#   fail   the fit said it failed, and no picture it left fitted is over 1 deg off
#   WRONG  the fit said success with a camera (around) or link (plain) over 1 deg off, or left a
#          picture fitted over 3 deg off in a failed run
#   weak   anything else (success, but outside the bars above)
#
#   bench/fit_camera_table.sh [--quality-priority] [--layout mid|first] [--mode 360|plain] [--again|--both] [--jobs N] [SET...]
#
# --again fits each project a second time, from the project its first fit wrote (as a user who
# runs the fit again does: all fitted, it starts over; some left unfitted, it goes on), and the
# line is the second fit's (its time that of both fits). --both does the same and gives both
# lines, each with its own fit's time, the second fit's with "-again" after its mode.
#
# SET is a folder under ../shared/testdata/synthetic-views-{handheld,camera} or any folder of
# views with a truth.json (mkviews.py output; a set whose name holds "tworow" has its views from
# the 13th on in the upper row); DIR:REFERENCE.json names the reference of a folder of real
# photos (bench/hugin_reference.py makes one from a Hugin project). Needs build/ configured with -DSMRA_BENCH=ON (smra_fit,
# bench_fit_accuracy); SMRA_FIT names another smra_fit to compare with.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
data=${SMRA_TESTDATA_DIR:-$root/../shared/testdata}
fit=${SMRA_FIT:-$root/build/tools/smra_fit}
# shellcheck source=bench/view_rows.sh
. "$root/bench/view_rows.sh"
measure=$root/build/bench/bench_fit_accuracy
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
quality=""
again=0
layouts="mid first"
modes="360 plain"
jobs=1
sets=""
while [ $# -gt 0 ]; do
    case $1 in
    --quality-priority) quality=$1 ;;
    --layout) layouts=$2; shift ;;
    --mode) modes=$2; shift ;;
    --jobs) jobs=$2; shift ;;
    --again) again=1 ;;
    --both) again=2 ;;
    -h|--help) sed -n '2,26p' "$0"; exit 0 ;;
    *) sets="$sets $1" ;;
    esac
    shift
done
if [ -z "$sets" ]; then
    for d in "$data"/synthetic-views-handheld/*/ "$data"/synthetic-views-camera/*/; do
        [ -f "$d/truth.json" ] && sets="$sets ${d%/}"
    done
fi

# The photos of a set with their cells: the ring in row 0, from column `first` on; a two-row
# set's other views in the row above (-1) or below (+1), as their truth designed them.
photos() {
    local dir=$1 first=$2 views n ring c i
    local -a row=()
    views=$(ls "$dir"/*.jpg "$dir"/*.JPG 2>/dev/null | sort)
    n=$(echo "$views" | wc -l)
    ring=$n
    # a two-row set's ring: the views its truth designed within 18 deg of the horizon
    case $(basename "$dir") in *tworow*)
        mapfile -t row < <(view_rows "$dir/truth.json")
        ring=$(printf '%s\n' "${row[@]}" | grep -cx 0) ;;
    esac
    [ "$first" = mid ] && c=$(( -((ring - 1) / 2) )) || c=0
    i=0
    for v in $views; do
        if [ $i -lt $ring ]; then
            printf ' %s@%d,0' "$v" $((c + i))
        else
            printf ' %s@%d,%d' "$v" $((c + (i - ring) * 2)) "${row[i]}"
        fi
        i=$((i + 1))
    done
}

# One set, all its layouts and modes, in its own folder `w`.
run_set() {
    local arg=$1 w=$2 dir truth name layout mode flag start end code suffix
    dir=${arg%%:*}
    truth=$dir/truth.json
    [ "$arg" = "$dir" ] || truth=${arg#*:}
    [ -d "$dir" ] || { dir=$(ls -d "$data"/synthetic-views-*/"$dir" 2>/dev/null | head -1); truth=$dir/truth.json; }
    [ -n "$dir" ] && [ -f "$truth" ] || { echo "no set $arg" >&2; return; }
    name=$(basename "$(dirname "$dir")" | sed 's/synthetic-views-//')/$(basename "$dir")
    for layout in $layouts; do
        # shellcheck disable=SC2046
        "$fit" new "$w/in.fit" $(photos "$dir" $layout) >/dev/null 2>&1 || { echo "$name: smra_fit new failed" >&2; continue; }
        for mode in $modes; do
            flag=""
            [ "$mode" = 360 ] && flag=--around-360
            start=$(date +%s.%N)
            # shellcheck disable=SC2086
            "$fit" fit "$w/in.fit" "$w/out.fit" $flag $quality >"$w/out" 2>"$w/err"
            code=$?
            suffix=""
            if [ $again != 0 ]; then
                if [ $again = 2 ]; then
                    end=$(date +%s.%N)
                    line "$w/out.fit" "$mode" "$code"
                    start=$(date +%s.%N)
                    suffix=-again
                fi
                mv "$w/out.fit" "$w/first.fit"
                # shellcheck disable=SC2086
                "$fit" fit "$w/first.fit" "$w/out.fit" $flag $quality >"$w/out" 2>"$w/err"
                code=$?
            fi
            end=$(date +%s.%N)
            line "$w/out.fit" "$mode$suffix" "$code"
        done
    done
}

# The table's line of one fit (run_set's set, layout, times and work folder): the project it
# wrote, the mode to print, its exit.
line() {
    "$measure" "$1" "$truth" >"$w/acc" 2>&1
    awk -v set="$name" -v layout="$layout" -v mode="$2" -v t0="$start" -v t1="$end" -v code="$3" '
        NF == 3 && $2 ~ /^[0-9.]+$/ && $1 != "picture" { if ($2 > worstpic) worstpic = $2 }
        /^worst camera/ { cam = $3; sub(/;/, "", cam); for (i = 1; i <= NF; ++i) if ($i == "error") foc = $(i + 1) }
        /^fitted/ { fitted = $2 "/" $4; sub(/;$/, "", fitted); link = $8; all = ($2 + 0 == $4 + 0) }
        END {
            if (fitted == "") { fitted = "0"; cam = 0; link = 0; foc = 0 }
            f = foc; sub(/^\+/, "", f); if (f < 0) f = -f
            key = (mode ~ /^360/) ? cam : link
            if (code == 0 && key > 1.0) verdict = "WRONG"
            else if (code != 0 && worstpic > 3.0) verdict = "WRONG"
            else if (code != 0 && worstpic <= 1.0) verdict = "fail"
            else if (code != 0) verdict = "fail(>1)"
            else if (all && key <= 0.3 && f <= 0.5) verdict = "ok"
            else verdict = "weak"
            printf "%-34s %-5s %-5s %7s %8.3f %8.3f %8s %6.1f %5d  %s\n", set, layout, mode, fitted, cam, link, foc, t1 - t0, code, verdict
        }' "$w/acc"
}

printf '%-34s %-5s %-5s %7s %8s %8s %8s %6s %5s  %s\n' set layout mode fitted cam_deg link_deg focal_% time_s exit verdict
# --jobs N fits N sets at once (the times are then those of a loaded machine); the lines come
# out in the order of the sets either way.
n=0
for arg in $sets; do
    n=$((n + 1))
    mkdir -p "$work/$n"
    if [ "$jobs" -gt 1 ]; then
        run_set "$arg" "$work/$n" >"$work/$n/lines" &
        while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 0.2; done
    else
        run_set "$arg" "$work/$n"
    fi
done
wait
if [ "$jobs" -gt 1 ]; then
    for k in $(seq 1 "$n"); do cat "$work/$k/lines"; done
fi
