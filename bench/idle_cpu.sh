#!/bin/sh
# CPU share of one core that the windowed game uses while nothing moves, under Xvfb:
# the game scene paused (Escape, sent through XTEST), the finished run, and a static screen
# (--scene N).
#   bench/idle_cpu.sh [pelko-jump binary] [seconds] [static scene index]
set -eu
bin=${1:-$(dirname "$0")/../build/pelko-jump}
seconds=${2:-10}
scene=${3:-1}
command -v Xvfb >/dev/null || { echo "needs Xvfb" >&2; exit 1; }
display=":$(( $$ % 400 + 100 ))"
data=$(mktemp -d)
Xvfb "$display" -screen 0 720x1280x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$data"' EXIT
sleep 1
export DISPLAY="$display" SDL_AUDIODRIVER=dummy

# Ticks of user and system time of a process (clock ticks).
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
share() {  # pid seconds -> percent of one core
    t0=$(ticks "$1"); sleep "$2"; t1=$(ticks "$1")
    echo "$t0 $t1 $2 $(getconf CLK_TCK)" | awk '{printf "%.1f", ($2 - $1) / $4 / $3 * 100}'
}
key() {  # sends one key press and release to the display
    python3 - "$1" <<'PY'
import ctypes, sys
x11 = ctypes.CDLL("libX11.so.6"); xt = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
d = x11.XOpenDisplay(None)
code = x11.XKeysymToKeycode(ctypes.c_void_p(d), x11.XStringToKeysym(sys.argv[1].encode()))
for down in (1, 0):
    xt.XTestFakeKeyEvent(ctypes.c_void_p(d), code, down, 0)
    x11.XFlush(ctypes.c_void_p(d))
PY
}

# Left alone, a run ends about 4 s after its start: pause it well before that.
"$bin" --scene 2 --seed 1 --data-dir "$data/run" >/dev/null 2>&1 &
game=$!
sleep 1
key Escape
sleep 1
echo "paused: $(share $game "$seconds") %"
kill $game; wait $game 2>/dev/null || true

# The finished run, frozen under its game-over scene (the sky still drifts).
"$bin" --scene 2 --seed 1 --data-dir "$data/over" >/dev/null 2>&1 &
game=$!
sleep 6
echo "finished run: $(share $game "$seconds") %"
kill $game; wait $game 2>/dev/null || true

"$bin" --scene "$scene" --data-dir "$data/static" >/dev/null 2>&1 &
game=$!
sleep 2
echo "static scene $scene: $(share $game "$seconds") %"
kill $game; wait $game 2>/dev/null || true
