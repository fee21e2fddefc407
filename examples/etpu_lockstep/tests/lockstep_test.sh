#!/usr/bin/env bash
# The lock-step example end to end with Vrex_CL: the toggle example's executable run by the simulator
# and the reference model side by side (an eTPU1 pair, then an eTPU2 pair), compared by the test bed;
# the model's planted defect found; the recorded log replayed without the model, clean and edited; and
# the model library's failures at construction (a corrupted code write, a missing library, a library
# that lacks an entry point).
#
#   lockstep_test.sh <bin folder> <example folder> <etpu_toggle.elf>
set -euo pipefail
bin=$(cd "$1" && pwd)
example=$(cd "$2" && pwd)
elf=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
work=$(mktemp -d /tmp/etpu_lockstep_XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() {
  echo "lockstep_test: $*" >&2
  exit 1
}

cp "$example"/*.TelvoProject "$example"/etpu_lockstep.cmd "$example"/etpu_lockstep.vec "$elf" .
mkdir registry models
export VREX_REGISTRY_DIR="$work/registry" VREX_ETPU_MODEL_DIR="$work/models"
run() {
  local program=$1 project=$2 out=$3
  shift 3
  local status=0
  "$program" -AutoRun "-p$project" "-lf5$out.log" -lfmTestSuite -tnlockstep "$@" <&- >"$out" 2>&1 || status=$?
  echo $status
}
log=etpu_toggle.LockStepLog
mismatch='!!!! CONFORMANCE MISMATCH !!!!'

# Both pairs run clean: the script's checks pass on both engines, the log lies beside the executable.
for project in etpu_lockstep etpu_lockstep2; do
  rm -f $log
  status=$(run "$bin/Vrex_CL" $project.TelvoProject $project.out)
  [ "$status" = 0 ] || { cat $project.out; fail "$project exited with $status, not 0"; }
  grep -qF "$mismatch" $project.out && { cat $project.out; fail "$project: a mismatch in the clean run"; }
  [ "$(grep -c 'Expected 0x000006, Found 0x000006 \[PASS\]' $project.out.log)" = 2 ] ||
    { cat $project.out.log; fail "$project: the edge count did not pass on both engines"; }
  [ -s $log ] || fail "$project: no lock-step log beside the executable"
  # All twenty registers under the first time line; later time lines only where the time changed, each
  # followed by a change.
  head -1 $log | grep -q '^time=' || fail "$project: the log does not start with a time"
  [ "$(sed -n '2,21p' $log | grep -c '^ [a-zA-Z]*=')" = 20 ] || fail "$project: not all twenty registers first"
  awk '/^time=/ { if (last == $0 || previous == "time") exit 1; last = $0; previous = "time"; next }
       { previous = "reg" } END { if (previous == "time") exit 1 }' $log ||
    fail "$project: a time line without a change, or a repeated time"
  [ -s models/GuiApi.log ] || fail "$project: no API call log"
  # In test-suite mode every compare in a thread notes the simulator's source line.
  grep -q 'etpu_toggle[.][a-z]*", line [0-9]* : cross-check done' $project.out ||
    { head -50 $project.out; fail "$project: no cross-check notes"; }
  cp $log $project.clean.LockStepLog
done

# The planted defect: a register bit of the model flipped from microcycle 100 on.
status=$(VREX_ETPU_MODEL_FLIP="diob 0 100" run "$bin/Vrex_CL" etpu_lockstep.TelvoProject defect.out)
[ "$status" = 255 ] || { cat defect.out; fail "the defect run exited with $status, not 255"; }
grep -qF "$mismatch" defect.out || { cat defect.out; fail "the defect run reported no mismatch"; }
grep -q 'REASON:  diob Mismatch,' defect.out || { cat defect.out; fail "the mismatch does not name diob"; }

# The clean eTPU1 log replayed against the simulator alone.
cp etpu_lockstep.clean.LockStepLog $log
status=$(run "$bin/Vrex_CL" etpu_lockstep_log.TelvoProject replay.out)
[ "$status" = 0 ] || { cat replay.out; fail "the replay exited with $status, not 0"; }
grep -qF "$mismatch" replay.out && { cat replay.out; fail "the replay of the clean log mismatched"; }
grep -q 'etpu_toggle[.][a-z]*", Line [0-9]* : Expect p = 0x1 ' replay.out ||
  { head -50 replay.out; fail "the replay noted no expected value"; }

# The log edited at one register: the mismatch gives the log line and both times.
line=$(grep -n '^ chanReg=0x000001' etpu_lockstep.clean.LockStepLog | head -1 | cut -d: -f1)
[ -n "$line" ] || fail "no chanReg change in the clean log"
sed "${line}s/chanReg=0x000001/chanReg=0x000003/" etpu_lockstep.clean.LockStepLog >$log
status=$(run "$bin/Vrex_CL" etpu_lockstep_log.TelvoProject edited.out)
[ "$status" = 255 ] || { cat edited.out; fail "the edited replay exited with $status, not 255"; }
for text in "$mismatch" 'chanReg Mismatch,' 'Log File Line: ' 'At LOG Time: ' 'At SIM Time: '; do
  grep -qF "$text" edited.out || { cat edited.out; fail "the edited replay did not say '$text'"; }
done

# An unrecognized line is reported and skipped; a missing log is reported once.
{ head -21 etpu_lockstep.clean.LockStepLog; echo 'what is this'; tail -n +22 etpu_lockstep.clean.LockStepLog; } >$log
status=$(run "$bin/Vrex_CL" etpu_lockstep_log.TelvoProject unknown.out)
grep -q 'Unrecognized line found in Lock Step Log file:' unknown.out || { cat unknown.out; fail "no unrecognized line"; }
grep -q 'what is this' unknown.out || { cat unknown.out; fail "the unrecognized line is not shown"; }
grep -qF "$mismatch" unknown.out && { cat unknown.out; fail "the skipped line caused a mismatch"; }
rm -f $log
status=$(run "$bin/Vrex_CL" etpu_lockstep_log.TelvoProject missing.out)
[ "$status" = 255 ] || { cat missing.out; fail "the run without a log exited with $status, not 255"; }
[ "$(grep -c 'Unable to open the Lock-Step log file for reading:' missing.out)" = 1 ] ||
  { cat missing.out; fail "the missing log was not reported exactly once"; }

# Corrupted code writes fail the model's read/write diagnostics at construction.
status=$(VREX_ETPU_MODEL_CORRUPT_CODE=1 run "$bin/Vrex_CL" etpu_lockstep.TelvoProject corrupt.out)
[ "$status" != 0 ] || fail "the corrupted model was accepted"
grep -q 'Model ETPU Code Rd/Wr Diagnostics' corrupt.out || { cat corrupt.out; fail "no diagnostics failure"; }

# A program folder without the model library, and one whose library lacks an entry point.
mkdir lonely
cp "$bin/Vrex_CL" "$bin/ZELT_cpp" "$bin/etpu_lockstep.VrexBuild" lonely/
status=$(run lonely/Vrex_CL etpu_lockstep.TelvoProject lonely.out)
[ "$status" = 1 ] || { cat lonely.out; fail "the run without the model library exited with $status, not 1"; }
grep -q "Unable to load the following eTpuDll.dll .*lonely/libEtpuDll.so" lonely.out ||
  { cat lonely.out; fail "no warning naming the missing library"; }
grep -q 'Unable to load the ETPU DLL Model' lonely.out || { cat lonely.out; fail "no unrecoverable error"; }
cp "$bin/../model_lacking/libEtpuDll.so" lonely/
status=$(run lonely/Vrex_CL etpu_lockstep.TelvoProject lacking.out)
[ "$status" = 1 ] || { cat lacking.out; fail "the run with a lacking library exited with $status, not 1"; }
grep -q 'Unable to bind with the following function DllOpenVCD' lacking.out ||
  { cat lacking.out; fail "the missing entry point was not named"; }

echo "lockstep_test: clean pairs, defect found, log replayed clean and edited, model failures reported"
