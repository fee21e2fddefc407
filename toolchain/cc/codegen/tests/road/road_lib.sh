# What the road scripts share, sourced by each: a work folder, the compile and the link, the project and
# the console runner's pass and fail runs. Every failure ends the script with the road's name.

# road_start <name> <bin folder> <road folder>: sets $bin, $road and $work and moves into $work, which
# goes at exit unless KEEP is set.
road_start() {
  road_name=$1
  bin=$(cd "$2" && pwd)
  road=$(cd "$3" && pwd)
  work=$(mktemp -d "/tmp/${road_name}_XXXXXX")
  trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
  cd "$work"
  mkdir registry
}

fail() {
  echo "$road_name: $*" >&2
  exit 1
}

# road_compile <source> <object> [ZELT_cc options]: its console in <object>.cc.
road_compile() {
  local source=$1 object=$2
  shift 2
  "$bin/ZELT_cc" "$source" "$@" "-out=$object" >"$object.cc" 2>&1 || { cat "$object.cc"; fail "ZELT_cc $* failed"; }
  grep -q "Success" "$object.cc" || { cat "$object.cc"; fail "no success from ZELT_cc $*"; }
}

# road_link <object> <executable base> [ZELT_link options]: its console in <base>.link.
road_link() {
  local object=$1 base=$2
  shift 2
  "$bin/ZELT_link" "$object" "$@" "-out=$base" >"$base.link" 2>&1 || { cat "$base.link"; fail "ZELT_link $* failed"; }
  grep -q "Link Success" "$base.link" || { cat "$base.link"; fail "no 'Link Success' ($*)"; }
  [ -s "$base.elf" ] || fail "no $base.elf"
}

# road_project <build file> <script>: a project of one build and the top target's script.
road_project() {
  cat <<PROJECT
project_file_version(4, 82, 0x42);

start_object_settings(MCU,0x0);
    set_string(VREX_BUILD_NAME,0,"$1");
    start_object_settings(TOP_TARGET,0x0);
        set_string(SCRIPT_NAME,0,"$2");
    end_object_settings(TOP_TARGET,0x0);
end_object_settings(MCU,0x0);
PROJECT
}

# One eTPU2 engine for the engine-scratchpad model: 64 KB of code, 16 KB of parameter RAM, the host
# registers, faults beyond.
road_etpu2_build() {
  cat <<'BUILD'
instantiate_target_ex1(ETPU_SIM, ETPU2_SIM_A, "eTPU");
add_mem_block("eTPU", 0x0000, 0xFFFF, "Code", ETPU_CODE_SPACE);
add_non_mem_block("eTPU", 0x10000, 0xFFFFFFFF, "UnusedCode", ETPU_CODE_SPACE);
set_block_to_bus_fault("eTPU", "UnusedCode", ETPU_CODE_SPACE, RW_ALL);
add_mem_block("eTPU", 0x0000, 0x3FFF, "Pram", ETPU_DATA_SPACE);
add_non_mem_block("eTPU", 0x4000, 0xFFFFFFFF, "UnusedPram", ETPU_DATA_SPACE);
set_block_to_bus_fault("eTPU", "UnusedPram", ETPU_DATA_SPACE, RW_ALL);
add_non_mem_block("eTPU", 0x0000, 0x0BFF, "Host", ETPU_CTRL_SPACE);
set_block_to_internal("eTPU", "Host", ETPU_CTRL_SPACE, RW_ALL);
add_non_mem_block("eTPU", 0x0C00, 0xFFFFFFFF, "UnusedHost", ETPU_CTRL_SPACE);
set_block_to_bus_fault("eTPU", "UnusedHost", ETPU_CTRL_SPACE, RW_ALL);
add_mem_block("eTPU", 0x0000, 0x00FF, "Nodes", ETPU_NODE_SPACE);
add_non_mem_block("eTPU", 0x0100, 0xFFFFFFFF, "UnusedNodes", ETPU_NODE_SPACE);
set_block_to_bus_fault("eTPU", "UnusedNodes", ETPU_NODE_SPACE, RW_ALL);
add_non_mem_block("eTPU", 0, 0xFFFFFFFF, "Unused", ETPU_UNUSED_SPACE + ETPU_DATA_24_SPACE);
set_block_to_bus_fault("eTPU", "Unused", ETPU_UNUSED_SPACE + ETPU_DATA_24_SPACE, RW_ALL);
BUILD
}

# road_run <project> <log> [Vrex_CL options]: sets $status.
road_run() {
  local project=$1 log=$2
  shift 2
  status=0
  rm -f "$log" "$log.out"
  VREX_REGISTRY_DIR="$work/registry" "$bin/Vrex_CL" -AutoRun "-p$project" "-lf5$log" -lfmTestSuite \
    "-tn$road_name" "$@" <&- >"$log.out" 2>&1 || status=$?
}

# road_pass <project> <log> <checks> <label> [Vrex_CL options]: exit 0, every check passed, no message.
road_pass() {
  local project=$1 log=$2 checks=$3 label=$4
  shift 4
  road_run "$project" "$log" "$@"
  [ "$status" = 0 ] || { cat "$log.out"; grep '\[FAIL\]' "$log" | head -20; fail "$label: the run exited with $status, not 0"; }
  local passed
  passed=$(grep -c '\[PASS\]' "$log" || true)
  [ "$passed" = "$checks" ] || { grep -v '\[PASS\]' "$log" | head -40; fail "$label: $passed of $checks checks passed"; }
  grep -q '\[FAIL\]' "$log" && { grep '\[FAIL\]' "$log" | head; fail "$label: a check failed"; }
  grep -E 'Warning:|Error:|Internal diagnostics' "$log.out" && fail "$label: the run reported a message"
  echo "$road_name $label: $checks checks passed"
}

# road_fail <project> <log> <label> [Vrex_CL options]: exit 255 with a failed check; sets $failed.
road_fail() {
  local project=$1 log=$2 label=$3
  shift 3
  road_run "$project" "$log" "$@"
  [ "$status" = 255 ] || { cat "$log.out"; fail "$label: a wrong expectation exited with $status, not 255"; }
  failed=$(grep -c '\[FAIL\]' "$log" || true)
  [ "$failed" -ge 1 ] || fail "$label: no failed check"
  echo "$road_name $label: failed on purpose"
}
