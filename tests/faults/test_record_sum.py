"""`ct_probe record --sum` end to end on simulated counter-timers, without a
display: the sum file holds the channel-by-channel sum of the trigger
periods folded independently from the simulator's log, its sweeps are the
periods that closed; with --keep-sweep-files the periods' own files are
those of a plain triggered reading; a sum of 200 decaying sweeps gives
`ct_probe fit` the simulator's half-life; killed with SIGKILL, the sum comes
back once at the next start, short of at most its last 2 s."""

import csv
import io
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "harness"))
import ctharness as h  # noqa: E402
from test_record import Record, probe_path  # noqa: E402

WIDTH, UNIT = 10, "m"  # 1 ms channels: 5 ticks
TICKS = h.channel_ticks(WIDTH, UNIT)
WROTE = re.compile(r"^wrote (.+) (\d+)(?: sweeps=(\d+))?$")


def fold_periods(exchanges, ticks=TICKS, slots=(0, 1)):
    """Per slot, the completed channels of every trigger period that closed,
    in order, and of the one still open at the end: the triggered fold of
    the fetched values in the order the log has them (one trigger flag for
    both instruments, as the programs keep it)."""
    periods = {slot: [] for slot in slots}

    def removed(slot):
        periods[slot].append(list(fold.folds[slot].channels))
        fold.folds[slot].reset()

    fold = h.TriggeredFold(slots=max(slots) + 1, on_removed=removed)
    for e in exchanges:
        if e.letter == "G" and e.echo and e.slot in periods:
            for v in e.values:
                fold.add(e.slot, v, ticks)
    return periods, {slot: list(fold.folds[slot].channels) for slot in slots}


def channel_sum(periods, limit=0):
    """The channel-by-channel sum of `periods`, each cut at `limit` channels (0: none)."""
    total = []
    for p in periods:
        p = p[:limit] if limit else p
        total.extend([0] * (len(p) - len(total)))
        for k, c in enumerate(p):
            total[k] += c
    return total


def logbook(data):
    path = data / "Output" / "Readings.csv"
    return list(csv.DictReader(io.StringIO(path.read_text(), newline=""))) if path.exists() else []


def probe(data, *args):
    env = dict(os.environ, COUNTER_TIMER_DIR=str(data), COUNTER_TIMER_SIMULATE="")
    return subprocess.run([probe_path(), *args], env=env, capture_output=True, text=True, timeout=120)


