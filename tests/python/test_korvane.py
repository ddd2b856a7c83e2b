"""The installed korvane package, as a Python user calls it. Run with the interpreter of the
virtual environment it was installed into, from outside the source tree:
    python test_korvane.py VERSION
"""
import os
import sys
import unittest

import korvane

# A pre-release's version as Python writes it: 1.2.0-dev is 1.2.0.dev0.
VERSION = sys.argv.pop(1).replace("-dev", ".dev0") if len(sys.argv) > 1 else None


class Means(unittest.TestCase):
    def test_texts_of_each_type(self):
        cases = [
            ("7,8,9", 3, 8),
            (b"7,8,9", 3, 8),
            (bytearray(b"7,8,9"), 3, 8),
            ("-1,-2", 2, -1),  # truncated toward zero
            ("6", 3, 2),  # missing values count as 0
            ("8.9, +5,abc", 3, 4),  # read as atoi reads them
            (",,4,,6,", 2, 5),  # empty fields hold no value
            ("1,2,3,4", 2, 1),  # the first `count` values
            ("2147483647,1", 2, -1073741824),  # the sum wraps around in 32 bits
            ("", 0, 0),
            ("7,8\0,9", 3, 5),  # read up to the first NUL
            ("7,\u00e9,9", 3, 5),  # a str is read as UTF-8: no digits in it
        ]
        for text, count, expected in cases:
            with self.subTest(text=text, count=count):
                self.assertEqual(korvane.mean(text, count), expected)

    def test_never_changes_the_callers_text(self):
        immutable = b"7,8,9"
        mutable = bytearray(b"7,8,9\0")
        korvane.mean(immutable, 3)
        korvane.mean(mutable, 3)
        self.assertEqual(immutable, b"7,8,9")
        self.assertEqual(mutable, bytearray(b"7,8,9\0"))

    def test_in_place_splits_as_the_c_call(self):
        buffer = bytearray(b"7,8,,9\0xyz,")
        self.assertEqual(korvane.mean_in_place(buffer, 3), 8)
        self.assertEqual(buffer, bytearray(b"7\x008\x00,9\x00xyz,"))

    def test_bad_arguments_raise(self):
        cases = [
            (ValueError, lambda: korvane.mean("7", -1)),
            (OverflowError, lambda: korvane.mean("7", 2**31)),
            (OverflowError, lambda: korvane.mean("7", 2**32 + 3)),  # not taken as 3
            (TypeError, lambda: korvane.mean("7", "3")),
            (TypeError, lambda: korvane.mean("7", True)),
            (TypeError, lambda: korvane.mean(7, 1)),
            (TypeError, lambda: korvane.mean_in_place(b"7\0", 1)),
            (ValueError, lambda: korvane.mean_in_place(bytearray(b"7,8"), 2)),
            # 4 * count bytes of working memory do not fit 32 bits: the library refuses.
            (MemoryError, lambda: korvane.mean("7", 0x40000000)),
        ]
        for error, call in cases:
            with self.subTest(error=error.__name__):
                self.assertRaises(error, call)

    def test_refused_call_leaves_the_buffer(self):
        buffer = bytearray(b"7,8,9\0")
        with self.assertRaises(MemoryError):
            korvane.mean_in_place(buffer, 0x40000000)
        self.assertEqual(buffer, bytearray(b"7,8,9\0"))


class Package(unittest.TestCase):
    def test_loads_its_own_module_by_path(self):
        here = os.path.dirname(os.path.abspath(korvane.__file__))
        self.assertEqual(os.path.dirname(korvane._library._name), here)
        self.assertNotIn(os.sep + "tests" + os.sep, here)

    def test_typed_and_versioned(self):
        here = os.path.dirname(os.path.abspath(korvane.__file__))
        self.assertTrue(os.path.isfile(os.path.join(here, "py.typed")))
        for function in (korvane.mean, korvane.mean_in_place):
            self.assertTrue(function.__doc__)
            self.assertIn("return", function.__annotations__)
        if VERSION:
            self.assertEqual(korvane.__version__, VERSION)


if __name__ == "__main__":
    unittest.main(verbosity=2)
