#!/usr/bin/python3
"""The build-time property list generator, run on its own.

    check_property_list_generator.py --cmake cmake --script GeneratePropertyList.cmake
                                     --header entry/PluginIdentity.h

It must give the hand-written list for the real identity header, follow a
changed localization key path with the count byte, declared length and zero
fill, take the version word and flags from the header, and refuse what it
cannot write.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from expected_property_list import (EXPECTED_PROPERTIES, EXPECTED_PROPERTY_LIST,  # noqa: E402
                                    first_difference, property_offsets, record)

ARGS = None


def generate(header, **variables):
    """Runs the generator; returns (exit code, list bytes or None, script text, stderr)."""
    with tempfile.TemporaryDirectory() as scratch:
        output = os.path.join(scratch, "PropertyList.rc")
        command = [ARGS.cmake, f"-DIDENTITY_HEADER={header}", f"-DOUTPUT={output}"]
        command += [f"-D{name}={value}" for name, value in variables.items()]
        command += ["-P", ARGS.script]
        run = subprocess.run(command, capture_output=True, text=True, check=False)
        if run.returncode != 0 or not os.path.exists(output):
            return run.returncode, None, "", run.stderr
        with open(output, encoding="ascii") as script_file:
            script = script_file.read()
    body = re.search(r"^BEGIN$(.*)^END$", script, re.MULTILINE | re.DOTALL)
    data = b"".join(int(word, 16).to_bytes(2, "little")
                    for word in re.findall(r"\b0x[0-9a-f]{4}\b", body.group(1)))
    return run.returncode, data, script, run.stderr


def header_with(version_word, flags):
    handle = tempfile.NamedTemporaryFile("w", suffix=".h", delete=False)
    handle.write(f"inline constexpr int32_t kPluginVersionWord = {version_word};\n"
                 f"inline constexpr uint32_t kGlobalOutputFlags = {flags};\n")
    handle.close()
    return handle.name


class PropertyListGenerator(unittest.TestCase):
    def test_real_header_gives_the_expected_list(self):
        code, data, script, stderr = generate(ARGS.header)
        self.assertEqual(code, 0, stderr)
        self.assertIsNone(first_difference(data, EXPECTED_PROPERTY_LIST))
        # Type named "PIPL", id 16000, language neutral.
        self.assertRegex(script, r"LANGUAGE 0, 0\s+16000 PIPL\s+BEGIN")

    def test_changed_key_path_recounts_the_name(self):
        # key path, characters of "<path>Name=Video Limiter", declared length
        cases = [
            ("$$$/Q/", 24, 28),                                    # three bytes of fill
            ("$$$/Quendal/VXFilters/VideoLimiter2/", 54, 56),       # one byte of fill
            ("$$$/Quendal/VXFilters/VideoLimiter23/", 55, 56),      # no fill
            ("$$$/" + "x" * 232 + "/", 255, 256),                   # the longest text
        ]
        offsets = property_offsets()
        after_name = EXPECTED_PROPERTY_LIST[offsets["catg"]:]
        for key_path, count, declared in cases:
            with self.subTest(key_path=key_path):
                code, data, _, stderr = generate(ARGS.header, PLUGIN_KEY_PATH=key_path)
                self.assertEqual(code, 0, stderr)
                text = (key_path + "Name=Video Limiter").encode()
                self.assertEqual(len(text), count)
                fill = bytes(declared - 1 - count)
                expected_name = record(b"eman", declared, bytes([count]) + text + fill)
                start = offsets["name"]
                self.assertEqual(data[:start], EXPECTED_PROPERTY_LIST[:start])
                self.assertEqual(data[start:start + len(expected_name)].hex(),
                                 expected_name.hex())
                self.assertEqual(data[start + len(expected_name):], after_name)

    def test_version_word_and_flags_come_from_the_header(self):
        header = header_with("0x90003", "0x8041")
        try:
            code, data, _, stderr = generate(header)
        finally:
            os.unlink(header)
        self.assertEqual(code, 0, stderr)
        offsets = property_offsets()
        self.assertEqual(data[offsets["eVER"] + 16:offsets["eVER"] + 20].hex(), "03000900")
        self.assertEqual(data[offsets["eGLO"] + 16:offsets["eGLO"] + 20].hex(), "41800000")
        untouched = dict(EXPECTED_PROPERTIES)
        self.assertEqual(data[offsets["vxFL"]:], untouched["vxFL"])

    def test_refuses_what_it_cannot_write(self):
        cases = [
            ("a text longer than its count byte allows", ARGS.header,
             {"PLUGIN_KEY_PATH": "$$$/" + "x" * 233 + "/"}),
            ("a header without the constants", os.path.abspath(__file__), {}),
        ]
        for what, header, variables in cases:
            with self.subTest(what):
                code, data, _, _ = generate(header, **variables)
                self.assertNotEqual(code, 0)
                self.assertIsNone(data)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake", default="cmake")
    parser.add_argument("--script", required=True)
    parser.add_argument("--header", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
