#!/usr/bin/env bash
# The Win32 tests that the program holds are the ones CTest runs: the program's own listing,
# under Wine, against the listing CTest took from the sources.
#   test_list.sh RUN PREFIX TESTS_EXE EXPECTED
set -euo pipefail
run=$1 prefix=$2 exe=$3 expected=$4
listed=$(mktemp)
trap 'rm -f "$listed"' EXIT
"$run" "$prefix" "$exe" --gtest_list_tests | tr -d '\r' |
  awk '/^[^ ]/ { suite = $1; next } /^  [^ ]/ { print suite $1 }' | sort >"$listed"
[ -s "$listed" ] || {
  echo "the program listed no test" >&2
  exit 1
}
if ! sort "$expected" | diff -u --label "listed by CTest" --label "held by the program" - "$listed"; then
  echo "CTest's listing of the Win32 tests differs from the program's (see above)" >&2
  exit 1
fi
echo "$(wc -l <"$listed") tests, listed alike"
