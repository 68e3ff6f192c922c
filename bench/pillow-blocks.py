#!/usr/bin/env python3
"""Times Pillow's decoder (Debian's python3-pil) on the block-compressed files of the corpus and
compares the times with ours.

  pillow-blocks.py time CORPUS TIMES.json
      decodes every bcN.dds of CORPUS a number of times, writes the median milliseconds to
      TIMES.json and Pillow's result as RGBA into CORPUS/pillow-bcN.rgba (for vitrel-bench
      --check to compare with ours)
  pillow-blocks.py ratios RESULTS.json TIMES.json
      prints our median (from Google Benchmark's JSON output) against Pillow's, with the ratio
"""
import io
import json
import os
import statistics
import sys
import time

WORKS = ["bc1", "bc2", "bc3", "bc4", "bc5", "bc6h", "bc7"]
RUNS = int(os.environ.get("VITREL_BENCH_REPETITIONS", "15"))


def decode(data):
    from PIL import Image

    picture = Image.open(io.BytesIO(data))
    picture.load()
    return picture


def time_pillow(corpus, times_path):
    times = {}
    for work in WORKS:
        path = os.path.join(corpus, work + ".dds")
        with open(path, "rb") as source:
            data = source.read()
        picture = decode(data)
        with open(os.path.join(corpus, "pillow-%s.rgba" % work), "wb") as out:
            out.write(picture.convert("RGBA").tobytes())
        samples = []
        for _ in range(RUNS):
            start = time.perf_counter()
            decode(data)
            samples.append((time.perf_counter() - start) * 1000)
        times[work] = statistics.median(samples)
        print("%-5s Pillow %8.3f ms (%s %dx%d)" % (work, times[work], picture.mode,
                                                  *picture.size))
    with open(times_path, "w") as out:
        json.dump(times, out, indent=1)


def ours_medians(results_path):
    with open(results_path) as source:
        results = json.load(source)["benchmarks"]
    medians = {}
    for result in results:
        name = result.get("run_name", result["name"])
        work, decoder = name.split("/", 1)
        if decoder != "ours" or work not in WORKS or result.get("error_occurred"):
            continue
        if result.get("run_type") == "aggregate" and result.get("aggregate_name") != "median":
            continue
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[result["time_unit"]]
        if result.get("run_type") == "aggregate" or work not in medians:
            medians[work] = result["real_time"] * scale
    return medians


def ratios(results_path, times_path):
    with open(times_path) as source:
        pillow = json.load(source)
    ours = ours_medians(results_path)
    print("%-6s %10s %10s %9s  %s" % ("work", "ours ms", "Pillow ms", "ours/it", "goal"))
    missed = []
    for work in WORKS:
        if work not in ours or work not in pillow:
            print("%-6s not measured" % work)
            continue
        ratio = ours[work] / pillow[work]
        met = ratio <= 1.0
        if not met:
            missed.append(work)
        print("%-6s %10.3f %10.3f %9.3f  at most 1.00: %s" % (
            work, ours[work], pillow[work], ratio, "met" if met else "MISSED"))
    print()
    print("goals missed: %s" % (", ".join(missed) if missed else "none"))


def main(arguments):
    if len(arguments) == 3 and arguments[0] == "time":
        time_pillow(arguments[1], arguments[2])
    elif len(arguments) == 3 and arguments[0] == "ratios":
        ratios(arguments[1], arguments[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
