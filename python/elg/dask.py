"""Trees of ELG images converted on a Dask cluster: a local one of this machine's cores, or any
cluster's scheduler.

    python -m elg.dask decode game/ --output-dir png/                  # every core of this machine
    python -m elg.dask decode /archive/ --output-dir /out --scheduler tcp://10.0.0.5:8786

or, inside Dask code of one's own::

    from dask.distributed import Client
    import elg.dask
    summary = elg.dask.decode_tree(["game/"], "png/", client=Client("tcp://10.0.0.5:8786"))

The files are listed once, by the caller, and split into tasks of many small files or one large
one; each task decodes its files with ``elg.decode_many`` and writes each output whole or not at
all (a temporary name beside it, renamed into place), so a worker lost in the middle costs only
the time of its tasks, which Dask runs again elsewhere. Outputs mirror the tree below each
folder given, below the output folder, as ``elgtool decode --output-dir`` does; one that exists
is skipped unless ``force``. The words for each file, the summary and the exit status are
elgtool's.

Dask and ``distributed`` (Debian: ``python3-dask python3-distributed``) are imported by this
module only: the rest of the package needs neither.
"""

from __future__ import annotations

import argparse
import dataclasses
import logging
import os
import secrets
import socket
import sys
import time
import warnings
from typing import Any, Iterable, Sequence

import dask.config
from dask.distributed import Client, LocalCluster, as_completed

import elg
from elg import _elg

__all__ = ["Summary", "decode_tree", "main"]

FORMATS = ("png", "bmp", "pam")
# A task holds files until their bytes pass this, or it holds this many: enough work that the
# scheduler's own cost a task (a few milliseconds) is small beside it, small enough that the
# tasks of a tree spread over every worker to its end. A larger file is a task alone.
TASK_BYTES = 4 << 20
TASK_FILES = 256
# The temporary files of a write in progress: ".elg-dask-HOST-PID-RANDOM" beside the output.
TEMPORARY_PREFIX = ".elg-dask-"


@dataclasses.dataclass
class FileResult:
    """What became of one input: ``outcome`` is "converted", "skipped" or "failed"."""

    path: str
    outcome: str
    warnings: list[str] = dataclasses.field(default_factory=list)
    failure: str = ""


@dataclasses.dataclass
class Summary:
    """A run's counts, as elgtool's summary gives them, and the seconds it took."""

    converted: int = 0
    skipped: int = 0
    failed: int = 0
    warned: int = 0
    seconds: float = 0.0
    tasks: int = 0

    @property
    def status(self) -> int:
        """elgtool's exit status: 0 when nothing failed, 1 when a file failed or none was found."""
        found = self.converted + self.skipped + self.failed
        return 1 if self.failed or not found else 0

    def line(self) -> str:
        skipped = f"{self.skipped} skipped" + (" (outputs exist)" if self.skipped else "")
        line = f"{self.converted} converted, {skipped}, {self.failed} failed"
        if self.warned:
            line += f", {self.warned} with warnings"
        return f"{line} in {self.seconds:.2f} s"


# ---- the caller's side: listing, planning, gathering


def list_inputs(trees: Iterable[str | os.PathLike[str]], output_dir: str | os.PathLike[str],
                extension: str) -> tuple[list[tuple[str, str, int]], list[FileResult]]:
    """The jobs of a run: (input, output, input bytes) for each ELG file (any case) below each
    folder (its regular files, as elgtool's walk takes them) or each file given, its output below
    `output_dir` at the input's path below its folder; and the inputs that cannot be listed, as
    failures."""
    jobs: list[tuple[str, str, int]] = []
    failures: list[FileResult] = []
    out = os.fspath(output_dir)

    def walk(folder: str, below: str) -> None:
        try:
            with os.scandir(folder) as listing:
                entries = sorted(listing, key=lambda entry: entry.name)
        except OSError as error:
            failures.append(FileResult(folder, "failed", failure=_os_words("could not read", error)))
            return
        for entry in entries:
            try:
                if entry.is_dir(follow_symlinks=False):
                    walk(entry.path, os.path.join(below, entry.name))
                elif entry.name.lower().endswith(".elg") and entry.is_file():
                    target = os.path.join(out, below, os.path.splitext(entry.name)[0] + extension)
                    jobs.append((entry.path, target, entry.stat().st_size))
            except OSError as error:
                failures.append(FileResult(entry.path, "failed",
                                           failure=_os_words("could not open", error)))

    for tree in map(os.fspath, trees):
        if os.path.isdir(tree):
            walk(tree, "")
            continue
        try:
            size = os.stat(tree).st_size
        except OSError as error:
            failures.append(FileResult(tree, "failed", failure=_os_words("could not open", error)))
            continue
        name = os.path.splitext(os.path.basename(tree))[0] + extension
        jobs.append((tree, os.path.join(out, name), size))
    return jobs, failures


