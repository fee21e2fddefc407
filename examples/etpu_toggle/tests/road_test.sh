#!/usr/bin/env bash
# The example from its assembly source to both verdicts: etpu_toggle.sta assembled by ZELT_asm, linked
# by ZELT_link into etpu_toggle.elf, and the example's project run on it by Vrex_CL, unchanged (exit 0,
# its edge count passed, no message at all) and with -dFAIL_ON_PURPOSE (exit 255, that check failed).
# Given the test tree's linker that dumps its code image, the same link's image is also made an S-record
# file by srec_cat and run the same way, with the alert on invalid entries off (an S-record marks none).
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

"$bin/ZELT_asm" "$example/etpu_toggle.sta" -syntax=orv -out=etpu_toggle.eao >asm.txt 2>&1 ||
  { cat asm.txt; fail "ZELT_asm failed"; }
"$bin/ZELT_link" etpu_toggle.eao -out=etpu_toggle >link.txt 2>&1 || { cat link.txt; fail "ZELT_link failed"; }
grep -q "Link Success" link.txt || { cat link.txt; fail "no 'Link Success'"; }
grep -qi "warning" asm.txt link.txt && { cat asm.txt link.txt; fail "a tool warned"; }
[ -s etpu_toggle.elf ] || fail "no etpu_toggle.elf"

cp "$example"/etpu_toggle.TelvoProject "$example"/etpu_toggle.cmd "$example"/etpu_toggle.vec \
   "$example"/etpu_toggle.ebv .
mkdir registry
run() {
  local project=$1 log=$2
  shift 2
  local status=0
  VREX_REGISTRY_DIR="$work/registry" "$bin/Vrex_CL" -AutoRun "-p$project" "-lf5$log" \
    -lfmTestSuite -tnetpu_toggle "$@" <&- >"$log.out" 2>&1 || status=$?
  echo $status
}

# Both verdicts of a project; no message at all in the passing run.
verdicts() {
  local project=$1 tag=$2 status
  status=$(run "$project" "$tag.pass.log")
  [ "$status" = 0 ] || { cat "$tag.pass.log.out"; fail "$tag: the example exited with $status, not 0"; }
  grep -q 'Expected 0x000006, Found 0x000006 \[PASS\]' "$tag.pass.log" ||
    { cat "$tag.pass.log"; fail "$tag: no passed edge count"; }
  grep -q '\[FAIL\]' "$tag.pass.log" && { cat "$tag.pass.log"; fail "$tag: a check failed"; }
  grep -E 'Warning:|Error:|Please Note:|Internal diagnostics' "$tag.pass.log.out" &&
    fail "$tag: the run reported a message"
  status=$(run "$project" "$tag.fail.log" -dFAIL_ON_PURPOSE)
  [ "$status" = 255 ] || { cat "$tag.fail.log.out"; fail "$tag: FAIL_ON_PURPOSE exited with $status, not 255"; }
  grep -q 'Expected 0x000005, Found 0x000006 \[FAIL\]' "$tag.fail.log" ||
    { cat "$tag.fail.log"; fail "$tag: no failed edge count"; }
}

# The ELF marks its entry words: with the alert on invalid entries on, nothing is said.
verdicts etpu_toggle.TelvoProject elf
echo "road_test: assembled, linked, passed and failed on purpose"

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
echo "road_test: the copy save_elf_file made, passed and failed on purpose"

[ -n "$driver" ] || exit 0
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
echo "road_test: the dumped image of $words words as S-records, passed and failed on purpose"
