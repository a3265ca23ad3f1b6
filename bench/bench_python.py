"""The Python package's speed, each figure beside its baseline measured in
the same run:

- quendle.read of a 32 MiB VOX file against python3-soundfile reading the
  same file as headerless VOX ADPCM (libsndfile's RAW / VOX_ADPCM); target:
  at least 5 times faster;
- the memory quendle.read takes at its peak (tracemalloc, which numpy
  reports its arrays to) against the array it returns; target: at most 1.2
  times;
- two threads decoding at once against one thread alone (the codec work
  runs outside the interpreter's lock); target: at most 1.3 times the time;
- python3 -m quendle.dask over a tree of 2,000 calls of 5 to 60 s against
  quendle-cli convert -R of the same tree, on the same two CPUs: one worker
  of two threads at most 1.25 times quendle-cli's time, and two workers of
  one thread at least 1.7 times faster than one.

Usage: PYTHONPATH=build/python /usr/bin/python3 bench/bench_python.py
"""

import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import tracemalloc

import numpy as np
import soundfile

import quendle

MIB = 1 << 20
REPEATS = 5


def speech_vox(byte_count):
    """ADPCM of something like speech: a gliding pitch with harmonics, in
    syllables, with some noise, made by the package's own encoder."""
    rate = 8000
    seconds = 2 * byte_count / rate
    t = np.arange(int(min(seconds, 60) * rate)) / rate
    pitch = 140 + 30 * np.sin(2 * np.pi * 0.7 * t)
    phase = np.cumsum(2 * np.pi * pitch / rate)
    v = sum(np.sin(h * phase + h) / h for h in range(1, 20))
    v *= np.maximum(np.sin(2 * np.pi * 3.1 * t), 0) * 0.3
    v += np.random.default_rng(1).normal(0, 0.003, len(v))
    one_minute = quendle.Encoder().encode(np.round(v * 32767).astype(np.int16))
    whole = one_minute * (byte_count // len(one_minute) + 1)
    return whole[:byte_count]


def best_time(fn):
    """The least wall-clock time of REPEATS calls."""
    times = []
    for _ in range(REPEATS):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def report(what, ratio, target, higher_is_better):
    met = ratio >= target if higher_is_better else ratio <= target
    sign = ">=" if higher_is_better else "<="
    print(f"{what:<64} {ratio:8.2f} {sign} {target:<5} {'met' if met else 'MISSED'}")
    return met


def main():
    results = []
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "speech.vox")
        data = speech_vox(32 * MIB)
        with open(path, "wb") as file:
            file.write(data)

        def by_soundfile():
            samples, _ = soundfile.read(path, format="RAW", subtype="VOX_ADPCM", samplerate=8000,
                                        channels=1, dtype="int16")
            return samples

        def by_quendle():
            return quendle.read(path)[0]

        assert np.array_equal(by_soundfile().shape, by_quendle().shape)
        baseline = best_time(by_soundfile)
        ours = best_time(by_quendle)
        print(f"read 32 MiB: soundfile {baseline:.3f} s, quendle.read {ours:.3f} s")
        results.append(report("32 MiB ADPCM: soundfile's time over quendle.read's",
                              baseline / ours, 5, True))

        for dtype in ("int16", "float32"):
            tracemalloc.start()
            samples, _ = quendle.read(path, dtype=dtype)
            peak = tracemalloc.get_traced_memory()[1]
            tracemalloc.stop()
            print(f"read 32 MiB as {dtype}: peak {peak / MIB:.1f} MiB, "
                  f"array {samples.nbytes / MIB:.1f} MiB")
            results.append(report(f"quendle.read ({dtype}): peak memory over the array",
                                  peak / samples.nbytes, 1.2, False))
            del samples

    def decode_alone():
        quendle.Decoder().decode(data)

    def decode_two_at_once():
        threads = [threading.Thread(target=decode_alone) for _ in range(2)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()

    one = best_time(decode_alone)
    two = best_time(decode_two_at_once)
    print(f"decode 32 MiB: one thread {one:.3f} s, two threads at once {two:.3f} s")
    results.append(report("two threads at once over one thread alone", two / one, 1.3, False))
    del data

    results.append(bench_dask())
    return 0 if all(results) else 1


CALL_COUNT = 2000
DASK_ROUNDS = 3


def write_calls(src, call_count):
    """A tree of call recordings in three levels of folders: ADPCM of 5 to
    60 s of speech each, each file its own bytes (a minute of speech begun
    at its own place). Returns the bytes written."""
    minute = speech_vox(60 * 4000)
    rng = np.random.default_rng(7)
    byte_count = 0
    for k in range(call_count):
        length = int(rng.uniform(5, 60) * 4000)
        start = int(rng.integers(0, len(minute)))
        folder = os.path.join(src, f"{k % 4}", f"{k // 4 % 10:02d}", f"{k // 40 % 5}")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, f"call{k:04d}.vox"), "wb") as file:
            file.write((minute[start:] + minute[:start])[:length])
        byte_count += length
    return byte_count


