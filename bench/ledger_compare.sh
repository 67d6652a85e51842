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

# "wall cpu" in seconds of one run of a command (its output discarded); cpu is user + system.
one_run() {
  local TIMEFORMAT='%R %U %S'
  { time "$@" >/dev/null 2>&1; } 2>&1 | awk '{printf "%.3f %.3f\n", $1, $2 + $3}'
}

# Medians of the wall and processor times of a command run $runs times: "wall cpu".
median_seconds() {
  local out
  out=$(for _ in $(seq 1 "$runs"); do one_run "$@"; done)
  echo "$(sort -n <<<"$out" | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')" \
       "$(awk '{print $2}' <<<"$out" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')"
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
field() { grep "^GET $1 " "$report" | awk -v f="$2" '{print $f}'; }  # median is field 4, cpu 6
pl_ms=$(field "/api/profit-and-loss?fy=$year" 4)
pl_cpu=$(field "/api/profit-and-loss?fy=$year" 6)
dash_ms=$(field "/api/dashboard?fy=$year" 4)
dash_cpu=$(field "/api/dashboard?fy=$year" 6)

echo
echo "== $year's income and expense totals, ledger and hledger on $journal ($(du -h "$journal" | cut -f1))"
echo "ledger $(ledger --version | head -1 | awk '{print $2}' | tr -d ','), hledger $(hledger --version | awk '{print $2}' | tr -d ',')"
grep -E '^(journal|program) year ' "$report" || true
echo "-- ledger -f J bal ^income ^expenses -p \"from $from to $to\""
ledger -f "$journal" bal '^income' '^expenses' -p "from $from to $to" | tail -2
echo "-- hledger -f J bal income expenses -b $from -e $to"
hledger -f "$journal" bal income expenses -b "$from" -e "$to" | tail -2
read -r ledger_s ledger_cpu < <(median_seconds ledger -f "$journal" bal '^income' '^expenses' -p "from $from to $to")
read -r hledger_s hledger_cpu < <(median_seconds hledger -f "$journal" bal income expenses -b "$from" -e "$to")

echo
echo "medians of $runs runs each; the program's figures are reports_bench's medians and processor time per call"
ratio() {  # seconds, milliseconds
  if [[ "$2" =~ ^[0-9.]+$ ]] && [ "$2" != "0.00" ]; then awk "BEGIN {printf \"%.0fx\", $1 * 1000 / $2}"; else echo "n/a"; fi
}
printf '%-34s %10s %10s\n' "" "wall" "cpu"
printf '%-34s %10s %10s\n' "ledger bal" "${ledger_s} s" "${ledger_cpu} s"
printf '%-34s %10s %10s\n' "hledger bal" "${hledger_s} s" "${hledger_cpu} s"
for row in "GET /api/profit-and-loss|$pl_ms|$pl_cpu" "GET /api/dashboard|$dash_ms|$dash_cpu"; do
  IFS='|' read -r label ms cpu <<<"$row"
  printf '%-34s %10s %10s   faster than ledger %s (cpu %s), than hledger %s (cpu %s)\n' "$label" "${ms:-?} ms" \
    "${cpu:-?} ms" "$(ratio "$ledger_s" "$ms")" "$(ratio "$ledger_cpu" "$cpu")" "$(ratio "$hledger_s" "$ms")" \
    "$(ratio "$hledger_cpu" "$cpu")"
done
echo "load average while measuring: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
