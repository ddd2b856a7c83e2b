"""Calls the native library from Python through ctypes, as the README shows."""
import ctypes
import sys

korvane = ctypes.CDLL(sys.argv[1])
korvane.GetImdbAtlag.argtypes = [ctypes.c_char_p, ctypes.c_int32]
korvane.GetImdbAtlag.restype = ctypes.c_int32

text = ctypes.create_string_buffer(b"7,8,9")  # writable: the call splits it in place
mean = korvane.GetImdbAtlag(text, 3)
assert mean == 8, mean
assert text.raw == b"7\x008\x009\x00", text.raw
assert korvane.GetImdbAtlag(None, 0) == 0
assert korvane.GetImdbAtlag(ctypes.create_string_buffer(b"-1,-2"), 2) == -1
print("1 passed, 0 failed")
