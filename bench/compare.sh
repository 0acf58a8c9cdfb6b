#!/usr/bin/env bash
# Measures the game against a bare SDL2 program side by side and prints each figure as
# min / median / max over the runs:
#   - frame costs from pelko-bench (play back to back and paced at 60 Hz, game over, scene load)
#   - start to the first presented frame in a window, game / reference (both under one X
#     server: the current display, or a private Xvfb when there is none)
#   - headless start that writes one PNG, game / reference
#   - peak memory of a shown window, game minus reference
#   - headless play with --bot: 36 000 frames for each of the seeds 1-5
# The game and the reference run in turn (A B A B ...), so a ratio compares runs made at about
# the same moment on a shared, noisy machine.
#
#   bench/compare.sh [BUILD_DIR]        RUNS=N (default 9) runs of each start measure
#                                       ONLY=frames|start|png|memory|bot for one section
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
runs=${RUNS:-9}
only=${ONLY:-}
game=$build/pelko-jump
ref=$build/pelko-sdl-reference
bench=$build/pelko-bench
for exe in "$game" "$ref" "$bench"; do
  [[ -x $exe ]] || { echo "compare.sh: $exe is not built" >&2; exit 2; }
done
[[ -x /usr/bin/time ]] || { echo "compare.sh: needs /usr/bin/time (apt-get install time)" >&2; exit 2; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME=$tmp/xdg   # the game's settings store stays out of the user's own
mkdir -p "$XDG_DATA_HOME"

want() { [[ -z $only || $only == "$1" ]]; }

# Runs a command; prints its wall seconds and peak resident kilobytes.
measure() {
  local t0=$EPOCHREALTIME
  if ! /usr/bin/time -f %M -o "$tmp/rss" "$@" >"$tmp/out" 2>"$tmp/err"; then
    echo "compare.sh: failed: $*" >&2
    tail -5 "$tmp/err" >&2
    exit 1
  fi
  local t1=$EPOCHREALTIME
  echo "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }') $(tail -1 "$tmp/rss")"
}

# Reads numbers, one a line; prints "min / median / max" with printf format $1.
stats() {
  sort -g | awk -v f="$1" '{ v[NR] = $1 }
    END { if (NR == 0) { print "no data"; exit }
          m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          printf f " / " f " / " f "\n", v[1], m, v[NR] }'
}

row() { printf '%-62s %s\n' "$1" "$2"; }

# Alternates A and B $runs times after one warm-up of each; prints one line per pair:
# "a_seconds a_kb b_seconds b_kb".
pairs() {
  local -n a=$1 b=$2
  measure "${a[@]}" >/dev/null
  measure "${b[@]}" >/dev/null
  local ma mb
  for ((i = 0; i < runs; ++i)); do
    ma=$(measure "${a[@]}")
    mb=$(measure "${b[@]}")
    echo "$ma $mb"
  done
}

if want frames; then
  echo "== frames (pelko-bench, wall microseconds a frame, 5 repetitions)"
  # One run per case: the CSV reporter ends the program when a later case has a counter the
  # first one had not.
  for case in GameSceneFrame GameOverFrame FrozenFrame SceneLoadFrame FrameIssuing; do
    "$bench" --benchmark_filter="BM_$case" --benchmark_repetitions=5 --benchmark_format=csv \
      2>/dev/null |
      awk -F, '/^"BM_/ { gsub(/"/, "", $1); if ($1 ~ /_(mean|median|stddev|cv)$/) next;
                         t = $3; if ($5 == "ns") t /= 1000; else if ($5 == "ms") t *= 1000;
                         print $1, t }'
  done >"$tmp/frames"
  for name in $(awk '{ print $1 }' "$tmp/frames" | sort -u); do
    row "$name" "$(awk -v n="$name" '$1 == n { print $2 }' "$tmp/frames" | stats '%.1f') us"
  done
fi

windowed() {
  local -a game_cmd=("$game" --frames 1 --data-dir "$tmp/data")
  local -a ref_cmd=("$ref" --frames 1)
  if want start; then
    echo "== start to the first presented frame, shown window ($runs pairs)"
    pairs game_cmd ref_cmd >"$tmp/start"
    row "game seconds" "$(awk '{ print $1 }' "$tmp/start" | stats '%.3f')"
    row "reference seconds" "$(awk '{ print $3 }' "$tmp/start" | stats '%.3f')"
    row "game / reference" "$(awk '{ print $1 / $3 }' "$tmp/start" | stats '%.2f')"
  fi
  if want memory; then
    game_cmd=("$game" --frames 120 --data-dir "$tmp/data")
    ref_cmd=("$ref" --frames 120)
    echo "== peak memory, shown window, 120 frames ($runs pairs)"
    pairs game_cmd ref_cmd >"$tmp/mem"
    row "game MB" "$(awk '{ print $2 / 1024 }' "$tmp/mem" | stats '%.1f')"
    row "reference MB" "$(awk '{ print $4 / 1024 }' "$tmp/mem" | stats '%.1f')"
    row "game - reference MB" "$(awk '{ print ($2 - $4) / 1024 }' "$tmp/mem" | stats '%.1f')"
  fi
}

if want start || want memory; then
  if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
    windowed
  elif command -v Xvfb >/dev/null; then
    # One private X server for every windowed run, so its start is in neither figure.
    for ((d = 90; d < 190; ++d)); do [[ -e /tmp/.X$d-lock ]] || break; done
    Xvfb ":$d" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    trap 'kill $xvfb 2>/dev/null; rm -rf "$tmp"' EXIT
    for ((w = 0; w < 50; ++w)); do [[ -e /tmp/.X11-unix/X$d ]] && break; sleep 0.1; done
    DISPLAY=":$d" windowed
  else
    echo "== windowed measures skipped: no display and no Xvfb"
  fi
fi

if want png; then
  echo "== headless start writing one PNG ($runs pairs)"
  game_png=("$game" --headless --frames 1 --screenshot "$tmp/game.png" --data-dir "$tmp/data")
  ref_png=("$ref" --png "$tmp/ref.png")
  pairs game_png ref_png >"$tmp/png"
  row "game seconds" "$(awk '{ print $1 }' "$tmp/png" | stats '%.3f')"
  row "reference seconds" "$(awk '{ print $3 }' "$tmp/png" | stats '%.3f')"
  row "game / reference" "$(awk '{ print $1 / $3 }' "$tmp/png" | stats '%.2f')"
fi

if want bot; then
  echo "== headless --bot, 36000 frames, seeds 1-5 (3 runs each)"
  : >"$tmp/bot"
  for seed in 1 2 3 4 5; do
    for rep in 1 2 3; do
      measure "$game" --headless --bot --seed "$seed" --frames 36000 --data-dir "$tmp/data" |
        awk '{ print $1 }' >>"$tmp/bot"
    done
  done
  row "seconds per run" "$(stats '%.3f' <"$tmp/bot")"
fi
