"""elg.dask: trees decoded on a local cluster and on a scheduler with two worker processes, each
output the bytes `elgtool decode` writes; a second run skipping; a file that is not ELG failing
while the rest convert; a worker killed in the middle of its task."""
import os
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

from elg_files import make_file

if os.environ.get("ELG_REQUIRE_ALL") == "1":
    import dask.distributed  # noqa: F401  CI has Dask: its absence fails, never skips
pytest.importorskip("dask.distributed")
import elg.dask  # noqa: E402
from dask.distributed import Client  # noqa: E402

# Waits for what a test must see (a worker, a task on a worker) end after this long: a bound on
# a hung run, never a deadline the run must meet.
PATIENCE = 120


def make_tree(root: Path) -> list[Path]:
    """A tree of ELG files of every form and both depths, one cut short, and one that is not
    ELG at all; gives the ELG files."""
    files = {
        "units/a.elg": make_file(0, 32, "filled", width=40, height=30, seed=1),
        "units/B.ELG": make_file(1, 24, "filled", width=17, height=9, seed=2),
        "units/deep/c.elg": make_file(2, 32, "terminator", width=8, height=64, seed=3),
        "tiles/cut.elg": make_file(0, 32, "ran_out", width=12, height=12, seed=4),
        "tiles/d.elg": make_file(1, 32, "filled", width=64, height=64, seed=5),
    }
    for name, data in files.items():
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        (root / name).write_bytes(data)
    (root / "tiles/notes.txt").write_text("not an image")
    (root / "tiles/photo.elg").write_bytes(b"\x89PNG\r\n\x1a\n" + bytes(40))
    return [root / name for name in files]


def reference(elgtool, source: Path, to: str) -> bytes:
    run = subprocess.run([elgtool, "decode", "-q", "--no-progress", "--to", to, "--stdout", source],
                         capture_output=True, check=True)
    return run.stdout


def run_module(*args, cwd):
    return subprocess.run([sys.executable, "-m", "elg.dask", *map(str, args)], cwd=cwd,
                          capture_output=True, text=True, timeout=600)


@pytest.mark.parametrize("to", ["png", "bmp", "pam"])
def test_a_tree_on_a_local_cluster_is_what_elgtool_writes(tmp_path, elgtool, to):
    sources = make_tree(tmp_path / "game")
    out = tmp_path / "out"
    run = run_module("decode", "game", "--output-dir", "out", "--to", to, "-j", "2",
                     cwd=tmp_path)
    assert run.returncode == 1, run.stderr
    lines = run.stderr.splitlines()
    # Each file's failure and warnings in elgtool's words.
    for name in ("tiles/photo.elg", "tiles/cut.elg"):
        said = subprocess.run([elgtool, "decode", "--no-progress", "--output-dir", "said",
                               f"game/{name}"], cwd=tmp_path, capture_output=True, text=True)
        for line in said.stderr.splitlines()[:-1]:
            assert line in lines
    assert "game/tiles/cut.elg: warning: colour plane ran out" in run.stderr
    assert lines[-1].startswith("elg.dask: 5 converted, 0 skipped, 1 failed, 1 with warnings in ")
    for source in sources:
        below = source.relative_to(tmp_path / "game").with_suffix("." + to)
        assert (out / below).read_bytes() == reference(elgtool, source, to), below
    assert not (out / "tiles/photo").with_suffix("." + to).exists()
    assert not [p for p in out.rglob("*") if p.name.startswith(elg.dask.TEMPORARY_PREFIX)]

    again = run_module("decode", "game", "--output-dir", "out", "--to", to, cwd=tmp_path)
    assert again.returncode == 1
    assert again.stderr.splitlines()[-1].startswith(
        "elg.dask: 0 converted, 5 skipped (outputs exist), 1 failed in ")


