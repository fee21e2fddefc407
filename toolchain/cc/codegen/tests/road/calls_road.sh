#!/usr/bin/env bash
# The calls road: calls_road.c compiled by ZELT_cc in each memory model and linked by ZELT_link into an
# executable, run by Vrex_CL on a script that writes the thread's inputs into channel 0's frame, starts
# it by a host service request and checks every result of its calls. Once as written (exit 0, every check
# passed) and once with one expected value wrong (exit 255). Then a channel function in eTPU-C form
# (etpuc_road.c) the same way.
#
#   calls_road.sh <bin folder> <road folder>
set -euo pipefail
source "$(dirname "$0")/road_lib.sh"
road_start calls_road "$1" "$2"

cp "$road/calls_road.c" .

# The project for a build file: the example's eTPU1 engine, or the eTPU2 engine below.
project() {
  road_project "$1" calls_road.cmd
}

road_etpu2_build >calls_road2.VrexBuild

m24() { printf '0x%06X' $(($1 & 0xFFFFFF)); }

# The script for the object's member offsets; the stack (stack model only) well above the frame.
script() {
  local object=$1 wrong=$2
  off() { sed -n "s/^\.def _Calls_OV613E_$1_; \.val \(0x[0-9a-f]*\); \.scl 3;.*/\1/p" "$object"; }
  local x y sum3 sum6 recursive nested kept pair wideIn wide pointed live1 live2 stack
  x=$(off x) y=$(off y) sum3=$(off sum3) sum6=$(off sum6) recursive=$(off recursive) nested=$(off nested)
  kept=$(off kept) pair=$(off pair) wideIn=$(off wideIn) wide=$(off wide) pointed=$(off pointed)
  live1=$(off live1) live2=$(off live2)
  stack=$(off __STACKBASE)
  for v in "$x" "$y" "$sum3" "$sum6" "$recursive" "$nested" "$kept" "$pair" "$wideIn" "$wide" "$pointed" "$live1" "$live2"; do
    [ -n "$v" ] || fail "a member offset is missing from $object"
  done
  cat <<HEAD
load_executable("calls_road.elf");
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
HEAD
  [ -n "$stack" ] && echo "write_chan_data24(0, $stack, 0x300);"
  [ "$model" = -engineScratchpad ] && echo "write_engine_relative_base_addr(0x800);"
  local at=0 first=1
  for pair_values in "0 0" "1 2" "0x7FFFFF 1" "0xFFFFFF 0xFFFFFE" "0x123456 0x654321"; do
    set -- $pair_values
    local vx=$(($1)) vy=$(($2)) wv=$((($1 << 8) ^ $2 ^ 0x80000001))
    echo "write_chan_data24(0, $x, $(m24 $vx));"
    echo "write_chan_data24(0, $y, $(m24 $vy));"
    printf 'write_chan_data32(0, %s, 0x%08X);\n' "$wideIn" $((wv & 0xFFFFFFFF))
    for r in "$sum3" "$sum6" "$recursive" "$nested" "$kept" "$pair" $((pair + 4)) "$pointed" "$live1" "$live2"; do
      echo "write_chan_data24(0, $r, 0x5A5A5A);"
    done
    echo "write_chan_data32(0, $wide, 0xA5A5A5A5);"
    echo "write_chan_hsrr(0, 7);"
    at=$((at + 50))
    echo "at_time($at);"
    local expected_sum3=$((vx + vy + 3))
    if [ "$wrong" = 1 ] && [ $first = 1 ]; then expected_sum3=$((expected_sum3 + 1)); fi
    first=0
    echo "verify_chan_data24(0, $sum3, $(m24 $expected_sum3));"
    echo "verify_chan_data24(0, $sum6, $(m24 $((vx + vy + 10))));"
    echo "verify_chan_data24(0, $recursive, $(m24 15));"
    echo "verify_chan_data24(0, $nested, $(m24 $((vx + 3 + vy + 6))));"
    echo "verify_chan_data24(0, $kept, $(m24 $((4 * vx + 6))));"
    echo "verify_chan_data24(0, $pair, $(m24 $vy));"
    echo "verify_chan_data24(0, $((pair + 4)), $(m24 $vx));"
    printf 'verify_chan_data32(0, %s, 0x%08X);\n' "$wide" $((wv & 0xFFFFFFFF))
    echo "verify_chan_data24(0, $pointed, $(m24 $((2 * vx + 2 * vy))));"
    echo "verify_chan_data24(0, $live1, $(m24 $((vx + 7))));"
    echo "verify_chan_data24(0, $live2, $(m24 $((vy + 9))));"
  done
  echo "exit();"
}


