# shellcheck shell=bash
# Sourced by the fit tables. view_rows TRUTH: the row each view of a set was designed in, one
# line per view in the order of its truth file (the order of its photos' names): 0 within 18 deg
# of the horizon (the ring), -1 above it, 1 below it.
view_rows() {
    awk 'BEGIN { at = -9 } /designed_lon_lat_roll_deg/ { at = NR }
         NR == at + 2 { l = $1 + 0; print (l < -18) ? 1 : (l > 18) ? -1 : 0 }' "$1"
}
