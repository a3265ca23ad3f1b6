"""quendle.plan_run and quendle.run_planned against quendle-cli: the same
inputs, outputs and refusals on a tree of what archives hold, and the same
outputs and manifest lines once run."""

import errno
import json
import os
import pickle
import signal
import subprocess
import sys
import time

import pytest

import quendle
from conftest import CLI, vox_of, wave_bytes, voice

import numpy as np


def make_tree(root, elsewhere):
    """Recordings in three kinds, junk, a WAVE file, hidden files and a
    hidden folder, links to a file inside and outside, a link to a folder, a
    loop of folders, a link to itself, and two inputs that share an output
    (a.vox and a.VOX)."""
    files = {
        "a.vox": vox_of("adpcm"),
        "a.VOX": vox_of("mulaw", seconds=1.0),
        "sub/b.vox": vox_of("adpcm", "low", "product", seconds=1.5),
        "sub/deeper/c": vox_of("alaw", seconds=0.5),
        "README.txt": b"Call recordings of the help desk, 2019 to 2023.\n" * 4,
        "silence.vox": b"\x80" * 3000,
        "prompt.wav": wave_bytes(np.round(voice(0.5) * 32767).astype(np.int16), 1, 16),
        ".hidden.vox": vox_of("pcm", seconds=0.2),
        ".cache/d.vox": vox_of("pcm", seconds=0.2),
    }
    for name, data in files.items():
        path = root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    (elsewhere / "far.vox").write_bytes(vox_of("adpcm", seconds=0.4))
    os.symlink("sub/b.vox", root / "link.vox")
    os.symlink(elsewhere / "far.vox", root / "outside.vox")
    os.symlink("sub", root / "link-to-folder")
    os.symlink("..", root / "sub" / "loop")
    os.symlink("self.vox", root / "self.vox")


def cli_lines(*args):
    """quendle-cli's manifest lines of a run (--manifest -), by input."""
    done = subprocess.run([CLI, *map(str, args), "-q", "--manifest", "-"], capture_output=True,
                          check=False)
    assert done.returncode in (0, 1), done.stderr.decode()
    return {line["input"]: line for line in map(json.loads, done.stdout.decode().splitlines())}


def prefix(entry):
    return f"quendle-cli: {entry['input']}: "


OPTION_SETS = [
    ({"to": "wav", "rate": 16000}, ["--to", "wav", "--rate", "16000"]),
    ({"to": "wav8"}, ["--to", "wav8"]),
    ({"to": "wav-mulaw", "level": -26.0, "trim": True}, ["--to", "wav-mulaw", "--level", "-26",
                                                         "--trim"]),
    ({"to": "vox", "arith": "product", "telephone": True, "strict": True},
     ["--to", "vox", "--arith", "product", "--telephone", "--strict"]),
]


@pytest.mark.parametrize("options, args", OPTION_SETS, ids=lambda o: str(o))
def test_a_planned_run_is_quendle_clis_run(options, args, tmp_path):
    tree, elsewhere = tmp_path / "tree", tmp_path / "elsewhere"
    tree.mkdir()
    elsewhere.mkdir()
    make_tree(tree, elsewhere)

    # Each run into the same folder, so that the texts naming it agree:
    # quendle-cli's first, then moved aside.
    out = tmp_path / "out"
    expected = cli_lines("convert", "-R", *args, "--out-dir", out, tree)
    os.rename(out, tmp_path / "cli")
    plan = quendle.plan_run([tree], to=options["to"], out_dir=out)
    # Picklable, as a cluster's tasks carry it.
    plan = pickle.loads(pickle.dumps(plan))

    # The same inputs (quendle-cli's lines come as they finish), the same
    # outputs and refusals.
    assert sorted(e["input"] for e in plan) == sorted(expected)
    for entry in plan:
        line = expected[entry["input"]]
        assert entry["output"] == line["output"]
        if entry["refusal"] is not None:
            assert line["error"] == prefix(entry) + entry["refusal"]
    assert any("is also the output of" in (e["refusal"] or "") for e in plan)
    assert str(tree / "self.vox") in expected
    assert not any("hidden" in e["input"] or ".cache" in e["input"] for e in plan)

    # Run in two pieces, as a cluster would: the lines of quendle-cli, the
    # outputs byte for byte.
    half = len(plan) // 2
    lines = (quendle.run_planned(plan[:half], **options, jobs=2)
             + quendle.run_planned(plan[half:], **options, jobs=1))
    assert [json.loads(line) for line in lines] == [expected[e["input"]] for e in plan]
    for entry in plan:
        if expected[entry["input"]]["status"] == "converted":
            below = os.path.relpath(entry["output"], out)
            assert (out / below).read_bytes() == (tmp_path / "cli" / below).read_bytes()


