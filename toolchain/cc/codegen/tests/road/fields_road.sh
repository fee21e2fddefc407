#!/usr/bin/env bash
# The fields road: fields_road.c compiled by ZELT_cc and linked by ZELT_link into an executable, run by
# Vrex_CL on a script that checks what each thread's channel-field writes did to the channel: its flag
# (through the entry that the next request takes), its output pin and its interrupt. Once as written
# (exit 0) and once with one expected value wrong (exit 255).
#
#   fields_road.sh <bin folder> <road folder>
set -euo pipefail
bin=$(cd "$1" && pwd)
road=$(cd "$2" && pwd)
work=$(mktemp -d /tmp/fields_road_XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() {
  echo "fields_road: $*" >&2
  exit 1
}

cp "$road/fields_road.c" .
"$bin/ZELT_cc" fields_road.c -out=fields_road.eao >cc.txt 2>&1 || { cat cc.txt; fail "ZELT_cc failed"; }
grep -q "Success" cc.txt || { cat cc.txt; fail "no success from ZELT_cc"; }
"$bin/ZELT_link" fields_road.eao -out=fields_road >link.txt 2>&1 || { cat link.txt; fail "ZELT_link failed"; }
grep -q "Link Success" link.txt || { cat link.txt; fail "no 'Link Success'"; }

# The result's channel-frame offset, as the compiler laid it out.
result=$(sed -n 's/^\.def _Fields_OV613E_result_; \.val \(0x[0-9a-f]*\); \.scl 3;.*/\1/p' fields_road.eao)
[ -n "$result" ] || fail "no offset for the result"

cat >fields_road.TelvoProject <<'PROJECT'
project_file_version(4, 82, 0x42);

start_object_settings(MCU,0x0);
    set_string(VREX_BUILD_NAME,0,"etpu_toggle.VrexBuild");
    start_object_settings(TOP_TARGET,0x0);
        set_string(SCRIPT_NAME,0,"fields_road.cmd");
    end_object_settings(TOP_TARGET,0x0);
end_object_settings(MCU,0x0);
PROJECT
cat >fields_road.cmd <<SCRIPT
load_executable("fields_road.elf");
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
verify_chan_output_pin(0, 0);
verify_chan_intr(0, 0);
// Flag 0 set, the pin high, the interrupt raised.
write_chan_hsrr(0, 7);
at_time(10);
verify_chan_data24(0, $result, 0x70);
verify_chan_output_pin(0, 1);
verify_chan_intr(0, 1);
clear_chan_intr(0);
write_chan_hsrr(0, 1);
at_time(20);
verify_chan_data24(0, $result, 0x111);
// Flag 0 cleared, the pin low, no interrupt.
write_chan_hsrr(0, 5);
at_time(30);
verify_chan_data24(0, $result, 0x50);
verify_chan_output_pin(0, 0);
verify_chan_intr(0, 0);
write_chan_hsrr(0, 1);
at_time(40);
#ifdef FAIL_ON_PURPOSE
verify_chan_data24(0, $result, 0x111);
#else
verify_chan_data24(0, $result, 0x222);
#endif
exit();
SCRIPT
mkdir registry

# Runs the project with the given options; echoes the exit status.
run() {
  local log=$1
  shift
  local status=0
  VREX_REGISTRY_DIR="$work/registry" "$bin/Vrex_CL" -AutoRun -pfields_road.TelvoProject "-lf5$log" \
    -lfmTestSuite -tnfields_road "$@" <&- >"$log.out" 2>&1 || status=$?
  echo $status
}

# The data and interrupt checks write a report line each (a pin check only fails); the FAIL_ON_PURPOSE
# branch's check is not run.
checks=$(($(grep -c '^verify_chan_\(data24\|intr\)' fields_road.cmd) - 1))
status=$(run pass.log)
[ "$status" = 0 ] || { cat pass.log.out; fail "the run exited with $status, not 0"; }
passed=$(grep -c '\[PASS\]' pass.log || true)
[ "$passed" = "$checks" ] || { cat pass.log; fail "$passed of $checks checks passed"; }
grep -q '\[FAIL\]' pass.log && { grep '\[FAIL\]' pass.log; fail "a check failed"; }
grep -E 'Warning:|Error:|Internal diagnostics' pass.log.out && fail "the run reported a message"
echo "fields_road: $passed checks passed"

status=$(run fail.log -dFAIL_ON_PURPOSE)
[ "$status" = 255 ] || { cat fail.log.out; fail "FAIL_ON_PURPOSE exited with $status, not 255"; }
grep -q '\[FAIL\]' fail.log || fail "no failed check with FAIL_ON_PURPOSE"
echo "fields_road: failed on purpose"
