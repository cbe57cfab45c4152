"""`ct_probe plateau` on simulated counter-timers: its counts are the
simulator's logged tick values step by step, its files hold what it printed,
its plateau is the one an independent analysis of its steps finds (the
brute-force search of expected_values.py), it names each file it wrote once
the file is complete, --apply leaves each instrument with a plateau at its
recommended voltage in its settings file and in the instrument, the
simulator's detector model gives a plateau a student would recognise, the
exit status tells a wrong argument, a refusal and a signal apart, and
--analyse finds the same plateau in a saved or typed file without touching an
instrument."""


import os
import signal
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "harness"))
import ctharness as h  # noqa: E402
import expected_values  # noqa: E402


def probe_path():
    return os.environ.get("CT_PROBE") or str(h.build_dir() / "probe" / "ct_probe")


def parse_lines(text):
    """The key=value lines of standard output as dicts ("wrote PATH" left out)."""
    return [dict(item.split("=", 1) for item in line.split()) for line in text.splitlines()
            if line and not line.startswith("wrote ")]


def wrote_lines(text):
    """The paths of the "wrote PATH" lines, in order."""
    return [line[len("wrote "):] for line in text.splitlines() if line.startswith("wrote ")]


class PlateauProbeTest(unittest.TestCase):
    def setUp(self):
        tmp = tempfile.TemporaryDirectory(prefix="ct-plateau-")
        self.addCleanup(tmp.cleanup)
        self.data = h.make_data_folder(Path(tmp.name) / "Counter Timer")
        self.settings = [self.data / "Settings_1.txt", self.data / "Settings_2.txt"]
        h.set_fields(self.settings[0], highVoltage=600)
        h.set_fields(self.settings[1], highVoltage=650)
        self.log = Path(tmp.name) / "sim.log"

    def env(self, simulate):
        env = dict(os.environ, COUNTER_TIMER_DIR=str(self.data), COUNTER_TIMER_SIMULATE=simulate)
        env.pop("WXTRACE", None)
        return env

    def run_probe(self, *args, simulate="1,batch=50", timeout=300):
        return subprocess.run([probe_path(), "plateau", *args], env=self.env(simulate),
                              capture_output=True, text=True, timeout=timeout)

    def csv_files(self, slot):
        return sorted((self.data / "Output").glob(f"Plateau_{slot + 1} *.csv"))

    def logged_steps(self, slot, ticks):
        exchanges, _ = h.read_sim_log(self.log)
        return h.plateau_steps(exchanges, slot, ticks)

    def test_counts_are_the_logged_values_and_the_files_and_plateau_agree(self):
        # 47 values a reply: the 1000 ticks of a step never end on a reply's end.
        r = self.run_probe("--from", "350", "--to", "900", "--step", "25", "--seconds", "0.2",
                           "--settle", "0", simulate=f"2,batch=47,seed=11,log={self.log}")
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = parse_lines(r.stdout)
        voltages = list(range(350, 901, 25))
        for slot in (0, 1):
            printed = [x for x in lines if x["device"] == str(slot + 1) and "voltage" in x]
            self.assertEqual([int(x["voltage"]) for x in printed], voltages)
            self.assertEqual([(int(x["voltage"]), int(x["counts"])) for x in printed],
                             self.logged_steps(slot, 1000))
            for x in printed:
                c = int(x["counts"])
                self.assertEqual(x["seconds"], "0.2")
                self.assertAlmostEqual(float(x["rate"]), c / 0.2, delta=c / 0.2 * 1e-5)
                self.assertAlmostEqual(float(x["rate_sd"]), c ** 0.5 / 0.2, delta=1e-5 * (1 + c ** 0.5 / 0.2))
            # The file holds the same steps, header first, CR LF lines.
            [csv] = self.csv_files(slot)
            rows = csv.read_bytes().decode().split("\r\n")
            self.assertEqual(rows[0], "voltage,counts,seconds,rate,rate_sd")
            self.assertEqual(rows[1:-1], [",".join(x[k] for k in ("voltage", "counts", "seconds", "rate", "rate_sd"))
                                          for x in printed])
            # The plateau line against the independent analysis of the same counts.
            [result] = [x for x in lines if x["device"] == str(slot + 1) and "voltage" not in x]
            want = expected_values.analyse(1000, 10, [(int(x["voltage"]), int(x["counts"])) for x in printed])
            self.assertIsNotNone(want)
            self.assertEqual(int(result["plateau_start"]), want[0])
            self.assertEqual(int(result["plateau_end"]), want[1])
            self.assertAlmostEqual(float(result["slope"]), want[2], delta=abs(want[2]) * 1e-5 + 1e-9)
            self.assertEqual(int(result["recommended"]), want[3])
        # Last, once both files are complete, the paths of both.
        self.assertEqual(r.stdout.splitlines()[-2:], [f"wrote {self.csv_files(0)[0]}", f"wrote {self.csv_files(1)[0]}"])
        # Each step's H, R and S carry its voltage and the file's other
        # fields; the last H the file's own voltage.
        exchanges, _ = h.read_sim_log(self.log)
        for slot, own in ((0, 600), (1, 650)):
            sent = [e for e in exchanges if e.slot == slot and e.letter in "HRS"]
            self.assertEqual(sent[-1].letter, "H")
            self.assertEqual(h.payload_settings(sent[-1].payload)["highVoltage"], own)
            self.assertEqual([h.payload_settings(e.payload)["highVoltage"] for e in sent[:-1]],
                             [v for v in voltages for _ in "HRS"])
            self.assertTrue(all(h.payload_settings(e.payload)["discriminatorLevel"] == 1740 for e in sent))

    def test_the_simulated_tube_has_a_knee_a_plateau_and_a_discharge(self):
        r = self.run_probe("--from", "300", "--to", "950", "--step", "25", "--seconds", "2",
                           "--settle", "0", simulate="1,batch=478,seed=3")
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = parse_lines(r.stdout)
        rate = {int(x["voltage"]): float(x["rate"]) for x in lines if "voltage" in x}
        [result] = [x for x in lines if "voltage" not in x]
        # No counts below the starting voltage (387 V at the second level).
        self.assertEqual([rate[v] for v in (300, 325, 350, 375)], [0, 0, 0, 0])
        start, end = int(result["plateau_start"]), int(result["plateau_end"])
        self.assertTrue(450 <= start <= 525, result)
        self.assertTrue(725 <= end <= 800, result)
        self.assertTrue(1 <= float(result["slope"]) <= 10, result)
        self.assertEqual(int(result["recommended"]), round((2 * start + end) / 3))
        # Beyond the plateau the rate shoots up: continuous discharge.
        self.assertGreater(rate[900], 5 * rate[end])

    def test_wrong_arguments_refusals_and_no_instrument(self):
        wrong = [
            ["--from", "500", "--to", "400", "--step", "10", "--seconds", "1"],
            ["--from", "400", "--to", "500", "--step", "0", "--seconds", "1"],
            ["--from", "400", "--to", "10000", "--step", "100", "--seconds", "1"],
            ["--from", "0", "--to", "200", "--step", "1", "--seconds", "1"],
            ["--from", "400", "--to", "500", "--step", "10", "--seconds", "0"],
            ["--from", "400", "--to", "500", "--step", "10"],
            ["--from", "400", "--to", "500", "--step", "ten", "--seconds", "1"],
            ["--from", "400", "--to", "500", "--step", "10", "--seconds", "1", "--bogus", "1"],
        ]
        for args in wrong:
            with self.subTest(args=args):
                r = self.run_probe(*args, simulate=f"1,log={self.log}")
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn("ct_probe: plateau: ", r.stderr)
        self.assertFalse(self.log.exists() and self.log.read_text().strip())

        good = ["--from", "400", "--to", "500", "--step", "50", "--seconds", "0.1", "--settle", "0"]
        r = self.run_probe(*good, simulate="0")
        self.assertEqual((r.returncode, r.stderr), (1, "ct_probe: no counter-timer answered\n"))
        h.set_fields(self.settings[0], triggerMode="1")
        r = self.run_probe(*good, simulate=f"2,batch=50,log={self.log}")
        self.assertEqual(r.returncode, 1)
        self.assertIn("Settings_1.txt asks for triggered readings", r.stderr)
        self.assertEqual([e for e in h.read_sim_log(self.log)[0] if e.letter != "G"], [])
        self.assertEqual(self.csv_files(0), [])

    def analyse(self, path, *args):
        return subprocess.run([probe_path(), "plateau", "--analyse", str(path), *args],
                              env=self.env(f"1,log={self.log}"), capture_output=True, text=True, timeout=60)

    def test_analyse_finds_the_scans_plateau_in_its_file_and_in_a_typed_one(self):
        r = self.run_probe("--from", "350", "--to", "900", "--step", "25", "--seconds", "2",
                           "--settle", "0", simulate="1,batch=478,seed=3")
        self.assertEqual(r.returncode, 0, r.stderr)
        [csv] = self.csv_files(0)
        self.assertEqual(r.stdout.splitlines()[-1], f"wrote {csv}")
        scanned = r.stdout.splitlines()[-2]
        self.assertTrue(scanned.startswith("device=1 plateau_start="), scanned)
        a = self.analyse(csv)
        self.assertEqual((a.returncode, a.stdout, a.stderr), (0, scanned + "\n", ""))
        # No instrument: the simulator never made its log.
        self.assertFalse(self.log.exists())

        # Typed by hand: LF, no rate columns, no header; against the
        # independent analysis, and with a smaller largest slope.
        rows = [(350, 0), (400, 800), (450, 9900), (500, 12700), (525, 12850), (550, 13000), (575, 13150),
                (600, 13400), (625, 13500), (650, 13600), (700, 14100), (750, 14700), (800, 17300)]
        typed = self.data / "typed scan.csv"
        typed.write_text("".join(f"{v},{c},10\n" for v, c in rows))
        for slope in (10, 3):
            with self.subTest(slope=slope):
                want = expected_values.analyse(50000, slope, rows)
                a = self.analyse(typed, "--max-slope", str(slope))
                self.assertEqual(a.returncode, 0, a.stderr)
                if want is None:
                    self.assertEqual(a.stdout, "device=1 plateau=none\n")
                    continue
                got = parse_lines(a.stdout)[0]
                self.assertEqual((int(got["plateau_start"]), int(got["plateau_end"]), int(got["recommended"])),
                                 (want[0], want[1], want[3]))
                self.assertAlmostEqual(float(got["slope"]), want[2], delta=abs(want[2]) * 1e-5 + 1e-9)

    def test_analyse_names_the_file_and_line_it_cannot_read(self):
        bad = self.data / "bad scan.csv"
        bad.write_bytes(b"voltage,counts,seconds\r\n450,9900,10\r\n500,12700\r\n")
        a = self.analyse(bad)
        self.assertEqual((a.returncode, a.stdout), (1, ""))
        self.assertIn(f"{bad}: line 3: ", a.stderr)
        missing = self.data / "no such scan.csv"
        a = self.analyse(missing)
        self.assertEqual(a.returncode, 1)
        self.assertIn(str(missing), a.stderr)
        # A scan's options with --analyse are a wrong argument.
        a = self.analyse(bad, "--seconds", "10")
        self.assertEqual(a.returncode, 2)
        self.assertIn("ct_probe: plateau: --seconds", a.stderr)
        # A file's plateau names no instrument to apply it to.
        a = self.analyse(bad, "--apply")
        self.assertEqual(a.returncode, 2)
        self.assertIn("ct_probe: plateau: --apply is for a scan", a.stderr)
        self.assertFalse(self.log.exists())

    def test_apply_sets_each_plateaus_voltage_in_its_file_and_instrument(self):
        # Counter-timer 2 at the highest level: its knee starts near 520 V,
        # and up to 650 V the scan finds no plateau for it (seed 1).
        cases = [("both have a plateau", 1740, 0), ("counter-timer 2 has none", 4350, 3)]
        for name, level, status in cases:
            with self.subTest(name):
                h.set_fields(self.settings[1], discriminatorLevel=level)
                # The user's letter stands in the file: --apply keeps it.
                h.set_letter(self.settings[0], "X")
                before = [p.read_bytes() for p in self.settings]
                self.log.unlink(missing_ok=True)
                r = self.run_probe("--from", "350", "--to", "650", "--step", "25", "--seconds", "1",
                                   "--settle", "0", "--apply", simulate=f"2,batch=478,seed=1,log={self.log}")
                self.assertEqual(r.returncode, status, r.stderr)
                lines = parse_lines(r.stdout)
                exchanges, _ = h.read_sim_log(self.log)
                applied = []
                for slot, own in ((0, 600), (1, 650)):
                    steps = [(int(x["voltage"]), int(x["counts"])) for x in lines
                             if x["device"] == str(slot + 1) and "voltage" in x]
                    want = expected_values.analyse(5000, 10, steps)
                    self.assertEqual(want is None, slot == 1 and level == 4350, want)
                    sent = [e for e in exchanges if e.slot == slot and e.letter in "HRS"]
                    # After the scan's own H back to the file's voltage ...
                    self.assertEqual(h.payload_settings(sent[-1 if want is None else -2].payload)["highVoltage"], own)
                    if want is None:
                        self.assertEqual(self.settings[slot].read_bytes(), before[slot])
                        self.assertIn(f"counter-timer 2 has no plateau: {self.settings[1]} and its high voltage "
                                      "are kept", r.stderr)
                        continue
                    # ... one more H with the recommended voltage and the file's other fields.
                    self.assertEqual(sent[-1].letter, "H")
                    self.assertEqual(h.payload_settings(sent[-1].payload),
                                     dict(h.payload_settings(sent[-2].payload), highVoltage=want[3]))
                    # The file: only its voltage digits changed (as the harness's own writer puts them).
                    expected = self.log.parent / "expected.txt"
                    expected.write_bytes(before[slot])
                    h.set_fields(expected, highVoltage=want[3])
                    self.assertEqual(self.settings[slot].read_bytes(), expected.read_bytes())
                    applied.append(f"device={slot + 1} applied_voltage={want[3]}")
                # The applied lines come after the files' names.
                self.assertEqual(r.stdout.splitlines()[-len(applied):], applied)
                self.assertEqual(len(wrote_lines(r.stdout)), 2)
                for p, own in zip(self.settings, (600, 650)):
                    h.set_fields(p, highVoltage=own)

    def test_a_scan_that_does_not_complete_applies_nothing(self):
        before = [p.read_bytes() for p in self.settings]
        p = subprocess.Popen([probe_path(), "plateau", "--from", "400", "--to", "500", "--step", "50",
                              "--seconds", "1", "--settle", "30", "--apply"],
                             env=self.env(f"1,log={self.log}"), stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: p.poll() is None and p.kill())
        # Its first H is out: the scan has begun, and the signal ends it
        # while it settles, before any step.
        h.wait_for(lambda: any(e.letter == "H" for e in h.read_sim_log(self.log)[0]), timeout=30,
                   what="the scan's first H")
        p.send_signal(signal.SIGTERM)
        out, err = p.communicate(timeout=60)
        self.assertEqual(p.returncode, 128 + signal.SIGTERM, err)
        # A file without a step is removed, and no line names it.
        self.assertEqual(out, "device=1 plateau=none\n")
        self.assertEqual(self.csv_files(0), [])
        self.assertIn("the scan did not complete: no voltage was applied", err)
        self.assertEqual([p.read_bytes() for p in self.settings], before)
        last = [e for e in h.read_sim_log(self.log)[0] if e.letter in "HRS"][-1]
        self.assertEqual((last.letter, h.payload_settings(last.payload)["highVoltage"]), ("H", 600))

    def start_scan(self, simulate):
        """A scan in real time that takes a while; returns it once its first step is out."""
        p = subprocess.Popen([probe_path(), "plateau", "--from", "400", "--to", "900", "--step", "10",
                              "--seconds", "0.2", "--settle", "0.1"],
                             env=self.env(simulate), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True)
        self.addCleanup(lambda: p.poll() is None and p.kill())
        first = p.stdout.readline()
        self.assertTrue(first.startswith("device=1 voltage=400 "), first)
        return p, first

    def assert_left_at_file_voltage_with_steps_filed(self, p, first, out):
        steps = [first] + [line for line in out.splitlines() if "voltage=" in line]
        self.assertLess(len(steps), 51)
        exchanges, _ = h.read_sim_log(self.log)
        last = [e for e in exchanges if e.letter in "HRS"][-1]
        self.assertEqual((last.letter, h.payload_settings(last.payload)["highVoltage"]), ("H", 600))
        [csv] = self.csv_files(0)
        self.assertEqual(len(csv.read_bytes().split(b"\r\n")) - 2, len(steps))
        self.assertEqual(wrote_lines(out), [str(csv)])

    def test_a_signal_restores_the_voltage_and_keeps_the_steps(self):
        p, first = self.start_scan(f"1,seed=4,log={self.log}")
        p.send_signal(signal.SIGTERM)
        out, err = p.communicate(timeout=60)
        self.assertEqual(p.returncode, 128 + signal.SIGTERM, err)
        self.assertIn("device=1 plateau", out)
        self.assert_left_at_file_voltage_with_steps_filed(p, first, out)

    def test_s_in_the_settings_file_stops_the_scan(self):
        h.set_letter(self.settings[0], "X")
        p, first = self.start_scan(f"1,seed=4,log={self.log}")
        h.set_letter(self.settings[0], "S")
        out, err = p.communicate(timeout=60)
        self.assertEqual(p.returncode, 1, err)
        self.assertIn("stopped by S in the settings file", err)
        self.assert_left_at_file_voltage_with_steps_filed(p, first, out)


if __name__ == "__main__":
    unittest.main()
