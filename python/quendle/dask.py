"""Converts a whole tree of VOX recordings into WAVE files on a Dask cluster.

    python3 -m quendle.dask SRC DST [--scheduler ADDRESS] [--workers N]
                                    [--to wav|wav8] [--rate N] [--manifest FILE]

Every file under SRC becomes a WAVE file under DST, the tree mirrored
(FILE.vox gives FILE.wav), each read as ``quendle-cli decode --kind auto``
reads it and written byte for byte as that command writes it: 16-bit samples
with --to wav (the default), 8-bit with --to wav8, at --rate Hz (8000 unless
told). Hidden files and folders are left out, links to folders are not
followed, and DST, when it lies inside SRC, is no input.

Without --scheduler the work runs on a local cluster of N worker processes
(--workers, one per CPU unless told); with it, on the cluster whose
scheduler listens there, whose workers must see SRC and DST under the same
paths (shared storage). A file that fails is reported and the run goes on.

The manifest (--manifest, DST/manifest.jsonl unless told; - for standard
output) gets one JSON line per input as it finishes: "input", "output",
"status" ("converted" or "failed"), "error" (the reason, or null),
"reading" ({"kind", "order", "arith"}), "rate_hint" (as detect --json),
"rate" (the rate written), "samples" and "seconds" (the audio's length).
Each line is written whole with one write to a file opened for appending,
so a run that is stopped leaves whole lines, and a run started again
appends. A summary line ends the run; the exit status is 1 when a file
failed.
"""

import argparse
import json
import os
import sys
import time

_OUTPUT_EXTENSION = ".wav"
_BITS = {"wav": 16, "wav8": 8}


def _output_name(relative):
    """FILE.vox gives FILE.wav: the last dot of the name ends it; a name
    without one gets the extension appended."""
    folder, name = os.path.split(relative)
    stem = name[:name.rfind(".")] if "." in name else name
    return os.path.join(folder, stem + _OUTPUT_EXTENSION)


def plan(src, dst):
    """The (input, output) pairs of a run, in a stable order, and the
    entries of what fails before any work: a folder that cannot be read, an
    input whose output is an earlier input's output."""
    src, dst = os.path.abspath(src), os.path.abspath(dst)
    pairs, refused, taken = [], [], {}

    def unreadable(error):
        refused.append(_failed(error.filename, None, f"cannot read the folder: {error.strerror}"))

    for folder, folders, files in os.walk(src, onerror=unreadable, followlinks=False):
        folders[:] = sorted(f for f in folders if not f.startswith(".")
                            and os.path.join(folder, f) != dst)
        for name in sorted(files):
            path = os.path.join(folder, name)
            if name.startswith(".") or not os.path.isfile(path):
                continue
            output = os.path.join(dst, _output_name(os.path.relpath(path, src)))
            if output in taken:
                refused.append(_failed(path, output,
                                       f"its output {output} is also the output of {taken[output]}"))
                continue
            taken[output] = path
            pairs.append((path, output))
    return pairs, refused


def _failed(source, output, error):
    return {"input": source, "output": output, "status": "failed", "error": error,
            "reading": None, "rate_hint": None, "rate": None, "samples": None, "seconds": None}


def convert(source, output, to="wav", rate=8000):
    """Converts one file, on whichever worker runs it; returns its manifest
    entry. Failures are entries too: a worker never raises for a file."""
    from quendle import _quendle, Error  # pylint: disable=import-outside-toplevel
    entry = _failed(source, output, None)
    try:
        os.makedirs(os.path.dirname(output), exist_ok=True)
        done = _quendle.decode_file(source, output, kind="auto", bits=_BITS[to], rate=rate)
    except (OSError, Error) as error:
        # The line the command line prints after the file's name.
        entry["error"] = getattr(error, "strerror", None) or str(error)
        return entry
    # Seconds to the millisecond, as quendle-cli's manifest gives them.
    entry.update(status="converted", reading=done["reading"], rate_hint=done["rate_hint"],
                 rate=rate, samples=done["samples"], seconds=round(done["samples"] / rate, 3))
    return entry


