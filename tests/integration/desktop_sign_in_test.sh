#!/usr/bin/env bash
# The companion sign-in round trip on one desktop, with everything installed into a private
# home: the game (first launch, no token) opens tallywick://game?id=1; the installed stand-in
# companion signs the local player in and opens pelko://signin?TOKEN; that second launch of the
# game hands the link to the first, which signs in and shows the player in its menu. Then the
# links the running game must refuse or survive: no "?", an empty token, two "?", and a message
# over 4 KiB on its socket.
#   desktop_sign_in_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src="$1"
build="$2"
tmp="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in "$tmp"/*.log; do echo "--- $f" >&2; tail -20 "$f" >&2; done
  exit 1
}
# Waits up to $2 seconds for the command $1 to succeed.
wait_for() {
  local i
  for ((i = 0; i < $2 * 20; i++)); do eval "$1" && return 0; sleep 0.05; done
  return 1
}

export HOME="$tmp/home"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_DIRS="$tmp/system"
export XDG_RUNTIME_DIR="$tmp/run" USER=alice
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME" "$XDG_DATA_DIRS" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
bin="$HOME/.local/bin"
db="$tmp/server.db"

"$src/scripts/install" --build "$build" >"$tmp/install.log" 2>&1 || fail "scripts/install"
"$bin/pelko-server" set-season --db "$db" --end +86400 --prize 100 --tokens-per-game 1 >/dev/null
"$bin/pelko-server" companion install --db "$db" >"$tmp/companion-install.log" 2>&1 ||
  fail "companion install"

"$bin/pelko-server" serve --port 0 --db "$db" --access-log >"$tmp/server.log" 2>&1 &
pids+=($!)
wait_for 'grep -q "listening on" "$tmp/server.log"' 10 || fail "the service did not start"
port="$(sed -n 's|.*http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$tmp/server.log" | head -1)"
export PELKO_API_URL="http://127.0.0.1:$port/"

# The first launch: no link, no stored token.
"$bin/pelko-jump" --headless --single-instance --summary --data-dir "$tmp/data" \
  >"$tmp/game.out" 2>"$tmp/game.log" &
game=$!
pids+=($game)

# The companion's link comes back through a second launch and the first signs in.
wait_for 'grep -q "handle deeplink!" "$tmp/game.log"' 20 || fail "no link reached the running game"
wait_for 'grep -q "GET /oauth/users/profile 200" "$tmp/server.log"' 20 || fail "no profile was loaded"
grep -q "^companion: signed in player" "$tmp/game.out" || fail "the companion did not sign in"
player="$(sed -n 's/^companion: signed in player \([0-9]*\).*/\1/p' "$tmp/game.out" | head -1)"

kill -TERM "$game"
wait "$game" || fail "the game did not end cleanly"
summary="$(grep '^{' "$tmp/game.out" | tail -1)"
echo "$summary" | grep -q '"scene":1' || fail "the game did not end in the menu: $summary"
echo "$summary" | grep -q "\"player\":$player[,}]" || fail "the menu's player is not $player: $summary"
[ "$(grep -c "POST /api/v1/play" "$tmp/server.log")" = 1 ] || fail "not one sign-in exchange"

# Links a running game must come through. Each goes to the loading scene; those without a
# token make no request, a message too long for the socket is dropped there, and a link with
# two "?" is exchanged once (its middle part, refused here), all without ending the game.
"$bin/pelko-jump" --headless --single-instance --data-dir "$tmp/data" >"$tmp/game2.out" \
  2>"$tmp/game2.log" &
game=$!
pids+=($game)
wait_for '[ -S "$XDG_RUNTIME_DIR/pelko-jump.sock" ]' 10 || fail "the second game has no socket"
for link in "pelko://signin" "pelko://signin?"; do
  "$bin/pelko-jump" "$link" >/dev/null 2>>"$tmp/second.log" || fail "handing over $link"
done
python3 - "$XDG_RUNTIME_DIR/pelko-jump.sock" <<'PY' || fail "the over-long message was taken"
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
s.sendall(b"pelko://signin?" + b"t" * (4097 - 15))
s.shutdown(socket.SHUT_WR)
sys.exit(0 if s.recv(1) == b"0" else 1)
PY
wait_for 'grep -q "longer than 4096 bytes" "$tmp/game2.log"' 10 || fail "no log line for the over-long message"
"$bin/pelko-jump" "pelko://signin?not-a-token?tail" >/dev/null 2>>"$tmp/second.log" ||
  fail "handing over a link with two ?"
wait_for '[ "$(grep -c "POST /api/v1/play" "$tmp/server.log")" = 2 ]' 10 ||
  fail "the link with two ? was not exchanged once"
kill -0 "$game" 2>/dev/null || fail "the game ended"
kill -TERM "$game"
wait "$game" || fail "the second game did not end cleanly"
[ "$(grep -c "POST /api/v1/play" "$tmp/server.log")" = 2 ] || fail "a link without a token was exchanged"
if grep -q "not-a-token" "$tmp"/*.log; then fail "a token was logged"; fi
echo "desktop sign-in test passed"
