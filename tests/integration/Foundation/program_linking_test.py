"""The program as it starts: it needs none of the libraries of the adapters it loads as
modules on first use, and every symbol of its own that a module uses is one that the
program exports (else the module would fail to load at its first use, not at build).

    program_linking_test.py PROGRAM MODULE...
"""
import re
import subprocess
import sys
import unittest

# The libraries the modules bring: FFmpeg's and the recogniser's.
LOADED_LATER = re.compile(r"lib(avformat|avcodec|avutil|swresample|pocketsphinx|sphinxbase|flite)")
OWN_SYMBOL = re.compile(r"^_ZN[KVRO]*7tandrel|^_ZT[IVS]N7tandrel")

PROGRAM, MODULES = sys.argv[1], sys.argv[2:]


def output(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def needed(path):
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", output("readelf", "-dW", path))


def dynamic_symbols(path, kind):
    return {line.split()[-1].split("@")[0] for line in output("nm", "-D", kind, path).splitlines() if line.strip()}


class ProgramLinking(unittest.TestCase):
    def test_the_program_starts_without_the_libraries_its_modules_bring(self):
        self.assertEqual([name for name in needed(PROGRAM) if LOADED_LATER.match(name)], [])

    def test_the_modules_find_every_symbol_of_ours_they_use_in_the_program(self):
        exported = dynamic_symbols(PROGRAM, "--defined-only")
        self.assertTrue(MODULES)
        for module in MODULES:
            with self.subTest(module=module):
                used = {s for s in dynamic_symbols(module, "--undefined-only") if OWN_SYMBOL.match(s)}
                self.assertEqual(sorted(used - exported), [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
