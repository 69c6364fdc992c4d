#!/usr/bin/env bash
# Two saves of one file at once, many rounds (ROUNDS on Linux, default
# 300; WINE_ROUNDS under Wine, where a process starts slowly, default 100): how
# many saves reported success, how many of those lost their change (the
# figure that must be 0), and how many were told that the file changed.
#
# - Linux, the file layer: the suite's rounds (tests/config_race_test.cpp),
#   on tmpfs and on a disk, by rename and in place, with every step of both
#   saves held a random time up to 2 ms by the delay shim.
# - Linux, the README's pattern: two "kwvctl --load F save F" at once, the
#   same four places, each save held as above.
# - Windows, under Wine: the Windows suite's rounds (processes of the suite
#   itself), by rename and in place, on a disk and on tmpfs.
#
#   bash bench/save-race.sh [ROUNDS [WINE_ROUNDS]]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-300}
wineRounds=${2:-100}
bash scripts/install-deps.sh build windows --polish-locale
cmake -S . -B build-race -DKWV_WINDOW=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-race -j2 --target config_test kwvctl kwv_delay_calls >/dev/null
source scripts/windows-build.sh
windows_build x64 config_test

work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all LANG=pl_PL.UTF-8 LC_ALL=pl_PL.UTF-8
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
shim=$PWD/build-race/tests/libkwv_delay_calls.so
held=(KWV_DELAY_CALLS=all KWV_DELAY_US=2000 KWV_DELAY_RANDOM=1)

echo "== Linux, the file layer, every step held up to 2 ms"
(cd build-race/tests && env LD_PRELOAD="$shim" "${held[@]}" KWV_RACE_ROUNDS="$rounds" \
  ./config_test --gtest_filter='*SavesAtOnce*' | grep '^saves at once')

echo "== Linux, two kwvctl --load F save F at once, every step held up to 2 ms"
kwvctl=$PWD/build-race/tools/kwvctl
for place in /dev/shm "$PWD/build-race"; do
  for mode in "by rename" "in place"; do
    folder=$(mktemp -d "$place/kwv-race.XXXXXX")
    file=$folder/site.kwv saved=0 lost=0 told=0
    for round in $(seq "$rounds"); do
      printf '[EEPROM]\r\nAdres=1\r\n' >"$file"
      [ "$mode" = "in place" ] && ln "$file" "$folder/second-name.kwv"
      env LD_PRELOAD="$shim" "${held[@]}" "$kwvctl" -q --load "$file" save "$file" \
        "t1.name=a$round" 2>"$folder/err1" &
      first=$!
      env LD_PRELOAD="$shim" "${held[@]}" "$kwvctl" -q --load "$file" save "$file" \
        "t2.name=b$round" 2>"$folder/err2" &
      second=$!
      codes=()
      wait "$first" && codes+=(0) || codes+=($?)
      wait "$second" && codes+=(0) || codes+=($?)
      for k in 1 2; do
        value=$([ $k = 1 ] && echo "a$round" || echo "b$round")
        if [ "${codes[$((k - 1))]}" = 0 ]; then
          saved=$((saved + 1))
          grep -q "^Temperatura$k=$value"$'\r'"\$" "$file" || lost=$((lost + 1))
        elif grep -q 'changed while it was being saved' "$folder/err$k"; then
          told=$((told + 1))
        else
          echo "kwvctl failed otherwise: $(cat "$folder/err$k")"
        fi
      done
      rm -f "$folder/second-name.kwv"
    done
    kind=$(stat -f -c %T "$folder")
    echo "kwvctl --load F save F, $kind, $mode: $rounds rounds, $saved saved, $lost lost, $told told"
    rm -rf "$folder"
  done
done

echo "== Windows (Wine), the file layer, processes of the suite"
# The prefix's ports stay hidden for the suite's processes too.
python3 tests/system/wine.py "$WINEPREFIX" -- bash -c '
  set -euo pipefail
  for place in "$PWD/build-windows" /dev/shm; do
    folder=$(mktemp -d "$place/kwv-race.XXXXXX")
    echo "$(stat -f -c %T "$folder"):"
    KWV_RACE_ROUNDS="$0" KWV_RACE_FOLDER="Z:${folder//\//\\}" \
      wine build-windows/tests/config_test.exe --gtest_filter="*SavesAtOnce*" |
      tr -d "\r" | grep "^saves at once"
    rm -rf "$folder"
  done' "$wineRounds"
