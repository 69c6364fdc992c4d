#!/usr/bin/env bash
# Measures the rule by which a configuration file without a byte-order mark
# is read as UTF-8 or as Windows-1250 (config/file_text.cpp) on the word
# lists of the hunspell dictionaries of Polish, Czech, Slovak, Hungarian
# and Romanian, each word as written and in capitals (as channel names are
# often typed): per list, how many words put into a file in Windows-1250
# are read as UTF-8, and how many put in in UTF-8 are read as Windows-1250.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build encodings
cmake -S . -B build-bench -DKWV_TESTS=OFF -DKWV_WINDOW=ON -DKWV_BENCH=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-bench -j2 --target encoding_rule >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
args=()
for pair in pl_PL:Polish cs_CZ:Czech sk_SK:Slovak hu_HU:Hungarian ro_RO:Romanian; do
  code=${pair%%:*} name=${pair#*:}
  # The words of the dictionary (its first line is their count; a word ends
  # at its flags), read in the dictionary's own encoding.
  python3 - "/usr/share/hunspell/$code" "$work/$code" <<'PY'
import re, sys
source, target = sys.argv[1], sys.argv[2]
aff = open(source + ".aff", "rb").read().decode("latin-1")
found = re.search(r"^SET\s+(\S+)", aff, re.M)
charset = {"ISO8859-2": "iso8859_2"}.get(found.group(1), found.group(1)) if found else "utf-8"
lines = open(source + ".dic", "rb").read().decode(charset, "replace").splitlines()[1:]
words = sorted({re.split(r"[/\t ]", line, 1)[0] for line in lines if line.strip()})
with open(target + ".txt", "w", encoding="utf-8") as out:
    out.write("\n".join(words) + "\n")
with open(target + "-capitals.txt", "w", encoding="utf-8") as out:
    out.write("\n".join(sorted({w.upper() for w in words})) + "\n")
PY
  args+=("$name" "$work/$code.txt" "$name, capitals" "$work/$code-capitals.txt")
done
build-bench/bench/encoding_rule "${args[@]}" | column -t -s $'\t'
