"""quendle.dask against quendle-cli convert -R: the same outputs byte for
byte and the same manifest lines over a tree with every kind of input in
it; a worker killed in the middle of a run; a cluster on TLS that refuses a
client without its certificate; a local cluster that only this machine can
reach."""

import io
import json
import os
import resource
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.error
import urllib.request

import numpy as np
import psutil
import pytest

from conftest import CLI, READINGS, run_cli, voice, vox_of, wave_bytes
from quendle import dask as quendle_dask

MODULE = [sys.executable, "-m", "quendle.dask"]


def unprivileged():
    """A command prefix that takes away root's power to read any folder (so
    that a folder of mode 0 cannot be read): nothing where the tests do not
    run as root, None where root cannot give it up."""
    if os.geteuid() != 0:
        return []
    prefix = ["setpriv", "--bounding-set", "-dac_override,-dac_read_search"]
    try:
        given_up = subprocess.run(prefix + ["true"], capture_output=True, check=False)
    except FileNotFoundError:
        return None
    return prefix if given_up.returncode == 0 else None


def write_tree(root, files):
    for name, data in files.items():
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        (root / name).write_bytes(data)


@pytest.fixture(scope="module")
def archive(tmp_path_factory):
    """Every kind of VOX, a WAVE file, junk, two names with one output, a
    link that loops, a hidden file and a folder that cannot be read."""
    src = tmp_path_factory.mktemp("archive") / "src"
    files = {f"2019/jan/{'-'.join(r)}.vox": vox_of(*r, seconds=1.5) for r in READINGS}
    speech16k = np.round(voice(1.0, rate=16000) * 32767).astype("<i2")
    files.update({
        "2019/feb/prompt.wav": wave_bytes(speech16k, 1, 16, rate=16000),
        "2019/feb/noise": np.random.default_rng(2).integers(0, 256, 3000, np.uint8).tobytes(),
        "2019/feb/empty.vox": b"",
        "2019/feb/silence.vox": b"\x80" * 4000,
        "README.txt": b"Calls of 2019 and 2020, one folder a month.\n" * 3,
        "2020/same.vox": vox_of("alaw", seconds=0.5),
        "2020/same.xyz": vox_of("mulaw", seconds=0.5),
        "2020/locked/inside.vox": vox_of("adpcm", seconds=0.5),
        ".hidden.vox": vox_of("adpcm", seconds=0.2),
    })
    write_tree(src, files)
    os.symlink("loop.vox", src / "2020" / "loop.vox")
    locked = src / "2020" / "locked"
    locked.chmod(0)
    yield src
    locked.chmod(0o755)


def tree_of(dst, manifest_name=None):
    """Every folder and file under dst, a file by its bytes."""
    return {str(p.relative_to(dst)): p.read_bytes() if p.is_file() else "folder"
            for p in sorted(dst.rglob("*")) if p.name != manifest_name}


def lines_of(text, dst):
    """A manifest's lines in input order, dst spelled DST and without the
    one field that may differ, seconds."""
    entries = []
    for line in text.splitlines():
        entry = json.loads(line.replace(str(dst), "DST"))
        del entry["seconds"]
        entries.append(entry)
    return sorted(entries, key=lambda e: e["input"])


OPTION_SETS = [
    ["--to", "wav", "--rate", "16000"],
    ["--to", "wav8"],
    ["--to", "wav-mulaw", "--level", "-26", "--trim"],
    ["--to", "vox", "--strict", "--telephone"],
]


