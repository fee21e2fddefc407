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
gcc=$6
source "$(dirname "$0")/road_lib.sh"
road_start "$name" "$4" "$5"

cp "$road/$name.c" "$road/${name}_script.c" .
road_compile "$name.c" "$name.eao"
road_link "$name.eao" "$name"

# The members' channel-frame offsets, as the compiler laid them out.
sed -n "s/^\.def _${class}_OV613E_\([A-Za-z0-9]*\)_; \.val \(0x[0-9a-f]*\); \.scl 3;.*/#define OFF_\1 \2/p" \
  "$name.eao" >"${name}_offsets.h"
[ "$(wc -l <"${name}_offsets.h")" -ge "$fewest" ] || { cat "${name}_offsets.h"; fail "offsets missing"; }

road_project etpu_toggle.VrexBuild "$name.cmd" >"$name.TelvoProject"

# Prints the script with the given generator options.
generate() {
  "$gcc" -w "$@" -o generate "${name}_script.c" || fail "gcc failed"
  ./generate
}

generate >"$name.cmd"
road_pass "$name.TelvoProject" pass.log "$(grep -c '^verify_' "$name.cmd")" "as written"
generate -DFAIL_ON_PURPOSE >"$name.cmd"
road_fail "$name.TelvoProject" fail.log "one value wrong"
