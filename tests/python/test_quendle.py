"""The Python package against quendle-cli: the same samples as
`decode --bits 16`, the same bytes as `encode`, the same findings as
`detect --json`, whatever the pieces; and the exceptions it promises."""

import ast
import errno
import io
import pathlib
import os
import random
import threading

import numpy as np
import pytest

import quendle
from conftest import (READINGS, cli_decode16, cli_detect, cli_encode, reading_id, run_cli,
                      vox_of, voice, wave_bytes)


def random_pieces(data, seed):
    """data cut at random points, with empty pieces and pieces of one."""
    rng = random.Random(seed)
    pieces, at = [], 0
    while at < len(data):
        step = rng.choice([0, 1, rng.randrange(3000)])
        pieces.append(data[at:at + step])
        at += step
    return pieces


def material(kind, order, arith):
    """Speech of that reading, then noise and a run that drives ADPCM to the
    rail."""
    noise = np.random.default_rng(7).integers(0, 256, 3001, dtype=np.uint8).tobytes()
    return vox_of(kind, order, arith, seconds=1.0) + noise + b"\x77" * 500


def test_decoder_gives_the_samples_of_decode_bits16_whole_and_in_any_pieces(reading, tmp_path):
    kind, order, arith = reading
    data = material(kind, order, arith)
    (tmp_path / "in.vox").write_bytes(data)
    expected = cli_decode16(tmp_path / "in.vox", tmp_path / "out.wav", kind, order, arith)
    assert len(expected) == len(data) * (2 if kind == "adpcm" else 1)

    whole = quendle.Decoder(kind, order, arith).decode(data)
    assert whole.dtype == np.int16
    np.testing.assert_array_equal(whole, expected)
    for seed in range(3):
        decoder = quendle.Decoder(kind, order, arith)
        # Each bytes-like type a caller may hold.
        wrap = [bytes, bytearray, memoryview, lambda b: np.frombuffer(b, np.uint8)][seed % 4]
        got = np.concatenate([decoder.decode(wrap(p)) for p in random_pieces(data, seed)])
        np.testing.assert_array_equal(got, expected)


def encoder_input():
    """Loud speech, then full-scale steps; an odd count."""
    speech = np.round(voice(1.0, level=0.9) * 32767).astype(np.int16)
    steps = np.where(np.arange(301) % 50 < 25, -32768, 32767).astype(np.int16)
    return np.concatenate([speech, steps])


@pytest.mark.parametrize("arith", ["reference", "product"])
@pytest.mark.parametrize("dtype", ["int16", "float32"])
def test_encoder_gives_the_bytes_of_encode_whole_and_in_any_pieces(arith, dtype, tmp_path):
    samples = encoder_input()
    if dtype == "float32":
        samples = np.concatenate([samples / 32768, [1.5, -2.0, np.nan]]).astype(np.float32)
    expected = cli_encode(tmp_path, samples, arith)
    assert len(expected) == len(samples) // 2

    for seed in range(4):
        encoder = quendle.Encoder("adpcm", arith)
        pieces = [samples] if seed == 0 else random_pieces(samples, seed)
        got = b"".join(encoder.encode(p) for p in pieces) + encoder.flush()
        assert got == expected, f"pieces of seed {seed}"


def test_encoder_takes_float64_as_float32():
    samples = voice(0.5)
    assert (quendle.Encoder().encode(samples)
            == quendle.Encoder().encode(samples.astype(np.float32)))


def test_flush_drops_the_waiting_sample_and_starts_a_new_stream(tmp_path):
    samples = encoder_input()
    encoder = quendle.Encoder()
    first = encoder.encode(samples[:3])
    assert len(first) == 1
    assert encoder.flush() == b""
    assert encoder.encode(samples) == cli_encode(tmp_path, samples, "reference")


