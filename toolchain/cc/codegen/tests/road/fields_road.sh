#!/usr/bin/env bash
# The fields road: fields_road.c compiled by ZELT_cc and linked by ZELT_link into an executable, run by
# Vrex_CL on a script that checks what each thread's channel-field writes did to the channel: its flag
# (through the entry that the next request takes), its output pin and its interrupt. Once as written
# (exit 0) and once with one expected value wrong (exit 255).
#
#   fields_road.sh <bin folder> <road folder>
set -euo pipefail
source "$(dirname "$0")/road_lib.sh"
road_start fields_road "$1" "$2"

cp "$road/fields_road.c" .
road_compile fields_road.c fields_road.eao
road_link fields_road.eao fields_road

# The result's channel-frame offset, as the compiler laid it out.
result=$(sed -n 's/^\.def _Fields_OV613E_result_; \.val \(0x[0-9a-f]*\); \.scl 3;.*/\1/p' fields_road.eao)
[ -n "$result" ] || fail "no offset for the result"

road_project etpu_toggle.VrexBuild fields_road.cmd >fields_road.TelvoProject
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
# The data and interrupt checks write a report line each (a pin check only fails); the FAIL_ON_PURPOSE
# branch's check is not run.
checks=$(($(grep -c '^verify_chan_\(data24\|intr\)' fields_road.cmd) - 1))
road_pass fields_road.TelvoProject pass.log "$checks" "as written"
road_fail fields_road.TelvoProject fail.log "one value wrong" -dFAIL_ON_PURPOSE
