#!/usr/bin/env python3
"""Prints the benchmark's table from Google Benchmark's JSON output: for each work the median
time of every decoder, our ratio to each peer, and whether the goal is met."""
import json
import sys

# work: [(peer to beat, largest ratio of our median to its median), ...]
GOALS = {
    "tga24": [("stb_image", 0.8), ("memcpy", 2.0)],
    "tga32": [("stb_image", 0.8), ("memcpy", 1.3)],
    "tga24-rle": [("stb_image", 0.5)],
    "bmp24": [("stb_image", 0.25), ("memcpy", 2.0)],
    "bmp8": [("stb_image", 0.35)],
    "bmp8-rle": [("DevIL", 0.35)],
    "png-rgb": [("libpng", 1.02)],
    "png-rgba": [("libpng", 1.02)],
    "jpeg-420": [("libjpeg", 1.02)],
    "jpeg-444": [("libjpeg", 1.02)],
    "dds-dxt1": [("memcpy", 1.2)],
    "dds-dxt5": [("memcpy", 1.2)],
    "zip-16m-deflated": [("zlib", 0.5)],
    "zip-16m-stored": [("libzip", 0.4)],
    "zip-open-1000": [("libzip", 1.05)],
    "zip-4k-random": [("libzip", 1.3)],
}

WORK_ORDER = ["tga24", "tga32", "tga24-rle", "tga32-rle", "bmp24", "bmp8", "bmp8-rle", "png-rgb",
              "png-rgba", "jpeg-420", "jpeg-444", "dds-dxt1", "dds-dxt5", "zip-16m-deflated",
              "zip-16m-stored", "zip-open-1000", "zip-4k-random"]
DECODER_ORDER = ["ours", "stb_image", "SOIL", "DevIL", "libzip", "PhysicsFS", "memcpy", "libpng",
                 "libjpeg", "zlib"]


def main(path):
    with open(path) as source:
        results = json.load(source)["benchmarks"]
    works = {}
    order = []
    for result in results:
        name = result.get("run_name", result["name"])
        work, decoder = name.split("/", 1)
        if work not in works:
            works[work] = {}
            order.append(work)
        if result.get("error_occurred"):
            works[work].setdefault(decoder, None)
            continue
        if result.get("run_type") == "aggregate" and result.get("aggregate_name") != "median":
            continue
        if result.get("run_type") == "iteration" and decoder in works[work]:
            continue  # a single run stands in only where no median was reported
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[result["time_unit"]]
        works[work][decoder] = result["real_time"] * scale

    print("%-17s %-10s %10s %9s  %s" % ("work", "decoder", "median ms", "ours/it", "goal"))
    unmet = []
    order.sort(key=lambda work: WORK_ORDER.index(work) if work in WORK_ORDER else len(WORK_ORDER))
    for work in order:
        decoders = dict(sorted(works[work].items(),
                               key=lambda item: (DECODER_ORDER + [item[0]]).index(item[0])))
        ours = decoders.get("ours")
        goals = dict(GOALS.get(work, []))
        for decoder, median in decoders.items():
            if median is None:
                shown = "  ours not in build" if decoder == "ours" else "refused"
                print(("%-17s %-10s %10s" % (work, decoder, shown)).rstrip())
                continue
            ratio = "" if decoder == "ours" or ours is None else "%9.3f" % (ours / median)
            verdict = ""
            goal = goals.get(decoder)
            if goal is not None:
                if ours is None:
                    verdict = "at most %.2f: not measured" % goal
                else:
                    met = ours / median <= goal
                    verdict = "at most %.2f: %s" % (goal, "met" if met else "MISSED")
                    if not met:
                        unmet.append("%s (%s)" % (work, decoder))
            print(("%-17s %-10s %10.3f %9s  %s" % (work, decoder, median, ratio, verdict)).rstrip())
    print()
    print("goals missed: %s" % (", ".join(unmet) if unmet else "none"))


if __name__ == "__main__":
    main(sys.argv[1])
