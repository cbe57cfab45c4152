"""ct_graph, ct_text and ct_virtual on the command line: --help and --version
answer on standard output with status 0 before anything opens a display or
an instrument; anything else is one line on standard error and status 2.
Run without a display at all, as over SSH."""
import os
import re
import subprocess
import tempfile
import unittest
from pathlib import Path

PROGRAMS = {name: os.environ.get(variable) for name, variable in
            (("ct_graph", "CT_GRAPH"), ("ct_text", "CT_TEXT"), ("ct_virtual", "CT_VIRTUAL"))}


class ProgramOptions(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory(prefix="ct-options-")
        self.addCleanup(tmp.cleanup)
        self.data = Path(tmp.name) / "data"
        self.data.mkdir()
        self.log = Path(tmp.name) / "sim.log"

    def run_program(self, path, *args):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        # A program that went on to start would touch these: the data folder
        # and the simulated instrument's log.
        env.update(COUNTER_TIMER_DIR=str(self.data), COUNTER_TIMER_SIMULATE=f"1,log={self.log}")
        result = subprocess.run([path, *args], env=env, capture_output=True, text=True, timeout=60,
                                stdin=subprocess.DEVNULL)
        self.assertEqual(list(self.data.iterdir()), [], args)
        self.assertFalse(self.log.exists(), args)
        return result

    def test_help_and_version_on_standard_output(self):
        for name, path in PROGRAMS.items():
            if not path:
                continue
            for flag in ("--help", "-h"):
                with self.subTest(program=name, flag=flag):
                    r = self.run_program(path, flag)
                    self.assertEqual((r.returncode, r.stderr), (0, ""))
                    self.assertTrue(r.stdout.startswith(f"usage: {name} "), r.stdout)
                    keys = re.findall(r"^ +([a-z]+)=", r.stdout, re.M)
                    self.assertEqual(keys, ["seed", "rate", "decay", "background", "deadtime", "sources",
                                            "source", "batch", "trigger", "unplug", "latency", "log"])
            with self.subTest(program=name, flag="--version"):
                r = self.run_program(path, "--version")
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                self.assertRegex(r.stdout, rf"^{name} [0-9]+\.[0-9]+\.[0-9]+\n$")

    def test_anything_else_is_one_line_and_status_2(self):
        for name, path in PROGRAMS.items():
            if not path:
                continue
            # ct_virtual takes options and N; it answers --help wherever it stands.
            extra = () if name == "ct_virtual" else (("--help", "extra"), ("reading.txt",))
            for args in (("--frobnicate",), ("-x",)) + extra:
                with self.subTest(program=name, args=args):
                    r = self.run_program(path, *args)
                    self.assertEqual((r.returncode, r.stdout), (2, ""))
                    self.assertRegex(r.stderr, rf"^{name}: [^\n]+\n$")


if __name__ == "__main__":
    unittest.main()