def two_quiet_cpus():
    """The two CPUs of this process's that were least busy over a moment
    (QUENDLE_BENCH_CPUS=A,B names them instead): the machine may be shared."""
    if os.environ.get("QUENDLE_BENCH_CPUS"):
        return {int(c) for c in os.environ["QUENDLE_BENCH_CPUS"].split(",")}
    import psutil  # pylint: disable=import-outside-toplevel
    usable = sorted(os.sched_getaffinity(0))
    busy = psutil.cpu_percent(interval=1.0, percpu=True)
    return set(sorted(usable, key=lambda cpu: busy[cpu])[:2])


def bench_dask():
    """python3 -m quendle.dask's run against quendle-cli convert -R of the
    same tree, everything on the same two CPUs: one worker of two threads
    against quendle-cli (target: at most 1.25 times its time), and two
    workers of one thread each against one (at most 1/1.7 of its time).
    The clusters are started before the clock starts; the clock takes in the
    plan, the partitions and the manifest. Each run writes into a fresh
    folder, the rounds go in turn, and each figure is the least of its
    rounds."""
    from quendle import dask as quendle_dask  # pylint: disable=C0415
    cli = os.environ.get("QUENDLE_CLI") or os.path.join(
        os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "build", "cli",
        "quendle-cli")
    options = {"to": "wav"}
    saved = os.sched_getaffinity(0)
    cpus = two_quiet_cpus()
    # Children inherit it: quendle-cli then takes two jobs, and the
    # scheduler, the workers and this client share the same two CPUs.
    os.sched_setaffinity(0, cpus)
    times = {"quendle-cli": [], "one worker of 2 threads": [], "one worker of 1 thread": [],
             "two workers of 1 thread": []}
    shapes = {"one worker of 2 threads": (1, 2), "one worker of 1 thread": (1, 1),
              "two workers of 1 thread": (2, 1)}
    clusters = {}
    try:
        with tempfile.TemporaryDirectory() as folder:
            src = os.path.join(folder, "src")
            byte_count = write_calls(src, CALL_COUNT)
            for name, (workers, threads) in shapes.items():
                clusters[name] = quendle_dask.local_cluster(workers, threads)

            def by_cli(dst):
                subprocess.run([cli, "convert", "-R", "-q", "--to", options["to"], "--out-dir",
                                dst, "--manifest", os.path.join(dst, "manifest.jsonl"), src],
                               check=True)

            def by_dask(name):
                def convert(dst):
                    done = quendle_dask.run(src, dst, scheduler=clusters[name].scheduler_address,
                                            log=sys.stderr, **options)
                    assert (done.converted, done.failed) == (CALL_COUNT, 0), done
                return convert

            runs = {"quendle-cli": by_cli, **{name: by_dask(name) for name in shapes}}
            for _ in range(DASK_ROUNDS):
                for name, convert in runs.items():
                    dst = os.path.join(folder, "dst")
                    os.sync()
                    start = time.perf_counter()
                    convert(dst)
                    times[name].append(time.perf_counter() - start)
                    shutil.rmtree(dst)
    finally:
        for cluster in clusters.values():
            cluster.close()
        os.sched_setaffinity(0, saved)
    best = {name: min(t) for name, t in times.items()}
    print(f"{CALL_COUNT} calls of 5-60 s ({byte_count / 1e6:.0f} MB of ADPCM) to --to "
          f"{options['to']} on CPUs {sorted(cpus)}, least of {DASK_ROUNDS} rounds:")
    for name, seconds in best.items():
        print(f"  {name:<28} {seconds:6.2f} s  (rounds: "
              f"{', '.join(f'{t:.2f}' for t in times[name])})")
    return all([
        report("quendle.dask, one worker of 2 threads, over quendle-cli -R",
               best["one worker of 2 threads"] / best["quendle-cli"], 1.25, False),
        report("quendle.dask, one worker of 1 thread over two of 1 thread",
               best["one worker of 1 thread"] / best["two workers of 1 thread"], 1.7, True),
    ])


if __name__ == "__main__":
    sys.exit(main())
