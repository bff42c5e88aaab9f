#!/bin/sh
# A clean session for walking the program by hand and taking screenshots: a fresh home folder
# that holds only the photos to work on (so the image finder shows nothing of this machine's
# folders), fresh settings, a copy of the built program (build/dist), and a private X server of
# the given size.
#
#   bench/walk_session.sh start DIR PHOTO-FOLDER [SIZE]   make DIR/home, copy the photos into
#                                                         DIR/home/photos, start the X server;
#                                                         prints the lines to source
#   bench/walk_session.sh stop DIR                        stop that X server
#
# Then, in the printed environment: "$SMRA" & starts the program; xdotool drives it and
# "import -window root shot.png" takes a picture of the whole screen.
set -eu

usage() { sed -n '2,13p' "$0"; exit 2; }
[ $# -ge 2 ] || usage
what=$1 dir=$2

case $what in
start)
    [ $# -ge 3 ] || usage
    photos=$3 size=${4:-1600x1000}
    here=$(cd "$(dirname "$0")/.." && pwd)
    rm -rf "$dir"
    mkdir -p "$dir/home/photos" "$dir/settings" "$dir/runtime"
    # The program runs from a copy of the dist, so that what it says of its own folder (the
    # guide's path) names no folder of this machine either.
    cp -a "$here/build/dist" "$dir/program"
    program=$dir/program/Smra_En
    chmod 700 "$dir/runtime"
    # Only the photos: nothing else of the folder shows in the finder.
    find "$photos" -maxdepth 1 -type f \( -iname "*.jpg" -o -iname "*.jpeg" -o -iname "*.bmp" -o -iname "*.tif" \
        -o -iname "*.tiff" -o -iname "*.png" \) -exec cp -p {} "$dir/home/photos/" \;
    display=
    for n in $(seq 150 199); do
        if [ ! -e /tmp/.X11-unix/X$n ] && [ ! -e /tmp/.X$n-lock ]; then display=:$n; break; fi
    done
    [ -n "$display" ] || { echo "walk_session: no free display" >&2; exit 1; }
    Xvfb "$display" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
    echo $! > "$dir/xvfb.pid"
    sleep 1
    cat > "$dir/env.sh" <<EOF
export DISPLAY=$display
export HOME=$dir/home
export XDG_CONFIG_HOME=$dir/home/.config
export XDG_DATA_HOME=$dir/home/.local/share
export XDG_CACHE_HOME=$dir/home/.cache
export XDG_RUNTIME_DIR=$dir/runtime
export SMRA_SETTINGS_DIR=$dir/settings
export SMRA=$program
cd "$dir/home"
EOF
    echo ". $dir/env.sh"
    ;;
stop)
    [ -f "$dir/xvfb.pid" ] && kill "$(cat "$dir/xvfb.pid")" 2>/dev/null || true
    rm -f "$dir/xvfb.pid"
    ;;
*) usage ;;
esac
