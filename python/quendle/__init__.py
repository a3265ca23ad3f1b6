"""Dialogic VOX telephony audio: decode it, encode it, tell what a file holds.

A VOX file has no header. It holds 4-bit Dialogic ADPCM (two samples a
byte), raw 8-bit unsigned PCM, or G.711 mu-law or A-law, and nothing in it
records its sample rate. ADPCM comes in two nibble orders ("high": the
earlier sample in the high nibble, as Dialogic writes; "low") and two
arithmetics ("reference": Dialogic's; "product": the common audio tools').

Samples are numpy arrays of int16, the very values that
``quendle-cli decode --bits 16`` writes.

- ``read(src)`` decodes a VOX file (a path, bytes or a binary file object)
  into ``(samples, rate)``, read as ``quendle-cli decode --kind auto`` reads
  it unless told otherwise.
- ``write(dst, samples, rate)`` writes samples as VOX, as ``quendle-cli
  encode`` writes them.
- ``Decoder`` and ``Encoder`` code a stream piece by piece: any split of it
  gives the same result as the whole.
- ``detect(src)`` tells what a file holds, as ``quendle-cli detect --json``.
- ``plan_run(files)`` plans a run of many files as quendle-cli plans one
  (inputs, outputs, refusals), and ``run_planned(entries)`` converts planned
  entries as ``quendle-cli convert`` does, giving each entry's manifest line;
  ``check_convert(...)`` refuses the options convert refuses before a run
  begins, and ``FORMATS`` are convert's output formats. ``make_folder``,
  ``Manifest`` and ``failed_line(entry, failure)`` make a run's out_dir,
  write its manifest and give the line of an entry that failed unrun, as
  quendle-cli does.
- ``python3 -m quendle.dask SRC DST`` converts a whole tree on a Dask
  cluster (see quendle.dask).

Data that the library refuses raises ``quendle.Error``, a ValueError whose
message names the file, with ``strerror`` (the reason) and ``filename`` (None
for bytes or a file object); a file that cannot be opened, read or written
raises OSError with the errno the system gave and the file's name, the same
for reading and writing (IsADirectoryError for a folder, FileNotFoundError,
PermissionError); an argument of the wrong type raises TypeError. A file
object is read by the library itself through its readinto (or read) and,
where it can seek, its seek; what those raise is raised as it was. The codec
work runs with the interpreter's lock released, so threads decode side by
side.
"""

import io
import os

import numpy as np

from . import _quendle

__all__ = ["Decoder", "Encoder", "Error", "FORMATS", "Manifest", "check_convert", "detect",
           "failed_line", "make_folder", "plan_run", "read", "run_planned", "write",
           "__version__"]
__version__ = _quendle.__version__

Error = _quendle.Error
Error.__module__ = __name__
Error.__doc__ = """Data that the library refuses (a WAVE file given as VOX data, ...).

Its message is "FILE: reason" where the data is a file's; ``strerror`` is the
reason alone and ``filename`` the file (None where there is none), as
OSError has them."""

# Runs of many files (the library's plan and batch runner).
plan_run = _quendle.plan_run
run_planned = _quendle.run_planned
check_convert = _quendle.check_convert
# The run's out_dir and manifest, and the line of an entry that failed
# without being run, as quendle-cli makes, writes and words them.
make_folder = _quendle.make_folder
Manifest = _quendle.Manifest
failed_line = _quendle.failed_line
FORMATS = _quendle.FORMATS


class Decoder(_quendle.Decoder):
    """Decodes one VOX stream, piece by piece, into int16 samples.

    kind: "adpcm", "pcm", "mulaw" or "alaw"; order: "high" or "low" and
    arith: "reference" or "product" (both matter for ADPCM only). The codec's
    state runs from one call to the next, so a stream decoded in pieces of
    any sizes gives exactly the samples of one call over all of it. An
    unknown name raises ValueError.
    """

    def __init__(self, kind="adpcm", order="high", arith="reference"):
        super().__init__(kind, order, arith)

    def decode(self, data):
        """Decodes bytes (any bytes-like object) into a new int16 array:
        two samples a byte for ADPCM, one otherwise."""
        return super().decode(data)

    def decode_into(self, data, out, offset):
        """Decodes bytes into the one-dimensional array out (int16, or
        float32 scaled by 1/32768) from index offset on, and returns the
        count of samples written. Too little room raises ValueError."""
        return super().decode_into(data, out, offset)


class Encoder(_quendle.Encoder):
    """Encodes one stream of samples, piece by piece, into VOX bytes.

    kind: "adpcm", "pcm", "mulaw" or "alaw"; arith: "reference" or "product"
    (for ADPCM, which is written high nibble first, as Dialogic writes).
    ADPCM comes out exactly as ``quendle-cli encode`` writes the same samples
    from a 16-bit WAVE file (float samples as from a float WAVE file). Two
    samples make a byte: an odd sample at the end of a call waits for the
    next one, and flush() ends the stream.
    """

    def __init__(self, kind="adpcm", arith="reference"):
        super().__init__(kind, arith)

    def encode(self, samples):
        """Encodes a one-dimensional array of int16 samples, or of floats
        from -1 to 1, into bytes. Other integer types raise TypeError."""
        return super().encode(samples)

    def flush(self):
        """Ends the stream and returns its last bytes: none, since a sample
        still waiting is left out, as ``quendle-cli encode`` leaves out an
        odd last sample. The encoder then starts a new stream."""
        return super().flush()


