#!/usr/bin/env bash
# The common-subexpression road: cse_road.c compiled by ZELT_cc with its temporaries and again with
# -optDis=0x20, each linked by ZELT_link and run by Vrex_CL on one script: both builds must leave the same
# channel-frame values, the ones C gives. Then one run with one expected value wrong (exit 255).
#
#   cse_road.sh <bin folder> <road folder>
set -euo pipefail
source "$(dirname "$0")/road_lib.sh"
road_start cse_road "$1" "$2"

cp "$road/cse_road.c" .
# Builds one executable: <name> [compiler options]; the compiler's console in <name>.eao.cc.
build() {
  local name=$1
  shift
  road_compile cse_road.c "$name.eao" -verb=9 "$@"
  road_link "$name.eao" "$name"
}
build cached
build plain -optDis=0x20
[ "$(grep -c '^dup_cnt = ' cached.eao.cc)" -ge 2 ] || fail "no temporaries were made"
[ "$(grep -c '^dup_cnt = ' plain.eao.cc || true)" = 0 ] || fail "temporaries with -optDis=0x20"

# The channel-frame offsets, as the compiler laid them out (the same in both builds).
offset() {
  sed -n "s/^\.def _Cse_OV613E_$1_; \.val \(0x[0-9a-f]*\); \.scl 3;.*/\1/p" cached.eao
}

# The script of one executable.
script() {
  local name=$1
  {
    echo "load_executable(\"$name.elf\");"
    cat <<'SCRIPT'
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
write_chan_hsrr(0, 7);
at_time(10);
SCRIPT
    for pair in r1:22 r2:16 r3:60 r4:37 r5:22 r6:12 r7:84 r8:32 r9:90; do
      echo "verify_chan_data24(0, $(offset "${pair%%:*}"), ${pair#*:});"
    done
    echo "write_chan_hsrr(0, 6);"
    echo "at_time(20);"
    echo "verify_chan_data24(0, $(offset r10), 43);"
    echo "#ifdef FAIL_ON_PURPOSE"
    echo "verify_chan_data24(0, $(offset r11), 85);"
    echo "#else"
    echo "verify_chan_data24(0, $(offset r11), 84);"
    echo "#endif"
    echo "exit();"
  }
}

for name in cached plain; do
  road_project etpu_toggle.VrexBuild "$name.cmd" >"$name.TelvoProject"
  script "$name" >"$name.cmd"
  road_pass "$name.TelvoProject" "$name.log" 11 "$name"
done
road_fail cached.TelvoProject fail.log "one value wrong" -dFAIL_ON_PURPOSE