class _Manifest:
    """One whole line per entry, each with a single write, appended."""

    def __init__(self, name):
        if name == "-":
            self._handle, self._owned = sys.stdout.fileno(), False
        else:
            self._handle = os.open(name, os.O_WRONLY | os.O_CREAT | os.O_APPEND | os.O_CLOEXEC,
                                   0o644)
            self._owned = True

    def write(self, entry):
        line = (json.dumps(entry, ensure_ascii=False) + "\n").encode()
        written = os.write(self._handle, line)
        if written != len(line):
            raise OSError(f"manifest line cut short ({written} of {len(line)} bytes)")

    def close(self):
        if self._owned:
            os.close(self._handle)


def run(src, dst, *, scheduler=None, workers=None, to="wav", rate=8000, manifest=None,
        log=sys.stderr):
    """Converts the tree; returns (converted, failed, seconds)."""
    from dask.distributed import Client, LocalCluster, as_completed  # pylint: disable=C0415
    if to not in _BITS:
        raise ValueError(f"to must be wav or wav8, not {to!r}")
    pairs, refused = plan(src, dst)
    os.makedirs(dst, exist_ok=True)
    # The manifest opens before any work, so that one that cannot be
    # written fails the run at once.
    sink = _Manifest(manifest if manifest is not None else os.path.join(dst, "manifest.jsonl"))
    start = time.monotonic()
    converted, failed = 0, len(refused)
    try:
        for entry in refused:
            sink.write(entry)
            print(f"quendle.dask: {entry['input']}: {entry['error']}", file=log)
        if scheduler:
            client = Client(scheduler)
        else:
            cluster = LocalCluster(n_workers=workers or os.cpu_count(), threads_per_worker=1,
                                   processes=True, dashboard_address=None)
            client = Client(cluster)
        with client:
            futures = client.map(convert, [p[0] for p in pairs], [p[1] for p in pairs],
                                 to=to, rate=rate, pure=False)
            for future in as_completed(futures):
                entry = future.result()
                sink.write(entry)
                if entry["status"] == "converted":
                    converted += 1
                else:
                    failed += 1
                    print(f"quendle.dask: {entry['input']}: {entry['error']}", file=log)
                future.release()
            if not scheduler:
                cluster.close()
    finally:
        sink.close()
    return converted, failed, time.monotonic() - start


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="python3 -m quendle.dask",
        description="Convert every VOX file under SRC into WAVE under DST on a Dask cluster.")
    parser.add_argument("src", metavar="SRC")
    parser.add_argument("dst", metavar="DST")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="the cluster's scheduler (default: a local cluster)")
    parser.add_argument("--workers", type=int, metavar="N",
                        help="worker processes of the local cluster (default: one per CPU)")
    parser.add_argument("--to", choices=sorted(_BITS), default="wav",
                        help="wav: 16-bit samples (default); wav8: 8-bit")
    parser.add_argument("--rate", type=int, default=8000, metavar="N",
                        help="rate written into the WAVE headers, in Hz (default 8000)")
    parser.add_argument("--manifest", metavar="FILE",
                        help="where the manifest lines go (default DST/manifest.jsonl; - for "
                             "standard output)")
    args = parser.parse_args(argv)
    if args.rate <= 0:
        parser.error("--rate must be positive")
    if args.workers is not None and args.workers <= 0:
        parser.error("--workers must be positive")
    converted, failed, seconds = run(args.src, args.dst, scheduler=args.scheduler,
                                     workers=args.workers, to=args.to, rate=args.rate,
                                     manifest=args.manifest)
    print(f"quendle.dask: {converted} converted, {failed} failed, {seconds:.1f} s",
          file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    # Through the module's own name, so that the workers import what they
    # run rather than receive it from this script.
    from quendle.dask import main as _main  # pylint: disable=import-self

    sys.exit(_main())
