#!/usr/bin/env bash
# Peak resident memory of `jnode check` on a generated 2 GiB document (one
# array of small records) and on the same bytes as NDJSON with --lines, read
# from the file and from a pipe. The files live in a scratch folder and are
# removed afterwards.
# usage: bench/stream_rss.sh [JNODE_PROGRAM] [GIB]
set -euo pipefail
program="${1:-build/release/tools/jnode}"
gib="${2:-2}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
python3 - "$scratch" "$gib" <<'PY'
import sys
folder, gib = sys.argv[1], int(sys.argv[2])
record = b'{"id":123456,"name":"a record of the generated document","tags":["x","y"],"ok":true,"v":1.25}'
block = b','.join([record] * 8192)
target = gib << 30
with open(folder + '/big.json', 'wb') as doc, open(folder + '/big.ndjson', 'wb') as lines:
    doc.write(b'[')
    written = 1
    line_block = b'\n'.join([record] * 8192) + b'\n'
    while written < target:
        if written > 1:
            doc.write(b',')
        doc.write(block)
        lines.write(line_block)
        written += len(block) + 1
    doc.write(b']\n')
PY
rss() {  # label, command...: the command's peak RSS in MiB and its wall time
  local label="$1"
  shift
  python3 - "$label" "$@" <<'PY'
import resource, subprocess, sys, time
start = time.time()
status = subprocess.call(sys.argv[2:], shell=False)
elapsed = time.time() - start
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
print('%-34s status %d  max RSS %7.1f MiB  %6.1f s' % (sys.argv[1], status, peak, elapsed))
PY
}
echo "document: $(stat -c %s "$scratch/big.json") bytes; NDJSON: $(stat -c %s "$scratch/big.ndjson") bytes"
rss "check FILE" "$program" check "$scratch/big.json"
rss "check --lines FILE" "$program" check --lines "$scratch/big.ndjson"
rss "check < pipe" sh -c "cat '$scratch/big.json' | '$program' check"