def test_a_plan_keeps_the_options_of_quendle_clis(tmp_path):
    """skip_existing, decode's and encode's names, an unreadable name."""
    (tmp_path / "a.vox").write_bytes(vox_of("adpcm", seconds=0.2))
    (tmp_path / "b.wav").write_bytes(wave_bytes(np.zeros(100, np.int16), 1, 16))
    (tmp_path / "a.wav").write_bytes(b"older")
    os.utime(tmp_path / "a.vox", (0, 0))
    plan = quendle.plan_run([str(tmp_path)], command="decode", skip_existing=True)
    # a.wav and b.wav are decode's own outputs, so no inputs of it.
    assert plan == [{"input": str(tmp_path / "a.vox"), "output": str(tmp_path / "a.wav"),
                     "refusal": None, "byte_count": 800, "skip": True}]
    plan = quendle.plan_run([str(tmp_path)], command="encode")
    assert [(e["input"], e["output"]) for e in plan] == [(str(tmp_path / "b.wav"),
                                                          str(tmp_path / "b.vox"))]
    plan = quendle.plan_run([str(tmp_path)], recursive=False)
    assert plan[0]["refusal"] == "is a folder (use -R to convert the files under it)"


def test_files_are_a_list_of_paths():
    with pytest.raises(TypeError):
        quendle.plan_run("archive")


@pytest.mark.parametrize("call", [
    lambda: quendle.plan_run(["x"], command="play"),
    lambda: quendle.plan_run(["x"], to="mp3"),
    lambda: quendle.plan_run(["x"], out_dir=""),
    lambda: quendle.run_planned([], to="flac"),
    lambda: quendle.run_planned([], rate=50),
    lambda: quendle.run_planned([], level=3.0),
    lambda: quendle.run_planned([], command="decode"),
])
def test_what_quendle_cli_refuses_raises_value_error(call):
    with pytest.raises(ValueError, match="Invalid argument: .*(command|format|options|empty)"):
        call()


@pytest.mark.parametrize("spelling", ["absolute", "relative", "through a link"])
def test_a_manifest_inside_the_tree_is_no_input_as_in_quendle_cli(tmp_path, spelling,
                                                                  monkeypatch):
    """The plan leaves out the manifest it is given, however it is spelt, as
    quendle-cli leaves out its --manifest; without it the file is an input."""
    tree, out = tmp_path / "tree", tmp_path / "out"
    (tree / "sub").mkdir(parents=True)
    (tree / "a.vox").write_bytes(vox_of("adpcm", seconds=0.2))
    manifest = tree / "sub" / "run.jsonl"
    manifest.write_text('{"an earlier run": true}\n')
    os.symlink(tree / "sub", tmp_path / "link")
    monkeypatch.chdir(tmp_path)
    given = {"absolute": manifest, "relative": os.path.relpath(manifest),
             "through a link": tmp_path / "link" / "run.jsonl"}[spelling]

    done = subprocess.run([CLI, "convert", "-R", "-q", "--to", "wav", "--out-dir", out,
                           "--manifest", given, tree], capture_output=True, check=False)
    assert done.returncode == 0, done.stderr.decode()
    cli_inputs = [json.loads(line)["input"] for line in manifest.read_text().splitlines()[1:]]
    assert cli_inputs == [str(tree / "a.vox")]

    plan = quendle.plan_run([tree], to="wav", out_dir=out, manifest=given)
    assert [e["input"] for e in plan] == cli_inputs
    assert str(manifest) in [e["input"] for e in quendle.plan_run([tree], out_dir=out)]


