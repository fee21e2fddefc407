#!/usr/bin/env bash
# The memory road: memory_road.c compiled by ZELT_cc under each packing option and memory model and linked
# by ZELT_link into an executable, run by Vrex_CL on a script that writes the inputs into channel 0's frame,
# fills the outputs with a pattern, starts the thread by a host service request and checks every output
# and every input. Once as written (exit 0, every check passed) and once with one expected value wrong
# (exit 255).
#
#   memory_road.sh <bin folder> <road folder>
set -euo pipefail
source "$(dirname "$0")/road_lib.sh"
road_start memory_road "$1" "$2"

cp "$road/memory_road.c" .
# The project for a build file: the example's eTPU1 engine, or the eTPU2 engine below.
project() {
  road_project "$1" memory_road.cmd
}

road_etpu2_build >memory_road2.VrexBuild

# Member (or structure.member), width and value: the inputs, then each output with what it must hold.
inputs="in8 8 0xA7 inS.b 16 0xB1C2 in24 24 0xD3E4F5 in32 32 0x8192A3B4"
outputs="out8 8 0xA7 out24 24 0xD3E4F5 out32 32 0x8192A3B4 outS.a 8 0xA7 outS.b 16 0xB1C2 outS.c 24 0xD3E4F5
outS.d 32 0x8192A3B4 outSa 8 0xA7 outSc 24 0xD3E4F5 outSd 32 0x8192A3B4 outA 8 0xA7 outT.b 16 0xB1C2
outF 24 0xD3E4F6 outP 24 0xD3E4F7"
# Left with their pattern: the other members of the structure whose b alone is written.
untouched="outT.a 8 0x5A outT.c 24 0x5A5A5A outT.d 32 0x5A5A5A5A"
patterns=([8]=0x5A [16]=0x5A5A [24]=0x5A5A5A [32]=0x5A5A5A5A)

# A member's offset in $object (the caller's); of structure.member, the structure's plus the member's in
# its type.
off() {
  local base=${1%%.*} member=${1#*.}
  local at
  at=$(sed -n "s/^\.def _Mem_OV613E_${base}_; \.val \(0x[0-9a-f]*\); \.scl 3;.*/\1/p" "$object")
  [ -n "$at" ] || return 0
  # A member reached through a channel alias lies at the alias's address plus its own.
  local alias
  alias=$(sed -n "s/^\.def _Mem_OV613E_${base}_; .*\.alias \([A-Za-z0-9_]*\);.*/\1/p" "$object")
  if [ -n "$alias" ]; then
    local from
    from=$(sed -n "s/^\.def $alias; \.val \(0x[0-9a-f]*\);.*/\1/p" "$object")
    [ -n "$from" ] || return 0
    at=$(printf '0x%x' $((at + from)))
  fi
  if [ "$member" != "$1" ]; then
    local inner
    inner=$(sed -n '/^\.def S; \.scl 10;/,/\.eos/p' "$object" | sed -n "s/^\.def $member; \.val \(0x[0-9a-f]*\); \.scl 8;.*/\1/p")
    [ -n "$inner" ] || return 0
    at=$(printf '0x%x' $((at + inner)))
  fi
  echo "$at"
}

# A member's offset in the object's frame: script_off <object> <member>.
script_off() {
  local object=$1
  off "$2"
}

script() {
  local object=$1 wrong=$2
  cat <<HEAD
load_executable("memory_road.elf");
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
  local stack
  stack=$(off __STACKBASE)
  [ -n "$stack" ] && echo "write_chan_data24(0, $stack, 0x300);"
  [ -n "${target[*]}" ] && echo "write_engine_relative_base_addr(0x800);"
  set -- $inputs
  while [ $# -gt 0 ]; do
    local at
    at=$(off "$1")
    [ -n "$at" ] || fail "no offset of $1 in $object"
    echo "write_chan_data$2(0, $at, $3);"
    shift 3
  done
  # The structures' words whole, then the other outputs.
  for whole in outS outT; do
    local base size
    base=$(off "$whole")
    size=$(sed -n "s/^\.def _Mem_OV613E_${whole}_; .* \.size \([0-9]*\);.*/\1/p" "$object")
    for ((w = base & ~3; w < base + size; w += 4)); do echo "write_chan_data32(0, $w, 0x5A5A5A5A);"; done
  done
  set -- $outputs
  while [ $# -gt 0 ]; do
    echo "write_chan_data$2(0, $(off "$1"), ${patterns[$2]});"
    shift 3
  done
  echo "write_chan_hsrr(0, 7);"
  echo "at_time(100);"
  local first=1
  set -- $inputs $outputs $untouched
  while [ $# -gt 0 ]; do
    local at value=$3
    at=$(off "$1")
    [ -n "$at" ] || fail "no offset of $1 in $object"
    if [ "$wrong" = 1 ] && [ "$1" = outF ]; then value=0xD3E4F5; fi
    echo "verify_chan_data$2(0, $at, $value);"
    shift 3
  done
  echo "exit();"
}


# The class's frame is laid out by the structure packing. Under PACKTIGHT (the default) 8- and 16-bit
# members are reached through channel aliases (".alias _OV_CHAN_ALIAS_n", the member's address relative
# to the alias's), which the linker must add.
for options in "" "-packstruct=PACKTIGHT -globalScratchpad" \
  "-packstruct=FASTACCESS" "-packstruct=LEGACY" "-packstruct=FASTACCESS -packstatic=FASTACCESS" \
  "-packstruct=FASTACCESS -packarray=FASTACCESS" "-packstruct=LEGACY -packstatic=FASTACCESS -packarray=FASTACCESS" \
  "-packstruct=FASTACCESS -globalScratchpad" "-packstruct=LEGACY -packarray=FASTACCESS -globalScratchpad" \
  "-engineScratchpad" "-packstruct=FASTACCESS -packstatic=FASTACCESS -engineScratchpad"; do
  name=${options:-PACKTIGHT}
  # Engine-relative data needs an eTPU2.
  target=()
  case $options in
  *-engineScratchpad*)
    target=(-target=ETPU2)
    project "$work/memory_road2.VrexBuild" >memory_road.TelvoProject
    ;;
  *) project etpu_toggle.VrexBuild >memory_road.TelvoProject ;;
  esac
  # shellcheck disable=SC2086
  road_compile memory_road.c memory_road.eao $options "${target[@]}"
  road_link memory_road.eao memory_road "${target[@]}"
  # The host's view of the frame agrees with the code's.
  for member in in8:8 in24:24 out8:8 outSa:8 outA:8 out24:24; do
    at=$(script_off memory_road.eao "${member%%:*}")
    given=$(sed -n "s/^#define _CPBA${member##*:}_Mem_${member%%:*}_  *\(0x[0-9A-Fa-f]*\)$/\1/p" memory_road_defines.h)
    [ -n "$given" ] && [ $((given)) = $((at)) ] || fail "$name: memory_road_defines.h gives ${member%%:*} at '$given', the object $at"
  done
  script memory_road.eao 0 >memory_road.cmd
  road_pass memory_road.TelvoProject pass.log "$(grep -c '^verify_' memory_road.cmd)" "$name"
  script memory_road.eao 1 >memory_road.cmd
  road_fail memory_road.TelvoProject fail.log "$name"
  [ "$failed" = 1 ] || { grep '\[FAIL\]' fail.log; fail "$name: not exactly one failed check"; }
done
echo "memory_road: failed on purpose under every option"
