#!/usr/bin/env bash
# Runs the browser tests against the program given (e.g. build/ledgerwick), with the stand-in
# outside services program given second. Installs what they need when it is missing: Node.js,
# Debian's Chromium, and playwright-core (npm). Prints the combined "N passed, M failed" last.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
program="$(realpath "${1:?usage: run.sh path/to/ledgerwick path/to/fake_services}")"
fakes="$(realpath "${2:?usage: run.sh path/to/ledgerwick path/to/fake_services}")"

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
apt_updated=0
apt_install() {
  if [ $apt_updated -eq 0 ]; then as_root apt-get update -qq; apt_updated=1; fi
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$@"
}

if ! command -v node >/dev/null || ! command -v npm >/dev/null; then apt_install nodejs npm; fi
if [ ! -x /usr/bin/chromium ]; then apt_install chromium; fi
if [ ! -d "$here/node_modules/playwright-core" ]; then
  (cd "$here" && npm install --no-audit --no-fund)
fi

# Each walk prints its own "N passed, M failed" last; everything else it says is passed on.
passed=0
failed=0
run_walk() {
  local status=0 tally last
  last="$(mktemp)"
  # Shown as it comes, all but the last line, which is kept for the count.
  node "$here/$1" "${@:2}" 2>&1 | awk -v last="$last" 'NR > 1 { print prev; fflush() } { prev = $0 } END { print prev > last }' \
    || status=$?
  tally="$(cat "$last")"
  rm -f "$last"
  if [[ "$tally" =~ ^([0-9]+)\ passed,\ ([0-9]+)\ failed$ ]]; then
    passed=$((passed + BASH_REMATCH[1]))
    failed=$((failed + BASH_REMATCH[2]))
    if [ "$status" -ne 0 ] && [ "${BASH_REMATCH[2]}" -eq 0 ]; then failed=$((failed + 1)); fi
  else
    printf '%s\n' "$tally"
    echo "FAILED: $1 ended without a tally (exit status $status)"
    failed=$((failed + 1))
  fi
}

run_walk setup_walk.mjs "$program"
run_walk connectors_walk.mjs "$program" "$fakes"
run_walk forms_walk.mjs "$program"
run_walk dashboard_walk.mjs "$program"
run_walk reports_walk.mjs "$program"
run_walk stocktake_walk.mjs "$program"
run_walk salestax_walk.mjs "$program"
run_walk review_walk.mjs "$program"
run_walk undo_walk.mjs "$program"
run_walk entries_import_walk.mjs "$program"
run_walk screens_walk.mjs "$program"
run_walk theme_walk.mjs "$program"
run_walk voice_walk.mjs "$program"
run_walk dates_walk.mjs "$program"
run_walk receipts_walk.mjs "$program" "$fakes"
run_walk archive_walk.mjs "$program"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