@pytest.mark.parametrize("options", OPTION_SETS, ids=" ".join)
def test_a_run_writes_what_quendle_cli_convert_writes(archive, tmp_path, options):
    """Several small partitions on two workers, against one quendle-cli run."""
    by_cli, by_dask = tmp_path / "cli", tmp_path / "dask"
    prefix = unprivileged()
    locked = prefix is not None
    prefix = prefix or []
    cli = subprocess.run(
        prefix + [CLI, "convert", "-R", "-q", *options, "--out-dir", by_cli,
                  "--manifest", tmp_path / "cli.jsonl", archive],
        capture_output=True, text=True, check=False, timeout=60)
    dask = subprocess.run(
        prefix + [sys.executable, "-c",
                  "import sys; from quendle import dask; dask.PARTITION_FILES = 3; "
                  "sys.exit(dask.main())",
                  archive, by_dask, *options, "--manifest", tmp_path / "dask.jsonl",
                  "--workers", "2", "--threads", "1"],
        capture_output=True, text=True, check=False, timeout=120)
    assert (dask.returncode, cli.returncode) == (1, 1), dask.stderr
    assert tree_of(by_dask) == tree_of(by_cli)
    entries = lines_of((tmp_path / "dask.jsonl").read_text(), by_dask)
    assert entries == lines_of((tmp_path / "cli.jsonl").read_text(), by_cli)
    # The tree holds what it should: 16 inputs, the loop, the locked folder
    # (where root can be kept out of it) and the collision among the
    # failures.
    assert len(entries) == 16
    failures = {os.path.relpath(e["input"], archive): e["error"] for e in entries
                if e["status"] == "failed"}
    if locked:
        assert "cannot read the folder" in failures["2020/locked"]
    assert "1040" in failures["2020/loop.vox"]
    assert "also the output of" in failures["2020/same.xyz"]
    # Each failure and warning printed, as quendle-cli prints it.
    printed = [error.replace("DST", str(by_dask)) for error in failures.values()]
    printed += [f"quendle-cli: {e['input']}: warning: {w}" for e in entries for w in e["warnings"]]
    for line in printed:
        assert line in dask.stderr.splitlines()
    assert "converted" in dask.stderr.splitlines()[-1]


def test_a_second_run_appends_what_a_second_quendle_cli_run_appends(archive, tmp_path):
    """With --skip-existing the second run converts nothing, and its lines
    are quendle-cli's own second run's: one skipped line per output there."""
    options = ["--to", "wav", "--skip-existing", "-q"]
    texts, written = {}, []
    for name in ("cli", "dask"):
        manifest = tmp_path / f"{name}.jsonl"
        for _ in range(2):
            command = ([CLI, "convert", "-R", "--out-dir", tmp_path / name] if name == "cli"
                       else MODULE + ["--workers", "1", "--threads", "2"])
            args = ([archive] if name == "cli" else [archive, tmp_path / name])
            subprocess.run(command + options + ["--manifest", manifest] + args,
                           capture_output=True, check=False, timeout=120)
            texts.setdefault(name, []).append(manifest.read_text())
            written.append({p: p.stat().st_mtime_ns for p in (tmp_path / name).rglob("*")})
        first, both = texts[name]
        assert both.startswith(first)
        texts[name] = both[len(first):]
    second = lines_of(texts["dask"], tmp_path / "dask")
    assert second == lines_of(texts["cli"], tmp_path / "cli")
    assert {e["status"] for e in second} == {"skipped", "failed"}
    assert written[2] == written[3]  # nothing of the first run written again


def test_a_manifest_in_the_tree_is_no_input_of_the_run(tmp_path):
    """As quendle-cli leaves its manifest out of the walk, run after run."""
    lines = {}
    for name in ("cli", "dask"):
        src = tmp_path / name / "src"
        write_tree(src, {"a/one.vox": vox_of("adpcm", seconds=0.5), "two.vox": vox_of("pcm")})
        manifest, dst = src / "a" / "run.jsonl", tmp_path / name / "dst"
        for _ in range(2):
            command = ([CLI, "convert", "-R", "-q", "--to", "wav8", "--out-dir", dst, src]
                       if name == "cli" else MODULE + [src, dst, "-q", "--to", "wav8"])
            subprocess.run(command + ["--manifest", manifest], check=True, timeout=120)
        text = manifest.read_text().replace(str(src), "SRC")
        lines[name] = lines_of(text, dst)
    assert lines["dask"] == lines["cli"]
    assert len(lines["dask"]) == 4


