"""quendle.dask on a local cluster of two worker processes, over a small tree
with failures in it: the outputs those of `quendle-cli decode --kind auto`
with the same options, the tree mirrored, a manifest line per input, and the
run going on past each failure."""

import json
import os
import subprocess
import sys

import numpy as np
import pytest

from conftest import run_cli, vox_of


@pytest.fixture(scope="module")
def tree(tmp_path_factory):
    """SRC with nested folders, hidden files, a WAVE file among the VOX
    files, two names that give one output, and an output that is a folder."""
    root = tmp_path_factory.mktemp("archive")
    src, dst = root / "src", root / "dst"
    files = {
        "top.vox": vox_of("adpcm", seconds=0.5),
        "2019/jan/call.vox": vox_of("adpcm", "low", "product", seconds=0.5),
        "2019/jan/g711.vox": vox_of("mulaw", seconds=0.5),
        "2019/feb/pcm.VOX": vox_of("pcm", seconds=0.5),
        "2019/feb/noise": np.random.default_rng(2).integers(0, 256, 2000, np.uint8).tobytes(),
        "2019/feb/empty.vox": b"",
        "2019/feb/not-vox.vox": b"RIFF\x24\x00\x00\x00WAVEfmt " + bytes(2000),
        "2020/same.vox": vox_of("alaw", seconds=0.2),
        "2020/same.xyz": vox_of("alaw", seconds=0.3),
        "2020/blocked.vox": vox_of("adpcm", seconds=0.2),
        ".hidden.vox": b"\x00" * 100,
        ".hidden-folder/inside.vox": b"\x00" * 100,
    }
    for name, data in files.items():
        (src / name).parent.mkdir(parents=True, exist_ok=True)
        (src / name).write_bytes(data)
    # An output that cannot be written: a folder stands where it goes.
    (dst / "2020" / "blocked.wav").mkdir(parents=True)
    return src, dst


def expected_outputs(tmp_path, src, options):
    """What decode --kind auto writes for each input that converts."""
    expected = {}
    for name in ["top.vox", "2019/jan/call.vox", "2019/jan/g711.vox", "2019/feb/pcm.VOX",
                 "2019/feb/noise", "2019/feb/empty.vox", "2020/same.vox"]:
        out = tmp_path / "expected.wav"
        run_cli("decode", "-q", "--kind", "auto", *options, "-o", out, src / name)
        stem = name.rsplit(".", 1)[0] if "." in name.rsplit("/", 1)[-1] else name
        expected[stem + ".wav"] = out.read_bytes()
    return expected


def outputs(dst):
    return {str(p.relative_to(dst)): p.read_bytes()
            for p in dst.rglob("*.wav") if p.is_file()}


def check_run(src, dst, manifest, expected, rate):
    assert outputs(dst) == expected
    entries = [json.loads(line) for line in manifest.read_text().splitlines()]
    by_input = {os.path.relpath(e["input"], src): e for e in entries}
    assert len(entries) == len(by_input) == 10
    failed = {name for name, e in by_input.items() if e["status"] == "failed"}
    assert failed == {"2019/feb/not-vox.vox", "2020/blocked.vox", "2020/same.xyz"}
    assert by_input["2019/feb/not-vox.vox"]["error"] == "Input file is not a dialogic kind VOX"
    assert by_input["2020/blocked.vox"]["error"].startswith("cannot write ")
    assert "also the output of" in by_input["2020/same.xyz"]["error"]
    call = by_input["2019/jan/call.vox"]
    assert call["reading"]["kind"] == "adpcm" and call["reading"]["order"] == "low"
    assert call["rate"] == rate and call["error"] is None
    assert call["samples"] == 2 * (src / "2019/jan/call.vox").stat().st_size
    assert call["seconds"] == pytest.approx(call["samples"] / rate, abs=0.0005)
    assert all(by_input[name]["rate"] is None for name in failed)
    assert by_input["2019/jan/g711.vox"]["reading"] == {"kind": "mulaw", "order": None,
                                                        "arith": None}
    assert by_input["2019/feb/empty.vox"]["samples"] == 0
    for entry in entries:
        assert set(entry) == {"input", "output", "status", "error", "reading", "rate_hint",
                              "rate", "samples", "seconds"}


def test_the_module_converts_a_tree_as_decode_kind_auto_does(tree, tmp_path):
    src, dst = tree
    done = subprocess.run(
        [sys.executable, "-m", "quendle.dask", str(src), str(dst), "--workers", "2",
         "--to", "wav8", "--rate", "6000"],
        capture_output=True, text=True, check=False, timeout=240)
    assert done.returncode == 1, done.stderr  # files failed
    assert "7 converted, 3 failed" in done.stderr
    check_run(src, dst, dst / "manifest.jsonl",
              expected_outputs(tmp_path, src, ["--rate", "6000"]), 6000)


def test_a_second_run_of_16_bit_outputs_appends_to_its_manifest(tree, tmp_path):
    from quendle import dask as quendle_dask
    src, dst = tree
    manifest = tmp_path / "manifest.jsonl"
    manifest.write_text('{"earlier": "line"}\n')
    converted, failed, _ = quendle_dask.run(src, dst, workers=2, to="wav", rate=8000,
                                            manifest=str(manifest))
    assert (converted, failed) == (7, 3)
    lines = manifest.read_text().splitlines()
    assert lines[0] == '{"earlier": "line"}'
    manifest.write_text("\n".join(lines[1:]) + "\n")
    check_run(src, dst, manifest, expected_outputs(tmp_path, src, ["--bits", "16"]), 8000)


def test_a_manifest_that_cannot_be_written_fails_before_any_work(tree, tmp_path):
    from quendle import dask as quendle_dask
    src, _ = tree
    dst = tmp_path / "out"
    with pytest.raises(OSError):
        quendle_dask.run(src, dst, workers=1, manifest=str(tmp_path / "missing" / "m.jsonl"))
    assert not list(dst.rglob("*.wav"))
