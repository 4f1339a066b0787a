#!/usr/bin/env python3
"""Whole-process throughput of ihex2sim beside its floors and other converters, in one run.

Makes HEX inputs from a seeded random image with objcopy (16 data bytes a record, CRLF line
ends) and times, in interleaved rounds (one run of each program a round, so that the machine's
drift falls on all of them alike; each ratio is taken within a round, then the median over the
rounds):
  read floor  read_floor: the same file read in 256 KiB blocks, nothing else (no per-line work)
  read-and-write floor
              io_floor: the same, and as many bytes as the SIM file written to a new file, in
              one process, in 256 KiB writes as ihex2sim's; it makes the file with O_CREAT |
              O_EXCL, where ihex2sim links an unnamed temporary file into place, which costs
              nothing measurable (docs/performance.md, "Writes in whole pages")
  ihex2sim    to /dev/null, and to a new file, on tmpfs and on disk; and both modes, default
              and --strict, on an input that --strict takes: the data records of a 64 KiB image
              once (--strict refuses a byte written twice), then the end-of-file record
  objcopy     -I ihex -O binary, and srec_cat -Intel ... -Binary, where installed (fewer rounds)
  cat         beside ihex2sim on a small input, the usual size
  kernels     ihex2sim with each vector kernel forced (IHEX2SIM_KERNEL) on inputs of records of
              --kernel-lengths bytes: the wall-time ratio of each to AVX2, with its spread
  sim2ihex    SIM files of the big input's records, 1 MB up to --sim2ihex-mb, to /dev/null,
              beside the read floor on the same file
With --callgrind, counts instructions per MB of 16-, 32- and 255-byte CRLF records that
--strict takes, in both modes, for each hex kernel (forced through IHEX2SIM_KERNEL) and for the
portable build, less what a run on the end-of-file record alone counts (the inputs are one
64 KiB image, so the start of the process is not spread thin). --check exits 1 when a goal
printed as MISSED was missed: wall-time ratios and counts alike (bench/record_lengths.py gives
the counts of every record length).

usage: bench/compare.py [--build build] [--portable-build build-portable] [--mib 36] [--rounds 9]
                        [--disk-dir DIR] [--callgrind] [--check] [--huge-gb N] [--sim2ihex-mb 1000]
                        [--kernel-lengths 8,16,20,32,48,72,128,255]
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

# Instructions per MB (millions, callgrind): the goals --check enforces.
GOALS_16 = {"avx2": 2.0, "sse2": 2.6, "portable": 3.2}
GOAL_32 = {"avx2": 1.3}
GOAL_255 = {"avx2": 1.2}
# Wall time, as a ratio to the pure floors within a round (median over the rounds).
GOAL_NULL = 1.6  # to /dev/null, against the read floor
GOAL_NEW_FILE = 1.25  # to a new file, against the read-and-write floor
GOAL_SIM2IHEX = 1.6  # sim2ihex to /dev/null, against the read floor on its SIM file
GOAL_KERNEL = 1.0  # every other vector kernel's time over the AVX2 kernel's, at least
GOAL_STRICT = 0.10  # --strict at most this much more than the default mode, every kernel


def run_once(argv, env=None):
    """Wall time in seconds and peak RSS in KiB of one run of argv."""
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True, env=env)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"failed: {' '.join(argv)}\n{done.stderr}")
    return seconds, int(done.stderr.strip().splitlines()[-1])


def make_hex(folder, name, image_bytes, seed):
    image = os.path.join(folder, name + ".bin")
    hex_path = os.path.join(folder, name + ".hex")
    with open(image, "wb") as out:
        out.write(random.Random(seed).randbytes(image_bytes))
    subprocess.run(["objcopy", "-I", "binary", "-O", "ihex", image, hex_path], check=True)
    os.remove(image)
    return hex_path


def record(address, data):
    body = bytes([len(data), address >> 8, address & 0xFF, 0]) + data
    return b":" + body.hex().upper().encode() + b"%02X\r\n" % (-sum(body) & 0xFF)


def make_strict_hex(folder, name, seed, count=16):
    """An input --strict takes: data records of count bytes filling a 64 KiB image once (the
    16-bit format has no room for more, and --strict refuses a byte written twice), then one
    end-of-file record. With count 16 these are the lines objcopy writes."""
    rng = random.Random(seed)
    block = b"".join(record(address, rng.randbytes(count)) for address in range(0, 0x10000 - count + 1, count))
    hex_path = os.path.join(folder, name + ".hex")
    with open(hex_path, "wb") as out:
        out.write(block)
        out.write(b":00000001FF\r\n")
    return hex_path


def make_repeated_hex(folder, name, size, seed, count):
    """make_strict_hex's records over and over, to about size bytes: an input the default mode
    takes, for the wall times."""
    once = make_strict_hex(folder, name + "-once", seed, count)
    with open(once, "rb") as src:
        block = src.read()[: -len(b":00000001FF\r\n")]
    os.remove(once)
    hex_path = os.path.join(folder, name + ".hex")
    with open(hex_path, "wb") as out:
        for _ in range(max(1, size // len(block))):
            out.write(block)
        out.write(b":00000001FF\r\n")
    return hex_path


def callgrind_instructions(folder, argv, env):
    out = os.path.join(folder, "callgrind.out")
    done = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}"] + argv,
                          stderr=subprocess.PIPE, text=True, check=True, env=env)
    return next(int(line.split()[-1].replace(",", "")) for line in done.stderr.splitlines() if "Collected" in line)


def with_kernel(kernel):
    env = dict(os.environ)
    env.pop("IHEX2SIM_KERNEL", None)
    if kernel:
        env["IHEX2SIM_KERNEL"] = kernel
    return env


def kernel_runs(tool, kernel, folder):
    probe = os.path.join(folder, "probe.hex")
    with open(probe, "wb") as out:
        out.write(b":00000001FF\r\n")
    return subprocess.run([tool, probe, "/dev/null"], env=with_kernel(kernel), stderr=subprocess.DEVNULL).returncode == 0


def median_ratio(rounds, a, b):
    return statistics.median(r[a] / r[b] for r in rounds)


def met(value, goal):
    return "met" if value <= goal else "MISSED"


def instruction_counts(tool, kernel, inputs, folder):
    """Millions of instructions per MB for each input, default and --strict, less a run on the
    end-of-file record alone."""
    empty = os.path.join(folder, "end_only.hex")
    with open(empty, "wb") as out:
        out.write(b":00000001FF\r\n")
    counts = {}
    for strict in (False, True):
        mode = ["--strict"] if strict else []
        start = callgrind_instructions(folder, [tool] + mode + [empty, "/dev/null"], with_kernel(kernel))
        for name, path in inputs.items():
            mb = (os.path.getsize(path) - os.path.getsize(empty)) / 1e6
            argv = [tool] + mode + [path, "/dev/null"]
            counts[name, strict] = (callgrind_instructions(folder, argv, with_kernel(kernel)) - start) / mb / 1e6
    return counts


def report_instructions(label, counts, goals):
    """Prints one kernel's counts against its goals (by record length); returns the goals missed."""
    missed = []
    for name, goal in goals.items():
        default, strict = counts[name, False], counts[name, True]
        extra = strict / default - 1
        goal_text = f"goal: at most {goal}, {met(default, goal)}" if goal else "no goal"
        print(f"  {label:28} {name:>3}-byte records: {default:5.3f} M/MB ({goal_text}); --strict {strict:5.3f}: "
              f"{100 * extra:+.1f}% (goal: at most +{100 * GOAL_STRICT:.0f}%, {met(extra, GOAL_STRICT)})")
        if goal and default > goal:
            missed.append(f"{label}, {name}-byte records")
        if extra > GOAL_STRICT:
            missed.append(f"{label} --strict, {name}-byte records")
    return missed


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


