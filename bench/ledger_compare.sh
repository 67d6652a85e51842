#!/usr/bin/env bash
# The year's income and expense totals from the same books three ways, in one run: the
# program's /api/profit-and-loss and /api/dashboard (timed by reports_bench over loopback
# HTTP), `ledger bal` and `hledger bal` on the books written out as a plain-text journal.
# Prints each time and how many times faster the program answers.
# Installs the Debian packages ledger and hledger when they are missing (this script only).
# Usage: bench/ledger_compare.sh [build dir] [runs of ledger and hledger, default 3]
# The books are kept in $LWK_BENCH_DIR (default /tmp/lwk-reports-bench) and reused.
set -euo pipefail
build="${1:-build}"
runs="${2:-3}"
books="${LWK_BENCH_DIR:-/tmp/lwk-reports-bench}"
journal="$books/books.journal"

install_peers() {
  local missing=()
  command -v ledger >/dev/null || missing+=(ledger)
  command -v hledger >/dev/null || missing+=(hledger)
  [ ${#missing[@]} -eq 0 ] && return
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "installing ${missing[*]}"
  $sudo apt-get install -y -qq "${missing[@]}" >/dev/null 2>&1 ||
    { $sudo apt-get update -qq >/dev/null && $sudo apt-get install -y -qq "${missing[@]}" >/dev/null; }
}

# Median wall time in seconds of a command run $runs times (its output discarded).
median_seconds() {
  for _ in $(seq 1 "$runs"); do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    awk "BEGIN {printf \"%.3f\n\", $end - $start}"
  done | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}

install_peers
mkdir -p "$books"
report=$(mktemp)
trap 'rm -f "$report"' EXIT
"$build/bench/reports_bench" "$build/ledgerwick" --books "$books" --journal "$journal" | tee "$report"

period=$(grep '^journal year ' "$report")
year=$(awk '{print $3}' <<<"$period")
from=$(awk '{print $5}' <<<"$period")
to=$(awk '{print $7}' <<<"$period" | tr -d ':')
median_ms() { grep "^GET $1 " "$report" | awk '{print $4}'; }
pl_ms=$(median_ms "/api/profit-and-loss?fy=$year")
dash_ms=$(median_ms "/api/dashboard?fy=$year")

echo
echo "== $year's income and expense totals, ledger and hledger on $journal ($(du -h "$journal" | cut -f1))"
echo "ledger $(ledger --version | head -1 | awk '{print $2}' | tr -d ','), hledger $(hledger --version | awk '{print $2}' | tr -d ',')"
grep -E '^(journal|program) year ' "$report" || true
echo "-- ledger -f J bal ^income ^expenses -p \"from $from to $to\""
ledger -f "$journal" bal '^income' '^expenses' -p "from $from to $to" | tail -2
echo "-- hledger -f J bal income expenses -b $from -e $to"
hledger -f "$journal" bal income expenses -b "$from" -e "$to" | tail -2
ledger_s=$(median_seconds ledger -f "$journal" bal '^income' '^expenses' -p "from $from to $to")
hledger_s=$(median_seconds hledger -f "$journal" bal income expenses -b "$from" -e "$to")

echo
echo "median of $runs runs each; the program's figures are medians of reports_bench's timed calls"
ratio() {  # seconds, milliseconds
  if [[ "$2" =~ ^[0-9.]+$ ]]; then awk "BEGIN {printf \"%.0fx\", $1 * 1000 / $2}"; else echo "n/a (no figure)"; fi
}
printf '%-34s %10s\n' "ledger bal" "${ledger_s} s"
printf '%-34s %10s\n' "hledger bal" "${hledger_s} s"
printf '%-34s %10s   ledger/program %s, hledger/program %s\n' "GET /api/profit-and-loss (median)" "${pl_ms:-?} ms" \
  "$(ratio "$ledger_s" "$pl_ms")" "$(ratio "$hledger_s" "$pl_ms")"
printf '%-34s %10s   ledger/program %s, hledger/program %s\n' "GET /api/dashboard (median)" "${dash_ms:-?} ms" \
  "$(ratio "$ledger_s" "$dash_ms")" "$(ratio "$hledger_s" "$dash_ms")"
echo "load average while measuring: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