class RecordSumTest(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory(prefix="ct-sum-")
        self.addCleanup(tmp.cleanup)
        self.root = Path(tmp.name)

    def folder(self, name, channels=0, slots=(1, 2)):
        data = h.make_data_folder(self.root / name)
        for n in slots:
            h.set_fields(data / f"Settings_{n}.txt", channelWidth=WIDTH, unitLetter=UNIT,
                         channelCount=channels, triggerMode="1")
        return data

    def wrote(self, out):
        lines = {}
        for line in out.splitlines():
            m = WROTE.match(line)
            self.assertTrue(m, f"unexpected output line {line!r}")
            lines[Path(m.group(1))] = (int(m.group(2)), None if m.group(3) is None else int(m.group(3)))
        return lines

    def test_the_sum_is_the_sum_of_the_folded_periods(self):
        # 40 channels a period; a number of channels of 30 cuts every sweep there
        # and does not end the reading, which runs its 2 s.
        for channels in (0, 30):
            with self.subTest(channels=channels):
                data = self.folder(f"sum {channels}", channels)
                run = Record(self, data, ["--sum", "--seconds", "2", "--quiet"],
                             simulate="2,batch=100,trigger=200:50,seed=3")
                code, out, err = run.finish()
                self.assertEqual(code, 0, err)
                self.assertEqual(err, "")
                wrote = self.wrote(out)
                periods, _ = fold_periods(run.exchanges())
                self.assertEqual(sorted(p.name for p in (data / "Output").glob("Output_*")), [])
                self.assertEqual(sorted(p.name for p in (data / "Output").glob(".*journal*")), [])
                book = logbook(data)
                self.assertEqual(len(book), 2, book)
                for slot in (0, 1):
                    expected = channel_sum(periods[slot], channels)
                    [path] = (data / "Output").glob(f"Sum_{slot + 1} *.txt")
                    self.assertEqual(path.read_bytes(), h.output_text(expected), path.name)
                    self.assertGreater(len(periods[slot]), 30)
                    self.assertEqual(wrote[path], (len(expected), len(periods[slot])))
                    [line] = [r for r in book if r["file"] == path.name]
                    reached_last = sum(1 for p in periods[slot] if len(p) >= len(expected))
                    self.assertEqual((line["first_line"], line["lines"], line["sweeps"], line["min_sweeps"]),
                                     ("1", str(len(expected)), str(len(periods[slot])), str(reached_last)))
                    self.assertEqual((line["end"], line["instrument"], line["trigger_mode"]),
                                     ("time", str(slot + 1), "1"))
                    readings = probe(data, "readings", "--file", path.name)
                    self.assertTrue(readings.stdout.endswith(
                        f" sweeps={len(periods[slot])} min_sweeps={reached_last}\n"), readings.stdout)

    def test_arguments_and_an_untriggered_reading(self):
        # --keep-sweep-files alone is a wrong argument: nothing is done.
        data = self.folder("keep alone")
        code, out, err = Record(self, data, ["--keep-sweep-files"]).finish()
        self.assertEqual((code, out), (2, ""), err)
        self.assertIn("--keep-sweep-files goes with --sum", err)
        self.assertFalse((data / "sim.log").exists())
        # Without a trigger mode there are no periods to add: an ordinary
        # reading, and standard error says so.
        data = self.folder("untriggered")
        for n in (1, 2):
            h.set_fields(data / f"Settings_{n}.txt", triggerMode="0")
        code, out, err = Record(self, data, ["--sum", "--seconds", "0.1", "--quiet"]).finish()
        self.assertEqual(code, 0, err)
        self.assertIn("--sum has no trigger periods to add, and this is an ordinary reading", err)
        self.assertEqual([v[1] for v in self.wrote(out).values()], [None, None])
        self.assertEqual(list((data / "Output").glob("Sum_*")), [])
        code, out, err = Record(self, data, ["--help"]).finish()
        self.assertEqual(code, 0, err)
        for option in ("--sum", "--keep-sweep-files", "sweeps=N"):
            self.assertIn(option, out)

    def test_with_kept_sweeps_the_period_files_are_as_without_the_sum(self):
        runs = {}
        for name, args in (("plain", []), ("kept", ["--sum", "--keep-sweep-files"])):
            data = self.folder(name)
            run = Record(self, data, [*args, "--seconds", "1", "--quiet"], simulate="2,batch=100,trigger=200:50,seed=5")
            code, out, err = run.finish()
            self.assertEqual(code, 0, err)
            files = {slot: b"".join(p.read_bytes() for p in sorted((data / "Output").glob(f"Output_{slot + 1} *")))
                     for slot in (0, 1)}
            runs[name] = (data, run.exchanges(), files, self.wrote(out))
        plain_data, plain_log, plain_files, _ = runs["plain"]
        kept_data, kept_log, kept_files, kept_wrote = runs["kept"]
        self.assertEqual(kept_log, plain_log)  # the same seed, the same values
        periods, open_period = fold_periods(kept_log)
        for slot in (0, 1):
            # Each closed period's file, then the one open at the stop, as ever.
            expected = b"".join(h.output_text(p) for p in periods[slot] + [open_period[slot]])
            self.assertEqual(kept_files[slot], expected)
            self.assertEqual(plain_files[slot], expected)
            [path] = (kept_data / "Output").glob(f"Sum_{slot + 1} *.txt")
            self.assertEqual(path.read_bytes(), h.output_text(channel_sum(periods[slot])))
            self.assertEqual(kept_wrote[path][1], len(periods[slot]))
        self.assertEqual(list((plain_data / "Output").glob("Sum_*")), [])

    def test_a_sum_of_decaying_sweeps_gives_the_half_life(self):
        # 200 periods of 500 ticks after 20 off, each decaying from its marker
        # with a half-life of 10 ms (10 channels): the fit must find 0.01 s
        # within 3 of its own standard deviations. Channel 0 of every period
        # holds the marker's tick, which counts nothing, so the fit starts at
        # channel 1.
        data = self.folder("decay", slots=(1,))
        # A dead time kept for the counter: a sum's channels hold 200 sweeps'
        # counts, which it does not describe, so neither command may take it.
        (data / "Dead times.txt").write_text("device_1=0.0002\n")
        run = Record(self, data, ["--sum", "--seconds", "20.8", "--quiet"],
                     simulate="1,batch=478,trigger=500:20,seed=11,rate=50000,decay=0.01,background=100,trigger-decay")
        code, out, err = run.finish()
        self.assertEqual(code, 0, err)
        [(path, (channels, sweeps))] = self.wrote(out).items()
        self.assertEqual((channels, sweeps), (100, 200))
        periods, _ = fold_periods(run.exchanges(), slots=(0,))
        self.assertEqual(path.read_bytes(), h.output_text(channel_sum(periods[0])))

        fit = probe(data, "fit", "--first", "1", str(path))
        self.assertEqual(fit.returncode, 0, fit.stderr)
        # The width comes from the sum's logbook line.
        self.assertIn("channel width 0.001 s from the logbook", fit.stderr)
        values = dict(line.split("=", 1) for line in fit.stdout.split())
        half_life, sd = float(values["half_life"]), float(values["half_life_sd"])
        self.assertLess(abs(half_life - 0.01), 3 * sd, fit.stdout)

        self.assertNotIn("dead time", fit.stderr)
        for command in ("fit", "stats"):
            refused = probe(data, command, "--dead-time", "0.0002", str(path))
            self.assertEqual(refused.returncode, 2, refused.stdout)
            self.assertIn("is a sum of 200 sweeps", refused.stderr)

        stats = probe(data, "stats", str(path))
        self.assertEqual(stats.returncode, 0, stats.stderr)
        values = dict(line.split("=", 1) for line in stats.stdout.split())
        self.assertEqual(values["channels"], "100")
        self.assertEqual(int(values["total"]), sum(channel_sum(periods[0])))

    def test_killed_the_sum_comes_back_once(self):
        # Real time: a period of 50 ms, 40 sweeps in 2 s. After a SIGKILL at
        # any moment the next start recovers a sum of the first K periods,
        # K at most 40 short of those that closed, and only once.
        for delay in (0.4, 1.7, 2.9):
            with self.subTest(delay=delay):
                data = self.folder(f"kill {delay}")
                run = Record(self, data, ["--sum", "--quiet"], simulate="2,trigger=200:50,seed=7")
                run.wait_gets(1)
                time.sleep(delay)
                run.process.send_signal(signal.SIGKILL)
                run.process.wait()
                periods, _ = fold_periods(run.exchanges())
                recovered = probe(data, "recover")
                self.assertEqual(recovered.returncode, 0, recovered.stderr)
                book = logbook(data)
                for slot in (0, 1):
                    found = sorted((data / "Output").glob(f"Sum_{slot + 1} * recovered.txt"))
                    closed = len(periods[slot])
                    if not found:
                        # Killed before the first snapshot reached the disk, within its first second.
                        self.assertLess(delay, 1, recovered.stdout)
                        self.assertLessEqual(closed, 40, recovered.stdout)
                        continue
                    [path] = found
                    prefixes = [k for k in range(closed + 1)
                                if path.read_bytes() == h.output_text(channel_sum(periods[slot][:k]))]
                    self.assertTrue(prefixes, f"slot {slot}: the recovered sum is no sum of the first periods")
                    k = prefixes[-1]
                    self.assertGreaterEqual(k, closed - 40, f"slot {slot}: {k} of {closed} sweeps")
                    print(f"killed after {delay} s: slot {slot} recovered {k} of {closed} sweeps", file=sys.stderr)
                    [line] = [r for r in book if r["file"] == path.name]
                    self.assertEqual((line["sweeps"], line["end"]), (str(k), "recovered"))
                self.assertEqual(list((data / "Output").glob(".*journal*")), [])
                self.assertEqual(list((data / "Output").glob("Output_*")), [])
                again = probe(data, "recover")
                self.assertEqual(again.stdout, "nothing to recover\n")
                self.assertEqual(len(logbook(data)), len(book))

    @unittest.skipUnless(shutil.which("strace"), "strace is not installed")
    def test_killed_between_the_journal_halves_removals_the_sum_is_not_recovered(self):
        # The sum written, its journal's two halves being removed: a kill
        # after the first removal must leave the half that names the file,
        # not an older snapshot that the next start would bring back beside
        # it. Which half holds the seal depends on the snapshots written, so
        # readings of several lengths meet both.
        for seconds in ("1.0", "2.1", "3.1"):
            with self.subTest(seconds=seconds):
                data = self.folder(f"halves {seconds}", slots=(1,))
                # The folder spelled with a trailing separator, as a shell's
                # completion leaves it; the recovery below spells it without.
                env = dict(os.environ, COUNTER_TIMER_DIR=str(data) + os.sep,
                           COUNTER_TIMER_SIMULATE="1,trigger=200:50,seed=3")
                killed = subprocess.run(
                    ["strace", "-qq", "-f", "-e", "trace=unlink", "-e", "inject=unlink:signal=KILL:when=2",
                     probe_path(), "record", "--sum", "--seconds", seconds, "--quiet"],
                    env=env, capture_output=True, text=True, timeout=60)
                if "ptrace" in killed.stderr:
                    self.skipTest("ptrace is not allowed here: " + killed.stderr.strip())
                self.assertEqual(killed.returncode, -signal.SIGKILL, killed.stderr)
                [written] = sorted((data / "Output").glob("Sum_1 *.txt"))
                self.assertEqual(len(list((data / "Output").glob(".sumjournal-*"))), 1)
                recovered = probe(data, "recover")
                self.assertEqual(recovered.returncode, 0, recovered.stderr)
                self.assertEqual(sorted((data / "Output").glob("Sum_1 *.txt")), [written])
                self.assertEqual([r["file"] for r in logbook(data)], [written.name])


if __name__ == "__main__":
    unittest.main()