def test_force_replaces_and_a_tree_without_elg_files_fails(tmp_path, elgtool):
    make_tree(tmp_path / "game")
    (tmp_path / "empty").mkdir()
    # A temporary file that a killed worker left: removed by the next run.
    stale = tmp_path / "out/units" / (elg.dask.TEMPORARY_PREFIX + "host-1-0123abcd")
    stale.parent.mkdir(parents=True)
    stale.write_bytes(b"half")
    os.utime(stale, (time.time() - 3600,) * 2)
    (tmp_path / "out/units/a.png").write_bytes(b"old")
    run = run_module("decode", "game", "--output-dir", "out", "-f", "-q", "-j", "1",
                     cwd=tmp_path)
    assert run.returncode == 1
    assert (tmp_path / "out/units/a.png").read_bytes() == reference(
        elgtool, tmp_path / "game/units/a.elg", "png")
    assert not stale.exists()

    empty = run_module("decode", "empty", "--output-dir", "out", cwd=tmp_path)
    assert (empty.returncode, empty.stderr.strip()) == (1, "elg.dask: no ELG files below empty")


def wait_for(what, condition):
    start = time.monotonic()
    while not condition():
        if time.monotonic() - start > PATIENCE:
            raise AssertionError(f"waited {PATIENCE} s for {what}")
        time.sleep(0.05)


@pytest.fixture
def two_workers(tmp_path):
    """A scheduler and two worker processes (no nanny: a worker killed stays dead) on
    127.0.0.1, stopped when the test ends."""
    scheduler_file = tmp_path / "scheduler.json"
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=tmp_path)
    # Run by this Python, which has the package the workers import.
    def dask(command):
        return [sys.executable, "-m", f"distributed.cli.dask_{command}"]

    processes = [subprocess.Popen([*dask("scheduler"), "--host", "127.0.0.1", "--port", "0",
                                   "--no-dashboard", "--scheduler-file", scheduler_file],
                                  **quiet)]
    try:
        wait_for("the scheduler's file", scheduler_file.exists)
        for _ in range(2):
            processes.append(subprocess.Popen(
                [*dask("worker"), "--scheduler-file", scheduler_file, "--nthreads", "1",
                 "--no-nanny", "--no-dashboard", "--host", "127.0.0.1"], **quiet))
        client = Client(scheduler_file=str(scheduler_file), timeout=PATIENCE)
        client.wait_for_workers(2, timeout=PATIENCE)
        yield client
        client.close()
    finally:
        for process in processes:
            process.kill()
            process.wait()


def test_a_lost_worker_costs_only_time(tmp_path, elgtool, two_workers):
    client = two_workers
    sources = make_tree(tmp_path / "game")
    # A FIFO given as an input holds the worker that reads it until the test writes to it.
    fifo = tmp_path / "late.elg"
    os.mkfifo(fifo)
    late = make_file(2, 32, "filled", width=33, height=21, seed=6)
    out = tmp_path / "out"
    results = {}
    run = threading.Thread(target=lambda: results.update(summary=elg.dask.decode_tree(
        [tmp_path / "game", fifo], out, client=client, task_files=1)))
    run.start()

    def holder():
        """The worker whose one task in hand is the FIFO's, once the others are done."""
        processing = {w: keys for w, keys in client.processing().items() if keys}
        done = all((out / s.relative_to(tmp_path / "game")).with_suffix(".png").exists()
                   for s in sources)
        return next(iter(processing)) if done and len(processing) == 1 else None

    wait_for("the FIFO's task alone on a worker", lambda: holder() is not None)
    first = holder()
    pids = client.run(os.getpid)
    os.kill(pids[first], signal.SIGKILL)
    wait_for("the task on the other worker",
             lambda: holder() is not None and holder() != first)
    with open(fifo, "wb") as writer:
        writer.write(late)
    run.join(PATIENCE)
    assert not run.is_alive()

    summary = results["summary"]
    assert (summary.converted, summary.skipped, summary.failed, summary.status) == (6, 0, 1, 1)
    for source in sources:
        below = source.relative_to(tmp_path / "game").with_suffix(".png")
        assert (out / below).read_bytes() == reference(elgtool, source, "png")
    (tmp_path / "late-copy.elg").write_bytes(late)
    assert (out / "late.png").read_bytes() == reference(elgtool, tmp_path / "late-copy.elg",
                                                        "png")
    assert not [p for p in out.rglob("*") if p.name.startswith(elg.dask.TEMPORARY_PREFIX)]
