#!/usr/bin/env python3
"""How true elgtool's time left is: runs one elgtool command with --progress, timestamps each
progress line as it comes, and prints, at each tenth of the run, the time left shown against the
real remainder (the run's end minus that moment). Also checks that every line fits 80 columns.

    python3 bench/time_left_run.py ELGTOOL ARGS...
    e.g. python3 bench/time_left_run.py build/default/elgtool decode --level 12 -j 4 \\
             -o /dev/shm/out/ build/work/elg

The outputs are the caller's to remove. Never run in CI: it measures time.
"""
import os
import re
import subprocess
import sys
import time

LINE = re.compile(rb"(\d+)/(\d+) files +([\d.]+) MP/s(?: +(\d+):(\d\d) left)?")


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip())
        return 2
    args = [sys.argv[1]] + sys.argv[2:] + ["--progress"]
    start = time.monotonic()
    child = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seen = []  # (seconds since the start, seconds left shown or None, files done, total)
    pending = b""
    longest = 0
    text = b""
    while True:
        chunk = os.read(child.stderr.fileno(), 65536)
        now = time.monotonic() - start
        if not chunk:
            break
        text += chunk
        pending += chunk
        *lines, pending = re.split(rb"[\r\n]", pending)
        for line in lines:
            line = line.rstrip(b" ")
            longest = max(longest, len(line))
            m = LINE.fullmatch(line)
            if not m:
                continue
            left = int(m.group(4)) * 60 + int(m.group(5)) if m.group(4) else None
            seen.append((now, left, int(m.group(1)), int(m.group(2))))
    child.wait()
    end = time.monotonic() - start
    last = text.replace(b"\r", b"\n").strip().split(b"\n")[-1].decode(errors="replace")
    print(f"run: {end:.1f} s, status {child.returncode}; {last}")
    print(f"longest line: {longest} columns")
    print(f"{'at':>5} {'elapsed s':>9} {'files':>12} {'shown left':>10} {'real left':>9} "
          f"{'error':>7}")
    worst = 0.0
    for tenth in range(1, 10):
        at = end * tenth / 10
        before = [s for s in seen if s[0] <= at]
        if not before:
            print(f"{tenth * 10:>4}%  (no line yet)")
            continue
        t, left, done, total = before[-1]
        real = end - t
        if left is None:
            print(f"{tenth * 10:>4}% {t:9.1f} {done:>6}/{total:<5} {'-':>10} {real:9.1f}")
            continue
        error = (left - real) / real if real > 0 else 0
        worst = max(worst, abs(error))
        print(f"{tenth * 10:>4}% {t:9.1f} {done:>6}/{total:<5} {left:10d} {real:9.1f} "
              f"{error:+7.0%}")
    print(f"worst from a tenth on: {worst:.0%}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
