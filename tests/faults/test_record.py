"""`ct_probe record` end to end, without a display, on two simulated
counter-timers: a signal in the middle of a reading runs the ordinary stop
(S, the output files holding exactly the fold of the logged values, H with
the high voltage 0, no journal left, one "wrote" line per file, exit 0); the
end after the number of channels or the seconds of instrument time; the
exit statuses 1 and 2; the progress line on a terminal, every 10 s without
one, none with --quiet; and the recovery at its start of a reading that a
SIGKILL ended."""

import os
import pty
import re
import select
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "harness"))
import ctharness as h  # noqa: E402

WIDTH, UNIT = 10, "m"  # 1 ms channels: 5 ticks
TICKS = h.channel_ticks(WIDTH, UNIT)
WROTE = re.compile(r"^wrote (.+) (\d+)$")
PROGRESS = re.compile(r"1: \d+ channels \d+:\d\d:\d\d \d+/s \| 2: \d+ channels \d+:\d\d:\d\d \d+/s")


def probe_path():
    return os.environ.get("CT_PROBE") or str(h.build_dir() / "probe" / "ct_probe")


class Record:
    """One `ct_probe record` on its own data folder."""

    def __init__(self, test, data, args=(), simulate="2,batch=20", stderr=subprocess.PIPE):
        self.log = data / "sim.log"
        env = dict(os.environ, COUNTER_TIMER_DIR=str(data),
                   COUNTER_TIMER_SIMULATE=f"{simulate},log={self.log}" if simulate else "")
        # No display: the command must not need one.
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        self.process = subprocess.Popen([probe_path(), "record", *args], env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=stderr)
        test.addCleanup(self.kill)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        for stream in (self.process.stdout, self.process.stderr):
            if stream:
                stream.close()

    def exchanges(self):
        return h.read_sim_log(self.log)[0]

    def wait_gets(self, count):
        h.wait_for(lambda: self.process.poll() is None and all(
            sum(1 for e in self.exchanges() if e.slot == slot and e.letter == "G") >= count for slot in (0, 1)),
            what=f"{count} G exchanges of each slot")

    def finish(self, timeout=60):
        out, err = self.process.communicate(timeout=timeout)
        return self.process.returncode, out.decode(), (err or b"").decode()