@pytest.mark.parametrize("kind", ["pcm", "mulaw", "alaw"])
def test_byte_kinds_decode_and_encode_back(kind):
    every_byte = bytes(range(256))
    linear = quendle.Decoder(kind).decode(every_byte)
    back = quendle.Encoder(kind).encode(linear)
    if kind == "mulaw":
        # 0x7F and 0xFF are both zero; zero encodes as 0xFF.
        back = back[:0x7F] + b"\x7f" + back[0x80:]
    assert back == every_byte


DETECTED = [
    ("adpcm", "high", "reference"),
    ("adpcm", "low", "product"),
    ("pcm", "high", "reference"),
    ("mulaw", "high", "reference"),
    ("alaw", "high", "reference"),
]


@pytest.mark.parametrize("reading", DETECTED, ids=reading_id)
def test_detect_finds_what_detect_json_prints_from_every_source(reading, tmp_path):
    path = tmp_path / "speech.vox"
    # Leading silence that the analysis skips.
    path.write_bytes(b"\x80" * 5000 + vox_of(*reading, seconds=3.0))
    expected = cli_detect(path)
    assert expected["kind"] == reading[0]
    data = path.read_bytes()
    with open(path, "rb") as file:
        from_file = quendle.detect(file)
    sources = {"str": str(path), "PathLike": path, "bytes": data, "bytearray": bytearray(data),
               "memoryview": memoryview(data), "file": from_file}
    for name, src in sources.items():
        found = src if name == "file" else quendle.detect(src)
        assert found == expected, name


@pytest.mark.parametrize("data", [b"", b"\x01\x02\x03", b"\x80" * 4000,
                                  bytes(np.random.default_rng(3).integers(0, 256, 5000,
                                                                          dtype=np.uint8))],
                         ids=["empty", "three-bytes", "silence", "noise"])
def test_detect_tells_unknown_as_detect_json_does(data, tmp_path):
    path = tmp_path / "f.vox"
    path.write_bytes(data)
    assert quendle.detect(data) == cli_detect(path)


def test_detect_reads_a_file_object_from_where_it_stands(tmp_path):
    data = vox_of("mulaw", seconds=2.0)
    (tmp_path / "f.vox").write_bytes(data)
    stream = io.BytesIO(b"RIFF" + data)
    stream.seek(4)
    assert quendle.detect(stream) == cli_detect(tmp_path / "f.vox")


def wave_file():
    return b"RIFF\x24\x00\x00\x00WAVEfmt " + bytes(20) + b"data" + bytes(4000)


@pytest.mark.parametrize("call, exception", [
    (lambda tmp: quendle.detect(wave_file()), quendle.Error),
    (lambda tmp: quendle.detect(io.BytesIO(wave_file())), quendle.Error),
    (lambda tmp: quendle.detect(12), TypeError),
    (lambda tmp: quendle.detect(None), TypeError),
    (lambda tmp: quendle.detect("text"), OSError),
    (lambda tmp: quendle.detect(io.StringIO("text")), TypeError),
    (lambda tmp: quendle.Decoder().decode(np.zeros((4, 4), np.uint8)[:, 1]), ValueError),
    (lambda tmp: quendle.Decoder("gsm"), ValueError),
    (lambda tmp: quendle.Decoder("adpcm", "sideways"), ValueError),
    (lambda tmp: quendle.Decoder("auto"), ValueError),
    (lambda tmp: quendle.Decoder(kind=1), TypeError),
    (lambda tmp: quendle.Decoder().decode("text"), TypeError),
    (lambda tmp: quendle.Decoder().decode(None), TypeError),
    (lambda tmp: quendle.Encoder("adpcm", "ima"), ValueError),
    (lambda tmp: quendle.Encoder().encode(np.zeros(4, np.int32)), TypeError),
    (lambda tmp: quendle.Encoder().encode(np.zeros((2, 2), np.int16)), ValueError),
    (lambda tmp: quendle.Encoder().encode("text"), TypeError),
], ids=["wave-bytes", "wave-file-object", "int", "none", "missing-path", "text-file",
        "decode-strided", "unknown-kind", "unknown-order", "auto-decoder", "kind-not-str",
        "decode-str", "decode-none", "unknown-arith", "encode-int32", "encode-2d", "encode-str"])
