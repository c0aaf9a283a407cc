#!/usr/bin/env python3
"""Runs whole programs in turn and prints, per program, the median wall and CPU time of RUNS
runs and the hits it printed; then the ratio of each further program to the first, only when
their hit counts agree.

  compare_runs.py RUNS LABEL -- NAME KIND CMD... [-- NAME KIND CMD...]...

KIND says how hits are counted: "lines" (non-empty lines of standard output) or "items" (the
"Items Count:" line of a search export). A CMD that begins with VAR=VALUE words runs with those
variables set.
"""
import os, statistics, subprocess, sys, time

runs, label, rest = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
programs, current = [], None
for arg in rest:
    if arg == "--":
        current = []
        programs.append(current)
    else:
        current.append(arg)


def hits(kind, out):
    if kind == "items":
        for line in out.split(b"\n"):
            if line.startswith(b"Items Count:"):
                return int(line.split(b":")[1])
        return -1
    return sum(1 for line in out.split(b"\n") if line.strip())


results = [{"wall": [], "cpu": [], "hits": None} for _ in programs]
for _ in range(runs):
    for p, r in zip(programs, results):
        name, kind, cmd = p[0], p[1], p[2:]
        env = dict(os.environ)
        while "=" in cmd[0] and not cmd[0].startswith("/") and cmd[0].split("=")[0].isupper():
            key, value = cmd[0].split("=", 1)
            env[key] = value
            cmd = cmd[1:]
        t = time.perf_counter()
        proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
        out = proc.stdout.read()
        _, _, usage = os.wait4(proc.pid, 0)
        r["wall"].append((time.perf_counter() - t) * 1000)
        r["cpu"].append((usage.ru_utime + usage.ru_stime) * 1000)
        r["hits"] = hits(kind, out)
print("== " + label)
for p, r in zip(programs, results):
    r["w"], r["c"] = statistics.median(r["wall"]), statistics.median(r["cpu"])
    print("  %-44s %8.1f ms wall %8.1f ms CPU  %7d hits" % (p[0], r["w"], r["c"], r["hits"]))
first, base = programs[0][0], results[0]
for p, r in zip(programs[1:], results[1:]):
    if r["hits"] != base["hits"]:
        print("  %s / %s: no ratio: %d hits against %d" % (p[0], first, r["hits"], base["hits"]))
    else:
        print("  %s / %s: %.2fx wall, %.2fx CPU" % (p[0], first, r["w"] / base["w"],
                                                   r["c"] / base["c"]))
