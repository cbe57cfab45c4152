"""The "Series" window: opened from the File menu, it counts a two-source
dead-time series point by point on the simulator (with its dead time and a
source rate of its own for each R), each row being the simulator's logged
values over exactly the point's ticks; the fit shows the dead time an
independent computation finds from those rows, to its uncertainty's digits,
and the series' own file holds the rows and the fit. A Count while a
reading runs is refused with the reason, and sends nothing."""

import importlib.util
import math
import os
import re
import subprocess
import unittest
from pathlib import Path

import ctgui
from ctgui import h
from test_plateau import rounded

# The series fits' independent computation, by its path: test_plateau has
# taken the name expected_values for the plateau's.
_spec = importlib.util.spec_from_file_location(
    "series_expected_values", Path(__file__).resolve().parents[1] / "series" / "expected_values.py")
series_expected = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(series_expected)

SERIES_TITLE = "Series"
SECONDS = 4
TICKS = SECONDS * 5000
# source 1, both, source 2, background: the k-th R gets the k-th rate.
SIMULATE = "1,batch=478,seed=11,deadtime=0.0002,background=3,sources=2000:5000:3000:0"


def row_traces(program):
    out = []
    for t in program.traces():
        m = re.fullmatch(r"series row: device=1 label=(.*) counts=(\d+) seconds=(\S+) rate=\S+ rate_sd=\S+", t)
        if m:
            out.append((m[1], int(m[2]), float(m[3])))
    return out


