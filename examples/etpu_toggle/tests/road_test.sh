#!/usr/bin/env bash
# The example from its sources to both verdicts: etpu_toggle.c compiled by ZELT_cc (and etpu_toggle.sta,
# the same functions in assembly, assembled by ZELT_asm), linked by ZELT_link into etpu_toggle.elf, and
# the example's project run on it by Vrex_CL, unchanged (exit 0, its edge count passed, no message at
# all) and with -dFAIL_ON_PURPOSE (exit 255, that check failed). Given the test tree's linker that dumps
# its code image, each link's image is also made an S-record file by srec_cat and run the same way, with
# the alert on invalid entries off (an S-record marks none).
#
#   road_test.sh <bin folder> <example folder> [link_image_driver]
set -euo pipefail
bin=$(cd "$1" && pwd)
example=$(cd "$2" && pwd)
driver=${3:+$(cd "$(dirname "$3")" && pwd)/$(basename "$3")}
work=$(mktemp -d /tmp/etpu_toggle_road_XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() {
  echo "road_test: $*" >&2
  exit 1
}

# Builds etpu_toggle.elf and etpu_toggle.eao in the current folder from the source of the given kind.
# The linker's one expected warning on the C object: the frame's word that the entries preload into Diob
# holds the classes' stack base, and with no paths from the preloads a preloaded register counts as used.
build() {
  case $1 in
  c)
    "$bin/ZELT_cc" "$example/etpu_toggle.c" -out=etpu_toggle.eao >tool.txt 2>&1 ||
      { cat tool.txt; fail "ZELT_cc failed"; }
    grep -q "Success" tool.txt || { cat tool.txt; fail "no success from ZELT_cc"; }
    # The script's numbers: the parameters at frame offset 1, the functions 0 and 1.
    for record in '.def _Toggle_OV613E_halfPeriod_; .val 0x1;' '.def _EdgeCounter_OV613E_count_; .val 0x1;' \
                  '.etpuclass Toggle; .ettable ToggleTable; .etlabel _Toggle_OV613E_Start_; .index 9;' \
                  '.etpuclass EdgeCounter; .ettable EdgeTable; .etlabel _EdgeCounter_OV613E_Start_; .index 9;'; do
      grep -qF "$record" etpu_toggle.eao || fail "the object has no '$record'"
    done
    grep -F '.etpuclass Toggle;' etpu_toggle.eao | grep -F '.etlabel' | grep -vqF '.etcfsr 0;' &&
      fail "a Toggle entry is not of function 0"
    grep -F '.etpuclass EdgeCounter;' etpu_toggle.eao | grep -F '.etlabel' | grep -vqF '.etcfsr 1;' &&
      fail "an EdgeCounter entry is not of function 1"
    ;;
  asm)
    "$bin/ZELT_asm" "$example/etpu_toggle.sta" -syntax=orv -out=etpu_toggle.eao >tool.txt 2>&1 ||
      { cat tool.txt; fail "ZELT_asm failed"; }
    ;;
  esac
  "$bin/ZELT_link" etpu_toggle.eao -out=etpu_toggle >link.txt 2>&1 || { cat link.txt; fail "ZELT_link failed"; }
  grep -q "Link Success" link.txt || { cat link.txt; fail "no 'Link Success'"; }
  local expected='^$'
  [ "$1" = c ] && expected='LINK Warning \[44522\] .* uses the stack|Link Success \( 2 Warnings \)'
  grep -i "warning" tool.txt link.txt | grep -vE "$expected" &&
    { cat tool.txt link.txt; fail "$1: a tool warned"; }
  [ -s etpu_toggle.elf ] || fail "no etpu_toggle.elf"
}

run() {
  local project=$1 log=$2
  shift 2
  local status=0
  VREX_REGISTRY_DIR="$registry" "$bin/Vrex_CL" -AutoRun "-p$project" "-lf5$log" \
    -lfmTestSuite -tnetpu_toggle "$@" <&- >"$log.out" 2>&1 || status=$?
  echo $status
}

