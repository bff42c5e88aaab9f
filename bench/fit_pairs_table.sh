#!/usr/bin/env bash
# Fits every two neighbours of a view set's ring as a project of its own (plain Fit) and measures
# the pair against the set's camera truth: what a user gets from a panorama of two photos, where
# one overlap is all there is to measure the focal by.
#
#   bench/fit_pairs_table.sh [--vs OTHER_SMRA_FIT] SETDIR...
#
# SETDIR holds the views (*.jpg) and truth.json, as the shared synthetic sets and the sets of
# make_fresh_sets.sh do; a two-row set's ring is its views designed within 18 deg of the horizon.
# One line per pair: the set, the two views, then exit code, fitted, worst link deg and focal %,
# and the verdict (ok: the link within 0.3 deg; weak: within 1 deg; fail: the message; WRONG:
# reported fitted with the link over 1 deg off). With --vs the same figures follow for the other
# smra_fit. Needs build/ configured with -DSMRA_BENCH=ON (smra_fit, bench_fit_accuracy).
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
fit=${SMRA_FIT:-$root/build/tools/smra_fit}
measure=$root/build/bench/bench_fit_accuracy
# shellcheck source=bench/view_rows.sh
. "$root/bench/view_rows.sh"
other=""
if [ "${1:-}" = --vs ]; then
    other=$2
    shift 2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# exit code, fitted, worst link, focal error and verdict of one fit of in.fit by `$1`
one() {
    local f=$1 code
    "$f" fit "$work/in.fit" "$work/out.fit" >/dev/null 2>&1
    code=$?
    "$measure" "$work/out.fit" "$truth" 2>/dev/null | awk -v code="$code" '
        /^fitted/ { fitted = $2 "/" $4; sub(/;$/, "", fitted); link = $8 + 0 }
        /^worst camera/ { for (i = 1; i <= NF; ++i) if ($i == "error") foc = $(i + 1) }
        END {
            if (fitted == "") { fitted = "0"; foc = "?" }
            if (code == 0 && link > 1.0) verdict = "WRONG"
            else if (code != 0) verdict = "fail"
            else if (link > 0.3) verdict = "weak"
            else verdict = "ok"
            printf "%5d %7s %8.3f %8s  %-6s", code, fitted, link, foc, verdict
        }'
}

printf '%-28s %-24s %5s %7s %8s %8s  %s\n' set pair exit fitted link_deg focal_% verdict
for dir in "$@"; do
    dir=${dir%/}
    truth=$dir/truth.json
    [ -f "$truth" ] || { echo "no truth in $dir" >&2; continue; }
    mapfile -t views < <(ls "$dir"/*.jpg "$dir"/*.JPG 2>/dev/null | sort)
    n=${#views[@]}
    case $(basename "$dir") in *tworow*)
        n=$(view_rows "$truth" | grep -cx 0) ;;
    esac
    for ((i = 0; i < n; ++i)); do
        a=${views[i]}
        b=${views[(i + 1) % n]}
        "$fit" new "$work/in.fit" "$a@0,0" "$b@1,0" >/dev/null 2>&1 || { echo "$dir: smra_fit new failed" >&2; continue; }
        line=$(printf '%-28s %-24s %s' "$(basename "$dir")" "$(basename "${a%.*}")-$(basename "${b%.*}")" "$(one "$fit")")
        [ -n "$other" ] && line="$line  |$(one "$other")"
        echo "$line"
    done
done