def test_a_partition_that_fails_as_a_whole_fails_each_of_its_inputs(tmp_path, monkeypatch):
    src = tmp_path / "src"
    write_tree(src, {f"call{k}.vox": vox_of("adpcm", seconds=0.3) for k in range(4)})
    real = quendle_dask.partitions

    def with_a_broken_one(*args):
        cut = real(*args)
        return cut + [[dict(cut[0][0], input=str(src / "gone.vox"), byte_count="many")]]

    monkeypatch.setattr(quendle_dask, "partitions", with_a_broken_one)
    log = io.StringIO()
    manifest = tmp_path / "run.jsonl"
    result = quendle_dask.run(src, tmp_path / "dst", workers=1, threads=2,
                              manifest=str(manifest), log=log)
    assert (result.converted, result.failed) == (4, 1)
    entries = {os.path.basename(e["input"]): e for e in map(json.loads, manifest.read_text()
                                                            .splitlines())}
    assert len(entries) == 5
    lost = entries["gone.vox"]
    assert list(lost) == list(entries["call0.vox"])  # the library's fields, in its order
    assert lost["status"] == "failed"
    assert lost["error"].startswith(f"quendle.dask: {src / 'gone.vox'}: not converted: its "
                                    "partition failed on the cluster (")
    assert log.getvalue().splitlines() == [lost["error"]]


def test_a_worker_killed_mid_run_costs_only_its_partition(tmp_path):
    """SIGKILL to a worker of a local cluster while partitions of three
    files run: the partitions it held run again, and the run ends as an
    undisturbed one, every output whole and one line for each input."""
    src, dst, reference = tmp_path / "src", tmp_path / "dst", tmp_path / "reference"
    speech = vox_of("adpcm", seconds=12)
    write_tree(src, {f"{k // 10}/call{k:02d}.vox": speech[k * 97:] + speech[:k * 97]
                     for k in range(60)})
    options = dict(to="wav", rate=16000, telephone=True)
    run_cli("convert", "-R", "-q", "--to", "wav", "--rate", "16000", "--telephone",
            "--out-dir", reference, src)
    manifest = tmp_path / "run.jsonl"
    manifest.touch()
    outcome = {}

    def convert():
        outcome["result"] = quendle_dask.run(
            src, dst, scheduler=cluster.scheduler_address, manifest=str(manifest),
            partition_files=3, log=io.StringIO(), **options)

    from dask.distributed import Client  # pylint: disable=import-outside-toplevel
    with quendle_dask.local_cluster(workers=2, threads=1) as cluster, Client(cluster) as client:
        pids = client.run(os.getpid)
        running = threading.Thread(target=convert)
        running.start()
        deadline, busy = time.monotonic() + 60, []
        while not busy and time.monotonic() < deadline:
            time.sleep(0.005)
            if len(manifest.read_text().splitlines()) >= 6:
                busy = [address for address, keys in client.processing().items() if keys]
        os.kill(pids[busy[0]], signal.SIGKILL)
        running.join(120)
        rerun = [t for t in cluster.scheduler.transition_log
                 if str(t[0]).startswith("quendle-") and t[1] == "processing"
                 and t[2] != "memory"]
    assert rerun, "no partition was in flight on the worker killed"
    result = outcome["result"]
    assert (result.converted, result.failed) == (60, 0)
    assert tree_of(dst, "manifest.jsonl") == tree_of(reference)
    entries = [json.loads(line) for line in manifest.read_text().splitlines()]
    assert sorted(e["input"] for e in entries) == sorted(str(p) for p in src.rglob("*.vox"))


# ------------------------------------------------------------ reach

def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


def signed_by(ca, name, folder):
    """A key and a certificate for name on 127.0.0.1, signed by the CA."""
    (folder / f"{name}.ext").write_text(
        "basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n"
        "extendedKeyUsage=serverAuth,clientAuth\n")
    openssl("req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-keyout", f"{name}.key", "-out", f"{name}.csr", "-subj", f"/CN={name}",
            cwd=folder)
    openssl("x509", "-req", "-in", f"{name}.csr", "-CA", f"{ca}.pem", "-CAkey", f"{ca}.key",
            "-CAcreateserial", "-days", "2", "-extfile", f"{name}.ext", "-out", f"{name}.pem",
            cwd=folder)
    return [str(folder / f"{name}.pem"), str(folder / f"{name}.key")]


