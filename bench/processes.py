#!/usr/bin/env python3
"""The whole-process benchmark: each case runs our tool and its peer as processes, interleaved,
several rounds, and prints the median wall time, CPU times, minor page faults and peak resident
memory of each, our ratio to the peer, and whether the goals are met.

usage: processes.py BUILD CORPUS [ROUNDS]"""
import hashlib
import os
import statistics
import subprocess
import sys
import tempfile
import time

# case: (goal on the time ratio or None, goal on the peak-memory ratio or None)
GOALS = {
    "raw-4k-tga24": (0.5, 0.6),
    "raw-4k-bmp24": (0.4, None),
    "cat-64m-deflated": (0.5, None),
    "cat-64m-stored": (None, None),
    "info-256-tga24": (1.0, None),
    "cat-1k-deflated": (1.0, None),
    "cat-1g-deflated": (1.0, None),
    "cat-1g-stored": (1.0, None),
    "find-1m-members": (1.5, None),
    "list-1m-members": (1.0, None),
}


def cases(build, corpus):
    """Each case: name, our command, the peer's name and command; OUT stands for the output."""
    image = os.path.join(build, "tools", "vitrel-image")
    stb = os.path.join(build, "bench", "vitrel-stb-decode")
    archive = os.path.join(corpus, "big64.zip")
    small = os.path.join(corpus, "small.zip")
    million = os.path.join(corpus, "million.zip")
    gigabyte = os.path.join(corpus, "big1g.zip")
    return [
        ("raw-4k-tga24", [image, "raw", "big24.tga", "OUT"], "stb_image", [stb, "big24.tga", "OUT"]),
        ("raw-4k-bmp24", [image, "raw", "big24.bmp", "OUT"], "stb_image", [stb, "big24.bmp", "OUT"]),
        ("cat-64m-deflated", [image, "cat", "--zip", archive, "deflated.bin", "OUT"],
         "bsdtar", ["bsdtar", "-xOf", archive, "deflated.bin", ">OUT"]),
        ("cat-64m-stored", [image, "cat", "--zip", archive, "stored.bin", "OUT"],
         "bsdtar", ["bsdtar", "-xOf", archive, "stored.bin", ">OUT"]),
        # Start-up cases: our information line against stb_image's whole decode (its smallest
        # program that reads the file), one small member against unzip.
        ("info-256-tga24", [image, "info", "small24.tga"], "stb_image",
         [stb, "small24.tga", "OUT"]),
        ("cat-1k-deflated", [image, "cat", "--zip", small, "m1k.bin", "OUT"],
         "unzip", ["unzip", "-p", small, "m1k.bin", ">OUT"]),
        # Members past what cat copies whole: through its bounded buffer.
        ("cat-1g-deflated", [image, "cat", "--zip", gigabyte, "deflated.bin", "OUT"],
         "bsdtar", ["bsdtar", "-xOf", gigabyte, "deflated.bin", ">OUT"]),
        ("cat-1g-stored", [image, "cat", "--zip", gigabyte, "stored.bin", "OUT"],
         "bsdtar", ["bsdtar", "-xOf", gigabyte, "stored.bin", ">OUT"]),
        # Archives that scale: the last of 1,000,000 members, and every member's name.
        ("find-1m-members", [image, "cat", "--zip", million, "d999/m0999999.bin", "OUT"],
         "unzip", ["unzip", "-p", million, "d999/m0999999.bin", ">OUT"]),
        ("list-1m-members", [image, "ls", "--zip", million, ">OUT"],
         "unzip", ["unzip", "-Z1", million, ">OUT"]),
    ]


def run(command, corpus, out, pin, scratch):
    """Runs command once in the corpus folder, writing to out; returns its measurements. The
    peak resident memory comes from /usr/bin/time, whose child starts small: a child of this
    interpreter would inherit its peak across exec."""
    argv = [out if word == "OUT" else word for word in command if word != ">OUT"]
    stdout = open(out, "wb") if ">OUT" in command else subprocess.DEVNULL
    peak_file = os.path.join(scratch, "peak")
    start = time.perf_counter()
    process = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak_file] + pin + argv,
                               cwd=corpus, stdout=stdout, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    status = process.returncode = os.waitstatus_to_exitcode(status)
    if stdout is not subprocess.DEVNULL:
        stdout.close()
    if status != 0:  # its messages were set aside: run the command to see them
        sys.exit("failed (status %d): %s" % (status, " ".join(argv)))
    with open(peak_file) as source:
        peak = int(source.read().split()[-1])
    return {"wall": wall * 1e3, "user": usage.ru_utime * 1e3, "sys": usage.ru_stime * 1e3,
            "faults": usage.ru_minflt, "rss": peak / 1024.0}