class RecordTest(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory(prefix="ct-record-")
        self.addCleanup(tmp.cleanup)
        self.root = Path(tmp.name)
        self.data = self.folder("Counter Timer")

    def folder(self, name, channels=0):
        data = h.make_data_folder(self.root / name)
        for n in (1, 2):
            h.set_fields(data / f"Settings_{n}.txt", channelWidth=WIDTH, unitLetter=UNIT, channelCount=channels)
        return data

    def assert_recorded(self, run, out, data):
        """Each slot's file holds the fold of the values fetched between its
        R and its S; after the last G only S and H with high voltage 0; the
        "wrote" lines name those files; no journal is left."""
        exchanges = run.exchanges()
        wrote = {}
        for line in out.splitlines():
            m = WROTE.match(line)
            self.assertTrue(m, f"unexpected output line {line!r}")
            wrote[Path(m.group(1))] = int(m.group(2))
        folded = {}
        for slot in (0, 1):
            mine = [e for e in exchanges if e.slot == slot]
            self.assertEqual([e.letter for e in mine[:2]], ["H", "R"], f"slot {slot}")
            last_get = max(k for k, e in enumerate(mine) if e.letter == "G")
            self.assertEqual([e.letter for e in mine[last_get + 1:]], ["S", "H"], f"slot {slot}")
            self.assertTrue(all(e.echo for e in mine))
            self.assertEqual(h.payload_settings(mine[-1].payload)["highVoltage"], 0)
            values = [v for e in mine if e.letter == "G" for v in e.values]
            channels = h.fold_values(values, TICKS)
            [path] = sorted((data / "Output").glob(f"Output_{slot + 1} *.txt"))
            self.assertEqual(path.read_bytes(), h.output_text(channels), path.name)
            self.assertEqual(wrote.get(path), len(channels), f"{out!r} lacks {path}")
            folded[slot] = channels
        self.assertEqual(len(wrote), 2, out)
        self.assertEqual(sorted(p.name for p in (data / "Output").glob(".journal*")), [])
        return folded

    def test_a_signal_mid_reading_runs_the_ordinary_stop(self):
        for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=signum.name):
                data = self.folder(f"signal {signum.name}")
                run = Record(self, data, ["--quiet"])
                run.wait_gets(5)
                run.process.send_signal(signum)
                code, out, err = run.finish()
                self.assertEqual(code, 0, err)
                self.assertEqual(err, "")
                self.assert_recorded(run, out, data)

    def test_ends_after_the_channels_or_the_seconds(self):
        settings = (self.data / "Settings_1.txt").read_bytes()
        cases = [
            # 20 values a fetch: 7 channels are passed after 2 fetches (8 channels).
            ("--channels", ["--channels", "7"], 100, lambda f: len(f) == 8),
            ("the files' channels", [], 7, lambda f: len(f) == 8),
            # 0.5 s = 2500 ticks: the fetch that reaches them ends it.
            ("--seconds", ["--seconds", "0.5"], 0, lambda f: len(f) == 500),
            ("--channels 0 with --seconds", ["--seconds", "0.1", "--channels", "0"], 7,
             lambda f: len(f) == 100),
        ]
        for name, args, channels, check in cases:
            with self.subTest(name):
                data = self.folder(name, channels)
                settings = (data / "Settings_1.txt").read_bytes()
                run = Record(self, data, args)
                code, out, err = run.finish()
                self.assertEqual(code, 0, err)
                folded = self.assert_recorded(run, out, data)
                for slot in (0, 1):
                    self.assertTrue(check(folded[slot]), f"slot {slot}: {len(folded[slot])} channels")
                self.assertEqual((data / "Settings_1.txt").read_bytes(), settings)
                # The instrument whose channels ended the reading is named; a time limit names none.
                ended = "ct_probe: counter-timer 1 reached its number of channels and ended the reading\n"
                self.assertEqual(ended in err, "--seconds" not in name, err)

    def test_exit_statuses(self):
        # 1: no counter-timer, or a file that cannot be written, named on standard error.
        code, out, err = Record(self, self.data, ["--seconds", "0.1"], simulate="0").finish()
        self.assertEqual((code, out), (1, ""))
        self.assertIn("no counter-timer answered", err)

        (self.data / "Output").rmdir()
        run = Record(self, self.data, ["--seconds", "0.1"])
        code, out, err = run.finish()
        self.assertEqual((code, out), (1, ""))
        for slot in (1, 2):
            self.assertRegex(err, rf"could not write {re.escape(str(self.data))}/Output/Output_{slot} ")

        # 2: a wrong argument, with the usage on standard error and nothing done.
        for args in (["--seconds"], ["--seconds", "0"], ["--seconds", "-1"], ["--seconds", "x"],
                     ["--channels", "65536"], ["--channels", "-1"], ["--bogus"], ["now"]):
            with self.subTest(args=args):
                data = self.folder("wrong " + " ".join(args))
                code, out, err = Record(self, data, args).finish()
                self.assertEqual((code, out), (2, ""), err)
                self.assertIn("usage:", err)
                self.assertFalse((data / "sim.log").exists())

        code, out, err = Record(self, self.data, ["--help"]).finish()
        self.assertEqual(code, 0, err)
        for option in ("--seconds", "--channels", "--quiet"):
            self.assertIn(option, out)

    def test_a_file_of_the_same_second_is_appended_to_with_a_warning(self):
        # The names count whole seconds. An earlier reading's file stands
        # under each stamp of the next 30 s, so the stop finds one whenever it falls.
        now = int(time.time())
        for t in range(now - 1, now + 30):
            stamp = time.ctime(t).replace(":", "_")
            for slot in (1, 2):
                (self.data / "Output" / f"Output_{slot} {stamp}.txt").write_bytes(b"9\r\n")
        code, out, err = Record(self, self.data, ["--seconds", "0.1", "--quiet"]).finish()
        self.assertEqual(code, 0, err)
        wrote = [WROTE.match(line) for line in out.splitlines()]
        self.assertEqual(len(wrote), 2, out)
        for m in wrote:
            self.assertIn(f"ct_probe: {m.group(1)} was there already (written within the same second); "
                          "the reading is appended after its lines\n", err)
            self.assertTrue(Path(m.group(1)).read_bytes().startswith(b"9\r\n"))
        # In a folder of its own the same reading says nothing of the kind.
        code, out, err = Record(self, self.folder("alone"), ["--seconds", "0.1", "--quiet"]).finish()
        self.assertEqual(code, 0, err)
        self.assertNotIn("was there already", err)

    def test_progress_every_10_s_without_a_terminal_none_with_quiet(self):
        plain = Record(self, self.folder("plain"))
        quiet = Record(self, self.folder("quiet"), ["--quiet"])
        # The first line is due 10 s after the start.
        self.assertTrue(select.select([plain.process.stderr], [], [], 30)[0], "no progress line within 30 s")
        line = plain.process.stderr.readline().decode()
        self.assertRegex(line, "^" + PROGRESS.pattern + "\n$")
        for run in (plain, quiet):
            run.process.send_signal(signal.SIGTERM)
        code, _, rest = plain.finish()
        self.assertEqual(code, 0, rest)
        self.assertNotIn("\r", line + rest)
        code, _, err = quiet.finish()
        self.assertEqual((code, err), (0, ""))

    def test_progress_line_rewritten_on_a_terminal(self):
        master, slave = pty.openpty()
        run = Record(self, self.data, stderr=slave)
        os.close(slave)
        seen = b""
        deadline = time.monotonic() + h.DEFAULT_DEADLINE
        while seen.count(b"\r1: ") < 3 and time.monotonic() < deadline:
            if select.select([master], [], [], 1)[0]:
                seen += os.read(master, 4096)
        self.assertGreaterEqual(seen.count(b"\r1: "), 3, seen)
        self.assertNotIn(b"\n", seen)
        self.assertRegex(seen.decode().split("\r")[-1], PROGRESS.pattern)
        run.process.send_signal(signal.SIGINT)
        code, out, _ = run.finish()
        os.close(master)
        self.assertEqual(code, 0)
        self.assert_recorded(run, out, self.data)

    def test_a_killed_recording_is_recovered_at_the_next_start(self):
        run = Record(self, self.data, ["--quiet"])
        run.wait_gets(30)
        # The journal's writer hands lines over as they complete: wait for some.
        journals = lambda: sorted((self.data / "Output").glob(".journal-*"))  # noqa: E731
        # A channel line after the header's blank line, not the header alone.
        has_lines = lambda p: p.read_bytes().partition(b"\r\n\r\n")[2].count(b"\r\n") > 0  # noqa: E731
        h.wait_for(lambda: len(journals()) == 2 and all(has_lines(p) for p in journals()),
                   what="both journals to hold channels")
        run.process.kill()
        run.finish()
        killed = run.exchanges()
        run.log.rename(self.data / "killed.log")

        again = Record(self, self.data, ["--seconds", "0.05"])
        code, out, err = again.finish()
        self.assertEqual(code, 0, err)
        self.assertEqual(err.count("recovered"), 2, err)
        for slot in (0, 1):
            [recovered] = (self.data / "Output").glob(f"Output_{slot + 1} * recovered.txt")
            values = [v for e in killed if e.slot == slot and e.letter == "G" for v in e.values]
            whole = h.output_text(h.fold_values(values, TICKS))
            got = recovered.read_bytes()
            self.assertTrue(got and whole.startswith(got), f"slot {slot}: not a prefix of the fold")
            recovered.unlink()
        self.assert_recorded(again, out, self.data)


if __name__ == "__main__":
    unittest.main()