for _class in (Decoder, Encoder):
    _class.__module__ = __name__


def detect(src):
    """Tells what a VOX file holds, as ``quendle-cli detect --json`` does.

    src is a path (str or os.PathLike), a bytes-like object, or a binary
    file object, read from where it stands: one that can seek is put back
    there, one that cannot is left past what was looked at (up to 16 MiB of
    leading silence and 320 KiB after it). Returns a dict: "kind"
    ("adpcm", "pcm", "mulaw", "alaw" or "unknown"), "order" ("high", "low" or
    None), "arith" ("reference", "product", "unsure" or None), "rate" (8000,
    "6000-or-wideband" or None), "margins" (a dict of "kind", "order",
    "arith" and "band", each a float or None) and "skipped_bytes". A WAVE
    file raises quendle.Error.
    """
    return _quendle.analyse(src)


_DTYPES = {np.dtype(np.int16): np.int16, np.dtype(np.float32): np.float32}


def _sample_type(dtype):
    try:
        return _DTYPES[np.dtype(dtype)]
    except (KeyError, TypeError):
        raise ValueError(f"dtype must be int16 or float32, not {dtype!r}") from None


def read(src, *, kind="auto", order="auto", arith="auto", rate=8000, dtype="int16"):
    """Decodes a VOX file into (samples, rate).

    src is a path (str or os.PathLike), a bytes-like object, or a binary file
    object (read from where it stands to its end, one that cannot seek as
    well as one that can). kind: "adpcm", "pcm",
    "mulaw", "alaw" or "auto"; order: "high", "low" or "auto"; arith:
    "reference", "product" or "auto". What is "auto" is read as
    ``quendle-cli decode --kind auto`` reads it: as the analysis finds it,
    a file it cannot tell as ADPCM or raw PCM by its first 1024 bytes, and
    with kind "auto" a WAVE file raises quendle.Error. The samples are a
    numpy array of int16, the values ``quendle-cli decode --bits 16`` writes,
    or with dtype="float32" the same scaled by 1/32768. A VOX file records no
    rate: rate is handed back as given. The file is decoded block by block
    straight into the array, so reading it takes little more memory than the
    array.
    """
    out_type = _sample_type(dtype)
    if not isinstance(rate, int) or isinstance(rate, bool) or rate <= 0:
        raise ValueError(f"rate must be a positive whole number, not {rate!r}")
    for name in (kind, order, arith):
        if not isinstance(name, str):
            raise TypeError(f"kind, order and arith are names, not {type(name).__name__}")
    samples = _quendle.read(src, kind, order, arith, out_type is np.float32)
    return samples, rate


def write(dst, samples, rate=8000, *, kind="adpcm", arith="reference", resample=False):
    """Writes samples as a VOX file.

    dst is a path (str or os.PathLike), written whole or not at all, or a
    binary file object. samples: a one-dimensional array of int16, or of
    floats from -1 to 1. kind: "adpcm", "pcm", "mulaw" or "alaw"; arith:
    "reference" or "product" (for ADPCM). ADPCM comes out exactly as
    ``quendle-cli encode`` writes a WAVE file of the same samples (16-bit,
    or 32-bit float); an odd last sample is left out, as there. A VOX file
    records no rate, so one that VOX equipment does not play (other than
    6000 or 8000 Hz) raises quendle.Error, unless resample=True, which
    resamples to 8000 Hz first (libsoxr, as ``encode --rate 8000``).
    """
    if not isinstance(rate, int) or isinstance(rate, bool) or rate <= 0:
        raise ValueError(f"rate must be a positive whole number, not {rate!r}")
    for name in (kind, arith):
        if not isinstance(name, str):
            raise TypeError(f"kind and arith are names, not {type(name).__name__}")
    array = np.asarray(samples)
    if array.dtype.kind == "f":
        array = np.ascontiguousarray(array, dtype=np.float32)
    elif array.dtype == np.int16:
        array = np.ascontiguousarray(array)
    else:
        raise TypeError(f"samples must be int16 or float, not {array.dtype}")
    if array.ndim != 1:
        raise ValueError("samples must be one-dimensional (one channel)")
    resample_to = 0
    if not _quendle.is_telephone_rate(rate):
        if not resample:
            raise Error(f"a VOX file plays at 6000 or 8000 Hz, not {rate} Hz: "
                        "resample=True resamples to 8000 Hz")
        resample_to = 8000
    if isinstance(dst, (str, os.PathLike)):
        _quendle.write_file(os.fspath(dst), array, rate, kind, arith, resample_to)
        return
    write_to = getattr(dst, "write", None)
    if write_to is None:
        raise TypeError("dst must be a path or a binary file object, not " + type(dst).__name__)
    if isinstance(dst, io.TextIOBase):
        raise TypeError("dst must be opened in binary mode")
    write_to(_quendle.write_memory(array, rate, kind, arith, resample_to))