def ratio_text(ratios):
    """The median of ratios, and their spread where there are several."""
    text = f"{statistics.median(ratios):.2f}x"
    return text + (f" (spread {min(ratios):.2f}-{max(ratios):.2f})" if len(ratios) > 1 else "")


def kernel_section(tool, folder, size, lengths, rounds, seed):
    """Wall time of each vector kernel beside AVX2's on records of each length, in interleaved
    rounds; returns the goals missed."""
    kernels = [k for k in ("avx2", "sse2") if kernel_runs(tool, k, folder)]
    if "avx2" not in kernels:
        print("kernels:           not compared, this processor or build lacks AVX2")
        return []
    missed = []
    for length in lengths:
        path = make_repeated_hex(folder, f"k{length}", size, seed + length, length)
        subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)
        times = {k: [] for k in kernels}
        for _ in range(rounds):
            for kernel in kernels:
                times[kernel].append(run_once([tool, path, "/dev/null"], env=with_kernel(kernel))[0])
        mb = os.path.getsize(path) / 1e6
        line = f"kernels:           {length:3}-byte records, {mb:.0f} MB: avx2 {mb / statistics.median(times['avx2']):.0f} MB/s"
        for kernel in kernels[1:]:
            ratios = [a / b for a, b in zip(times[kernel], times["avx2"])]
            ok = statistics.median(ratios) >= GOAL_KERNEL
            line += f"; {kernel} {ratio_text(ratios)} its time (goal: at least {GOAL_KERNEL}, {'met' if ok else 'MISSED'})"
            if not ok:
                missed.append(f"{kernel} faster than avx2 on {length}-byte records")
        print(line)
        os.remove(path)
    return missed


