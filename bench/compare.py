#!/usr/bin/env python3
"""Whole-process throughput of ihex2sim beside the floor and other converters, in one run.

Makes HEX inputs from a seeded random image with objcopy (16 data bytes a record, CRLF line
ends), in a folder on tmpfs so that the disk's noise does not swamp the figures, and times:
  floor      read_floor: the file read in 1 MiB blocks, line feeds counted with memchr
  ihex2sim   to /dev/null, and to a new file beside the input; and both modes, default and
             --strict, on an input of the same size that --strict takes: the data records of
             a 64 KiB image over and over, then the end-of-file record
  dd         writing as many bytes as the SIM file has to a new file there (the write floor)
  objcopy    -I ihex -O binary, and srec_cat -Intel ... -Binary, where installed
  sim2ihex   SIM files of the big input's records, 1 MB up to --sim2ihex-mb, to /dev/null,
             beside the read floor on the same file
Each figure is the median of --runs runs, with the peak RSS that /usr/bin/time reports.

usage: bench/compare.py [--build build] [--mib 36] [--runs 7] [--callgrind] [--portable-build build-portable]
                       [--huge-gb N] [--sim2ihex-mb 1000]
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def run_timed(argv, runs):
    """Median wall time in seconds and peak RSS in KiB of `runs` runs of argv."""
    times, rss = [], []
    for _ in range(runs):
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True)
        times.append(time.perf_counter() - start)
        if done.returncode != 0:
            sys.exit(f"failed: {' '.join(argv)}\n{done.stderr}")
        rss.append(int(done.stderr.strip().splitlines()[-1]))
    return statistics.median(times), max(rss)


def make_hex(folder, name, image_bytes, seed):
    image = os.path.join(folder, name + ".bin")
    hex_path = os.path.join(folder, name + ".hex")
    with open(image, "wb") as out:
        out.write(random.Random(seed).randbytes(image_bytes))
    subprocess.run(["objcopy", "-I", "binary", "-O", "ihex", image, hex_path], check=True)
    os.remove(image)
    return hex_path


def make_strict_hex(folder, name, size, seed):
    """An input --strict takes, of about size bytes: the data lines of a 64 KiB objcopy image,
    repeated (the 16-bit format has no room for more), then one end-of-file record."""
    one = make_hex(folder, name + "-64k", 1 << 16, seed)
    with open(one, "rb") as src:
        lines = [line for line in src.read().splitlines(keepends=True) if line.startswith(b":10")]
    os.remove(one)
    block = b"".join(lines)
    hex_path = os.path.join(folder, name + ".hex")
    with open(hex_path, "wb") as out:
        for _ in range(max(1, size // len(block))):
            out.write(block)
        out.write(b":00000001FF\r\n")
    return hex_path


def callgrind_instructions(folder, argv):
    out = os.path.join(folder, "callgrind.out")
    done = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}"] + argv,
                          stderr=subprocess.PIPE, text=True, check=True)
    return next(int(line.split()[-1].replace(",", "")) for line in done.stderr.splitlines() if "Collected" in line)


def instructions_per_mb(tool, hex_path, folder):
    """Millions of instructions callgrind counts for converting hex_path to /dev/null, per MB."""
    total = callgrind_instructions(folder, [tool, hex_path, "/dev/null"])
    return total / (os.path.getsize(hex_path) / 1e6) / 1e6


def fresh(path):
    """The path, with any file of that name removed: each run writes a new file."""
    if os.path.exists(path):
        os.remove(path)
    return path


def make_sim(path, records, size):
    """A SIM file of about size bytes: whole records of `records` (a SIM file's, without its end
    marker), over and over, then 00 00."""
    cut = 0
    while cut < min(size, len(records)):
        cut += records[cut + 1] + 5  # lead, count, then count bytes, then FF FF FF
    with open(path, "wb") as out:
        for _ in range(max(1, round(size / cut))):
            out.write(records[:cut])
        out.write(b"\0\0")
    return path


def sim2ihex_section(build, folder, sim, floor, runs, largest_mb):
    """sim2ihex to /dev/null beside the read floor, and its peak RSS from 1 MB of SIM input up to
    largest_mb MB, made of the records of the SIM file sim."""
    tool = os.path.abspath(os.path.join(build, "sim2ihex"))
    if not os.path.exists(tool):
        print(f"sim2ihex:      not measured: no {tool}")
        return
    with open(sim, "rb") as src:
        records = src.read()[:-2]
    sizes = [mb for mb in (1, 10, 100, 1000) if mb <= largest_mb] or [largest_mb]
    rss_by_size = []
    for mb in sizes:
        path = make_sim(os.path.join(folder, f"in-{mb}.sim"), records, int(mb * 1e6))
        subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)  # warm the cache
        timed_runs = runs if mb <= 100 else 3
        seconds, rss = run_timed([tool, path, "/dev/null"], timed_runs)
        floor_s, _ = run_timed([floor, path], timed_runs)
        rss_by_size.append(f"{rss / 1024:.1f} MB for {os.path.getsize(path) / 1e6:.0f} MB")
        print(f"sim2ihex:      {os.path.getsize(path) / 1e6:6.0f} MB of SIM in {seconds:.3f} s, "
              f"{seconds / floor_s:.2f}x the read floor ({floor_s:.3f} s; goal: at most 2)")
        os.remove(path)
    print(f"               peak RSS {', '.join(rss_by_size)} (goal: flat, under 4 MiB)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="the build folder (default: build)")
    parser.add_argument("--mib", type=int, default=36, help="image size of the large input in MiB")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--callgrind", action="store_true", help="also count instructions per MB")
    parser.add_argument("--portable-build", default="build-portable",
                        help="with --callgrind, also count for the portable hex kernel's build there (default: build-portable)")
    parser.add_argument("--huge-gb", type=float, default=0, help="also measure RSS on an input of this size")
    parser.add_argument("--sim2ihex-mb", type=float, default=1000,
                        help="measure sim2ihex on SIM inputs of 1 MB up to this size (default: 1000; 0: not at all)")
    args = parser.parse_args()

    tool = os.path.abspath(os.path.join(args.build, "ihex2sim"))
    floor = os.path.abspath(os.path.join(args.build, "bench", "read_floor"))
    for path in (tool, floor, "/usr/bin/time"):
        if not os.path.exists(path):
            sys.exit(f"missing {path}: build first (cmake --build --preset default); /usr/bin/time is Debian's 'time'")
    folder = tempfile.mkdtemp(prefix="ihex2sim-bench-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    try:
        big = make_hex(folder, "big", args.mib << 20, args.seed)
        medium = make_hex(folder, "medium", 700 << 10, args.seed + 1)
        small = make_hex(folder, "small", 14 << 10, args.seed + 2)
        big_mb = os.path.getsize(big) / 1e6
        whole = make_strict_hex(folder, "whole", os.path.getsize(big), args.seed + 3)
        whole_mb = os.path.getsize(whole) / 1e6
        sim = os.path.join(folder, "out.sim")
        subprocess.run([tool, big, sim], check=True)
        sim_bytes = os.path.getsize(sim)
        for path in (big, whole, medium, small):
            subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)  # warm the cache

        rows = []
        def measure(name, argv, runs=args.runs):
            seconds, rss = run_timed(argv, runs)
            rows.append((name, seconds, rss))
            return seconds, rss

        floor_s, _ = measure("read + memchr floor", [floor, big])
        null_s, big_rss = measure("ihex2sim to /dev/null", [tool, big, "/dev/null"])
        default_s, _ = measure("ihex2sim, 64 KiB image input", [tool, whole, "/dev/null"])
        strict_s, strict_rss = measure("ihex2sim --strict, the same input", [tool, "--strict", whole, "/dev/null"])
        file_s, _ = measure("ihex2sim to a new file", ["sh", "-c", f'rm -f "$1"; exec "$0" "$2" "$1"', tool, sim, big])
        dd_s, _ = measure(f"dd of {sim_bytes / 1e6:.0f} MB to a new file",
                          ["sh", "-c", f'rm -f "$0"; exec dd if=/dev/zero of="$0" bs=1M count={-(-sim_bytes // (1 << 20))} status=none', sim + ".dd"])
        other = {}
        if shutil.which("objcopy"):
            other["objcopy"] = measure("objcopy -I ihex -O binary",
                                       ["objcopy", "-I", "ihex", "-O", "binary", big, fresh(os.path.join(folder, "o.bin"))], max(1, args.runs // 2))
        if shutil.which("srec_cat"):
            other["srec_cat"] = measure("srec_cat -Intel ... -Binary",
                                        ["srec_cat", big, "-Intel", "-o", fresh(os.path.join(folder, "s.bin")), "-Binary"], max(1, args.runs // 2))
        _, medium_rss = run_timed([tool, medium, "/dev/null"], args.runs)
        small_s, _ = run_timed([tool, small, "/dev/null"], args.runs * 3)
        cat_s, _ = run_timed(["cat", small], args.runs * 3)

        print(f"input: {big_mb:.1f} MB of HEX ({args.mib} MiB image, 16-byte records, CRLF), seed {args.seed}, "
              f"median of {args.runs} runs, on {os.uname().nodename} ({os.cpu_count()} cores)")
        print(f"{'program':36} {'seconds':>8} {'MB/s':>8} {'x floor':>8} {'peak RSS':>10}")
        for name, seconds, rss in rows:
            print(f"{name:36} {seconds:8.3f} {big_mb / seconds:8.0f} {seconds / floor_s:8.2f} {rss / 1024:7.1f} MB")
        print()
        io_floor = floor_s + dd_s
        print(f"to /dev/null:  {null_s / floor_s:.2f}x the read floor (goal: at most 2)")
        print(f"--strict:      {strict_s / default_s:.2f}x the time of the default mode on the input both take "
              f"({whole_mb:.0f} MB), {strict_rss / 1024:.1f} MB peak RSS")
        print(f"to a new file: {file_s / io_floor:.2f}x the I/O floor, read floor + dd (goal: at most 1.3)")
        for name, (seconds, _) in other.items():
            print(f"               {seconds / file_s:.1f}x faster than {name}")
        print(f"peak RSS:      {medium_rss / 1024:.1f} MB for {os.path.getsize(medium) / 1e6:.0f} MB, "
              f"{big_rss / 1024:.1f} MB for {big_mb:.0f} MB of input (goal: flat, under 4 MiB)")
        print(f"small input:   {small_s * 1000:.2f} ms for {os.path.getsize(small) / 1e3:.0f} KB, cat takes {cat_s * 1000:.2f} ms")

        if args.callgrind and shutil.which("valgrind"):
            print(f"instructions:  {instructions_per_mb(tool, big, folder):.2f} M per MB of input (callgrind; goal: at most 3.5)")
            default_total = callgrind_instructions(folder, [tool, whole, "/dev/null"])
            strict_total = callgrind_instructions(folder, [tool, "--strict", whole, "/dev/null"])
            print(f"               {default_total / whole_mb / 1e6:.2f} M per MB by default, "
                  f"{strict_total / whole_mb / 1e6:.2f} M with --strict on the input both take: "
                  f"{100 * (strict_total / default_total - 1):+.0f}% (goal: at most +15%)")
            # The same count for a build with the portable hex kernel (the one every processor
            # but x86-64 runs), when there is one.
            portable = os.path.abspath(os.path.join(args.portable_build, "ihex2sim"))
            if os.path.exists(portable):
                print(f"               {instructions_per_mb(portable, big, folder):.2f} M per MB with the portable hex kernel "
                      f"({args.portable_build}; goal: at most 4.0)")
            else:
                print(f"               portable hex kernel not measured: no {portable} "
                      "(cmake --workflow --preset portable builds it)")
        if args.huge_gb:
            huge = os.path.join(folder, "huge.hex")
            with open(big, "rb") as src:
                chunk = src.read()
            with open(huge, "wb") as out:
                for _ in range(max(1, int(args.huge_gb * 1e9 / len(chunk)))):
                    out.write(chunk)
            seconds, rss = run_timed([tool, huge, "/dev/null"], 1)
            os.remove(huge)
            print(f"huge input:    {rss / 1024:.1f} MB peak RSS, {args.huge_gb:g} GB in {seconds:.1f} s")
        if args.sim2ihex_mb:
            sim2ihex_section(args.build, folder, sim, floor, args.runs, args.sim2ihex_mb)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
