#!/usr/bin/env bash
# The entry list, account balances and Back Up Now over real HTTP on a book of 100,000
# entries over three years (made by ledger_bench), then the server's memory at idle.
# Usage: bench/http_ledger_bench.sh [build dir]
set -euo pipefail
build="${1:-build}"
books="${LWK_BENCH_DIR:-/tmp/lwk-http-bench}"
LWK_BENCH_DIR="$books" "$build/bench/ledger_bench" --benchmark_filter=NONE >/dev/null 2>&1 || true
port=$(( 30000 + RANDOM % 20000 ))
LWK_STATE_DIR="$books/state" LWK_DOCS_ROOT="$books/docs" LWK_PORT=$port "$build/ledgerwick" --no-browser >/dev/null 2>&1 &
pid=$!
trap 'kill -INT $pid 2>/dev/null; wait $pid 2>/dev/null || true' EXIT
until curl -sf "http://127.0.0.1:$port/api/health" >/dev/null; do sleep 0.05; done
latest=$(curl -s "http://127.0.0.1:$port/api/transactions?limit=1" | grep -o '"fy":"[^"]*"' | head -1 | cut -d'"' -f4)

median_ms() {  # url, runs
  for _ in $(seq 1 "$2"); do curl -s -o /dev/null -w '%{time_total}\n' "$1"; done |
    sort -n | awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)]*1000}'
}
base="http://127.0.0.1:$port/api"
echo "GET /transactions page of 200, year $latest:          $(median_ms "$base/transactions?fy=$latest&limit=200" 31) ms median"
echo "GET /transactions page of 200, year, search 'tape':   $(median_ms "$base/transactions?fy=$latest&limit=200&search=tape" 31) ms median"
echo "GET /transactions page of 200, every year:            $(median_ms "$base/transactions?limit=200" 31) ms median"
echo "GET /transactions page of 200, every year, search:    $(median_ms "$base/transactions?limit=200&search=tape" 31) ms median"
echo "GET /accounts:                                        $(median_ms "$base/accounts" 31) ms median"
start=$(date +%s.%N)
curl -s -o /dev/null -X POST -H "Content-Type: application/json" -d "" "$base/backup"
echo "POST /backup (snapshot, copy and workbook mirror):    $(awk "BEGIN {printf \"%.2f\", $(date +%s.%N) - $start}") s"
sleep 2
echo "memory at idle after the calls:                       $(awk '/VmRSS|RssAnon|RssFile/ {printf "%s %.1f MB  ", $1, $2/1024}' /proc/$pid/status)"