# Engine-relative data needs an eTPU2.
for model in stack -globalScratchpad -engineScratchpad; do
  options=()
  target=()
  [ "$model" = stack ] || options=("$model")
  # The program holds a recursive function (SumTo), which cannot be analysed: it links without analysis.
  linkOptions=(-opt- -ana-)
  if [ "$model" = -engineScratchpad ]; then
    target=(-target=ETPU2)
    project "$work/calls_road2.VrexBuild" >calls_road.TelvoProject
  else
    project etpu_toggle.VrexBuild >calls_road.TelvoProject
  fi
  road_compile calls_road.c calls_road.eao "${options[@]}" "${target[@]}"
  road_link calls_road.eao calls_road "${target[@]}" "${linkOptions[@]}"

  script calls_road.eao 0 >calls_road.cmd
  road_pass calls_road.TelvoProject pass.log "$(grep -c '^verify_' calls_road.cmd)" "$model"

  script calls_road.eao 1 >calls_road.cmd
  road_fail calls_road.TelvoProject fail.log "$model"
  [ "$failed" = 1 ] || { grep '\[FAIL\]' fail.log; fail "$model: not exactly one failed check"; }
done

# A channel function in eTPU-C form: its parameters are channel-frame variables the linker must find.
# The frame and the global come from the defines header the linker writes.
cp "$road/etpuc_road.c" .
project etpu_toggle.VrexBuild >calls_road.TelvoProject
road_compile etpuc_road.c etpuc_road.eao
road_link etpuc_road.eao etpuc_road
define() { sed -n "s/^#define $1  *\(0x[0-9A-Fa-f]*\)$/\1/p" etpuc_road_defines.h; }
step=$(define _CPBA24_Twice_step_)
result=$(define _CPBA24_Twice_result_)
runs=$(define _GLOB_VAR24_runs_)
number=$(define _FUNCTION_NUM_Twice_)
[ -n "$step" ] && [ -n "$result" ] && [ -n "$runs" ] && [ "$((number))" = 6 ] || fail "the defines header lacks the eTPU-C form's symbols"
etpuc_script() {
  local wrong=$1
  cat <<HEAD
load_executable("etpuc_road.elf");
set_clk_period(10000000);
write_tcr1_control(2);
write_tcr1_prescaler(1);
write_global_time_base_enable(1);
set_to_etpu_entry_func(0, 6, 1);
write_entry_table_base_addr(0);
write_chan_base_addr(0, 0x100);
write_chan_func(0, 6);
write_chan_mode(0, 0);
write_chan_cpr(0, 1);
write_global_data24($runs, 0);
HEAD
  local at=0 count=0
  for value in 1 0x123456 0x7FFFFF; do
    count=$((count + 1))
    at=$((at + 50))
    echo "write_chan_data24(0, $step, $value);"
    echo "write_chan_data24(0, $result, 0x5A5A5A);"
    echo "write_chan_hsrr(0, 7);"
    echo "at_time($at);"
    echo "verify_chan_data24(0, $step, $value);"
    echo "verify_chan_data24(0, $result, $(m24 $((2 * value + wrong))));"
    echo "verify_global_data24($runs, $count);"
  done
  echo "exit();"
}
etpuc_script 0 >calls_road.cmd
road_pass calls_road.TelvoProject etpuc.log "$(grep -c '^verify_' calls_road.cmd)" "eTPU-C form"
etpuc_script 1 >calls_road.cmd
road_fail calls_road.TelvoProject etpuc_fail.log "eTPU-C form"
