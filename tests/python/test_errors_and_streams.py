"""The package's failures as the system and the library report them: the
errno the system gave, the same for reading and writing; quendle.Error
naming its file; and a file object read through the library's own source,
its exceptions raised as they were."""

import errno
import io
import os
import tempfile

import numpy as np
import pytest

import quendle
from conftest import vox_of, wave_bytes

NOBODY = 65534


class Forward(io.RawIOBase):
    """A stream that reads forward only, in small pieces, as a socket does."""

    def __init__(self, data, piece=997):
        self._data, self._at, self._piece = data, 0, piece

    def readable(self):
        return True

    def readinto(self, view):
        take = min(len(view), self._piece, len(self._data) - self._at)
        view[:take] = self._data[self._at:self._at + take]
        self._at += take
        return take


def in_child_as_nobody(call):
    """The errno of the OSError that call raises in a child process running
    as nobody (the tests run as root, whom no permission stops)."""
    pid = os.fork()
    if pid == 0:
        code = 0
        try:
            os.setgid(NOBODY)
            os.setuid(NOBODY)
            call()
        except OSError as error:
            code = error.errno or 255
        except BaseException:  # pylint: disable=broad-except
            code = 254
        os._exit(code)  # pylint: disable=protected-access
    _, status = os.waitpid(pid, 0)
    return os.WEXITSTATUS(status)


@pytest.fixture(name="place")
def fixture_place():
    """A folder that nobody can reach: a readable file, one that only its
    owner may read, a folder, and a folder that nobody may write in."""
    folder = tempfile.mkdtemp()
    os.chmod(folder, 0o755)
    with open(os.path.join(folder, "in.vox"), "wb") as file:
        file.write(vox_of("adpcm", seconds=0.5))
    denied = os.path.join(folder, "denied.vox")
    with open(denied, "wb") as file:
        file.write(b"\x00" * 100)
    os.chmod(denied, 0o600)
    os.mkdir(os.path.join(folder, "folder"))
    os.mkdir(os.path.join(folder, "locked"), 0o755)
    yield folder
    for root, dirs, files in os.walk(folder, topdown=False):
        for name in files:
            os.unlink(os.path.join(root, name))
        for name in dirs:
            os.rmdir(os.path.join(root, name))
    os.rmdir(folder)


SAMPLES = np.zeros(100, np.int16)
SUBCLASSES = {errno.ENOENT: FileNotFoundError, errno.EISDIR: IsADirectoryError,
              errno.EACCES: PermissionError}

# Each condition, reading and writing: the errno the system gives for it.
CASES = [
    ("missing", "read", lambda p: quendle.read(os.path.join(p, "missing.vox")), errno.ENOENT),
    ("missing", "detect", lambda p: quendle.detect(os.path.join(p, "missing.vox")), errno.ENOENT),
    ("missing", "write", lambda p: quendle.write(os.path.join(p, "no", "o.vox"), SAMPLES),
     errno.ENOENT),
    ("folder", "read", lambda p: quendle.read(os.path.join(p, "folder")), errno.EISDIR),
    ("folder", "detect", lambda p: quendle.detect(os.path.join(p, "folder")), errno.EISDIR),
    ("folder", "write", lambda p: quendle.write(os.path.join(p, "folder"), SAMPLES), errno.EISDIR),
    ("denied", "read", lambda p: quendle.read(os.path.join(p, "denied.vox")), errno.EACCES),
    ("denied", "detect", lambda p: quendle.detect(os.path.join(p, "denied.vox")), errno.EACCES),
    ("denied", "write", lambda p: quendle.write(os.path.join(p, "locked", "o.vox"), SAMPLES),
     errno.EACCES),
]


@pytest.mark.parametrize("condition, how, call, err", CASES,
                         ids=[f"{c}-{h}" for c, h, _, _ in CASES])
def test_an_os_error_carries_the_errno_the_system_gave(condition, how, call, err, place):
    if condition == "denied" and os.geteuid() == 0:
        assert in_child_as_nobody(lambda: call(place)) == err
        return
    with pytest.raises(OSError) as raised:
        call(place)
    assert raised.value.errno == err
    assert raised.value.filename.startswith(place)
    assert isinstance(raised.value, SUBCLASSES[err]), how


def test_a_refusal_names_its_file(tmp_path):
    path = tmp_path / "greeting.vox"
    path.write_bytes(wave_bytes(np.zeros(800, np.int16), 1, 16))
    for call in (quendle.read, quendle.detect):
        with pytest.raises(quendle.Error) as raised:
            call(path)
        assert raised.value.filename == str(path)
        assert raised.value.strerror == "Input file is not a dialogic kind VOX"
        assert str(raised.value) == f"{path}: Input file is not a dialogic kind VOX"
    with pytest.raises(quendle.Error) as raised:
        quendle.read(path.read_bytes())
    assert raised.value.filename is None
    assert str(raised.value) == "Input file is not a dialogic kind VOX"


@pytest.mark.parametrize("kind", ["adpcm", "pcm", "mulaw"])
def test_a_forward_only_stream_is_analysed_and_read_as_the_file_is(kind, tmp_path):
    data = b"\x80" * 3000 + vox_of(kind, "low" if kind == "adpcm" else "high", "product")
    path = tmp_path / "in.vox"
    path.write_bytes(data)
    assert quendle.detect(Forward(data)) == quendle.detect(path)
    for dtype in ("int16", "float32"):
        expected, _ = quendle.read(path, dtype=dtype)
        samples, _ = quendle.read(Forward(data), dtype=dtype)
        assert samples.dtype == expected.dtype
        np.testing.assert_array_equal(samples, expected)


def test_what_a_file_object_raises_is_raised_as_it_was():
    class Failing(Forward):
        def readinto(self, view):
            if self._at > 5000:
                raise ConnectionResetError(errno.ECONNRESET, "gone")
            return super().readinto(view)

    with pytest.raises(ConnectionResetError):
        quendle.read(Failing(vox_of("adpcm", seconds=3.0)), kind="adpcm")

    class Text(Forward):
        readinto = None

        def read(self, size=-1):
            return "text"

    with pytest.raises(TypeError):
        quendle.read(Text(b""))


def test_a_seekable_file_object_is_left_where_reading_ended_or_where_it_stood(tmp_path):
    data = vox_of("adpcm", seconds=1.0)
    stream = io.BytesIO(b"xyz" + data)
    stream.seek(3)
    quendle.detect(stream)
    assert stream.tell() == 3
    quendle.read(stream)
    assert stream.tell() == 3 + len(data)


def test_bytes_that_lie_apart_are_read_as_their_copy():
    data = vox_of("mulaw", seconds=0.5)
    spread = np.zeros(2 * len(data), np.uint8)
    spread[::2] = np.frombuffer(data, np.uint8)
    apart = spread[::2]
    assert not apart.flags.c_contiguous
    np.testing.assert_array_equal(quendle.read(apart)[0], quendle.read(data)[0])
    assert quendle.detect(memoryview(apart)) == quendle.detect(data)
