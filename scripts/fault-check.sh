#!/usr/bin/env bash
# Proves that the test suite catches real slips: puts each fault of a table
# (scripts/faults.txt, or the file given) into a copy of the tree, one at a
# time, rebuilds what it touches, runs the suite until a test fails (the
# fault's first tests first, built alone, then the rest), and takes the
# fault out again. Prints each fault as "caught" (with the test
# that caught it) or "NOT CAUGHT", with the time it took; exits non-zero
# when one is not caught, does not build, or the table names a line that
# is not there exactly once.
#
#   bash scripts/fault-check.sh [--check | --keep] [FAULTS]
#
# --check only checks the table against the tree; --keep leaves the copy
# and its build in the folder printed at the start.
set -euo pipefail
cd "$(dirname "$0")/.."
source=$PWD

check=false
keep=false
case ${1:-} in
  --check) check=true && shift ;;
  --keep) keep=true && shift ;;
esac
table=$(realpath "${1:-scripts/faults.txt}")

$check || bash scripts/install-deps.sh build faults

work=$(mktemp -d /tmp/kwv-faults.XXXXXX)
tree=$work/tree
build=$work/build
home=$work/home
applied=""  # the file of the copy that holds a fault, while it does
cleanup() {
  if [ -n "$applied" ]; then cp -p "$work/original" "$tree/$applied"; fi
  if $keep; then echo "The copy and its build stay in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The same home of its own as the test command's.
export HOME=$home
export XDG_CONFIG_HOME=$home/.config
export XDG_RUNTIME_DIR=$home/runtime
mkdir -m 0700 -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen
# Kept between runs, beside the other build folders; paths in the copy are
# hashed as relative ones, so that a later run's copy finds them.
export CCACHE_DIR=$source/build-faults/ccache
export CCACHE_BASEDIR=$work

# The faults: blocks of "fault:", "in:", optionally "first:" (a ctest
# regular expression of the tests to run first), "-" (a part of the one
# line it changes, as it stands) and "+" (what that part becomes).
names=() files=() firsts=() finds=() intos=()
trimmed() {
  local s=$1
  s=${s#"${s%%[![:space:]]*}"}
  printf '%s' "${s%"${s##*[![:space:]]}"}"
}
while IFS= read -r line || [ -n "$line" ]; do
  case $line in
    fault:*)
      names+=("$(trimmed "${line#fault:}")")
      files+=("") firsts+=("") finds+=("") intos+=("")
      ;;
    in:*) files[-1]=$(trimmed "${line#in:}") ;;
    first:*) firsts[-1]=$(trimmed "${line#first:}") ;;
    -*) finds[-1]=$(trimmed "${line#-}") ;;
    +*) intos[-1]=$(trimmed "${line#+}") ;;
    '' | '#'*) ;;
    *)
      echo "fault-check: $table: a line of no kind: $line" >&2
      exit 2
      ;;
  esac
done <"$table"

# Only what the repository holds, as the working tree has it; no build folders.
mkdir -p "$tree"
git -C "$source" ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do
    if [ -e "$f" ]; then printf '%s\0' "$f"; fi
  done | xargs -0 cp --parents -t "$tree"

# The table cannot rot unseen: each fault changes exactly one line that is there.
bad=0
for i in "${!names[@]}"; do
  f=${files[$i]}
  why=""
  if [ -z "$f" ] || [ ! -f "$tree/$f" ]; then
    why="no such file '$f'"
  elif [ -z "${finds[$i]}" ] || [ "${finds[$i]}" = "${intos[$i]}" ]; then
    why="it changes nothing"
  else
    count=$(grep -cF -- "${finds[$i]}" "$tree/$f" || true)
    [ "$count" -eq 1 ] || why="its text is on $count lines of $f, not on one"
  fi
  if [ -n "$why" ]; then
    echo "fault-check: '${names[$i]}': $why" >&2
    bad=1
  fi
done
[ $bad -eq 0 ] || exit 2
if $check; then
  echo "${#names[@]} faults, each on one line of its file."
  exit 0
fi

