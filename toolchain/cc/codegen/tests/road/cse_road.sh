#!/usr/bin/env bash
# The common-subexpression road: cse_road.c compiled by ZELT_cc with its temporaries and again with
# -optDis=0x20, each linked by ZELT_link and run by Vrex_CL on one script: both builds must leave the same
# channel-frame values, the ones C gives. Then one run with one expected value wrong (exit 255).
#
#   cse_road.sh <bin folder> <road folder>
set -euo pipefail
bin=$(cd "$1" && pwd)
road=$(cd "$2" && pwd)
work=$(mktemp -d /tmp/cse_road_XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() {
  echo "cse_road: $*" >&2
  exit 1
}

cp "$road/cse_road.c" .
mkdir registry

# Builds one executable: <name> [compiler options]; the compiler's console in <name>.cc.
build() {
  local name=$1
  shift
  "$bin/ZELT_cc" -verb=9 "$@" cse_road.c "-out=$name.eao" >"$name.cc" 2>&1 || { cat "$name.cc"; fail "ZELT_cc failed"; }
  "$bin/ZELT_link" "$name.eao" "-out=$name" >"$name.link" 2>&1 || { cat "$name.link"; fail "ZELT_link failed"; }
  grep -q "Link Success" "$name.link" || { cat "$name.link"; fail "no 'Link Success' for $name"; }
}
build cached
build plain -optDis=0x20
[ "$(grep -c '^dup_cnt = ' cached.cc)" -ge 2 ] || fail "no temporaries were made"
[ "$(grep -c '^dup_cnt = ' plain.cc || true)" = 0 ] || fail "temporaries with -optDis=0x20"

# The channel-frame offsets, as the compiler laid them out (the same in both builds).
offset() {
  sed -n "s/^\.def _Cse_OV613E_$1_; \.val \(0x[0-9a-f]*\); \.scl 3;.*/\1/p" cached.eao
}

# Runs one executable: <name> <log> [Vrex_CL options]; echoes the exit status.
run() {
  local name=$1 log=$2
  shift 2
  cat >"$name.TelvoProject" <<PROJECT
project_file_version(4, 82, 0x42);

start_object_settings(MCU,0x0);
    set_string(VREX_BUILD_NAME,0,"etpu_toggle.VrexBuild");
    start_object_settings(TOP_TARGET,0x0);
        set_string(SCRIPT_NAME,0,"$name.cmd");
    end_object_settings(TOP_TARGET,0x0);
end_object_settings(MCU,0x0);
PROJECT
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
  } >"$name.cmd"
  local status=0
  VREX_REGISTRY_DIR="$work/registry" "$bin/Vrex_CL" -AutoRun "-p$name.TelvoProject" "-lf5$log" \
    -lfmTestSuite -tncse_road "$@" <&- >"$log.out" 2>&1 || status=$?
  echo $status
}

checks=11
for name in cached plain; do
  status=$(run $name $name.log)
  [ "$status" = 0 ] || { cat $name.log.out $name.log; fail "$name exited with $status, not 0"; }
  passed=$(grep -c '\[PASS\]' $name.log || true)
  [ "$passed" = "$checks" ] || { cat $name.log; fail "$name: $passed of $checks checks passed"; }
  grep -E 'Warning:|Error:|Internal diagnostics' $name.log.out && fail "$name: the run reported a message"
  echo "cse_road: $name: $passed checks passed"
done

status=$(run cached fail.log -dFAIL_ON_PURPOSE)
[ "$status" = 255 ] || { cat fail.log.out; fail "FAIL_ON_PURPOSE exited with $status, not 255"; }
grep -q '\[FAIL\]' fail.log || fail "no failed check with FAIL_ON_PURPOSE"
echo "cse_road: failed on purpose"
