#!/bin/sh
# Writes a benchmark batch: the lines of LIST repeated, LINES lines in all (100000 unless
# given), on standard output.
# usage: bench/batches/make_batch.sh LIST [LINES]
set -eu
awk -v lines="${2:-100000}" '{ list[n++] = $0 } END { for (i = 0; i < lines; ++i) print list[i % n] }' "$1"
