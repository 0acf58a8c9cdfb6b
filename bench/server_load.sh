#!/usr/bin/env bash
# Load benchmark of pelko-server on loopback: leaderboard pages and score submissions against
# 100 000 seeded players, 32 connections, with wrk. Not part of CI: run it by hand after
# scripts/build.
#   bench/server_load.sh [PLAYERS] [SECONDS] [CONNECTIONS]
set -euo pipefail
cd "$(dirname "$0")/.."
players="${1:-100000}"
seconds="${2:-10}"
connections="${3:-32}"
threads=4
server="${PELKO_SERVER:-build/pelko-server}"
for tool in wrk curl "$server"; do
  command -v "$tool" >/dev/null || { echo "server_load: $tool is missing" >&2; exit 2; }
done

work=$(mktemp -d)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
db="$work/server.db"

"$server" seed --db "$db" "$players"
"$server" set-season --db "$db" --end +86400 --prize 100 --tokens-per-game 1 >/dev/null
"$server" serve --db "$db" --port 0 --ads "$work/ads.json" >"$work/serve.log" 2>&1 &
server_pid=$!
port=""
for _ in $(seq 100); do
  port=$(grep -o 'listening on http://127.0.0.1:[0-9]*' "$work/serve.log" | grep -o '[0-9]*$' || true)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "server_load: the server did not start" >&2; cat "$work/serve.log" >&2; exit 1; }
url="http://127.0.0.1:$port"

# One player per wrk thread, signed in through the link exchange as the game does it.
tokens=""
for i in $(seq "$threads"); do
  link=$("$server" create-player --db "$db" "bench-$i" | grep -o 'pelko://signin?[A-Za-z0-9_-]*')
  app="${link#*\?}"
  answer=$(curl -fsS -H "X-Api-Token: Bearer $app" -d game_id=1 "$url/api/v1/play")
  token=$(printf '%s' "$answer" | sed -E 's/.*"code":"([^"]+)".*/\1/')
  tokens="${tokens:+$tokens,}$token"
done
export PELKO_BENCH_TOKENS="$tokens"
export PELKO_BENCH_PAGES=$(( (players + 19) / 20 ))

run() {
  echo "== $1: $connections connections, $threads threads, ${seconds}s"
  wrk -t"$threads" -c"$connections" -d"${seconds}s" --latency -s "bench/$2" "$url" |
    grep -E 'Requests/sec|Latency|50%|90%|99%|Non-2xx|Socket errors|requests in'
}
run "leaderboard pages (random page of $PELKO_BENCH_PAGES, 20 rows)" server_highscores.lua
run "score submissions (each a new best)" server_scores.lua