def plan_tasks(jobs: Sequence[tuple[str, str, int]], task_bytes: int = TASK_BYTES,
               task_files: int = TASK_FILES) -> list[list[tuple[str, str]]]:
    """The jobs in tasks: a file of `task_bytes` or more alone, the others together in the order
    listed until a task holds `task_bytes` or `task_files`. The largest tasks come first, so that
    no large one starts last and keeps the run waiting."""
    tasks, current, current_bytes = [], [], 0
    alone = []
    for source, target, size in jobs:
        if size >= task_bytes:
            alone.append((size, [(source, target)]))
            continue
        current.append((source, target))
        current_bytes += size
        if current_bytes >= task_bytes or len(current) >= task_files:
            tasks.append((current_bytes, current))
            current, current_bytes = [], 0
    if current:
        tasks.append((current_bytes, current))
    both = sorted(alone, key=lambda t: -t[0]) + tasks
    return [task for _, task in both]


def remove_stale_temporaries(output_dir: str | os.PathLike[str], before: float) -> list[str]:
    """Removes the temporary files that writes of earlier runs left below `output_dir` (a killed
    worker's): only names of their own pattern, only those last changed before `before`."""
    removed = []
    for folder, _, names in os.walk(output_dir):
        for name in names:
            if not name.startswith(TEMPORARY_PREFIX):
                continue
            path = os.path.join(folder, name)
            try:
                if os.lstat(path).st_mtime < before:
                    os.unlink(path)
                    removed.append(path)
            except OSError:
                pass  # gone meanwhile, or not ours to remove
    return removed


def decode_tree(trees: Iterable[str | os.PathLike[str]], output_dir: str | os.PathLike[str], *,
                client: Client | None = None, to: str = "png", level: int = 4,
                force: bool = False, strict: bool = False, on_file: Any = None,
                on_progress: Any = None, task_bytes: int = TASK_BYTES,
                task_files: int = TASK_FILES, workers: int | None = None) -> Summary:
    """Decodes every ELG file below `trees` into `output_dir` on the cluster of `client` (None:
    a local cluster of `workers` processes, every core by default, made for this call once there
    is work for it), as ``elgtool decode --output-dir``
    does: `to` png, bmp (as rastify writes) or pam; PNG at `level` (1 fastest to 12 smallest);
    `force` replaces existing outputs; `strict` fails a file whose stream runs out or is damaged
    (else it is converted with a warning). `on_file(FileResult)` is called for each file that
    fails or warns, and for each skipped or converted one too, as it is done; `on_progress(done,
    total)` with the tasks done. A task holds files up to `task_bytes` of input or `task_files`
    files. Gives the summary."""
    if to not in FORMATS:
        raise ValueError(f"to must be one of {', '.join(FORMATS)}, not {to!r}")
    if not 1 <= level <= 12:
        raise ValueError(f"level must be from 1 to 12, not {level}")
    start = time.time()
    jobs, failures = list_inputs(trees, output_dir, "." + to)
    summary = Summary(failed=len(failures))
    for failure in failures:
        if on_file:
            on_file(failure)
    tasks = plan_tasks(jobs, task_bytes, task_files)
    summary.tasks = len(tasks)
    if os.path.isdir(output_dir):
        remove_stale_temporaries(output_dir, start)
    if tasks:
        own_cluster = client is None
        if own_cluster:
            client = Client(local_cluster(workers))
        try:
            _gather(client, tasks, dict(to=to, level=level, force=force, strict=strict), summary,
                    on_file, on_progress)
        finally:
            if own_cluster:
                cluster = client.cluster
                client.close()
                cluster.close()
    summary.seconds = time.time() - start
    return summary


