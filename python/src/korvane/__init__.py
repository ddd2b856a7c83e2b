"""The whole-number mean of a comma-separated list of whole numbers, by the Korvane library.

The library's module lies beside this file and is loaded from there by its full path, never
looked for elsewhere.
"""
import ctypes
import errno
import os
import sys
from typing import Union

from ._version import __version__

__all__ = ["mean", "mean_in_place", "__version__"]

_HERE = os.path.dirname(os.path.abspath(__file__))
_ERROR_NOT_ENOUGH_MEMORY = 8
_INT32_MAX = 2**31 - 1


def _load() -> ctypes.CDLL:
    if sys.platform == "win32":
        # Loaded by full path, Windows looks for MSVCR100.dll, which the module needs, in its
        # folder and then the system's.
        return ctypes.CDLL(os.path.join(_HERE, "Korvane.dll"), use_last_error=True)
    names = [name for name in os.listdir(_HERE) if name.startswith("libKorvane.so")]
    if not names:
        raise ImportError(f"korvane: no libKorvane.so in {_HERE}")
    return ctypes.CDLL(os.path.join(_HERE, min(names, key=len)), use_errno=True)


_library = _load()
_library.GetImdbAtlag.argtypes = [ctypes.c_void_p, ctypes.c_int32]
_library.GetImdbAtlag.restype = ctypes.c_int32


def _checked_count(count: int) -> int:
    if not isinstance(count, int) or isinstance(count, bool):
        raise TypeError(f"count must be an int, not {type(count).__name__}")
    if count < 0:
        raise ValueError(f"count must be 0 or more, not {count}")
    if count > _INT32_MAX:
        raise OverflowError(f"count must be at most {_INT32_MAX}, not {count}")
    return count


def _call(buffer: ctypes.Array, count: int) -> int:
    if sys.platform == "win32":
        ctypes.set_last_error(0)
    else:
        ctypes.set_errno(0)
    result = _library.GetImdbAtlag(buffer, count)
    if result == 0 and count != 0:
        refused = (ctypes.get_last_error() == _ERROR_NOT_ENOUGH_MEMORY if sys.platform == "win32"
                   else ctypes.get_errno() == errno.ENOMEM)
        if refused:
            raise MemoryError(f"korvane: no working memory for {count} values")
    return int(result)


def mean(text: Union[str, bytes, bytearray], count: int) -> int:
    """The mean of the first `count` values of `text`, truncated toward zero.

    `text` is read up to its end or its first NUL; a `str` is read as UTF-8. It is never changed:
    the call works on a copy. Numbers are read as C's atoi reads them, empty fields hold no
    value, missing values count as 0, and the sum wraps around in 32 bits.

    Raises TypeError for a text or count of another type, ValueError for a count below 0,
    OverflowError for one above 2**31 - 1, and MemoryError where the 4 * count bytes of working
    memory cannot be had.
    """
    count = _checked_count(count)
    if isinstance(text, str):
        data = text.encode("utf-8")
    elif isinstance(text, (bytes, bytearray)):
        data = bytes(text)
    else:
        raise TypeError(f"text must be str, bytes or bytearray, not {type(text).__name__}")
    return _call(ctypes.create_string_buffer(data), count)


def mean_in_place(buffer: bytearray, count: int) -> int:
    """The mean of the first `count` values of `buffer`, which is split in place as the C call
    splits it: each comma that ends a number becomes NUL.

    `buffer` must hold a NUL, where the text ends (the call reads nothing past it). Raises
    TypeError where `buffer` is no bytearray, ValueError where it holds no NUL, and otherwise
    as mean() does.
    """
    if not isinstance(buffer, bytearray):
        raise TypeError(f"buffer must be a bytearray, not {type(buffer).__name__}")
    count = _checked_count(count)
    if buffer.find(0) < 0:
        raise ValueError("buffer must hold a NUL where its text ends")
    return _call((ctypes.c_char * len(buffer)).from_buffer(buffer), count)
