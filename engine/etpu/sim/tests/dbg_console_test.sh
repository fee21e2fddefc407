#!/usr/bin/env bash
# The console program has no hardware access: a build script naming the hardware eTPU target is refused,
# even with the cable library beside the program, and the cable is never called.
#
#   dbg_console_test.sh <Vrex_CL> <libUNIT_CFZ.so>
set -euo pipefail
work=$(mktemp -d /tmp/etpu_dbg_cl_XXXXXX)
trap 'rm -rf "$work"' EXIT
cp "$1" "$2" "$work"/
cd "$work"
mkdir registry
printf 'instantiate_target_ex1(ETPU_DBG, ETPU1_SIM_A, "Dbg");\n' >Dbg.VrexBuild
printf 'project_file_version(4, 82, 0x42);\n\nstart_object_settings(MCU,0x0);\n    set_string(VREX_BUILD_NAME,0,"Dbg.VrexBuild");\nend_object_settings(MCU,0x0);\n' >Dbg.TelvoProject
status=0
VREX_REGISTRY_DIR="$work/registry" VREX_UNIT_CFZ_RECORD="$work/cable.txt" \
  ./Vrex_CL -AutoRun -pDbg.TelvoProject -lf5out.log -lfmTestSuite -tndbg <&- >out.txt 2>&1 || status=$?
fail() {
  cat out.txt
  echo "dbg_console_test: $*" >&2
  exit 1
}
[ "$status" != 0 ] || fail "the build script ran"
grep -qF "The class of this target type is not part of this program, Top_Obj_Mgr::add_target() Dbg" out.txt ||
  fail "no refusal of the hardware target"
grep -qF "Unable to run build script Dbg.VrexBuild" out.txt || fail "the build did not stop"
[ ! -e cable.txt ] || fail "the cable was called"
echo "dbg_console_test: passed"
