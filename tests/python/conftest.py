"""What the Python suites share: the command line to compare with, and
speech-like material written as every kind of VOX file."""

import json
import os
import subprocess

import numpy as np
import pytest

import quendle

CLI = os.environ["QUENDLE_CLI"]


def run_cli(*args):
    """quendle-cli with args; its standard output."""
    done = subprocess.run([CLI, *map(str, args)], capture_output=True, check=False)
    assert done.returncode == 0, done.stderr.decode()
    return done.stdout


def cli_decode16(vox_path, out_path, kind, order="high", arith="reference"):
    """The samples that `decode --bits 16` writes for the file read so."""
    run_cli("decode", "-q", "--bits", "16", "--kind", kind, "--order", order,
            "--arith", arith, "-o", out_path, vox_path)
    return np.frombuffer(out_path.read_bytes()[44:], dtype="<i2")


def wave_bytes(samples, format_tag, bits, rate=8000):
    """A mono WAVE file of the samples' bytes."""
    data = np.ascontiguousarray(samples).tobytes()
    align = bits // 8
    fmt = (format_tag.to_bytes(2, "little") + (1).to_bytes(2, "little")
           + rate.to_bytes(4, "little") + (rate * align).to_bytes(4, "little")
           + align.to_bytes(2, "little") + bits.to_bytes(2, "little"))
    body = (b"WAVE" + b"fmt " + len(fmt).to_bytes(4, "little") + fmt
            + b"data" + len(data).to_bytes(4, "little") + data)
    return b"RIFF" + len(body).to_bytes(4, "little") + body


def cli_encode(tmp_path, samples, arith):
    """The bytes that `encode` writes for a WAVE file of the samples (int16
    or float32)."""
    float_samples = samples.dtype.kind == "f"
    wav = tmp_path / "encode-in.wav"
    wav.write_bytes(wave_bytes(samples, 3 if float_samples else 1, 32 if float_samples else 16))
    out = tmp_path / "encode-out.vox"
    run_cli("encode", "-q", "--arith", arith, "-o", out, wav)
    return out.read_bytes()


def cli_detect(path):
    """detect --json's object for the file, without "file"."""
    found = json.loads(run_cli("detect", "--json", path))
    del found["file"]
    return found


def voice(seconds, level=0.3, rate=8000):
    """Something like a voice: a gliding pitch with its harmonics up to
    3 kHz, falling 6 dB an octave, in syllables with pauses between them."""
    t = np.arange(int(seconds * rate)) / rate
    pitch = 140 + 30 * np.sin(2 * np.pi * 0.7 * t)
    phase = np.cumsum(2 * np.pi * pitch / rate)
    v = np.zeros_like(t)
    for h in range(1, 21):
        v += np.where(pitch * h < 3000, np.sin(h * phase + h) / h, 0)
    syllable = np.maximum(np.sin(2 * np.pi * 3.1 * t), 0)
    return level * v * syllable


def swap_nibbles(data):
    b = np.frombuffer(data, dtype=np.uint8)
    return ((b << 4) | (b >> 4)).astype(np.uint8).tobytes()


def vox_of(kind, order="high", arith="reference", seconds=2.0):
    """Speech as a VOX file of that reading."""
    samples = np.round(voice(seconds) * 32767).astype(np.int16)
    encoder = quendle.Encoder("adpcm" if kind == "adpcm" else kind, arith)
    data = encoder.encode(samples)
    return swap_nibbles(data) if order == "low" else data


READINGS = [
    ("adpcm", "high", "reference"), ("adpcm", "high", "product"),
    ("adpcm", "low", "reference"), ("adpcm", "low", "product"),
    ("pcm", "high", "reference"), ("mulaw", "high", "reference"),
    ("alaw", "high", "reference"),
]


def reading_id(reading):
    return "-".join(reading)


@pytest.fixture(params=READINGS, ids=reading_id)
def reading(request):
    return request.param
