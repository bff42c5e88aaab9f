#!/bin/bash
# The user's whole road through the program, driven with xdotool in a clean session at
# 1600x1000 (bench/walk_session.sh): import, single inline, Fit around 360, area, Option Box,
# the movie at its preset, Render and Save as JPEG, save with the picture window in front,
# print to PDF, exit, reopen, render again, the guide without a browser, Clear All Fit and UnDo.
# Screenshots go to SESSION/shots; each is to be looked at. The clicks are placed for the
# 1600x1000 layout of the main window and its dialogs.
#
#   bench/walk_road.sh PHOTO-FOLDER [SESSION-FOLDER]
set -u
SET=${1:?photo folder}
D=${2:-/tmp/seamora-walk}
here=$(cd "$(dirname "$0")" && pwd)
"$here/walk_session.sh" stop $D 2>/dev/null
"$here/walk_session.sh" start $D "$SET" >/dev/null
mkdir -p $D/shots
. $D/env.sh
mw() { xdotool search --onlyvisible --name "\[ .* \]" | head -1; }
shot() { sleep ${2:-1}; import -window root $D/shots/$1.png; }
wins() { xdotool search --onlyvisible --name . | while read w; do echo "  $w $(xdotool getwindowname $w)"; done; }
click() { xdotool mousemove $1 $2 click 1; sleep ${3:-1}; }
key() { xdotool key "$@"; }
focusmain() { xdotool windowfocus $(mw); sleep 0.3; }
($SMRA > $D/app1.log 2>&1 &); sleep 5
shot 01-start-fresh-session 0.5
click 1365 165 2                                   # go: Import photos
xdotool mousemove 629 324 click --repeat 2 --delay 100 1; sleep 1.5   # into "photos"
click 645 324 0.5; key ctrl+a
shot 02-import-dialog-the-photos-selected 0.5
click 1050 612 5
shot 03-photos-imported-into-the-stock 0.5
click 1412 378 2                                   # Single inline
shot 04-single-inline-step-two 0.5
xdotool key --window $(mw) alt+p; sleep 0.7; key 3; sleep 20
shot 05-fit-around-360 0.5
echo "after fit 360:"; wins
# ---- area, Option Box, movie at its preset
click 1365 165 2                                   # go: Open [ Option ] window
shot 06-option-box 0.3
click 884 438 3                                    # Show QuickTime VR
shot 07-option-box-quicktime-preview 0.3
click 847 588 2                                    # OK
shot 08-movie-area-at-the-preset 0.3
focusmain; key ctrl+r; sleep 2
shot 09-render-and-save-dialog-movie 0.3
key Return; sleep 0.3
shot 10-rendering-for-the-movie 0
for i in $(seq 1 60); do ls $D/home/photos/*.[mM][oO][vV] >/dev/null 2>&1 && break; sleep 1; done; sleep 3
shot 11-movie-made-says-so 0.3
ls -la $D/home/photos | grep -i "mov\|log"
# ---- JPEG render, the image window
focusmain; key ctrl+r; sleep 2
key ctrl+a; xdotool type "turn360.jpg"; sleep 0.5
shot 12-render-and-save-dialog-jpeg 0.3
key Return; sleep 8
shot 13-rendered-panorama-image-window 0.3
IW=$(xdotool search --onlyvisible --name "turn360.jpg" | head -1)
echo "image window: $IW"; wins
# ---- save the project with the image window in front
xdotool windowfocus $IW; sleep 0.3
key ctrl+s; sleep 2
shot 14-save-project-from-the-image-window 0.3
key ctrl+a; xdotool type "turn360.fit"; key Return; sleep 2
shot 15-saved-the-image-window-stays-in-front 0.3
# ---- print from the image window to PDF
click 599 82 2
shot 16-print-properties 0.3
click 545 657 2
shot 17-print-dialog-print-to-pdf 0.3
click 822 528 5
shot 18-printed-the-image-window-stays-in-front 0.3
pdftoppm -r 40 -png -f 1 -l 1 $D/home/print.pdf $D/shots/19-printed-pdf-page-one
# ---- exit from the manager (step 5 proposes it)
focusmain; click 1365 193 3
echo "after exit:"; wins
# ---- reopen, render again
($SMRA photos/turn360.fit > $D/app2.log 2>&1 &); sleep 6
shot 20-reopened-project-goes-on-from-its-area 0.3
focusmain; key ctrl+r; sleep 2
shot 21-render-again-dialog 0.3
key Return; sleep 2
shot 21b-render-again-replace-question 0.3
key alt+y; sleep 8
shot 22-rendered-again-image-window 0.3
wins
# ---- the guide without a browser
focusmain; xdotool key --window $(mw) alt+g; sleep 0.7; key g; sleep 4
shot 23-guide-without-a-browser-says-where-it-is 0.3
key Return; sleep 1
# ---- Clear All Fit asks; UnDo brings the panorama back
focusmain; xdotool key --window $(mw) alt+p; sleep 0.7; key c; sleep 0.5; key Return; sleep 2
shot 24-clear-all-fit-asks 0.3
key Return; sleep 2
shot 25-cleared-photos-back-in-the-stock 0.3
focusmain; key ctrl+z; sleep 3
shot 26-undo-brings-the-fitted-panorama-back 0.3
for p in $(pgrep -f "$D/program/Smra_En"); do kill $p; done
"$here/walk_session.sh" stop $D
echo "walk done: $D/shots"