def certificate_authority(name, folder):
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-keyout", f"{name}.key", "-out", f"{name}.pem", "-days", "2",
            "-subj", f"/CN={name}", "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    return str(folder / f"{name}.pem")


@pytest.fixture(scope="module")
def certificates(tmp_path_factory):
    folder = tmp_path_factory.mktemp("certificates")
    ca = certificate_authority("cluster-ca", folder)
    certificate_authority("other-ca", folder)
    return {"ca": ca, "node": signed_by("cluster-ca", "node", folder),
            "client": signed_by("cluster-ca", "client", folder),
            "stranger": signed_by("other-ca", "stranger", folder)}


def stop(process):
    """Ends a process started in a session of its own, and all it started."""
    for sig, wait in ((signal.SIGTERM, 10), (signal.SIGKILL, 10)):
        try:
            os.killpg(process.pid, sig)
            process.wait(wait)
            break
        except (ProcessLookupError, subprocess.TimeoutExpired):
            continue
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


# As the README starts them: no dashboard, and the pages that a scheduler and
# a worker serve all the same on 127.0.0.1 (without an address, on every
# interface).
PAGES = ["--no-dashboard", "--dashboard-address", "127.0.0.1:0"]


@pytest.fixture(scope="module")
def tls_cluster(tmp_path_factory, certificates):
    """A scheduler and a worker on 127.0.0.1 that speak TLS only, each
    requiring the other's certificate to be signed by the cluster's CA; the
    scheduler's address."""
    folder = tmp_path_factory.mktemp("cluster")
    tls = ["--tls-ca-file", certificates["ca"], "--tls-cert", certificates["node"][0],
           "--tls-key", certificates["node"][1]]
    log = open(folder / "cluster.log", "wb")  # pylint: disable=consider-using-with
    started = []
    try:
        started.append(subprocess.Popen(
            [sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
             "--port", "0", "--protocol", "tls", *tls, *PAGES,
             "--scheduler-file", folder / "scheduler.json"],
            stdout=log, stderr=log, start_new_session=True))
        deadline = time.monotonic() + 60
        while not (folder / "scheduler.json").exists() and time.monotonic() < deadline:
            time.sleep(0.05)
        address = json.loads((folder / "scheduler.json").read_text())["address"]
        started.append(subprocess.Popen(
            [sys.executable, "-m", "distributed.cli.dask_worker", address, *tls,
             "--host", "127.0.0.1", "--nthreads", "2", *PAGES],
            stdout=log, stderr=log, start_new_session=True))
        from dask.distributed import Client  # pylint: disable=import-outside-toplevel
        with Client(address, security=quendle_dask.security(
                certificates["ca"], *certificates["client"])) as client:
            client.wait_for_workers(1, timeout=60)
        cluster = [psutil.Process(p.pid) for p in started]
        addresses = listening(cluster + [c for p in cluster for c in p.children(recursive=True)])
        assert {a.ip for a in addresses} == {"127.0.0.1"}, addresses
        yield address
    finally:
        for process in reversed(started):
            stop(process)
        log.close()


def test_a_cluster_on_tls_converts_for_a_client_with_its_certificate(
        certificates, tls_cluster, tmp_path):
    src = tmp_path / "src"
    write_tree(src, {"a/one.vox": vox_of("adpcm", seconds=1), "two.vox": vox_of("pcm")})
    done = subprocess.run(
        MODULE + [src, tmp_path / "dst", "--to", "wav", "--scheduler", tls_cluster,
                  "--tls-ca-file", certificates["ca"], "--tls-cert", certificates["client"][0],
                  "--tls-key", certificates["client"][1], "--manifest", tmp_path / "m.jsonl"],
        capture_output=True, text=True, check=False, timeout=120)
    assert done.returncode == 0, done.stderr
    run_cli("convert", "-R", "-q", "--to", "wav", "--out-dir", tmp_path / "cli", src)
    assert tree_of(tmp_path / "dst") == tree_of(tmp_path / "cli")
    assert len((tmp_path / "m.jsonl").read_text().splitlines()) == 2


