#!/bin/sh
# Distance the autopilot reaches on seeds 1..20 (one headless run each): every summary, then
# the median, minimum and maximum.
#   bench/bot_distance.sh [pelko-jump binary] [frames]      (SEEDS="1 2 3" picks other seeds)
set -eu
bin=${1:-$(dirname "$0")/../build/pelko-jump}
frames=${2:-36000}
seeds=${SEEDS:-$(seq 1 20)}
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
results="$data/distances"
: >"$results"
for seed in $seeds; do
    summary=$("$bin" --headless --bot --seed "$seed" --frames "$frames" --summary \
        --data-dir "$data/$seed" 2>/dev/null | tail -n 1)
    echo "$summary"
    echo "$summary" | sed -n 's/.*"distance":\([0-9-]*\).*/\1/p' >>"$results"
done
sort -n "$results" | awk '
    { d[NR] = $1 }
    END {
        if (NR == 0) { print "no runs"; exit 1 }
        median = (NR % 2) ? d[(NR + 1) / 2] : (d[NR / 2] + d[NR / 2 + 1]) / 2
        printf "runs %d  median %s  min %s  max %s (ft)\n", NR, median, d[1], d[NR]
    }'