def _gather(client: Client, tasks: list[list[tuple[str, str]]], settings: dict[str, Any],
            summary: Summary, on_file: Any, on_progress: Any) -> None:
    # Each task's key is its own for this run, so that a task Dask runs again (its worker lost)
    # is the same task; a second run makes new keys and its own decisions.
    run = secrets.token_hex(6)
    futures = [client.submit(convert_files, task, key=f"elg-decode-{run}-{i}", **settings)
               for i, task in enumerate(tasks)]
    for done, future in enumerate(as_completed(futures), 1):
        for result in future.result():
            if result.outcome == "converted":
                summary.converted += 1
            elif result.outcome == "skipped":
                summary.skipped += 1
            else:
                summary.failed += 1
            summary.warned += bool(result.warnings)
            if on_file:
                on_file(result)
        future.release()
        if on_progress:
            on_progress(done, len(futures))


def local_cluster(workers: int | None = None) -> LocalCluster:
    """A cluster of this machine's cores: `workers` processes of one thread each (None or 0:
    one for each core), since the work holds the GIL between files; its dashboard on a port
    that is free."""
    # Every task handed out at once, stolen back by idle workers at the end: measured on 13,972
    # sprites at 15 workers, 0.69 s against 0.80 s with the scheduler's default of a task or so
    # a thread ahead.
    with dask.config.set({"distributed.scheduler.worker-saturation": float("inf")}):
        return LocalCluster(n_workers=workers or os.cpu_count() or 1, processes=True,
                            threads_per_worker=1, dashboard_address=":0",
                            silence_logs=logging.ERROR)


# ---- the worker's side


def convert_files(task: Sequence[tuple[str, str]], *, to: str = "png", level: int = 4,
                  force: bool = False, strict: bool = False) -> list[FileResult]:
    """Converts the (input, output) pairs of one task, each output written whole or not at all;
    gives what became of each. Run again, it does the same: an output it wrote is then skipped
    (or, with `force`, written once more)."""
    results, todo = [], []
    for source, target in task:
        if not force and os.path.lexists(target):
            results.append(FileResult(source, "skipped"))
        else:
            todo.append((source, target))
    bmp = to == "bmp"
    with warnings.catch_warnings():
        # The faults are taken from each image's report, in elgtool's words.
        warnings.simplefilter("ignore", elg.StreamWarning)
        images = elg.decode_many([s for s, _ in todo], layout="BGRA" if bmp else "RGBA",
                                 bottom_up=bmp, strict=strict, threads=1, errors="return")
        for (source, target), image in zip(todo, images):
            results.append(_write_one(source, target, image, to, level))
    return results


def _write_one(source: str, target: str, image: Any, to: str, level: int) -> FileResult:
    if isinstance(image, OSError):
        return FileResult(source, "failed", failure=_os_words("could not open", image))
    if isinstance(image, Exception):
        return FileResult(source, "failed", failure=str(image))
    try:
        data = _output_bytes(image, to, level)
    except ValueError as error:
        return FileResult(source, "failed", failure=str(error))
    try:
        write_whole(target, data)
    except OSError as error:
        return FileResult(source, "failed", failure=_os_words(f"could not write {target}", error))
    return FileResult(source, "converted", warnings=image.faults())


def _output_bytes(image: elg.Decoded, to: str, level: int) -> bytes:
    alpha = image.depth == 32
    size = f"{image.width}x{image.height}"
    if to == "png":
        if image.width == 0 or image.height == 0:
            raise ValueError(f"image has no pixels ({size}), which PNG cannot hold")
        return elg.encode_png(image, level)
    if to == "bmp":
        return _elg.bitmap_header(image.width, image.height) + image.pixels.tobytes()
    if image.width == 0 or image.height == 0:
        raise ValueError(f"image has no pixels ({size})")
    samples = bytearray(image.pixels)
    if not alpha:
        del samples[3::4]  # RGB: three bytes a pixel
    return _elg.pam_header(image.width, image.height, alpha) + bytes(samples)


