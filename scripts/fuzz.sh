#!/usr/bin/env bash
# Fuzzes the demo's parsers of outside input for longer than the `fuzz` tests
# do: builds the fuzz tree (build-fuzz, clang with libFuzzer, ASan + UBSan),
# then runs each target for the given minutes, niced.
#
#   scripts/fuzz.sh [minutes per target, default 10] [target ...]
#
# FUZZ_RUNS=N also stops a target after N executions; FUZZ_PARALLEL=N runs N
# targets at a time (default 1); FUZZ_SYSTEM_LIBRARIES=1 fuzzes in a tree of
# its own, build-fuzz-system, linked against the system's uninstrumented
# libraries: what instrumenting them adds is the difference. What a target
# finds (crash, leak, timeout, out-of-memory) is kept under
# tests/fuzz/regressions/<target>/, which the `fuzz` tests replay: commit it
# with its fix. New interesting inputs
# accumulate in build-fuzz/fuzz-corpus/<target>/ from run to run.
set -euo pipefail
cd "$(dirname "$0")/.."

minutes="${1:-10}"
shift || true
parallel="${FUZZ_PARALLEL:-1}"
build="$PWD/build-fuzz"  # absolute: some targets change their working directory
system_libraries=OFF
if [ -n "${FUZZ_SYSTEM_LIBRARIES:-}" ]; then
  build="$PWD/build-fuzz-system"
  system_libraries=ON
fi

if ! command -v clang++-14 > /dev/null; then
  echo "fuzz: clang++-14 is missing; scripts/install-deps.sh --test installs it" >&2
  exit 1
fi
mkdir -p "$build/fuzz-logs"
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOSTRAVEN_TESTS=OFF -DOSTRAVEN_FUZZ=ON \
  -DOSTRAVEN_FUZZ_SYSTEM_LIBRARIES=$system_libraries > "$build/fuzz-logs/configure.log" 2>&1 ||
  { cat "$build/fuzz-logs/configure.log" >&2; exit 1; }
cmake --build "$build" -j"$(nproc)" --target fuzz_targets > "$build/fuzz-logs/build.log" 2>&1 ||
  { tail -40 "$build/fuzz-logs/build.log" >&2; exit 1; }

# One target: its log, then one summary line.
run_target() {
  local name="$1" program="$2" flags="$3"
  local corpus="$build/fuzz-corpus/$name" regressions="$PWD/tests/fuzz/regressions/$name"
  local log="$build/fuzz-logs/$name.log"
  mkdir -p "$corpus" "$regressions"
  local start=$SECONDS status=0
  # shellcheck disable=SC2086  # the flags are words
  nice "$program" $flags -max_total_time=$((minutes * 60)) ${FUZZ_RUNS:+-runs=$FUZZ_RUNS} \
    -print_final_stats=1 -artifact_prefix="$regressions/" \
    "$corpus" "$PWD/tests/fuzz/corpus/$name" "$regressions" < /dev/null > /dev/null 2> "$log" || status=$?
  local execs cov cpu
  execs=$(grep -a -o 'number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  cov=$(grep -a -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
  # This subshell's children: the fuzzer's user and system time, as "XmY.YYYs"
  # (`times` must run in this shell, not in a pipe's).
  times > "$log.times"
  cpu=$(tail -1 "$log.times" | awk '{print $1 " user " $2 " sys"}')
  if [ $status -eq 0 ]; then
    printf '%-14s %10s executions  cov: %-5s %5ss (CPU %s)  no finding\n' "$name" "${execs:-?}" \
      "${cov:-?}" $((SECONDS - start)) "$cpu"
  else
    printf '%-14s FINDING after %ss, kept as: %s (log: %s)\n' "$name" $((SECONDS - start)) \
      "$(grep -a -o 'Test unit written to .*' "$log" | sed 's/Test unit written to //' || true)" "$log"
    return 1
  fi
}

status=0
running=0
while read -r name program flags; do
  if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qx "$name"; then
    continue
  fi
  run_target "$name" "$program" "$flags" &
  running=$((running + 1))
  if [ $running -ge "$parallel" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
done < "$build/tests/fuzz/targets.txt"  # (the fuzzers' input is /dev/null, not this list)
while [ $running -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
