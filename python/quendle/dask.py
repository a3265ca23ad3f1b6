"""Converts a whole tree of recordings on a Dask cluster, as
``quendle-cli convert -R --out-dir DST SRC`` converts it on one machine.

    python3 -m quendle.dask SRC DST [--to FORMAT] [--rate N] [--in-rate N]
        [--level DB] [--trim] [--pad MS] [--telephone] [--arith reference|product]
        [--skip-existing] [--strict] [--manifest FILE] [-q]
        [--scheduler ADDRESS [--tls-ca-file FILE --tls-cert FILE --tls-key FILE]]
        [--workers N] [--threads N]

The run is planned by the library as quendle-cli plans it (the same walk of
SRC, the same output names under DST, the same refusals of colliding
outputs, a folder that cannot be read as one failed input), and every
output is byte for byte what quendle-cli convert writes with the same
options, which mean what they mean there. The manifest gets quendle-cli's
line for every input, in the order the cluster finishes them.

The plan is cut into partitions of about 64 MB of input or 1,000 files,
whichever comes first, and each partition is one task: a worker converts
it with the library's batch runner on as many threads as it has, outside
the interpreter's lock, and returns the partition's manifest lines once its
outputs are on disk. A worker lost in the middle of a run costs only the
partitions it held, which the cluster runs again elsewhere: outputs appear
whole or not at all, and a partition run twice writes the same bytes.

Without --scheduler the run starts a cluster on this machine, bound to
127.0.0.1 only, with no dashboard. With it, the workers must see SRC and
DST under the same paths as this process (shared storage); a tls://
address takes the certificate options of dask's Security.
"""

import argparse
import collections
import json
import os
import sys
import threading
import time
import uuid

# "About 64 MB of input or 1,000 files, whichever comes first": large enough
# that the scheduler's cost per task vanishes beside the work, small enough
# that a lost worker costs little and a few workers share a tree.
PARTITION_BYTES = 64 * 1000 * 1000
PARTITION_FILES = 1000

# The failure of each input of a partition that failed as a whole (its
# workers lost more often than the cluster allows, say, or the package
# missing on a worker).
_LOST = "not converted: its partition failed on the cluster ({})"


def partitions(entries, byte_limit=PARTITION_BYTES, file_limit=PARTITION_FILES):
    """The planned entries cut into runs of consecutive entries, each of at
    most file_limit entries and, unless one file alone is larger, at most
    byte_limit bytes to convert (an entry skipped or refused costs none).
    Consecutive, so that the outputs of one folder mostly share a partition
    and the syncs of that folder."""
    cut, part, byte_count = [], [], 0
    for entry in entries:
        cost = 0 if entry["skip"] or entry["refusal"] else entry["byte_count"]
        if part and (len(part) >= file_limit or byte_count + cost > byte_limit):
            cut.append(part)
            part, byte_count = [], 0
        part.append(entry)
        byte_count += cost
    if part:
        cut.append(part)
    return cut


# A worker converts one partition at a time on all its threads: two at once
# would each take every thread, and a partition waiting its turn has cost
# nothing yet when its worker is lost. (A lock for each worker, as a
# process may hold several.)
_TURNS = collections.defaultdict(threading.Lock)
_TURNS_LOCK = threading.Lock()


def convert_partition(entries, options):
    """Runs on a worker: converts the entries with the library's batch
    runner on all the worker's threads, outside the interpreter's lock, and
    returns their manifest lines once every output is in place."""
    # pylint: disable=import-outside-toplevel
    import quendle
    from distributed import get_worker
    try:
        worker = get_worker()
    except ValueError:  # not on a worker: as quendle-cli, one job a CPU
        return quendle.run_planned(entries, command="convert", **options)
    with _TURNS_LOCK:
        turn = _TURNS[worker.address]
    with turn:
        return quendle.run_planned(entries, command="convert", jobs=worker.state.nthreads,
                                   **options)


def usable_cpu_count():
    """The CPUs this process may run on (so that taskset narrows it)."""
    return max(len(os.sched_getaffinity(0)), 1)


