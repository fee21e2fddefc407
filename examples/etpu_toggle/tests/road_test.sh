#!/usr/bin/env bash
# The example from its assembly source to both verdicts: etpu_toggle.sta assembled by ZELT_asm, linked
# by ZELT_link into etpu_toggle.elf, and the example's project run on it by Vrex_CL, unchanged (exit 0,
# its edge count passed, no message at all) and with -dFAIL_ON_PURPOSE (exit 255, that check failed).
#
#   road_test.sh <bin folder> <example folder>
set -euo pipefail
bin=$(cd "$1" && pwd)
example=$(cd "$2" && pwd)
work=$(mktemp -d /tmp/etpu_toggle_road_XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() {
  echo "road_test: $*" >&2
  exit 1
}

"$bin/ZELT_asm" "$example/etpu_toggle.sta" -syntax=orv -out=etpu_toggle.eao >asm.txt 2>&1 ||
  { cat asm.txt; fail "ZELT_asm failed"; }
"$bin/ZELT_link" etpu_toggle.eao -out=etpu_toggle >link.txt 2>&1 || { cat link.txt; fail "ZELT_link failed"; }
grep -q "Link Success" link.txt || { cat link.txt; fail "no 'Link Success'"; }
grep -qi "warning" asm.txt link.txt && { cat asm.txt link.txt; fail "a tool warned"; }
[ -s etpu_toggle.elf ] || fail "no etpu_toggle.elf"

cp "$example"/etpu_toggle.TelvoProject "$example"/etpu_toggle.cmd "$example"/etpu_toggle.vec \
   "$example"/etpu_toggle.ebv .
mkdir registry
run() {
  local log=$1
  shift
  local status=0
  VREX_REGISTRY_DIR="$work/registry" "$bin/Vrex_CL" -AutoRun -petpu_toggle.TelvoProject "-lf5$log" \
    -lfmTestSuite -tnetpu_toggle "$@" <&- >"$log.out" 2>&1 || status=$?
  echo $status
}

status=$(run pass.log)
[ "$status" = 0 ] || { cat pass.log.out; fail "the example exited with $status, not 0"; }
grep -q 'Expected 0x000006, Found 0x000006 \[PASS\]' pass.log || { cat pass.log; fail "no passed edge count"; }
grep -q '\[FAIL\]' pass.log && { cat pass.log; fail "a check failed"; }
# The ELF marks its entry words: with the alert on invalid entries on, nothing is said.
grep -E 'Warning:|Error:|Please Note:|Internal diagnostics' pass.log.out && fail "the run reported a message"

status=$(run fail.log -dFAIL_ON_PURPOSE)
[ "$status" = 255 ] || { cat fail.log.out; fail "FAIL_ON_PURPOSE exited with $status, not 255"; }
grep -q 'Expected 0x000005, Found 0x000006 \[FAIL\]' fail.log || { cat fail.log; fail "no failed edge count"; }
echo "road_test: assembled, linked, passed and failed on purpose"