def digest(path, rows=0):
    """The SHA-256 of a file's bytes; with rows, of its rows in reverse order."""
    result = hashlib.sha256()
    size = os.path.getsize(path)
    with open(path, "rb") as source:
        if not rows:
            for block in iter(lambda: source.read(1 << 20), b""):
                result.update(block)
        else:
            row = size // rows
            for i in reversed(range(rows)):
                source.seek(i * row)
                result.update(source.read(row))
    return result.hexdigest()


def check(case, corpus, scratch):
    """Runs both programs once into files and makes sure they wrote the same pixels or bytes.
    Our images keep the bottom row first, stb_image's the top row."""
    name, ours, _, peer = case
    if name.startswith("info-"):  # a line of text against pixels: nothing to compare
        return
    ours_out, peer_out = os.path.join(scratch, "ours"), os.path.join(scratch, "peer")
    run(ours, corpus, ours_out, [], scratch)
    run(peer, corpus, peer_out, [], scratch)
    rows = 4096 if name.startswith("raw-") else 0
    if digest(ours_out, rows) != digest(peer_out):
        sys.exit("%s: our output differs from the peer's" % name)
    os.remove(ours_out)
    os.remove(peer_out)


def main(build, corpus, rounds):
    build, corpus = os.path.abspath(build), os.path.abspath(corpus)
    pin = ["taskset", "-c", str(os.cpu_count() - 1)]
    scratch = tempfile.mkdtemp(dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
    print("%-17s %-10s %9s %9s %9s %8s %8s %9s %9s  %s" % (
        "case", "program", "median ms", "user ms", "sys ms", "faults", "peak MiB", "time o/p",
        "peak o/p", "goal"))
    unmet = []
    for case in cases(build, corpus):
        name, ours, peer_name, peer = case
        check(case, corpus, scratch)
        runs = {"ours": [], peer_name: []}
        # Interleaved: the order alternates from round to round, after one unmeasured pair.
        for round_number in range(rounds + 1):
            order = [("ours", ours), (peer_name, peer)]
            if round_number % 2:
                order.reverse()
            for program, command in order:
                result = run(command, corpus, "/dev/null", pin, scratch)
                if round_number:
                    runs[program].append(result)
        medians = {program: {key: statistics.median(r[key] for r in results)
                             for key in results[0]} for program, results in runs.items()}
        time_goal, rss_goal = GOALS.get(name, (None, None))
        for program in ("ours", peer_name):
            m = medians[program]
            time_ratio = peak_ratio = verdict = ""
            if program != "ours":
                time_ratio = "%9.3f" % (medians["ours"]["wall"] / m["wall"])
                peak_ratio = "%9.3f" % (medians["ours"]["rss"] / m["rss"])
                verdicts = []
                for label, goal, ratio in (("time", time_goal, medians["ours"]["wall"] / m["wall"]),
                                           ("peak", rss_goal, medians["ours"]["rss"] / m["rss"])):
                    if goal is not None:
                        met = ratio <= goal
                        verdicts.append("%s at most %.2f: %s" % (label, goal, "met" if met else "MISSED"))
                        if not met:
                            unmet.append("%s (%s)" % (name, label))
                verdict = "; ".join(verdicts)
            print(("%-17s %-10s %9.1f %9.1f %9.1f %8d %8.1f %9s %9s  %s" % (
                name, program, m["wall"], m["user"], m["sys"], m["faults"], m["rss"], time_ratio,
                peak_ratio, verdict)).rstrip())
    os.remove(os.path.join(scratch, "peak"))
    os.rmdir(scratch)
    print()
    print("goals missed: %s" % (", ".join(unmet) if unmet else "none"))


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__.strip().splitlines()[-1])
    main(sys.argv[1], sys.argv[2], int(sys.argv[3]) if len(sys.argv) == 4 else 9)