@pytest.mark.parametrize("args, options", [
    (["--rate", "999"], {"rate": 999}),
    (["--rate", "384001"], {"rate": 384001}),
    (["--in-rate", "500"], {"in_rate": 500}),
    (["--level", "3"], {"level": 3.0}),
    (["--level", "-60.5"], {"level": -60.5}),
    (["--pad", "10001"], {"pad": 10001}),
])
def test_options_out_of_bounds_are_refused_in_quendle_clis_words(tmp_path, args, options):
    """check_convert and run_planned name the option and its bounds as
    quendle-cli convert does, before anything is read."""
    done = subprocess.run([CLI, "convert", "--to", "wav", *args, tmp_path / "none.vox"],
                          capture_output=True, text=True, check=False)
    assert done.returncode == 2
    words = done.stderr.splitlines()[0]
    assert words.startswith(args[0] + ": ") and "is not in" in words
    for call in (quendle.check_convert, lambda **o: quendle.run_planned([], **o)):
        with pytest.raises(ValueError) as refused:
            call(**options)
        assert str(refused.value).endswith(words)


@pytest.mark.parametrize("options, words", [
    ({"to": "mp3"}, "--to: mp3 is none of " + ", ".join(quendle.FORMATS)),
    ({"arith": "exact"}, "--arith: exact is none of reference, product"),
    ({"rate": -8000}, "--rate: -8000 is not in 1000 to 384000"),
    ({"pad": -5}, "--pad: -5 is not in 0 to 10000"),
    ({"level": float("nan")}, "--level: nan is not in -60 to 0"),
])
def test_what_convert_takes_no_number_or_name_of_is_refused_naming_the_option(options, words):
    with pytest.raises(ValueError) as refused:
        quendle.check_convert(**options)
    assert str(refused.value).endswith(words)


@pytest.mark.parametrize("options", [
    {"rate": 0}, {"in_rate": 0}, {"pad": -1}, {"rate": 2**40},
])
def test_numbers_the_c_interface_reads_as_defaults_are_refused(options):
    with pytest.raises(ValueError, match="is none of convert's numbers"):
        quendle.check_convert(**options)


def test_every_format_is_one_a_run_takes_and_plans_with_its_extension(tmp_path):
    (tmp_path / "a.vox").write_bytes(vox_of("adpcm", seconds=0.2))
    assert "wav" in quendle.FORMATS and "vox" in quendle.FORMATS
    for name in quendle.FORMATS:
        quendle.check_convert(to=name, rate=16000, level=-26.0, trim=True, pad=0)
        [entry] = quendle.plan_run([tmp_path / "a.vox"], to=name, out_dir=tmp_path / "out")
        assert entry["output"] == str(tmp_path / "out" / ("a." + name.split("-")[0][:3]))


def test_a_failed_entry_is_a_line_not_an_exception(tmp_path):
    lines = quendle.run_planned([{"input": str(tmp_path / "missing.vox"),
                                  "output": str(tmp_path / "out" / "missing.wav")}])
    line = json.loads(lines[0])
    assert line["status"] == "failed"
    assert line["error"] == f"quendle-cli: {tmp_path / 'missing.vox'}: File not found"
    assert not (tmp_path / "out" / "missing.wav").exists()


INTERRUPTED_RUN = """
import sys, quendle
plan = quendle.plan_run([sys.argv[1]], to="wav", out_dir=sys.argv[2])
quendle.run_planned(plan, to="wav", rate=16000, level=-26, trim=True, telephone=True, jobs=1)
"""


