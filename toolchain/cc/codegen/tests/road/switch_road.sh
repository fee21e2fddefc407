#!/usr/bin/env bash
# The switch road: switch_road.c compiled by ZELT_cc and linked by ZELT_link into an executable, run by
# Vrex_CL on a script that checks the case each switch reached and each conversion against C. The script is
# printed by a program gcc builds (switch_road_script.c), with the frame offsets the compiler's object gives
# the class's members. Once as written (exit 0, every check passed) and once with one expected value wrong
# (exit 255).
#
#   switch_road.sh <bin folder> <road folder> <gcc>
set -euo pipefail
bin=$(cd "$1" && pwd)
road=$(cd "$2" && pwd)
gcc=$3
work=$(mktemp -d /tmp/switch_road_XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() {
  echo "switch_road: $*" >&2
  exit 1
}

cp "$road/switch_road.c" "$road/switch_road_script.c" .
"$bin/ZELT_cc" switch_road.c -out=switch_road.eao >cc.txt 2>&1 || { cat cc.txt; fail "ZELT_cc failed"; }
grep -q "Success" cc.txt || { cat cc.txt; fail "no success from ZELT_cc"; }
"$bin/ZELT_link" switch_road.eao -out=switch_road >link.txt 2>&1 || { cat link.txt; fail "ZELT_link failed"; }
grep -q "Link Success" link.txt || { cat link.txt; fail "no 'Link Success'"; }
[ -s switch_road.elf ] || fail "no switch_road.elf"

# The members' channel-frame offsets, as the compiler laid them out.
sed -n 's/^\.def _Switches_OV613E_\([A-Za-z0-9]*\)_; \.val \(0x[0-9a-f]*\); \.scl 3;.*/#define OFF_\1 \2/p' \
  switch_road.eao >switch_road_offsets.h
[ "$(wc -l <switch_road_offsets.h)" -ge 18 ] || { cat switch_road_offsets.h; fail "offsets missing"; }

cat >switch_road.TelvoProject <<'PROJECT'
project_file_version(4, 82, 0x42);

start_object_settings(MCU,0x0);
    set_string(VREX_BUILD_NAME,0,"etpu_toggle.VrexBuild");
    start_object_settings(TOP_TARGET,0x0);
        set_string(SCRIPT_NAME,0,"switch_road.cmd");
    end_object_settings(TOP_TARGET,0x0);
end_object_settings(MCU,0x0);
PROJECT
mkdir registry

# Runs the script the generator prints with the given options; echoes the exit status.
run() {
  local log=$1
  shift
  "$gcc" -w "$@" -o generate switch_road_script.c || fail "gcc failed"
  ./generate >switch_road.cmd
  local status=0
  VREX_REGISTRY_DIR="$work/registry" "$bin/Vrex_CL" -AutoRun -pswitch_road.TelvoProject "-lf5$log" \
    -lfmTestSuite -tnswitch_road <&- >"$log.out" 2>&1 || status=$?
  echo $status
}

checks=$(grep -c '^verify_' <("$gcc" -w -o count switch_road_script.c && ./count))
status=$(run pass.log)
[ "$status" = 0 ] || { cat pass.log.out; fail "the run exited with $status, not 0"; }
passed=$(grep -c '\[PASS\]' pass.log || true)
[ "$passed" = "$checks" ] || { grep -v '\[PASS\]' pass.log | head -40; fail "$passed of $checks checks passed"; }
grep -q '\[FAIL\]' pass.log && { grep '\[FAIL\]' pass.log | head; fail "a check failed"; }
grep -E 'Warning:|Error:|Internal diagnostics' pass.log.out && fail "the run reported a message"
echo "switch_road: $checks checks passed"

status=$(run fail.log -DFAIL_ON_PURPOSE)
[ "$status" = 255 ] || { cat fail.log.out; fail "FAIL_ON_PURPOSE exited with $status, not 255"; }
grep -q '\[FAIL\]' fail.log || fail "no failed check with FAIL_ON_PURPOSE"
echo "switch_road: failed on purpose"
