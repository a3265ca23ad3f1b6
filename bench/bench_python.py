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
- python3 -m quendle.dask over 400 files of 1 MB on a local cluster of two
  worker processes against one; target: at least 1.6 times faster.

Usage: PYTHONPATH=build/python /usr/bin/python3 bench/bench_python.py
"""

import os
import shutil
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


def bench_dask():
    """The same archive converted with one worker and with two; the
    clusters are started before the clock starts, and each run writes into a
    fresh folder."""
    from dask.distributed import Client, LocalCluster  # pylint: disable=C0415
    from quendle import dask as quendle_dask  # pylint: disable=C0415
    file_count = 400
    times = {}
    with tempfile.TemporaryDirectory() as folder:
        src = os.path.join(folder, "src")
        one_file = speech_vox(MIB)
        for k in range(file_count):
            sub = os.path.join(src, f"{k // 50:02d}")
            os.makedirs(sub, exist_ok=True)
            with open(os.path.join(sub, f"call{k:03d}.vox"), "wb") as file:
                # Each file its own bytes, as an archive's are.
                file.write(one_file[k:] + one_file[:k])
        os.sync()
        pairs, _ = quendle_dask.plan(src, os.path.join(folder, "unused"))
        for workers in (1, 2):
            with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                              dashboard_address=None) as cluster, Client(cluster) as client:
                client.run(lambda: __import__("quendle"))
                dst = os.path.join(folder, f"dst{workers}")
                start = time.perf_counter()
                futures = client.map(quendle_dask.convert, [p[0] for p in pairs],
                                     [p[1].replace(os.path.join(folder, "unused"), dst)
                                      for p in pairs], to="wav8", rate=8000, pure=False)
                entries = client.gather(futures)
                times[workers] = time.perf_counter() - start
                assert all(e["status"] == "converted" for e in entries)
                shutil.rmtree(dst)
    print(f"quendle.dask, {file_count} files of 1 MB: one worker {times[1]:.2f} s, "
          f"two workers {times[2]:.2f} s")
    return report("quendle.dask: one worker's time over two workers'", times[1] / times[2], 1.6,
                  True)


if __name__ == "__main__":
    sys.exit(main())