class SeriesWindowTest(ctgui.GraphTest):
    def open_window(self):
        app = self.app()
        ctgui.menu(app, "Series...")
        return h.find_one(app, lambda n: n.getRoleName() == "frame" and n.name == SERIES_TITLE,
                          "the series window")

    def count(self, window, shown, sources):
        program = self.program
        before = len(row_traces(program))
        if sources != shown:
            combo = h.find_one(window, lambda n: n.getRoleName() == "combo box" and n.name == "Sources in place",
                               "the sources' choice")
            names = [n.name for n in h.find_all(combo, lambda n: n.getRoleName() == "menu item")]
            combo.querySelection().selectChild(names.index(sources))
            program.wait_trace(f"^series sources: {sources}$")
        h.press(h.find_button(window, "Count"))
        h.wait_for(lambda: len(row_traces(program)) == before + 1, timeout=60, what=f"the row of {sources}")

    def test_a_two_source_series_finds_the_dead_time_of_its_rows_and_saves_them(self):
        program = self.launch(simulate=SIMULATE)
        window = self.open_window()
        seconds = h.find_text(window, "Seconds")
        h.set_text(seconds, str(SECONDS))
        h.wait_for(lambda: h.read_text(seconds) == str(SECONDS), what="Seconds")
        sent_h = len(self.exchanges("H"))
        shown = "source 1"
        for sources in ("source 1", "both", "source 2", "background"):
            self.count(window, shown, sources)
            shown = sources
        program.wait_trace(r"^series status: Counted b: ")

        rows = row_traces(program)
        self.assertEqual([r[0] for r in rows], ["1", "12", "2", "b"])
        self.assertTrue(all(r[2] == SECONDS for r in rows), rows)
        # Each row is what the instrument answered between its R and S,
        # cut at the point's ticks; the high voltage was the file's.
        logged = h.plateau_steps(self.exchanges(slot=0), 0, TICKS)
        self.assertEqual([c for _, c in logged], [r[1] for r in rows])
        self.assertEqual({v for v, _ in logged}, {500})
        self.assertEqual(len(self.exchanges("H")), sent_h, "a series must not send H")

        tau, sd, _, _, _ = series_expected.dead_time(rows)
        # The simulator's 200 us within 3 sigma, and the box to its digits.
        self.assertLess(abs(tau - 2e-4), 3 * sd, (tau, sd))
        pane = h.find_one(window, lambda n: n.getRoleName() == "scroll pane" and n.name == "Fit", "the fit")
        fit = h.find_one(pane, lambda n: n.getRoleName() == "text", "the fit's text")
        h.wait_for(lambda: h.read_text(fit).startswith("Dead time"), what="the fit")
        self.assertIn("Dead time (\u00b5s): " + rounded(tau * 1e6, sd * 1e6), h.read_text(fit))

        [saved] = sorted((self.data / "Output").glob("Series_1 *.csv"))
        lines = saved.read_bytes().decode().split("\r\n")
        self.assertEqual(lines[0], "label,counts,seconds,rate,rate_sd")
        self.assertEqual([tuple(line.split(",")[:3]) for line in lines[1:5]],
                         [(label, str(c), str(SECONDS)) for label, c, _ in rows])
        keys = dict(line[2:].split("=", 1) for line in lines if line.startswith("# "))
        self.assertAlmostEqual(float(keys["dead_time"]), tau, delta=tau * 1e-5)
        self.assertAlmostEqual(float(keys["dead_time_sd"]), sd, delta=sd * 1e-3)
        self.assertEqual(lines[-1], "")
        self.assertEqual(h.read_text(h.find_text(window, "Series file")), str(saved))

        # The table shows each row, its rate to the digits of its sigma.
        table = h.find_one(window, lambda n: n.getRoleName() == "table", "the rows")
        cells = [n.name for n in h.find_all(table, lambda n: n.getRoleName() == "table cell")]
        self.assertEqual(cells[:5], ["source 1", str(rows[0][1]), str(SECONDS)] +
                         rounded(rows[0][1] / SECONDS, rows[0][1] ** 0.5 / SECONDS).split(" \u00b1 "))

        # The background's row deleted and counted again: the file follows.
        table.queryTable().addRowSelection(3)
        h.press(h.find_button(window, "Delete row"))
        program.wait_trace(r"^series deleted: row=4 label=b$")
        self.count(window, "background", "background")
        rows = row_traces(program)[:3] + row_traces(program)[4:]
        lines = saved.read_bytes().decode().split("\r\n")
        self.assertEqual([tuple(line.split(",")[:2]) for line in lines[1:5]],
                         [(label, str(c)) for label, c, _ in rows])
        tau, sd, _, _, _ = series_expected.dead_time(rows)
        keys = dict(line[2:].split("=", 1) for line in lines if line.startswith("# "))
        self.assertAlmostEqual(float(keys["dead_time"]), tau, delta=tau * 1e-5)

        # "Use this dead time" keeps the fit's for the instrument in the
        # program's own file, never in a settings file.
        settings_before = self.settings[0].read_bytes()
        h.press(h.find_button(window, "Use this dead time"))
        program.wait_trace(r"^series dead time: device=1 dead_time=" + re.escape(keys["dead_time"]) + "$")
        dead_times = self.data / "Dead times.txt"
        self.assertEqual(dead_times.read_bytes(), f"device_1={keys['dead_time']}\r\n".encode())
        self.assertEqual(self.settings[0].read_bytes(), settings_before)
        # Typed, in microseconds.
        box = h.find_text(window, "Dead time")
        h.set_text(box, "250")
        h.wait_for(lambda: h.read_text(box) == "250", what="the typed dead time")
        h.press(h.find_button(window, "Set dead time"))
        program.wait_trace(r"^series dead time: device=1 dead_time=0.00025$")
        self.assertEqual(dead_times.read_bytes(), b"device_1=0.00025\r\n")

        # While a reading runs, Count says why and counts nothing.
        main = h.find_one(self.app(), lambda n: n.getRoleName() == "frame" and n.name == ctgui.TITLE,
                          "the main window")
        h.press(h.find_button(main, "Start"))
        self.wait_count("R", 6)
        reads = len(self.exchanges("R"))
        h.press(h.find_button(window, "Count"))
        program.wait_trace(r"^series status: A reading is running; stop it before counting a point$")
        self.assertEqual(len(row_traces(program)), 5)
        self.assertEqual(len(self.exchanges("R")), reads)

        # The statistics window shows the rate corrected for that dead time
        # beside the measured one: n = m/(1 - m tau), sd(n) = sd(m)/(1 - m tau).
        ctgui.menu(self.app(), "Statistics...")
        stats = h.find_one(self.app(), lambda n: n.getRoleName() == "frame" and n.name == "Counting statistics",
                           "the statistics window")
        program.wait_trace(r"^stats dead_time: 250$")
        def traced(key):
            lines = [t for t in program.traces() if t.startswith(f"stats {key}: ")]
            return lines[-1].split(": ", 1)[1] if lines else ""
        h.wait_for(lambda: traced("corrected_rate") not in ("", None), what="a corrected rate")
        h.press(h.find_button(main, "Stop"))
        def consistent():
            m, m_sd, n, n_sd = (traced(k) for k in ("rate", "rate_sd", "corrected_rate", "corrected_rate_sd"))
            if not (m and n):
                return False
            live = 1 - float(m) * 0.00025
            return (abs(float(n) - float(m) / live) <= 1e-5 * float(n) and
                    abs(float(n_sd) - float(m_sd) / live) <= 1e-5 * float(n_sd) and
                    h.read_text(h.find_text(stats, "Rate corrected for dead time (1/s)")) ==
                    rounded(float(n), float(n_sd)))
        h.wait_for(consistent, what="the corrected rate of the measured one")
        self.assertEqual(h.read_text(h.find_text(stats, "Dead time (\u00b5s)")), "250")
        self.quit_with("alt+x")

    def test_while_counting_start_says_why_and_s_from_the_settings_file_ends_the_count(self):
        program = self.launch(simulate="1,batch=50,seed=5")
        main = h.find_one(self.app(), lambda n: n.getRoleName() == "frame" and n.name == ctgui.TITLE,
                          "the main window")
        h.set_letter(self.settings[0], "X")
        self.wait_letter_trace("X")
        window = self.open_window()
        seconds = h.find_text(window, "Seconds")
        h.set_text(seconds, "600")
        h.wait_for(lambda: h.read_text(seconds) == "600", what="Seconds")
        h.press(h.find_button(window, "Count"))
        program.wait_trace(r"^series status: Counting 1 for 600 s on QTX Counter Timer One$")
        h.press(h.find_button(main, "Start"))
        program.wait_trace(r"^status: A point of a series is being counted; stop it first$")
        h.press(h.find_button(window, "Count"))
        program.wait_trace(r"^series status: A point of a series is being counted; stop it first$")
        self.assertEqual(len(self.exchanges("R")), 1)
        # S from the file ends the hold: the instrument gets S, no row is added.
        h.set_letter(self.settings[0], "S")
        program.wait_trace(r"^series status: Counting stopped; the point was not added$")
        self.wait_count("S", 1)
        self.assertEqual(row_traces(program), [])
        self.assertEqual(list((self.data / "Output").glob("Series_*")), [])
        self.quit_with("alt+x")

    def test_an_absorption_series_takes_the_kept_dead_time_as_ct_probe_series_does(self):
        (self.data / "Dead times.txt").write_bytes(b"device_1=0.0002\r\n")
        rates = [4000 * math.exp(-0.4 * x) for x in range(6)]
        program = self.launch(simulate="1,batch=478,seed=7,deadtime=0.0002,background=2,sources="
                              + ":".join("%.3f" % r for r in rates))
        window = self.open_window()
        combo = h.find_one(window, lambda n: n.getRoleName() == "combo box" and n.name == "Experiment",
                           "the experiment's choice")
        names = [n.name for n in h.find_all(combo, lambda n: n.getRoleName() == "menu item")]
        combo.querySelection().selectChild(names.index("Absorption"))
        program.wait_trace(r"^series experiment: Absorption$")
        seconds = h.find_text(window, "Seconds")
        h.set_text(seconds, "5")
        h.wait_for(lambda: h.read_text(seconds) == "5", what="Seconds")
        value = h.find_text(window, "Value")
        for x in range(6):
            h.set_text(value, str(x))
            h.wait_for(lambda: h.read_text(value) == str(x), what="Value")
            before = len(row_traces(program))
            h.press(h.find_button(window, "Count"))
            h.wait_for(lambda: len(row_traces(program)) == before + 1, timeout=60, what=f"the row at {x} mm")
        [saved] = sorted((self.data / "Output").glob("Series_1 *.csv"))
        h.wait_for(lambda: "# counter_dead_time=0.0002" in saved.read_bytes().decode(), what="the kept dead time")
        shot = os.environ.get("CT_SERIES_SCREENSHOT")
        if shot:
            h.screenshot(shot)
        keys = dict(line[2:].split("=", 1) for line in saved.read_bytes().decode().split("\r\n")
                    if line.startswith("# "))
        probe = subprocess.run([str(h.build_dir() / "probe" / "ct_probe"), "series",
                                str(saved), "--model", "absorption", "--dead-time", "0.0002"],
                               capture_output=True, text=True, check=True)
        told = dict(line.split("=", 1) for line in probe.stdout.splitlines())
        self.assertEqual(keys["mu"], told["mu"])
        self.assertEqual(keys["mu_sd"], told["mu_sd"])
        self.assertLess(abs(float(told["mu"]) - 0.4), 3 * float(told["mu_sd"]), told)
        self.quit_with("alt+x")

    def test_a_count_for_a_counter_timer_that_is_not_attached_sends_nothing(self):
        program = self.launch(simulate="1,batch=50,seed=5")
        h.select_radio(self.app(), "QTX Counter Timer Two")
        window = self.open_window()
        h.press(h.find_button(window, "Count"))
        program.wait_trace(r"^series status: Counter-timer Two is not attached$")
        # The old order sent R to the attached one and S at once, both before this status.
        self.assertEqual(self.exchanges("R"), [])
        self.assertEqual(self.exchanges("S"), [])
        self.assertEqual(list((self.data / "Output").glob("Series_*")), [])
        self.quit_with("alt+x")


if __name__ == "__main__":
    unittest.main()
