#!/usr/bin/env python3
"""Instructions ihex2sim spends by record length, for each hex kernel (callgrind).

For each length, an input of CRLF data records of that length (the shape compare.py measures:
the records of a 64 KiB image, once, as --strict takes it, then the end-of-file record) is
converted to /dev/null under callgrind, with each kernel forced
through IHEX2SIM_KERNEL. The count of a file holding only the end-of-file record is taken off,
so that the figures are the lines' own: millions of instructions per MB of text, and
instructions per line and per data byte.

--all checks the goal over every length 1..255: no length costs more per data byte than a
shorter one split into as many SIM records (72 data bytes each), within 5%; with --check a
missed goal exits 1.

usage: bench/record_lengths.py [--build build] [--lengths 1,4,...] [--all [--check]] [--strict]
                               [--kernels avx2,sse2,portable] [--jobs N]
"""
import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare import callgrind_instructions, kernel_runs, make_strict_hex, with_kernel  # noqa: E402

TABLE_LENGTHS = (1, 4, 8, 16, 20, 32, 48, 64, 72, 73, 128, 255)
KERNELS = ("avx2", "sse2", "portable")
SIM_MAX_DATA = 72
SLACK = 1.05


def line_count(path):
    with open(path, "rb") as src:
        return src.read().count(b"\n") - 1  # the end-of-file record is the start-up's


def measure(tool, kernel, strict, path, folder):
    """(instructions of the run, lines) of one input."""
    work = tempfile.mkdtemp(dir=folder)
    argv = [tool] + (["--strict"] if strict else []) + [path, "/dev/null"]
    count = callgrind_instructions(work, argv, with_kernel(kernel))
    shutil.rmtree(work, ignore_errors=True)
    return count


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="the build folder (default: build)")
    parser.add_argument("--lengths", default=",".join(map(str, TABLE_LENGTHS)),
                        help=f"record lengths, comma-separated (default: {','.join(map(str, TABLE_LENGTHS))})")
    parser.add_argument("--all", action="store_true", help="every length 1..255, and the goal on them")
    parser.add_argument("--check", action="store_true", help="with --all, exit 1 when the goal is missed")
    parser.add_argument("--strict", action="store_true", help="run with --strict")
    parser.add_argument("--kernels", default=",".join(KERNELS), help=f"the hex kernels (default: {','.join(KERNELS)})")
    parser.add_argument("--jobs", type=int, default=os.cpu_count(),
                        help=f"callgrind runs at a time (default: {os.cpu_count()}, the cores)")
    args = parser.parse_args()

    tool = os.path.abspath(os.path.join(args.build, "ihex2sim"))
    if not os.path.exists(tool) or not shutil.which("valgrind"):
        sys.exit(f"needs {tool} and valgrind")
    lengths = range(1, 256) if args.all else [int(n) for n in args.lengths.split(",")]
    folder = tempfile.mkdtemp(prefix="ihex2sim-lengths-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    try:
        empty = os.path.join(folder, "empty.hex")
        with open(empty, "wb") as out:
            out.write(b":00000001FF\r\n")
        kernels = [k for k in args.kernels.split(",") if kernel_runs(tool, k, folder)]
        inputs = {n: make_strict_hex(folder, f"len{n}", n, count=n) for n in lengths}
        jobs = {}
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            for kernel in kernels:
                jobs[kernel, 0] = pool.submit(measure, tool, kernel, args.strict, empty, folder)
                for n, path in inputs.items():
                    jobs[kernel, n] = pool.submit(measure, tool, kernel, args.strict, path, folder)
        mode = "--strict" if args.strict else "default mode"
        print(f"instructions by record length ({tool}, {mode}, CRLF, a 64 KiB image an input, start-up taken off)")
        print(f"{'length':>6} " + " ".join(f"{k + ' M/MB':>13} {'/line':>7} {'/byte':>6}" for k in kernels))
        per_byte = {}
        for n, path in inputs.items():
            lines, mb = line_count(path), os.path.getsize(path) / 1e6
            cells = []
            for kernel in kernels:
                own = jobs[kernel, n].result() - jobs[kernel, 0].result()
                per_byte[kernel, n] = own / lines / n
                cells.append(f"{own / mb / 1e6:13.3f} {own / lines:7.1f} {own / lines / n:6.2f}")
            if not args.all or n in TABLE_LENGTHS:
                print(f"{n:6} " + " ".join(cells))
        if args.all:
            missed = []
            for kernel in kernels:
                best = {}  # per SIM record count: the lowest cost per byte of a shorter length so far
                worst = (0.0, 0, 0)
                for n in lengths:
                    records = (n + SIM_MAX_DATA - 1) // SIM_MAX_DATA
                    if records in best:
                        low, at = best[records]
                        ratio = per_byte[kernel, n] / low
                        worst = max(worst, (ratio, n, at))
                        if ratio > SLACK:
                            missed.append(f"{kernel}: {n} bytes {per_byte[kernel, n]:.2f}/byte, {at} bytes {low:.2f}")
                    if records not in best or per_byte[kernel, n] < best[records][0]:
                        best[records] = (per_byte[kernel, n], n)
                ratio, n, at = worst
                print(f"{kernel}: the dearest length per byte against a shorter one of as many SIM records: "
                      f"{n} bytes, {ratio:.3f}x {at} bytes (goal: at most {SLACK})")
            for line in missed[:20]:
                print("  missed:", line)
            if missed and args.check:
                sys.exit(f"{len(missed)} lengths miss the goal")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