def test_bad_input_raises_what_the_package_promises(call, exception, tmp_path):
    with pytest.raises(exception):
        call(tmp_path)


def test_refused_data_is_a_value_error_named_in_the_package():
    assert issubclass(quendle.Error, ValueError)
    assert quendle.Error.__module__ == "quendle"
    with pytest.raises(quendle.Error, match="^Input file is not a dialogic kind VOX$"):
        quendle.detect(wave_file())


def test_a_file_error_carries_errno_and_file_name(tmp_path):
    missing = tmp_path / "missing.vox"
    with pytest.raises(OSError) as raised:
        quendle.detect(missing)
    assert raised.value.errno == errno.ENOENT
    assert raised.value.filename == str(missing)
    with pytest.raises(IsADirectoryError):
        quendle.detect(tmp_path)


def test_a_closed_file_object_raises():
    stream = io.BytesIO(b"\x00" * 100)
    stream.close()
    with pytest.raises(ValueError):
        quendle.detect(stream)


def test_the_stub_names_what_the_package_has():
    stub = pathlib.Path(quendle.__file__).with_name("__init__.pyi")
    tree = ast.parse(stub.read_text())
    stubbed = {node.name for node in tree.body
               if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    # Constants, by their annotation (FORMATS: Tuple[...]).
    stubbed |= {node.target.id for node in tree.body
                if isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name)}
    public = {name for name in quendle.__all__ if not name.startswith("_")}
    assert public <= stubbed
    assert pathlib.Path(quendle.__file__).with_name("py.typed").exists()
    for name in public:
        assert getattr(quendle, name).__doc__, name


def read_from_pipe(data, **options):
    """quendle.read of data that a pipe carries, written by another thread."""
    read_end, write_end = os.pipe()
    writer = threading.Thread(target=lambda: (os.write(write_end, data), os.close(write_end)))
    writer.start()
    with open(read_end, "rb") as pipe:
        result = quendle.read(pipe, **options)
    writer.join()
    return result


def test_read_gives_the_samples_of_decode_bits16_from_every_source(reading, tmp_path):
    kind, order, arith = reading
    data = material(kind, order, arith)
    path = tmp_path / "in.vox"
    path.write_bytes(b"skip" + data)
    (tmp_path / "whole.vox").write_bytes(data)
    expected = cli_decode16(tmp_path / "whole.vox", tmp_path / "out.wav", kind, order, arith)

    def from_file_object():
        with open(path, "rb") as file:
            file.read(4)  # read from where it stands
            return quendle.read(file, kind=kind, order=order, arith=arith)

    def from_unseekable():
        return read_from_pipe(data, kind=kind, order=order, arith=arith)

    sources = {
        "path": lambda: quendle.read(tmp_path / "whole.vox", kind=kind, order=order, arith=arith),
        "str path": lambda: quendle.read(str(tmp_path / "whole.vox"), kind=kind, order=order,
                                         arith=arith),
        "bytes": lambda: quendle.read(data, kind=kind, order=order, arith=arith),
        "memoryview": lambda: quendle.read(memoryview(data), kind=kind, order=order,
                                           arith=arith),
        "file object": from_file_object,
        "BytesIO": lambda: quendle.read(io.BytesIO(data), kind=kind, order=order, arith=arith),
        "pipe": from_unseekable,
    }
    for name, read in sources.items():
        samples, rate = read()
        assert rate == 8000, name
        assert samples.dtype == np.int16, name
        np.testing.assert_array_equal(samples, expected, err_msg=name)