def sim2ihex_section(build, folder, sim, read_floor, rounds, largest_mb):
    """sim2ihex to /dev/null beside the read floor, in interleaved rounds, and its peak RSS from
    1 MB of SIM input up to largest_mb MB, made of the records of the SIM file sim; returns the
    goals missed."""
    tool = os.path.abspath(os.path.join(build, "sim2ihex"))
    if not os.path.exists(tool):
        print(f"sim2ihex:          not measured: no {tool}")
        return []
    with open(sim, "rb") as src:
        records = src.read()[:-2]
    sizes = [mb for mb in (1, 10, 100, 1000) if mb <= largest_mb] or [largest_mb]
    rss_by_size, missed = [], []
    for mb in sizes:
        path = make_sim(os.path.join(folder, f"in-{mb}.sim"), records, int(mb * 1e6))
        subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)  # warm the cache
        ratios, peak = [], 0
        for _ in range(rounds if mb <= 100 else max(1, rounds // 3)):
            floor_s, _ = run_once([read_floor, path])
            seconds, rss = run_once([tool, path, "/dev/null"])
            ratios.append(seconds / floor_s)
            peak = max(peak, rss)
        rss_by_size.append(f"{peak / 1024:.1f} MB for {os.path.getsize(path) / 1e6:.0f} MB")
        ratio = statistics.median(ratios)
        print(f"sim2ihex:          {os.path.getsize(path) / 1e6:6.0f} MB of SIM to /dev/null: {ratio_text(ratios)} "
              f"the read floor (goal: at most {GOAL_SIM2IHEX}, {met(ratio, GOAL_SIM2IHEX)})")
        if ratio > GOAL_SIM2IHEX:
            missed.append(f"sim2ihex on {mb} MB")
        os.remove(path)
    print(f"                   peak RSS {', '.join(rss_by_size)} (goal: flat, under 4 MiB)")
    return missed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="the build folder (default: build)")
    parser.add_argument("--portable-build", default="build-portable",
                        help="with --callgrind, also count the portable build there (default: build-portable)")
    parser.add_argument("--mib", type=int, default=36, help="image size of the large input in MiB (default: 36)")
    parser.add_argument("--rounds", type=int, default=9, help="interleaved rounds (default: 9)")
    parser.add_argument("--seed", type=int, default=1, help="seed of the random images (default: 1)")
    parser.add_argument("--disk-dir", default=None, help="folder on disk for the disk runs (default: the build folder)")
    parser.add_argument("--callgrind", action="store_true", help="also count instructions per MB")
    parser.add_argument("--check", action="store_true", help="exit 1 when a goal is missed")
    parser.add_argument("--kernel-lengths", default="8,16,20,32,48,72,128,255",
                        help="record lengths on which the kernels' wall times are compared "
                        "(default: 8,16,20,32,48,72,128,255)")
    parser.add_argument("--huge-gb", type=float, default=0, help="also measure RSS on an input of this size")
    parser.add_argument("--sim2ihex-mb", type=float, default=1000,
                        help="measure sim2ihex on SIM inputs of 1 MB up to this size (default: 1000; 0: not at all)")
    args = parser.parse_args()

    tool = os.path.abspath(os.path.join(args.build, "ihex2sim"))
    read_floor = os.path.abspath(os.path.join(args.build, "bench", "read_floor"))
    io_floor = os.path.abspath(os.path.join(args.build, "bench", "io_floor"))
    for path in (tool, read_floor, io_floor, "/usr/bin/time"):
        if not os.path.exists(path):
            sys.exit(f"missing {path}: build first (cmake --build --preset default); /usr/bin/time is Debian's 'time'")
    folder = tempfile.mkdtemp(prefix="ihex2sim-bench-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    disk = tempfile.mkdtemp(prefix="ihex2sim-bench-", dir=args.disk_dir or os.path.abspath(args.build))
    try:
        big = make_hex(folder, "big", args.mib << 20, args.seed)
        medium = make_hex(folder, "medium", 700 << 10, args.seed + 1)
        small = make_hex(folder, "small", 14 << 10, args.seed + 2)
        big_mb = os.path.getsize(big) / 1e6
        whole = make_strict_hex(folder, "whole", args.seed + 3)
        whole_mb = os.path.getsize(whole) / 1e6
        big_on_disk = os.path.join(disk, "big.hex")
        shutil.copyfile(big, big_on_disk)
        sim = os.path.join(folder, "out.sim")
        subprocess.run([tool, big, sim], check=True)
        sim_bytes = os.path.getsize(sim)
        for path in (big, big_on_disk, whole, medium, small):
            subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)  # warm the cache

        def new_file(target, argv):
            """argv, run after removing target in the same shell: each run writes a new file."""
            return ["sh", "-c", 'rm -f "$0"; exec "$@"', target] + argv

        floor_out, disk_floor_out, disk_sim = (os.path.join(folder, "floor.out"), os.path.join(disk, "floor.out"),
                                               os.path.join(disk, "out.sim"))
        programs = {
            "read floor (256 KiB reads)": [read_floor, big],
            "ihex2sim to /dev/null": [tool, big, "/dev/null"],
            "ihex2sim, 64 KiB image input": [tool, whole, "/dev/null"],
            "ihex2sim --strict, the same input": [tool, "--strict", whole, "/dev/null"],
            "read-and-write floor, tmpfs": new_file(floor_out, [io_floor, big, floor_out, str(sim_bytes)]),
            "ihex2sim to a new file, tmpfs": new_file(sim, [tool, big, sim]),
            "read-and-write floor, disk": new_file(disk_floor_out,
                                                   [io_floor, big_on_disk, disk_floor_out, str(sim_bytes)]),
            "ihex2sim to a new file, disk": new_file(disk_sim, [tool, big_on_disk, disk_sim]),
            "cat, small input": ["cat", small],
            "ihex2sim, small input": [tool, small, "/dev/null"],
        }
        others = {}
        if shutil.which("objcopy"):
            binary = os.path.join(folder, "o.bin")
            others["objcopy -I ihex -O binary"] = new_file(binary, ["objcopy", "-I", "ihex", "-O", "binary", big, binary])
        if shutil.which("srec_cat"):
            binary = os.path.join(folder, "s.bin")
            others["srec_cat -Intel ... -Binary"] = new_file(binary, ["srec_cat", big, "-Intel", "-o", binary, "-Binary"])
        rounds, rss = [], {}
        for number in range(args.rounds):
            this_round = {}
            chosen = dict(programs, **(others if number < max(1, args.rounds // 3) else {}))
            for name, argv in chosen.items():
                this_round[name], peak = run_once(argv)
                rss[name] = max(rss.get(name, 0), peak)
            rounds.append(this_round)

        print(f"input: {big_mb:.1f} MB of HEX ({args.mib} MiB image, 16-byte records, CRLF), seed {args.seed}; "
              f"{args.rounds} interleaved rounds, medians; on {os.uname().nodename} ({os.cpu_count()} cores), "
              f"disk runs in {os.path.dirname(disk)}")
        print(f"{'program':38} {'seconds':>8} {'MB/s':>8} {'peak RSS':>10}")
        for name, argv in dict(programs, **others).items():
            seconds = statistics.median(r[name] for r in rounds if name in r)
            # A rate for the rows of the large input only: the others take a few milliseconds,
            # mostly the start of the process.
            rate = f"{big_mb / seconds:8.0f}" if big in argv or big_on_disk in argv else f"{'':8}"
            print(f"{name:38} {seconds:8.3f} {rate} {rss[name] / 1024:7.1f} MB")
        print()
        missed = []
        null = [r["ihex2sim to /dev/null"] / r["read floor (256 KiB reads)"] for r in rounds]
        print(f"to /dev/null:      {ratio_text(null)} the read floor (goal: at most {GOAL_NULL}, "
              f"{met(statistics.median(null), GOAL_NULL)})")
        if statistics.median(null) > GOAL_NULL:
            missed.append("to /dev/null")
        for where in ("tmpfs", "disk"):
            ratios = [r[f"ihex2sim to a new file, {where}"] / r[f"read-and-write floor, {where}"] for r in rounds]
            ratio = statistics.median(ratios)
            print(f"to a new file:     {ratio_text(ratios)} the read-and-write floor on {where} "
                  f"(goal: at most {GOAL_NEW_FILE}, {met(ratio, GOAL_NEW_FILE)})")
            if ratio > GOAL_NEW_FILE:
                missed.append(f"to a new file on {where}")
        strict = median_ratio(rounds, "ihex2sim --strict, the same input", "ihex2sim, 64 KiB image input")
        print(f"--strict:          {strict:.2f}x the time of the default mode on the input both take ({whole_mb:.1f} MB: "
              f"mostly the start of the process; the instruction counts below are the lines' own)")
        for name in others:
            ratio = statistics.median(r[name] / r["ihex2sim to a new file, tmpfs"] for r in rounds if name in r)
            print(f"                   {ratio:.1f}x faster than {name}")
        small_ratio = median_ratio(rounds, "ihex2sim, small input", "cat, small input")
        print(f"small input:       {small_ratio:.2f}x the time of cat on {os.path.getsize(small) / 1e3:.0f} KB")
        _, medium_rss = run_once([tool, medium, "/dev/null"])
        print(f"peak RSS:          {medium_rss / 1024:.1f} MB for {os.path.getsize(medium) / 1e6:.0f} MB, "
              f"{rss['ihex2sim to /dev/null'] / 1024:.1f} MB for {big_mb:.0f} MB of input (goal: flat, under 4 MiB)")

        kernel_lengths = [int(n) for n in args.kernel_lengths.split(",") if n]
        missed += kernel_section(tool, folder, os.path.getsize(big), kernel_lengths, args.rounds, args.seed + 6)
        if args.callgrind and shutil.which("valgrind"):
            inputs = {"16": make_strict_hex(folder, "c16", args.seed + 4),
                      "32": make_strict_hex(folder, "c32", args.seed + 7, count=32),
                      "255": make_strict_hex(folder, "c255", args.seed + 5, count=255)}
            print("instructions (callgrind, per MB of the lines alone: a 64 KiB image's CRLF records, which --strict "
                  "takes, less a run on the end-of-file record alone in the same mode):")
            for kernel in ("avx2", "sse2", "portable"):
                if not kernel_runs(tool, kernel, folder):
                    print(f"  {kernel}: not run, this processor or build lacks it")
                    continue
                counts = instruction_counts(tool, kernel, inputs, folder)
                goals = {"16": GOALS_16[kernel], "32": GOAL_32.get(kernel), "255": GOAL_255.get(kernel)}
                missed += report_instructions(f"{kernel} ({args.build})", counts, goals)
            portable = os.path.abspath(os.path.join(args.portable_build, "ihex2sim"))
            if os.path.exists(portable):
                counts = instruction_counts(portable, None, inputs, folder)
                goals = {"16": GOALS_16["portable"], "32": None, "255": None}
                missed += report_instructions(f"portable ({args.portable_build})", counts, goals)
            else:
                print(f"  portable build not measured: no {portable} (cmake --workflow --preset portable builds it)")
        elif args.callgrind:
            print("instructions: not counted, valgrind is not installed")
        if args.huge_gb:
            huge = os.path.join(folder, "huge.hex")
            with open(big, "rb") as src:
                chunk = src.read()
            with open(huge, "wb") as out:
                for _ in range(max(1, int(args.huge_gb * 1e9 / len(chunk)))):
                    out.write(chunk)
            seconds, peak = run_once([tool, huge, "/dev/null"])
            os.remove(huge)
            print(f"huge input:        {peak / 1024:.1f} MB peak RSS, {args.huge_gb:g} GB in {seconds:.1f} s")
        if args.sim2ihex_mb:
            missed += sim2ihex_section(args.build, folder, sim, read_floor, args.rounds, args.sim2ihex_mb)
        if args.check and missed:
            sys.exit("goals missed: " + "; ".join(missed))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
        shutil.rmtree(disk, ignore_errors=True)


if __name__ == "__main__":
    main()
