#!/usr/bin/env python3
"""A tree of ELG files decoded to PNG by `python -m elg.dask decode` on a local cluster of N
workers against `elgtool decode -j N`, side by side, each way's outputs on tmpfs and removed
between runs: the seconds of the whole command (the cluster's start and stop included), the
seconds of a run on a cluster already started (decode_tree with a Client, once warmed up), and
what starting and stopping the cluster, Python and Dask cost (the first less the second). Medians of --rounds runs, the ways interleaved so that
both see the same load; the load average is printed. Never run in CI.

    <venv with elg and Dask>/bin/python python/bench/dask_tree_bench.py TREE
        [--jobs 2,4,15] [--rounds 3] [--elgtool build/default/elgtool]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def timed(command, out):
    shutil.rmtree(out, ignore_errors=True)
    start = time.perf_counter()
    run = subprocess.run(command, capture_output=True, text=True)
    seconds = time.perf_counter() - start
    if run.returncode not in (0, 1):
        sys.exit(f"{command[0]} failed: {run.stderr}")
    last = run.stderr.strip().splitlines()[-1]
    # "... in 1.23 s": the run's own seconds.
    return seconds, float(last.rsplit(" in ", 1)[1].split()[0])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tree")
    parser.add_argument("--jobs", default=f"2,4,{os.cpu_count()}")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--elgtool", default=str(ROOT / "build/default/elgtool"))
    options = parser.parse_args()
    files = sum(1 for p in Path(options.tree).rglob("*") if p.suffix.lower() == ".elg")
    work = Path(tempfile.mkdtemp(dir="/dev/shm"))
    import elg.dask

    tasks = len(elg.dask.plan_tasks(elg.dask.list_inputs([options.tree], work, ".png")[0]))
    print(f"{files} files, {tasks} tasks; load average {os.getloadavg()[0]:.1f} at the start")
    print("| -j | elgtool s | elg.dask command s | on a started cluster s | started / elgtool | "
          "start and stop s |")
    print("|---|---|---|---|---|---|")
    from dask.distributed import Client

    for jobs in map(int, options.jobs.split(",")):
        client = Client(elg.dask.local_cluster(jobs))
        elg.dask.decode_tree([options.tree], work / "warm", client=client)
        tool, whole, warm = [], [], []
        for _ in range(options.rounds):
            tool.append(timed([options.elgtool, "decode", "--no-progress", "-j", str(jobs),
                               "--output-dir", str(work / "elgtool"), options.tree],
                              work / "elgtool")[0])
            whole.append(timed([sys.executable, "-m", "elg.dask", "decode", "-j", str(jobs),
                                "--output-dir", str(work / "dask"), options.tree],
                               work / "dask")[0])
            shutil.rmtree(work / "warm")
            start = time.perf_counter()
            elg.dask.decode_tree([options.tree], work / "warm", client=client)
            warm.append(time.perf_counter() - start)
        cluster = client.cluster
        client.close()
        cluster.close()
        t, w, r = (statistics.median(x) for x in (tool, whole, warm))
        print(f"| {jobs} | {t:.2f} | {w:.2f} | {r:.2f} | {r / t:.2f} | {w - r:.2f} |")
    print(f"load average {os.getloadavg()[0]:.1f} at the end")
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