def local_cluster(workers=None, threads=None):
    """A cluster on this machine that nothing else can reach: scheduler,
    nannies and workers, and the pages each serves, bound to 127.0.0.1; no
    dashboard. workers: processes (default 1: the conversions run outside
    the interpreter's lock, so one process uses every CPU); threads: of each
    (default: the usable CPUs shared among them)."""
    # pylint: disable=import-outside-toplevel
    import logging
    from distributed import Nanny, Scheduler, SpecCluster
    from distributed.worker_memory import parse_memory_limit
    workers = workers or 1
    threads = threads or max(usable_cpu_count() // workers, 1)
    # Spelled out rather than through LocalCluster, whose workers serve
    # their pages on every interface when they have no dashboard (without
    # an address they bind "").
    pages = {"dashboard": False, "dashboard_address": "127.0.0.1:0"}
    scheduler = {"cls": Scheduler, "options": {"host": "127.0.0.1", "port": 0,
                                               "protocol": "tcp://", **pages}}
    worker = {"cls": Nanny, "options": {
        "host": "127.0.0.1", "protocol": "tcp://", "nthreads": threads,
        "memory_limit": parse_memory_limit("auto", 1, workers,
                                           logger=logging.getLogger(__name__)),
        "silence_logs": logging.WARN, **pages}}
    return SpecCluster(scheduler=scheduler, workers=dict.fromkeys(range(workers), worker),
                       worker=worker, silence_logs=logging.WARN)


def security(tls_ca_file=None, tls_cert=None, tls_key=None):
    """dask's Security for a client with these files (mutual TLS), or None
    when none is given (dask's configuration then applies)."""
    if tls_ca_file is None and tls_cert is None and tls_key is None:
        return None
    from distributed.security import Security  # pylint: disable=import-outside-toplevel
    return Security(tls_ca_file=tls_ca_file, tls_client_cert=tls_cert, tls_client_key=tls_key,
                    require_encryption=True)


def _tls_configured():
    """Whether dask's configuration gives a client its TLS files."""
    from distributed.security import Security  # pylint: disable=import-outside-toplevel
    return Security().get_connection_args("client")["ssl_context"] is not None


class Result:
    """What became of a run: counts of each status, seconds taken."""

    def __init__(self):
        self.converted = self.skipped = self.failed = 0
        self.seconds = 0.0

    def __repr__(self):
        return (f"Result(converted={self.converted}, skipped={self.skipped}, "
                f"failed={self.failed}, seconds={self.seconds:.1f})")


def run(src, dst, *, to="wav", rate=None, in_rate=8000, level=None, trim=False, pad=200,
        telephone=False, arith="reference", skip_existing=False, strict=False, manifest=None,
        scheduler=None, security=None, workers=None, threads=None,  # pylint: disable=W0621
        partition_bytes=None, partition_files=None, log=sys.stderr):
    """Converts the tree under src into dst (see the module's text) and
    returns a Result. manifest: a file name, "-" or None for
    dst/manifest.jsonl. scheduler: an address (security: its Security), or
    None for a cluster of workers processes of threads each on this machine.
    partition_bytes, partition_files: the limits of a partition (default
    PARTITION_BYTES and PARTITION_FILES).
    Raises OSError when dst cannot be made, the manifest cannot be opened or
    the scheduler cannot be reached: nothing is converted then."""
    import quendle  # pylint: disable=import-outside-toplevel
    # Absolute, for workers whose working folder is not this one's.
    src, dst = os.path.abspath(src), os.path.abspath(dst)
    options = {"to": to, "rate": rate, "in_rate": in_rate, "level": level, "trim": trim,
               "pad": pad, "telephone": telephone, "arith": arith, "strict": strict}
    result = Result()
    start = time.monotonic()
    cluster = None if scheduler else local_cluster(workers, threads)
    try:
        with _connect(scheduler or cluster, security) as client:
            sink = _begin(dst, manifest)
            try:
                plan = quendle.plan_run([src], command="convert", to=to, out_dir=dst,
                                        recursive=True, skip_existing=skip_existing,
                                        manifest=sink.name)
                cut = partitions(plan, partition_bytes or PARTITION_BYTES,
                                 partition_files or PARTITION_FILES)
                for lines in _converted(client, cut, options):
                    for line in lines:
                        _in_system_words("cannot write the manifest", sink.write, line)
                        _tell(json.loads(line), result, log)
            finally:
                sink.close()
    finally:
        if cluster is not None:
            cluster.close()
    result.seconds = time.monotonic() - start
    return result


def _connect(cluster, security):  # pylint: disable=redefined-outer-name
    """A client of the cluster (an address or a local cluster)."""
    from dask.distributed import Client  # pylint: disable=import-outside-toplevel
    try:
        return Client(cluster, security=security)
    except OSError as error:
        where = cluster if isinstance(cluster, str) else cluster.scheduler_address
        raise OSError(error.errno, f"cannot reach the scheduler: {error}", where) from error


def _begin(dst, manifest):
    """Makes dst and opens the manifest, as quendle-cli does before it
    plans: the manifest, which may lie in the tree, is then there for the
    plan to leave out."""
    import quendle  # pylint: disable=import-outside-toplevel
    _in_system_words("cannot make the folder", quendle.make_folder, dst)
    return _in_system_words("cannot write the manifest", quendle.Manifest,
                            manifest or os.path.join(dst, "manifest.jsonl"))


def _in_system_words(what, call, *args):
    """call(*args), its OSError told as "WHAT: " and the system's words
    for its errno."""
    try:
        return call(*args)
    except OSError as error:
        raise OSError(error.errno, f"{what}: {os.strerror(error.errno)}",
                      error.filename) from error


def _converted(client, cut, options):
    """Yields the manifest lines of each partition as it finishes on the
    cluster; a partition that failed as a whole yields a failed line for
    each of its inputs."""
    # pylint: disable=import-outside-toplevel
    import quendle
    from dask.distributed import as_completed
    run_id = uuid.uuid4().hex[:8]
    futures = {client.submit(convert_partition, part, options, pure=False,
                             key=f"quendle-{run_id}-{k}"): part for k, part in enumerate(cut)}
    for future in as_completed(futures):
        part = futures.pop(future)
        if future.status == "finished":
            lines = future.result()
        else:
            reason = repr(future.exception()) if future.status == "error" else future.status
            lines = [quendle.failed_line(entry, _LOST.format(reason), program="quendle.dask")
                     for entry in part]
        future.release()
        yield lines


def _tell(entry, result, log):
    """Counts the entry, and prints its failure and warnings as quendle-cli
    prints them."""
    status = entry["status"]
    setattr(result, status, getattr(result, status) + 1)
    for warning in entry.get("warnings") or ():
        print(f"quendle-cli: {entry['input']}: warning: {warning}", file=log)
    if status == "failed":
        print(entry["error"], file=log)


def _bounded(kind, low, high):
    def parse(text):
        value = kind(text)
        if not low <= value <= high:
            raise argparse.ArgumentTypeError(f"{text} is not in {low:g} to {high:g}")
        return value
    return parse


def parser():
    """The command line's parser. convert's options are the library's to
    judge (check_options): only their types are this parser's."""
    import quendle  # pylint: disable=import-outside-toplevel
    p = argparse.ArgumentParser(
        prog="python3 -m quendle.dask",
        description="Convert every file under SRC into DST on a Dask cluster, as quendle-cli "
                    "convert -R --out-dir DST SRC does on one machine.",
        epilog="Exit status: 0 every file was handled, 1 at least one failed, 2 the command "
               "line was wrong or the run could not begin (DST, the manifest or the scheduler "
               "out of reach).")
    p.add_argument("src", metavar="SRC", help="the folder to convert")
    p.add_argument("dst", metavar="DST", help="the folder of the outputs (made where missing)")
    conversion = p.add_argument_group("conversion, as quendle-cli convert")
    conversion.add_argument("-t", "--to", type=str.lower, choices=quendle.FORMATS,
                            default="wav", metavar="FORMAT",
                            help=f"output format: {', '.join(quendle.FORMATS)} (default wav)")
    conversion.add_argument("-r", "--rate", type=int, metavar="N",
                            help="the output's rate in Hz, resampled (default 8000; a VOX "
                                 "input keeps its --in-rate)")
    conversion.add_argument("--in-rate", type=int, default=8000, metavar="N",
                            help="the rate VOX inputs were recorded at (8000)")
    conversion.add_argument("-l", "--level", type=float, metavar="DB",
                            help="set the active speech level to DB dBov (-60 to 0)")
    conversion.add_argument("--trim", action="store_true",
                            help="remove the silence before and after the speech")
    conversion.add_argument("--pad", type=int, default=200, metavar="MS",
                            help="silence kept at each end by --trim (default 200 ms)")
    conversion.add_argument("--telephone", action="store_true",
                            help="filter to the telephone band, 300-3400 Hz")
    conversion.add_argument("--arith", type=str.lower, default="reference",
                            help="ADPCM arithmetic of --to vox: reference (the default) or "
                                 "product")
    conversion.add_argument("--skip-existing", action="store_true",
                            help="leave out an input whose output exists and is at least as "
                                 "new")
    conversion.add_argument("--strict", action="store_true",
                            help="fail an input that is plainly no audio instead of "
                                 "converting it")
    conversion.add_argument("--manifest", metavar="FILE",
                            help="append a line of JSON per input (default DST/manifest.jsonl; "
                                 "- for standard output)")
    conversion.add_argument("-q", "--quiet", action="store_true", help="no summary line")
    cluster = p.add_argument_group("cluster")
    cluster.add_argument("--scheduler", metavar="ADDRESS",
                         help="the cluster's scheduler, tcp:// or tls:// (default: a cluster "
                              "on this machine, bound to 127.0.0.1)")
    cluster.add_argument("--tls-ca-file", metavar="FILE",
                         help="the CA certificate(s) the cluster's certificates are signed by")
    cluster.add_argument("--tls-cert", metavar="FILE", help="this client's certificate")
    cluster.add_argument("--tls-key", metavar="FILE", help="this client's private key")
    cluster.add_argument("--workers", type=_bounded(int, 1, 1024), metavar="N",
                         help="worker processes of the local cluster (default 1)")
    cluster.add_argument("--threads", type=_bounded(int, 1, 1024), metavar="N",
                         help="threads of each local worker (default: the usable CPUs shared "
                              "among them)")
    return p


def check_options(args):
    """Raises ValueError, in the library's words, for convert's options
    that quendle-cli convert refuses: before any cluster starts."""
    import quendle  # pylint: disable=import-outside-toplevel
    quendle.check_convert(to=args.to, rate=args.rate, in_rate=args.in_rate, level=args.level,
                          trim=args.trim, pad=args.pad, telephone=args.telephone,
                          arith=args.arith, strict=args.strict)


def main(argv=None):
    p = parser()
    args = p.parse_args(argv)
    try:
        check_options(args)
    except (ValueError, TypeError) as error:  # TypeError: a number past any C integer
        p.error(str(error))
    # An empty name (a variable left unset) would be this folder.
    if not args.src or not args.dst:
        p.error("SRC and DST name folders: an empty name names none")
    tls = (args.tls_ca_file, args.tls_cert, args.tls_key)
    if any(tls) and not all(tls):
        p.error("--tls-ca-file, --tls-cert and --tls-key go together")
    if any(tls) and not args.scheduler:
        p.error("the TLS options are for a --scheduler; the local cluster needs none")
    if args.scheduler and (args.workers or args.threads):
        p.error("--workers and --threads are for the local cluster, not a --scheduler")
    if args.scheduler and args.scheduler.startswith("tls://") and not any(tls) \
            and not _tls_configured():
        p.error("a tls:// scheduler needs --tls-ca-file, --tls-cert and --tls-key (or dask's "
                "configuration of them)")
    try:
        done = run(args.src, args.dst, to=args.to, rate=args.rate, in_rate=args.in_rate,
                   level=args.level, trim=args.trim, pad=args.pad, telephone=args.telephone,
                   arith=args.arith, skip_existing=args.skip_existing, strict=args.strict,
                   manifest=args.manifest, scheduler=args.scheduler,
                   security=security(*tls), workers=args.workers, threads=args.threads)
    except KeyboardInterrupt:
        return 130
    except OSError as error:
        where = f"{error.filename}: " if error.filename else ""
        print(f"quendle.dask: {where}{error.strerror or error}", file=sys.stderr)
        return 2
    if not args.quiet:
        print(f"quendle.dask: {done.converted} converted, {done.skipped} skipped, "
              f"{done.failed} failed in {done.seconds:.1f} s", file=sys.stderr)
    return 1 if done.failed else 0


if __name__ == "__main__":
    # Through the module's own name, so that the workers import the
    # functions they run rather than look for them in __main__.
    from quendle.dask import main as _main  # pylint: disable=import-self

    sys.exit(_main())