echo "Faults: ${#names[@]} from $table; the copy in $work"
started=$(date +%s)
cmake -S "$tree" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O0 \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >"$work/configure.log"
if ! cmake --build "$build" -j2 >"$work/build.log" 2>&1; then
  tail -30 "$work/build.log"
  echo "fault-check: the tree does not build" >&2
  exit 1
fi
echo "Built in $(($(date +%s) - started)) s."
# Taking a fault out again puts back this build and the file as it was,
# its time too, so that nothing needs building again.
cp -a "$build" "$work/pristine"

# Every ctest test that would catch a fault must pass without it: the
# cases of the label "linux" (the other labels of the build folder build
# and check the package, fuzz, boot the real serial drivers' guest and run
# this check itself; a slip in the port layer is caught on pseudo-terminals
# here).
run_tests() {
  ctest --test-dir "$build" -L '^linux$' -j2 --timeout 120 --stop-on-failure "$@" \
    >"$work/ctest.log" 2>&1
}
# The first test the last run names as failed.
failed_test() {
  sed -n '/The following tests FAILED:/,$p' "$work/ctest.log" |
    sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\) .*/\1/p' | head -1
}
# The test programs that run the tests of a regular expression: what a
# fault's first tests need built.
programs_of() {
  ctest --test-dir "$build" -N --show-only=json-v1 -L '^linux$' -R "$1" |
    grep -o '"/[^"]*/tests/[A-Za-z0-9_]*"' | tr -d '"' | xargs -r -n1 basename | sort -u
}
programs=()
for i in "${!firsts[@]}"; do
  r=${firsts[$i]}
  programs+=("")
  [ -n "$r" ] || continue
  programs[$i]=$(programs_of "$r" | tr '\n' ' ')
  if [ -z "${programs[$i]// /}" ]; then
    echo "fault-check: '${names[$i]}': no test matches first: $r" >&2
    exit 2
  fi
done
before=$(date +%s)
if ! run_tests; then
  tail -30 "$work/ctest.log"
  echo "fault-check: the suite fails without a fault ($(failed_test)): nothing can be judged" >&2
  exit 1
fi
echo "The suite passes without a fault in $(($(date +%s) - before)) s."
echo

missed=0
for i in "${!names[@]}"; do
  f=${files[$i]}
  t0=$(date +%s)
  cp -p "$tree/$f" "$work/original"
  applied=$f
  FIND=${finds[$i]} INTO=${intos[$i]} perl -pi -e 's/\Q$ENV{FIND}\E/$ENV{INTO}/' "$tree/$f"
  rest=()
  if [ -n "${firsts[$i]}" ]; then rest=(-E "${firsts[$i]}"); fi
  outcome="NOT CAUGHT"
  by=""
  # The first tests' programs alone are built before those tests run; the
  # rest only when they pass.
  if [ -n "${firsts[$i]}" ] &&
    ! cmake --build "$build" -j2 --target ${programs[$i]} >"$work/build.log" 2>&1; then
    outcome=BROKEN
  elif [ -n "${firsts[$i]}" ] && ! run_tests -R "${firsts[$i]}"; then
    outcome=caught
    by=$(failed_test)
  elif ! cmake --build "$build" -j2 >"$work/build.log" 2>&1; then
    outcome=BROKEN
  elif ! run_tests "${rest[@]}"; then
    outcome=caught
    by=$(failed_test)
  fi
  cp -p "$work/original" "$tree/$f"
  applied=""
  rm -rf "$build"
  cp -a "$work/pristine" "$build"
  [ "$outcome" = caught ] || missed=$((missed + 1))
  printf '%-10s %4d s  %s (%s)%s\n' "$outcome" $(($(date +%s) - t0)) "${names[$i]}" "$f" \
    "${by:+, by $by}"
  # A fault must compile: one that does not is a row to mend, not a catch.
  if [ "$outcome" = BROKEN ]; then grep -m3 'error' "$work/build.log" || true; fi
done

echo
echo "${#names[@]} faults, $((${#names[@]} - missed)) caught, in $(($(date +%s) - started)) s."
if [ $missed -gt 0 ]; then
  echo "fault-check: $missed fault(s) not caught" >&2
  exit 1
fi