def test_read_scales_float32_by_1_over_32768_and_hands_back_the_rate(reading, tmp_path):
    kind, order, arith = reading
    data = material(kind, order, arith)
    (tmp_path / "in.vox").write_bytes(data)
    ints, _ = quendle.read(data, kind=kind, order=order, arith=arith)
    expected = (ints.astype(np.float32) / np.float32(32768)).view(np.uint32)
    for src in (data, io.BytesIO(data), tmp_path / "in.vox"):
        floats, rate = quendle.read(src, kind=kind, order=order, arith=arith, dtype=np.float32,
                                    rate=6000)
        assert rate == 6000
        assert floats.dtype == np.float32
        np.testing.assert_array_equal(floats.view(np.uint32), expected, err_msg=repr(src)[:40])
    decoder = quendle.Decoder(kind, order, arith)
    into = np.empty(len(ints), np.float32)
    offset = 0
    for start in range(0, len(data), 1777):
        offset += decoder.decode_into(data[start:start + 1777], into, offset)
    assert offset == len(ints)
    np.testing.assert_array_equal(into.view(np.uint32), expected)


@pytest.mark.parametrize("src", [b"", io.BytesIO(b"")], ids=["bytes", "file-object"])
def test_read_of_nothing_is_an_empty_array(src):
    samples, _ = quendle.read(src)
    assert samples.shape == (0,) and samples.dtype == np.int16


def test_read_of_a_file_larger_than_a_block_decodes_across_blocks(tmp_path):
    data = np.random.default_rng(5).integers(0, 256, (1 << 20) * 2 + 3, np.uint8).tobytes()
    path = tmp_path / "large.vox"
    path.write_bytes(data)
    expected = quendle.Decoder().decode(data)
    np.testing.assert_array_equal(quendle.read(path, kind="adpcm")[0], expected)
    pipe_like = io.BufferedReader(io.BytesIO(data))
    pipe_like.seekable = lambda: False
    np.testing.assert_array_equal(quendle.read(pipe_like, kind="adpcm")[0], expected)


@pytest.mark.parametrize("call, exception", [
    (lambda tmp: quendle.read(b"\x00", dtype="int32"), ValueError),
    (lambda tmp: quendle.read(b"\x00", dtype="float64"), ValueError),
    (lambda tmp: quendle.read(b"\x00", rate=0), ValueError),
    (lambda tmp: quendle.read(b"\x00", rate=8000.5), ValueError),
    (lambda tmp: quendle.read(b"\x00", kind="gsm"), ValueError),
    (lambda tmp: quendle.read(12), TypeError),
    (lambda tmp: quendle.read(io.StringIO("text")), TypeError),
    (lambda tmp: quendle.read(tmp / "missing.vox"), FileNotFoundError),
    (lambda tmp: quendle.read(tmp), IsADirectoryError),
], ids=["int32", "float64", "rate-0", "rate-float", "unknown-kind", "int", "text-file",
        "missing", "folder"])
def test_read_refuses_what_it_cannot_use(call, exception, tmp_path):
    with pytest.raises(exception):
        call(tmp_path)


def test_read_of_a_closed_file_object_raises():
    stream = io.BytesIO(b"\x00" * 100)
    stream.close()
    with pytest.raises(ValueError):
        quendle.read(stream)


AUTO_FILES = {
    "reference-high": lambda: vox_of("adpcm", "high", "reference"),
    "product-low": lambda: vox_of("adpcm", "low", "product"),
    "mulaw": lambda: vox_of("mulaw"),
    "pcm": lambda: vox_of("pcm"),
    "noise": lambda: np.random.default_rng(9).integers(0, 256, 3000, np.uint8).tobytes(),
    "smooth": lambda: bytes(range(100, 200)) * 20,
}


@pytest.mark.parametrize("name", AUTO_FILES)
def test_read_auto_gives_the_samples_of_decode_kind_auto_bits16(name, tmp_path):
    data = AUTO_FILES[name]()
    path = tmp_path / "in.vox"
    path.write_bytes(data)
    out = tmp_path / "out.wav"
    run_cli("decode", "-q", "--kind", "auto", "--bits", "16", "-o", out, path)
    expected = np.frombuffer(out.read_bytes()[44:], dtype="<i2")

    with open(path, "rb") as file:
        from_file = quendle.read(file)
    for source, (samples, _) in {"path": quendle.read(path), "bytes": quendle.read(data),
                                 "file object": from_file, "pipe": read_from_pipe(data)}.items():
        np.testing.assert_array_equal(samples, expected, err_msg=source)


