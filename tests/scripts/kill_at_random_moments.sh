#!/usr/bin/env bash
# Sends SIGKILL to conversions at random moments of their run and counts what they leave:
# temporary files (".NAME.tmp-*") and SIM files that are neither the previous one nor the
# complete new one, for a SIM file of 5 MB (208,333 records of 16 bytes). Usage:
# kill_at_random_moments.sh TOOL DIRECTORY [ROUNDS]
set -euo pipefail
tool=$(realpath "$1")
rounds=${3:-1000}
work=$(mktemp -d "$2/kill-rounds-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 - <<'PY'
import random
random.seed(1)
lines = []
for i in range(208333):
    rec = bytes([16, i * 16 >> 8 & 255, i * 16 & 255, 0]) + random.randbytes(16)
    lines.append(":" + rec.hex().upper() + "%02X" % (-sum(rec) & 255) + "\r\n")
open("big.hex", "w").write("".join(lines) + ":00000001FF\r\n")
PY
"$tool" big.hex complete.sim
echo previous > previous.sim
start=$(date +%s%N); "$tool" big.hex timing.sim; took=$(( ($(date +%s%N) - start) / 1000 )); rm timing.sim
left=0 partial=0 previous=0 complete=0
for _ in $(seq "$rounds"); do
  cp previous.sim big.sim
  "$tool" big.hex big.sim &
  pid=$!
  delay=$(( RANDOM * 32768 + RANDOM ))
  delay=$(( delay % (took + 1) ))
  sleep "$(printf '%d.%06d' $(( delay / 1000000 )) $(( delay % 1000000 )))"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  for name in .big.sim.tmp-*; do [ -e "$name" ] && { left=$((left + 1)); rm -f "$name"; }; done
  if cmp -s big.sim previous.sim; then previous=$((previous + 1));
  elif cmp -s big.sim complete.sim; then complete=$((complete + 1));
  else partial=$((partial + 1)); fi
done
fs=$(stat -f -c %T .)
echo "$rounds kills on $fs (a run takes ${took} us): $left temporary files left, $partial partial SIM files," \
  "$previous previous, $complete complete"
