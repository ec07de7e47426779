import os
from typing import Final, Literal, NamedTuple, Optional, Tuple, Union

import numpy
import numpy.typing

Source = Union[str, os.PathLike[str], bytes, bytearray, memoryview, numpy.typing.NDArray[numpy.uint8]]

DEFAULT_MAX_PIXELS: Final[int]
DEFAULT_MAX_MEMORY: Final[int]

class Error(ValueError): ...
class DamagedPicture(Error): ...
class NotSupported(Error): ...
class OverBudget(Error): ...

class Counts(NamedTuple):
    counts: numpy.typing.NDArray[numpy.uint64]
    x: Optional[str]
    y: Optional[str]
    matrix: Optional[str]

def counts(
    source: Source,
    x: str = ...,
    y: str = ...,
    *,
    matrix: Literal["bt601", "bt709"] = ...,
    alpha: Literal["count", "skip"] = ...,
    region: Optional[Tuple[int, int, int, int]] = ...,
    order: Literal["rgb", "bgr"] = ...,
    max_pixels: int = ...,
    max_memory: Union[int, str] = ...,
) -> numpy.typing.NDArray[numpy.uint64]: ...
def render(
    counts: numpy.typing.ArrayLike,
    z: str = ...,
    scale: Literal["clip", "peak", "sqrt", "log"] = ...,
    graticule: bool = ...,
    x: str = ...,
    y: str = ...,
    *,
    matrix: Literal["bt601", "bt709"] = ...,
) -> numpy.typing.NDArray[numpy.uint8]: ...
def load_counts(path: Union[str, os.PathLike[str]]) -> Counts: ...
