#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) in a folder of their own and runs each
# for a short fixed time from a freshly written seed corpus. Fails on any crash, sanitizer report or
# leak; the input that caused it is kept in the folder's artifacts/ and named in the output.
#
# usage: run-fuzz.sh BUILD_DIR [SECONDS]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="${1:?usage: run-fuzz.sh BUILD_DIR [SECONDS]}"
seconds="${2:-15}"
targets=(rpc_block_fuzz packet_fuzz connection_fuzz ini_fuzz text_fuzz script_fuzz pdu_fuzz cloud_reply_fuzz
         phone_fuzz upload_fuzz)

cxx="${QUOR_FUZZ_CXX:-clang++}"
if ! command -v "$cxx" >/dev/null; then
  echo "run-fuzz.sh: $cxx not found; scripts/setup.sh installs clang" >&2
  exit 1
fi

mkdir -p "$out"
out="$(cd "$out" && pwd)"
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
if [ ! -f "$out/CMakeCache.txt" ]; then
  cmake -S "$here/clang" -B "$out" "${generator[@]}" "${launcher[@]}" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_BUILD_TYPE=None >"$out/configure.log" 2>&1 || { cat "$out/configure.log"; exit 1; }
fi
cmake --build "$out" --parallel "$(nproc)" >"$out/build.log" 2>&1 || { cat "$out/build.log"; exit 1; }

# A fresh corpus each run: libFuzzer adds to its corpus folder, and a fixed seed over the same
# starting inputs keeps runs comparable.
rm -rf "$out/corpus" "$out/artifacts"
mkdir -p "$out/artifacts"
"$out/fuzz_seeds" "$out/corpus/rpc_block_fuzz" "$out/corpus/packet_fuzz" "$out/corpus/connection_fuzz"
# Targets of plain text formats start from the small files kept in seeds/<target>/.
for t in "${targets[@]}"; do
  mkdir -p "$out/corpus/$t"
  if [ -d "$here/seeds/$t" ]; then cp "$here/seeds/$t/"* "$out/corpus/$t/"; fi
done
# A small upload file from the template's schema, alone and as a phone sends it.
upload="$out/corpus/upload_fuzz/bills.db"
sqlite3 -bail "$upload" "PRAGMA page_size=512;" ".read $here/../../sync/mobile/jxcdatabase.sql" \
  "INSERT INTO AZ_ClientInfo (_ID, sClientCode, sClientName, bIsVendor, bIsCustomer) VALUES (1, 'C1', '客户', 'N', 'Y');
   INSERT INTO AZ_OtherInfo (_ID, nFieldType, sFieldName) VALUES (400900, 101, '箱');
   INSERT INTO AZ_WareInfo (_ID, sWareCode, sWareName, nWareUnit) VALUES (10, 'W1', '商品', 400900);
   INSERT INTO AZ_BillDetailAll (nBillType, sBillNumber, sRefNo, nClientID, nWareID, nDateTime, fUnitRate, nWareQty,
     fPrice, fTotal, fReceived, fDiscount, sSerialNo) VALUES
     (115, 'XS-1', NULL, 1, 10, 1710460800000, 12, 24, 2.5, 60, 50, 85, 'S1'), (115, 'XS-1', NULL, 1, 10, 0, 1, 1, 1, 1, 0, 0, ''),
     (171, '', 'SK-1', 1, 0, 0, 0, 0, 0, 0, 80, 0, ''), (1361, 'DB-1', NULL, 0, 10, 0, 1, 1, 1, 1, 0, 0, ''),
     (136, 'DB-1', NULL, 0, 10, 0, 1, 1, 1, 1, 0, 0, ''), (300, 'PD-1', NULL, 0, 10, 0, 1, -4, 8, 8, 0, 0, '');" "VACUUM;"
{ printf '<ConnectOK>\nL01\n张三\nandroid\n<TransferBills>\n%s\n' "$(stat -c %s "$upload")"; cat "$upload";
  printf '<DownBills>\n7\n2024-01-01\n2024-12-31\n'; } >"$out/corpus/phone_fuzz/upload-then-download"

export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:allocator_may_return_null=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# The targets run side by side so the whole run stays near one fuzzing period.
pids=()
for t in "${targets[@]}"; do
  max_len=4096
  case "$t" in phone_fuzz | upload_fuzz) max_len=16384 ;; esac  # room for a whole small SQLite file
  "$out/$t" -seed=1 -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len="$max_len" \
    -print_final_stats=1 -artifact_prefix="$out/artifacts/$t-" "$out/corpus/$t" \
    >"$out/$t.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  if wait "${pids[$i]}"; then
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$t.log")"
    echo "$t: no findings in ${seconds}s (${runs:-?} inputs)"
  else
    failed=1
    echo "$t: FAILED (log $out/$t.log)" >&2
    tail -n 60 "$out/$t.log" >&2
    ls "$out/artifacts" >&2
  fi
done
exit "$failed"
