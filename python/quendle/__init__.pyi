import os
from typing import BinaryIO, Iterable, List, Literal, Optional, Sequence, Tuple, TypedDict, Union

import numpy as np
import numpy.typing as npt

__version__: str

Kind = Literal["adpcm", "pcm", "mulaw", "alaw"]
Order = Literal["high", "low"]
Arith = Literal["reference", "product"]
Source = Union[str, os.PathLike[str], bytes, bytearray, memoryview, BinaryIO]

class Error(ValueError):
    strerror: Optional[str]
    filename: Optional[str]

class Decoder:
    def __init__(self, kind: Kind = "adpcm", order: Order = "high",
                 arith: Arith = "reference") -> None: ...
    def decode(self, data: Union[bytes, bytearray, memoryview]) -> npt.NDArray[np.int16]: ...
    def decode_into(self, data: Union[bytes, bytearray, memoryview],
                    out: Union[npt.NDArray[np.int16], npt.NDArray[np.float32]],
                    offset: int) -> int: ...
    @property
    def samples_per_byte(self) -> int: ...

class Encoder:
    def __init__(self, kind: Kind = "adpcm", arith: Arith = "reference") -> None: ...
    def encode(self, samples: Union[npt.NDArray[np.int16], npt.NDArray[np.floating]]) -> bytes: ...
    def flush(self) -> bytes: ...

class Margins(TypedDict):
    kind: float
    order: Optional[float]
    arith: Optional[float]
    band: Optional[float]

class Analysis(TypedDict):
    kind: Literal["adpcm", "pcm", "mulaw", "alaw", "unknown"]
    order: Optional[Order]
    arith: Optional[Literal["reference", "product", "unsure"]]
    rate: Union[Literal[8000], Literal["6000-or-wideband"], None]
    margins: Margins
    skipped_bytes: int

def detect(src: Source) -> Analysis: ...

def read(src: Source, *, kind: Union[Kind, Literal["auto"]] = "auto",
         order: Union[Order, Literal["auto"]] = "auto",
         arith: Union[Arith, Literal["auto"]] = "auto",
         rate: int = 8000, dtype: Union[str, type, np.dtype] = "int16"
         ) -> Tuple[Union[npt.NDArray[np.int16], npt.NDArray[np.float32]], int]: ...

def write(dst: Union[str, os.PathLike[str], BinaryIO],
          samples: Union[npt.NDArray[np.int16], npt.NDArray[np.floating]], rate: int = 8000, *,
          kind: Kind = "adpcm", arith: Arith = "reference", resample: bool = False) -> None: ...

Command = Literal["convert", "decode", "encode"]
Format = Literal["vox", "vox-pcm", "vox-mulaw", "vox-alaw", "wav", "wav8", "wav-mulaw", "wav-alaw"]

class PlannedEntry(TypedDict):
    input: str
    output: Optional[str]
    refusal: Optional[str]
    byte_count: int
    skip: bool

def plan_run(files: Sequence[Union[str, os.PathLike[str]]], *, command: Command = "convert",
             to: Format = "wav", out_dir: Optional[Union[str, os.PathLike[str]]] = None,
             recursive: bool = True, skip_existing: bool = False,
             manifest: Optional[Union[str, os.PathLike[str]]] = None) -> List[PlannedEntry]: ...

def run_planned(entries: Iterable[PlannedEntry], *, command: Literal["convert"] = "convert",
                to: Format = "wav", rate: Optional[int] = None, in_rate: int = 8000,
                level: Optional[float] = None, trim: bool = False, pad: int = 200,
                telephone: bool = False, arith: Arith = "reference", strict: bool = False,
                jobs: Optional[int] = None) -> List[str]: ...

def check_convert(*, to: Format = "wav", rate: Optional[int] = None, in_rate: int = 8000,
                  level: Optional[float] = None, trim: bool = False, pad: int = 200,
                  telephone: bool = False, arith: Arith = "reference",
                  strict: bool = False) -> None: ...

def make_folder(path: Union[str, os.PathLike[str]]) -> None: ...

class Manifest:
    def __init__(self, path: Union[str, os.PathLike[str]]) -> None: ...
    @property
    def name(self) -> str: ...
    @property
    def closed(self) -> bool: ...
    def write(self, line: str) -> None: ...
    def close(self) -> None: ...
    def __enter__(self) -> "Manifest": ...
    def __exit__(self, *args: object) -> None: ...

def failed_line(entry: PlannedEntry, failure: str, *, program: str = "quendle-cli") -> str: ...

FORMATS: Tuple[Format, ...]