def write_whole(path: str, data: bytes) -> None:
    """Writes `data` to `path` whole or not at all: into a temporary file beside it, renamed
    into place once written; folders missing above it are made."""
    folder = os.path.dirname(path) or "."
    os.makedirs(folder, exist_ok=True)
    host = socket.gethostname().split(".")[0]
    temporary = os.path.join(folder, f"{TEMPORARY_PREFIX}{host}-{os.getpid()}-"
                                     f"{secrets.token_hex(4)}")
    try:
        with open(temporary, "xb") as file:
            file.write(data)
        os.replace(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        raise


def _os_words(what: str, error: OSError) -> str:
    return f"{what} ({error.strerror or error})"


# ---- the command line


def main(argv: Sequence[str] | None = None) -> int:
    parser = argparse.ArgumentParser(
        prog="python -m elg.dask",
        description="Converts trees of ELG images on a Dask cluster, as elgtool decode does.")
    commands = parser.add_subparsers(dest="command", required=True)
    decode = commands.add_parser("decode", help="ELG to PNG, BMP or PAM")
    decode.add_argument("inputs", nargs="+", metavar="TREE", help="a folder (or an ELG file)")
    decode.add_argument("--output-dir", required=True, metavar="DIR",
                        help="the outputs below DIR, each TREE's tree mirrored")
    decode.add_argument("--scheduler", metavar="ADDRESS",
                        help="a Dask scheduler (tcp://host:8786); default: a local cluster")
    decode.add_argument("--to", choices=FORMATS, default="png",
                        help="png (default), bmp (as rastify writes) or pam")
    decode.add_argument("--level", type=int, default=4, choices=range(1, 13), metavar="N",
                        help="PNG compression, 1 fastest to 12 smallest (default 4)")
    decode.add_argument("-f", "--force", action="store_true", help="replace existing outputs")
    decode.add_argument("--strict", action="store_true",
                        help="a stream that runs out or is damaged fails its file")
    decode.add_argument("-j", "--jobs", type=int, default=0, metavar="N",
                        help="the local cluster's workers (default 0: every core)")
    decode.add_argument("-q", "--quiet", action="store_true", help="say failures only")
    decode.add_argument("-v", "--verbose", action="store_true", help="a line for every file")
    options = parser.parse_args(argv)
    if options.jobs < 0:
        parser.error("-j wants a number of workers from 0 (every core)")
    if options.scheduler and options.jobs:
        parser.error("-j sets the local cluster's workers: a --scheduler has its own")

    # The cluster's own news (workers starting, folders cleaned) is not the run's: kept out of
    # this process and the workers it starts, which read the setting from the environment.
    os.environ.setdefault("DASK_LOGGING__DISTRIBUTED", "error")
    dask.config.refresh()
    logging.getLogger("distributed").setLevel(logging.ERROR)
    progress = sys.stderr.isatty() and not options.quiet
    say = _Sayer(options.quiet, options.verbose, progress)
    client = Client(options.scheduler) if options.scheduler else None
    try:
        summary = decode_tree(options.inputs, options.output_dir, client=client, to=options.to,
                              level=options.level, force=options.force, strict=options.strict,
                              on_file=say.file, on_progress=say.progress if progress else None,
                              workers=options.jobs)
    finally:
        if client is not None:
            client.close()
    say.end_progress()
    if summary.converted + summary.skipped + summary.failed == 0:
        print(f"elg.dask: no ELG files below {' '.join(options.inputs)}", file=sys.stderr)
        return 1
    if not options.quiet or summary.failed:
        print(f"elg.dask: {summary.line()}", file=sys.stderr)
    return summary.status


class _Sayer:
    """The lines of a run on standard error, as elgtool says them."""

    def __init__(self, quiet: bool, verbose: bool, progress: bool) -> None:
        self.quiet, self.verbose, self.shown = quiet, verbose, progress
        self.drawn = False

    def file(self, result: FileResult) -> None:
        lines = []
        if result.outcome == "failed":
            lines.append(f"{result.path}: {result.failure}")
        elif not self.quiet:
            lines += [f"{result.path}: warning: {text}" for text in result.warnings]
            if self.verbose and not result.warnings:
                lines.append(f"{result.path}: {result.outcome}")
        if lines:
            self.end_progress()
            print("\n".join(lines), file=sys.stderr)

    def progress(self, done: int, total: int) -> None:
        print(f"\relg.dask: {done} of {total} tasks", end="", file=sys.stderr, flush=True)
        self.drawn = True

    def end_progress(self) -> None:
        if self.drawn:
            print("\r\033[K", end="", file=sys.stderr)
            self.drawn = False


if __name__ == "__main__":
    # Run as python -m elg.dask: the tasks must name this module's functions as elg.dask (which
    # the workers import), not as __main__.
    from elg.dask import main as module_main

    sys.exit(module_main())