# Both verdicts of a project; no message at all in the passing run.
verdicts() {
  local project=$1 tag=$2 status
  status=$(run "$project" "$tag.pass.log")
  [ "$status" = 0 ] || { cat "$tag.pass.log.out"; fail "$kind $tag: the example exited with $status, not 0"; }
  grep -q 'Expected 0x000006, Found 0x000006 \[PASS\]' "$tag.pass.log" ||
    { cat "$tag.pass.log"; fail "$kind $tag: no passed edge count"; }
  grep -q '\[FAIL\]' "$tag.pass.log" && { cat "$tag.pass.log"; fail "$kind $tag: a check failed"; }
  grep -E 'Warning:|Error:|Please Note:|Internal diagnostics' "$tag.pass.log.out" &&
    fail "$kind $tag: the run reported a message"
  status=$(run "$project" "$tag.fail.log" -dFAIL_ON_PURPOSE)
  [ "$status" = 255 ] || { cat "$tag.fail.log.out"; fail "$kind $tag: FAIL_ON_PURPOSE exited with $status, not 255"; }
  grep -q 'Expected 0x000005, Found 0x000006 \[FAIL\]' "$tag.fail.log" ||
    { cat "$tag.fail.log"; fail "$kind $tag: no failed edge count"; }
}

# The whole road from the source of the given kind, in a folder of its own.
road() {
  local kind=$1
  mkdir "$work/$kind"
  cd "$work/$kind"
  build "$kind"
  cp "$example"/etpu_toggle.TelvoProject "$example"/etpu_toggle.cmd "$example"/etpu_toggle.vec \
     "$example"/etpu_toggle.ebv .
  # The ELF marks its entry words: with the alert on invalid entries on, nothing is said.
  verdicts etpu_toggle.TelvoProject elf
  echo "road_test: $kind: built, linked, passed and failed on purpose"

  # The simulator's own copy of what it loaded, written by save_elf_file, runs the same.
  load='load_executable("etpu_toggle.elf");'
  grep -qF "$load" etpu_toggle.cmd || fail "the script's load line was not found"
  awk -v load="$load" '{ print } $0 == load { print "save_elf_file(\"copy.elf\");" }' etpu_toggle.cmd >save.cmd
  sed 's/"etpu_toggle.cmd"/"save.cmd"/' etpu_toggle.TelvoProject >save.TelvoProject
  [ "$(run save.TelvoProject save.log)" = 0 ] || { cat save.log.out; fail "the saving run failed"; }
  [ -s copy.elf ] || fail "save_elf_file wrote no copy.elf"
  sed 's/load_executable("etpu_toggle.elf");/load_executable("copy.elf");/' etpu_toggle.cmd >copy.cmd
  sed 's/"etpu_toggle.cmd"/"copy.cmd"/' etpu_toggle.TelvoProject >copy.TelvoProject
  verdicts copy.TelvoProject copy
  # The binary tools read both files without a word on standard error.
  for file in etpu_toggle.elf copy.elf; do
    for tool in "readelf -h -l -S -s" "m68k-linux-gnu-readelf --debug-dump=info,abbrev,line" \
                "objdump --dwarf=decodedline"; do
      $tool "$file" >tool.out 2>tool.err || fail "$tool $file failed"
      [ ! -s tool.err ] || { cat tool.err; fail "$tool $file said something on standard error"; }
    done
  done
  echo "road_test: $kind: the copy save_elf_file made, passed and failed on purpose"

  [ -n "$driver" ] || return 0
  "$driver" etpu_toggle.eao -out=dumped -elf- >dump.txt 2>&1 || { cat dump.txt; fail "the dumping linker failed"; }
  words=$(grep -c '^DUMP WORD ' dump.txt || true)
  [ "$words" -gt 0 ] || { cat dump.txt; fail "no image dumped"; }
  : >image.bin
  while read -r _ _ _ word; do
    printf "\\x${word:2:2}\\x${word:4:2}\\x${word:6:2}\\x${word:8:2}" >>image.bin
  done < <(grep '^DUMP WORD ' dump.txt)
  srec_cat image.bin -binary -o etpu_toggle.srec -motorola -address-length=2 || fail "srec_cat failed"
  sed 's/load_executable("etpu_toggle.elf");/load_executable("etpu_toggle.srec");/' etpu_toggle.cmd >srec.cmd
  sed -e 's/"etpu_toggle.cmd"/"srec.cmd"/' \
      -e 's/^start_object_settings(MCU,0x0);$/&\n    start_object_settings(SETTINGS,0x0);\n        set_u32(ETPU_ALERT_ON_INVALID_ENTRY,0,0x0);\n    end_object_settings(SETTINGS,0x0);/' \
      etpu_toggle.TelvoProject >srec.TelvoProject
  grep -q 'load_executable("etpu_toggle.srec");' srec.cmd || fail "the script's load line was not found"
  verdicts srec.TelvoProject srec
  echo "road_test: $kind: the dumped image of $words words as S-records, passed and failed on purpose"
}

registry="$work/registry"
mkdir "$registry"
road c
road asm