@pytest.mark.parametrize("client", ["another CA's certificate", "plain tcp"])
def test_a_cluster_on_tls_refuses_a_client_without_its_certificate(
        certificates, tls_cluster, tmp_path, client):
    from dask import config  # pylint: disable=import-outside-toplevel
    address, credentials = {
        "another CA's certificate": (tls_cluster, quendle_dask.security(
            certificates["ca"], *certificates["stranger"])),
        "plain tcp": (tls_cluster.replace("tls://", "tcp://"), None),
    }[client]
    src = tmp_path / "src"
    write_tree(src, {"one.vox": vox_of("adpcm", seconds=0.5)})
    # A refused connection is tried again until this runs out.
    with config.set({"distributed.comm.timeouts.connect": "3s"}), pytest.raises(OSError):
        quendle_dask.run(src, tmp_path / "dst", scheduler=address, security=credentials)
    assert not (tmp_path / "dst").exists()


def test_a_cluster_on_tls_refuses_a_connection_with_no_certificate(certificates, tls_cluster):
    """dask's client cannot even try without a certificate of its own; a
    TLS connection that trusts the cluster's CA but shows none is cut."""
    host, port = tls_cluster.removeprefix("tls://").rsplit(":", 1)
    context = ssl.create_default_context(cafile=certificates["ca"])
    context.check_hostname = False
    with socket.create_connection((host, int(port)), timeout=10) as raw:
        with pytest.raises(OSError, match="certificate"):
            with context.wrap_socket(raw) as connection:
                connection.recv(1)


def listening(processes):
    """The addresses the processes listen on."""
    return [c.laddr for p in processes for c in p.connections("inet")
            if c.status == psutil.CONN_LISTEN]


def test_the_local_cluster_listens_on_127_0_0_1_only_and_has_no_dashboard():
    me = psutil.Process()
    others = set(me.children(recursive=True))
    with quendle_dask.local_cluster(workers=2, threads=1) as cluster:
        assert cluster.scheduler_address.startswith("tcp://127.0.0.1:")
        # The scheduler's own pages only: no dashboard's.
        with pytest.raises(urllib.error.HTTPError, match="404"):
            urllib.request.urlopen(cluster.dashboard_link, timeout=10)
        addresses = listening([me, *(set(me.children(recursive=True)) - others)])
        # The scheduler and its pages, two nannies, two workers and their pages.
        assert len(addresses) == 8
        assert {address.ip for address in addresses} == {"127.0.0.1"}


# ------------------------------------------------------------ the rest

@pytest.mark.parametrize("args, message", [
    (["--rate", "999"], "999 is not in 1000 to 384000"),
    (["--to", "mp3"], "invalid choice: 'mp3'"),
    (["--level", "3"], "3 is not in -60 to 0"),
    # The library's words, which are quendle-cli convert's.
    (["--rate", "384001"], "--rate: 384001 is not in 1000 to 384000"),
    (["--in-rate", "500"], "--in-rate: 500 is not in 1000 to 384000"),
    (["--level", "-61"], "--level: -61 is not in -60 to 0"),
    (["--pad", "10001"], "--pad: 10001 is not in 0 to 10000"),
    (["--pad", "-5"], "--pad: -5 is not in 0 to 10000"),
    (["--arith", "exact"], "--arith: exact is none of reference, product"),
    (["--rate", "0"], "rate is none of convert's numbers"),
    (["--rate", "99999999999999999999999"], "rate"),
    (["--tls-cert", "c.pem"], "go together"),
    (["--tls-ca-file", "a", "--tls-cert", "b", "--tls-key", "c"], "for a --scheduler"),
    (["--scheduler", "tcp://127.0.0.1:1", "--workers", "2"], "for the local cluster"),
    (["--scheduler", "tls://127.0.0.1:1"], "needs --tls-ca-file, --tls-cert and --tls-key"),
])
def test_a_wrong_command_line_fails_before_any_cluster(tmp_path, args, message):
    done = subprocess.run(MODULE + [tmp_path, tmp_path / "dst", *args], capture_output=True,
                          text=True, check=False, timeout=60)
    assert done.returncode == 2
    assert message in done.stderr
    assert not (tmp_path / "dst").exists()


