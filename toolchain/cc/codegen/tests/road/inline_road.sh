#!/usr/bin/env bash
# The inline assembly road: inline_road.c compiled by ZELT_cc (which runs ZELT_asm on its blocks) and
# linked by ZELT_link, run by Vrex_CL on a script that checks that the block's writes landed in the
# channel-frame variable, the global, the array element and the structure member it names. Once as
# written (exit 0) and once with one expected value wrong (exit 255).
#
#   inline_road.sh <bin folder> <road folder>
set -euo pipefail
bin=$(cd "$1" && pwd)
road=$(cd "$2" && pwd)
work=$(mktemp -d /tmp/inline_road_XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() {
  echo "inline_road: $*" >&2
  exit 1
}

cp "$road/inline_road.c" .
"$bin/ZELT_cc" -asmSyntax=ORV inline_road.c -out=inline_road.eao >cc.txt 2>&1 || { cat cc.txt; fail "ZELT_cc failed"; }
grep -q "Success" cc.txt || { cat cc.txt; fail "no success from ZELT_cc"; }
grep -q '^\.inlineAsmStart;' inline_road.eao || fail "no block in the object"
ls __inline_road_inline_* >/dev/null 2>&1 && fail "temporary files left behind"
"$bin/ZELT_link" inline_road.eao -out=inline_road >link.txt 2>&1 || { cat link.txt; fail "ZELT_link failed"; }
grep -q "Link Success" link.txt || { cat link.txt; fail "no 'Link Success'"; }

# The channel-frame offsets, as the compiler laid them out.
offset() {
  sed -n "s/^\.def _Inline_OV613E_$1_; \.val \(0x[0-9a-f]*\); \.scl 3;.*/\1/p" inline_road.eao
}
result=$(offset result)
global=$(offset fromGlobal)
array=$(offset fromArray)
member=$(offset fromMember)
for o in "$result" "$global" "$array" "$member"; do
  [ -n "$o" ] || fail "a channel-frame variable has no offset"
done

cat >inline_road.TelvoProject <<'PROJECT'
project_file_version(4, 82, 0x42);

start_object_settings(MCU,0x0);
    set_string(VREX_BUILD_NAME,0,"etpu_toggle.VrexBuild");
    start_object_settings(TOP_TARGET,0x0);
        set_string(SCRIPT_NAME,0,"inline_road.cmd");
    end_object_settings(TOP_TARGET,0x0);
end_object_settings(MCU,0x0);
PROJECT
cat >inline_road.cmd <<SCRIPT
load_executable("inline_road.elf");
set_clk_period(10000000);
write_tcr1_control(2);
write_tcr1_prescaler(1);
write_global_time_base_enable(1);
set_to_etpu_entry_func(0, 0, 1);
write_entry_table_base_addr(0);
write_chan_base_addr(0, 0x100);
write_chan_func(0, 0);
write_chan_mode(0, 0);
write_chan_cpr(0, 1);
write_chan_data24(0, $result, 0);
write_chan_hsrr(0, 7);
at_time(10);
verify_chan_data24(0, $result, 0x123);
verify_chan_data24(0, $global, 0x45);
verify_chan_data24(0, $array, 0x67);
#ifdef FAIL_ON_PURPOSE
verify_chan_data24(0, $member, 0x88);
#else
verify_chan_data24(0, $member, 0x89);
#endif
exit();
SCRIPT
mkdir registry

# Runs the project with the given options; echoes the exit status.
run() {
  local log=$1
  shift
  local status=0
  VREX_REGISTRY_DIR="$work/registry" "$bin/Vrex_CL" -AutoRun -pinline_road.TelvoProject "-lf5$log" \
    -lfmTestSuite -tninline_road "$@" <&- >"$log.out" 2>&1 || status=$?
  echo $status
}

checks=4
status=$(run pass.log)
[ "$status" = 0 ] || { cat pass.log.out; fail "the run exited with $status, not 0"; }
passed=$(grep -c '\[PASS\]' pass.log || true)
[ "$passed" = "$checks" ] || { cat pass.log; fail "$passed of $checks checks passed"; }
grep -q '\[FAIL\]' pass.log && { grep '\[FAIL\]' pass.log; fail "a check failed"; }
grep -E 'Warning:|Error:|Internal diagnostics' pass.log.out && fail "the run reported a message"
echo "inline_road: $passed checks passed"

status=$(run fail.log -dFAIL_ON_PURPOSE)
[ "$status" = 255 ] || { cat fail.log.out; fail "FAIL_ON_PURPOSE exited with $status, not 255"; }
grep -q '\[FAIL\]' fail.log || fail "no failed check with FAIL_ON_PURPOSE"
echo "inline_road: failed on purpose"
