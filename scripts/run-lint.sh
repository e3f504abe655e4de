#!/usr/bin/env bash
# Checks that every C++ file of the repository is laid out as .clang-format
# says (`git ls-files '*.cpp' '*.h' | xargs clang-format -i` lays them out),
# then runs clang-tidy (.clang-tidy: bugprone, performance, the static
# analyzer, functions of cognitive complexity over 25) and cppcheck (its
# warning, performance and portability checks, which find a few things
# clang-tidy does not; a `// cppcheck-suppress ID ; reason` comment silences
# one finding) over every source file of src/ and tools/, with the compile
# commands of build/ (configured as scripts/build.sh configures it). Fails on
# any finding.
#
# Usage: run-lint.sh [FILE...]   only these files (paths from the repository root)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" --lint
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCOMANDA_WERROR=ON >/dev/null

cd "$root"
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if ! clang-format --dry-run --Werror "${sources[@]}" 2>"$root/build/format.log"; then
  grep -E '(warning|error):' "$root/build/format.log" | cut -d: -f1 | sort -u | sed 's/$/: not laid out as .clang-format says/' >&2
  echo "run-lint: lay them out with: clang-format -i FILE..." >&2
  exit 1
fi

if ! cppcheck --project="$root/build/compile_commands.json" -i "$root/build" -i "$root/tests" -i "$root/bench" \
  -i "$root/fuzz" --enable=warning,performance,portability --inline-suppr --library=qt \
  --suppress=missingIncludeSystem --error-exitcode=1 --quiet -j "$(nproc)" 2>"$root/build/cppcheck.log"; then
  grep -E '(warning|error|performance|portability):' "$root/build/cppcheck.log" >&2
  echo "run-lint: cppcheck found the above (whole output: $root/build/cppcheck.log)" >&2
  exit 1
fi

if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files 'src/*.cpp' 'tools/*.cpp')
fi
# One clang-tidy a core; each prints its findings, and any finding is an
# error (WarningsAsErrors in .clang-tidy), so a failed run is a finding.
log="$root/build/lint.log"
status=0
printf '%s\n' "${files[@]}" |
  xargs -P "$(nproc)" -n 4 clang-tidy -p "$root/build" --quiet >"$log" 2>&1 || status=$?
grep -E '(warning|error):' "$log" | sort -u || true
if [ $status -ne 0 ]; then
  echo "run-lint: clang-tidy found the above in ${#files[@]} files (whole output: $log)" >&2
  exit 1
fi
echo "run-lint: ${#files[@]} files, no finding" >&2
