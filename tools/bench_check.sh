#!/usr/bin/env bash
# Times `jnode check` and `jnode fmt` on a file of about 64 MiB made by
# joining the benchmark corpora into one array, against `python3 -m json.tool`
# on the same file. The file lives in a scratch folder and is removed.
# usage: tools/bench_check.sh [JNODE_PROGRAM] [CORPUS_FOLDER]
set -euo pipefail
program="${1:-build/release/tools/jnode}"
data="${2:-../shared/bench-data}"
[ -d "$data" ] || { echo "no corpora in $data: nothing to measure"; exit 0; }
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
big="$scratch/big.json"
python3 - "$data" "$big" <<'PY'
import glob, sys
parts = [open(f, 'rb').read().strip() for f in sorted(glob.glob(sys.argv[1] + '/*.json'))]
out, target = bytearray(b'['), 64 * 1024 * 1024
while len(out) < target:
    for part in parts:
        if len(out) >= target:
            break
        if len(out) > 1:
            out += b',\n'
        out += part
out += b']\n'
open(sys.argv[2], 'wb').write(out)
PY
bytes=$(stat -c %s "$big")
measure() {  # label, command...: best of three wall times, as MB/s
  local label="$1" best=""
  shift
  for _ in 1 2 3; do
    local start end
    start=$(date +%s.%N)
    "$@" > /dev/null
    end=$(date +%s.%N)
    best=$(python3 -c "print(min(float('${best:-1e9}'), $end - $start))")
  done
  python3 -c "print('%-22s %6.3f s  %7.1f MB/s' % ('$label', $best, $bytes / 1e6 / $best))"
}
echo "file: $bytes bytes"
measure "jnode check" "$program" check "$big"
measure "jnode check --lenient" "$program" check --lenient "$big"
measure "jnode fmt" "$program" fmt "$big"
measure "python3 -m json.tool" python3 -m json.tool "$big"
