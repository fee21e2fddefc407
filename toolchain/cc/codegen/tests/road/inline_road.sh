#!/usr/bin/env bash
# The inline assembly road: inline_road.c compiled by ZELT_cc (which runs ZELT_asm on its blocks) and
# linked by ZELT_link, run by Vrex_CL on a script that checks that the block's writes landed in the
# channel-frame variable, the global, the array element and the structure member it names. Once as
# written (exit 0) and once with one expected value wrong (exit 255).
#
#   inline_road.sh <bin folder> <road folder>
set -euo pipefail
source "$(dirname "$0")/road_lib.sh"
road_start inline_road "$1" "$2"

cp "$road/inline_road.c" .
road_compile inline_road.c inline_road.eao -asmSyntax=ORV
grep -q '^\.inlineAsmStart;' inline_road.eao || fail "no block in the object"
ls __inline_road_inline_* >/dev/null 2>&1 && fail "temporary files left behind"
road_link inline_road.eao inline_road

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

road_project etpu_toggle.VrexBuild inline_road.cmd >inline_road.TelvoProject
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
road_pass inline_road.TelvoProject pass.log 4 "as written"
road_fail inline_road.TelvoProject fail.log "one value wrong" -dFAIL_ON_PURPOSE