@pytest.mark.parametrize("src, dst", [("", "dst"), ("src", "")], ids=["SRC", "DST"])
def test_an_empty_src_or_dst_is_a_wrong_command_line_not_this_folder(tmp_path, src, dst):
    write_tree(tmp_path / "src", {"one.vox": vox_of("adpcm", seconds=0.05)})
    done = subprocess.run(MODULE + [src, dst], capture_output=True, text=True, check=False,
                          timeout=60, cwd=tmp_path)
    assert done.returncode == 2
    assert "an empty name names none" in done.stderr
    assert sorted(p.name for p in tmp_path.iterdir()) == ["src"]
    assert sorted(p.name for p in (tmp_path / "src").iterdir()) == ["one.vox"]


def limited_to(byte_count):
    """A preexec_fn that lowers the file size limit of the run, its workers
    included: a write past it fails as a full disk would."""
    def limit():
        resource.setrlimit(resource.RLIMIT_FSIZE,
                           (byte_count, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))
    return limit


# Opened or written, a manifest that fails stops the run naming it; a line
# that crossed the limit is taken back whole, so that the earlier run's lines
# stand as they were and a restarted run's first line begins a line of its own.
@pytest.mark.parametrize("name, before, limit, reason", [
    ("missing/m.jsonl", None, None, "No such file or directory"),
    ("m.jsonl", "x" * 3000 + "\n", 3100, "File too large"),
], ids=["opened", "written"])
def test_a_manifest_that_cannot_be_written_stops_the_run_naming_it(tmp_path, name, before,
                                                                    limit, reason):
    src = tmp_path / "src"
    write_tree(src, {"one.vox": vox_of("adpcm", seconds=0.05)})
    manifest = tmp_path / name
    if before is not None:
        manifest.write_text(before)
    done = subprocess.run(MODULE + [src, tmp_path / "dst", "--workers", "1", "--manifest",
                                    manifest],
                          capture_output=True, text=True, check=False, timeout=120,
                          preexec_fn=limited_to(limit) if limit else None)
    assert done.returncode == 2
    assert done.stderr == f"quendle.dask: {manifest}: cannot write the manifest: {reason}\n"
    if before is None:
        assert list((tmp_path / "dst").iterdir()) == []
    else:
        assert manifest.read_text() == before


def entry(byte_count, skip=False, refusal=""):
    return {"input": "", "output": "", "refusal": refusal, "byte_count": byte_count,
            "skip": skip}


@pytest.mark.parametrize("sizes, byte_limit, file_limit, cut", [
    ([30, 30, 30, 30], 64, 10, [2, 2]),        # the bytes close a partition
    ([1] * 7, 64, 3, [3, 3, 1]),              # the count does
    ([10, 100, 10], 64, 10, [1, 1, 1]),       # a file above the limit goes alone
    ([40, "skip", "skip", 20], 64, 10, [4]),  # skipped and refused cost no bytes
    ([40, "refused", 30], 64, 10, [2, 1]),
    ([], 64, 10, []),
])
def test_the_plan_is_cut_by_bytes_or_files_whichever_comes_first(sizes, byte_limit,
                                                                 file_limit, cut):
    entries = [entry(1000, skip=True) if s == "skip" else
               entry(0, refusal="no") if s == "refused" else entry(s) for s in sizes]
    parts = quendle_dask.partitions(entries, byte_limit, file_limit)
    assert [len(p) for p in parts] == cut
    assert [e for p in parts for e in p] == entries