def test_ctrl_c_breaks_a_run_off_and_what_is_on_disk_is_whole(tmp_path):
    src, dst = tmp_path / "src", tmp_path / "dst"
    src.mkdir()
    one = vox_of("adpcm", seconds=2.0)
    for k in range(300):
        (src / f"{k:03}.vox").write_bytes(one)
    # SIGINT at its default, as a terminal gives it, so that Python takes
    # it as KeyboardInterrupt whatever the test runner was given.
    run = subprocess.Popen([sys.executable, "-c", INTERRUPTED_RUN, src, dst],
                           stderr=subprocess.PIPE, text=True,
                           preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    while run.poll() is None and not (dst.exists() and any(dst.iterdir())):
        time.sleep(0.01)
    run.send_signal(signal.SIGINT)
    _, err = run.communicate(timeout=120)
    assert run.returncode != 0
    assert "KeyboardInterrupt" in err
    written = sorted(p.name for p in dst.iterdir())
    assert 0 < len(written) < 300
    reference = tmp_path / "reference.wav"
    subprocess.run([CLI, "convert", "-q", "--to", "wav", "--rate", "16000", "--level", "-26",
                    "--trim", "--telephone", "-o", reference, src / "000.vox"], check=True)
    for name in written:
        assert (dst / name).read_bytes() == reference.read_bytes(), name



def test_a_failed_line_is_quendle_clis_line_for_the_same_failure(tmp_path):
    """An entry the plan refuses failed unrun: failed_line with its refusal
    is the line quendle-cli writes for it."""
    tree, out = tmp_path / "tree", tmp_path / "out"
    tree.mkdir()
    (tree / "a.vox").write_bytes(vox_of("adpcm", seconds=0.1))
    (tree / "a.VOX").write_bytes(vox_of("mulaw", seconds=0.1))
    expected = cli_lines("convert", "-R", "--to", "wav", "--out-dir", out, tree)
    refused = [e for e in quendle.plan_run([tree], out_dir=out) if e["refusal"]]
    assert len(refused) == 1
    entry = refused[0]
    assert json.loads(quendle.failed_line(entry, entry["refusal"])) == expected[entry["input"]]
    lost = json.loads(quendle.failed_line(entry, "lost", program="quendle.dask"))
    assert lost["error"] == f"quendle.dask: {entry['input']}: lost"


def test_the_manifest_appends_each_line_whole(tmp_path):
    name = tmp_path / "run.jsonl"
    name.write_text("old\n")
    for line in ('{"a": 1}', '{"b": "\u00e9"}'):
        with quendle.Manifest(name) as manifest:
            manifest.write(line)
        assert manifest.closed
    assert name.read_text() == 'old\n{"a": 1}\n{"b": "\u00e9"}\n'
    with pytest.raises(ValueError, match="closed"):
        manifest.write("{}")


# The system's failures are OSError with its errno and the file, in the
# library's words.
@pytest.mark.parametrize("call, name, number, words", [
    (quendle.Manifest, "missing/m.jsonl", errno.ENOENT, "cannot write the manifest: "),
    (lambda name: quendle.Manifest(name).write("{}"), "/dev/full", errno.ENOSPC,
     "cannot write the manifest: Disk full"),
    (quendle.make_folder, "file/below", errno.ENOTDIR, "cannot make the folder: "),
], ids=["opened", "written", "folder"])
def test_a_failure_of_the_systems_is_os_error_with_its_errno(tmp_path, call, name, number,
                                                              words):
    (tmp_path / "file").write_bytes(b"x")
    path = os.path.join(tmp_path, name)
    with pytest.raises(OSError) as raised:
        call(path)
    assert raised.value.errno == number
    assert raised.value.filename == path
    assert raised.value.strerror.startswith(words)


def test_make_folder_makes_the_missing_parents(tmp_path):
    quendle.make_folder(tmp_path / "a" / "b")
    quendle.make_folder(tmp_path / "a" / "b")
    assert (tmp_path / "a" / "b").is_dir()