def test_read_auto_refuses_a_wave_file_and_reads_it_when_the_kind_is_given():
    wave = wave_file()
    with pytest.raises(quendle.Error, match="not a dialogic kind VOX"):
        quendle.read(wave)
    with pytest.raises(quendle.Error):
        quendle.read(io.BytesIO(wave))
    samples, _ = quendle.read(wave, kind="pcm")
    assert len(samples) == len(wave)


def speech_samples(dtype, rate=8000):
    samples = voice(0.7, level=0.8, rate=rate)
    samples = np.concatenate([samples, [0.99, -0.99, 0.5]])  # an odd count
    if dtype == "int16":
        return np.round(samples * 32767).astype(np.int16)
    return samples.astype(np.float32)


@pytest.mark.parametrize("dtype", ["int16", "float32"])
@pytest.mark.parametrize("rate, arith, resample", [
    (8000, "reference", False), (6000, "product", False), (11025, "reference", True),
    (44100, "product", True), (8000, "reference", True),
], ids=["8000", "6000-product", "11025-resampled", "44100-product-resampled",
        "8000-resample-stands-aside"])
def test_write_gives_the_bytes_of_encode(dtype, rate, arith, resample, tmp_path):
    samples = speech_samples(dtype, rate)
    wav = tmp_path / "in.wav"
    floats = dtype == "float32"
    wav.write_bytes(wave_bytes(samples, 3 if floats else 1, 32 if floats else 16, rate))
    expected_path = tmp_path / "cli.vox"
    options = ["--rate", "8000"] if resample else []
    run_cli("encode", "-q", "--arith", arith, *options, "-o", expected_path, wav)
    expected = expected_path.read_bytes()

    quendle.write(tmp_path / "api.vox", samples, rate, arith=arith, resample=resample)
    assert (tmp_path / "api.vox").read_bytes() == expected
    memory = io.BytesIO()
    quendle.write(memory, samples, rate, arith=arith, resample=resample)
    assert memory.getvalue() == expected


@pytest.mark.parametrize("kind", ["pcm", "mulaw", "alaw"])
def test_write_of_the_byte_kinds_reads_back(kind, tmp_path):
    decoded, _ = quendle.read(bytes(range(256)), kind=kind)
    quendle.write(tmp_path / "out.vox", decoded, kind=kind)
    again, _ = quendle.read(tmp_path / "out.vox", kind=kind)
    np.testing.assert_array_equal(again, decoded)


@pytest.mark.parametrize("call, exception", [
    (lambda tmp: quendle.write(tmp / "o.vox", np.zeros(8, np.int16), 11025), quendle.Error),
    (lambda tmp: quendle.write(tmp / "o.vox", np.zeros(8, np.int32)), TypeError),
    (lambda tmp: quendle.write(tmp / "o.vox", np.zeros((2, 4), np.int16)), ValueError),
    (lambda tmp: quendle.write(tmp / "o.vox", np.zeros(8, np.int16), kind="gsm"), ValueError),
    (lambda tmp: quendle.write(tmp / "o.vox", np.zeros(8, np.int16), rate=0), ValueError),
    (lambda tmp: quendle.write(tmp / "no" / "o.vox", np.zeros(8, np.int16)), FileNotFoundError),
    (lambda tmp: quendle.write(12, np.zeros(8, np.int16)), TypeError),
    (lambda tmp: quendle.write(io.StringIO(), np.zeros(8, np.int16)), TypeError),
], ids=["unplayable-rate", "int32", "2d", "unknown-kind", "rate-0", "missing-folder", "int-dst",
        "text-dst"])
def test_write_refuses_what_it_cannot_use_and_leaves_nothing(call, exception, tmp_path):
    (tmp_path / "kept.vox").write_bytes(b"kept")
    with pytest.raises(exception):
        call(tmp_path)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["kept.vox"]
