#!/usr/bin/env bash
# A road checked against C: <name>.c compiled by ZELT_cc and linked by ZELT_link into an executable, run by
# Vrex_CL on a script that checks each result against what C gives. The script is printed by a program gcc
# builds (<name>_script.c), with the frame offsets the compiler's object gives the members of the class.
# Once as written (exit 0, every check passed) and once with one expected value wrong (exit 255).
#
#   gcc_road.sh <name> <class> <fewest offsets> <bin folder> <road folder> <gcc>
set -euo pipefail
name=$1
class=$2
fewest=$3
bin=$(cd "$4" && pwd)
road=$(cd "$5" && pwd)
gcc=$6
work=$(mktemp -d "/tmp/${name}_XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() {
  echo "$name: $*" >&2
  exit 1
}

cp "$road/$name.c" "$road/${name}_script.c" .
"$bin/ZELT_cc" "$name.c" "-out=$name.eao" >cc.txt 2>&1 || { cat cc.txt; fail "ZELT_cc failed"; }
grep -q "Success" cc.txt || { cat cc.txt; fail "no success from ZELT_cc"; }
"$bin/ZELT_link" "$name.eao" "-out=$name" >link.txt 2>&1 || { cat link.txt; fail "ZELT_link failed"; }
grep -q "Link Success" link.txt || { cat link.txt; fail "no 'Link Success'"; }
[ -s "$name.elf" ] || fail "no $name.elf"

# The members' channel-frame offsets, as the compiler laid them out.
sed -n "s/^\.def _${class}_OV613E_\([A-Za-z0-9]*\)_; \.val \(0x[0-9a-f]*\); \.scl 3;.*/#define OFF_\1 \2/p" \
  "$name.eao" >"${name}_offsets.h"
[ "$(wc -l <"${name}_offsets.h")" -ge "$fewest" ] || { cat "${name}_offsets.h"; fail "offsets missing"; }

cat >"$name.TelvoProject" <<PROJECT
project_file_version(4, 82, 0x42);

start_object_settings(MCU,0x0);
    set_string(VREX_BUILD_NAME,0,"etpu_toggle.VrexBuild");
    start_object_settings(TOP_TARGET,0x0);
        set_string(SCRIPT_NAME,0,"$name.cmd");
    end_object_settings(TOP_TARGET,0x0);
end_object_settings(MCU,0x0);
PROJECT
mkdir registry

# Runs the script the generator prints with the given options; echoes the exit status.
run() {
  local log=$1
  shift
  "$gcc" -w "$@" -o generate "${name}_script.c" || fail "gcc failed"
  ./generate >"$name.cmd"
  local status=0
  VREX_REGISTRY_DIR="$work/registry" "$bin/Vrex_CL" -AutoRun "-p$name.TelvoProject" "-lf5$log" \
    -lfmTestSuite "-tn$name" <&- >"$log.out" 2>&1 || status=$?
  echo $status
}

checks=$(grep -c '^verify_' <("$gcc" -w -o count "${name}_script.c" && ./count))
status=$(run pass.log)
[ "$status" = 0 ] || { cat pass.log.out; fail "the run exited with $status, not 0"; }
passed=$(grep -c '\[PASS\]' pass.log || true)
[ "$passed" = "$checks" ] || { grep -v '\[PASS\]' pass.log | head -40; fail "$passed of $checks checks passed"; }
grep -q '\[FAIL\]' pass.log && { grep '\[FAIL\]' pass.log | head; fail "a check failed"; }
grep -E 'Warning:|Error:|Internal diagnostics' pass.log.out && fail "the run reported a message"
echo "$name: $checks checks passed"

status=$(run fail.log -DFAIL_ON_PURPOSE)
[ "$status" = 255 ] || { cat fail.log.out; fail "FAIL_ON_PURPOSE exited with $status, not 255"; }
grep -q '\[FAIL\]' fail.log || fail "no failed check with FAIL_ON_PURPOSE"
echo "$name: failed on purpose"
