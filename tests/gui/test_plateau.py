"""The "High-voltage plateau" window: opened from the File menu, it runs a
short scan whose steps are the simulator's logged values, shows the plateau
an independent analysis of those steps finds, and "Use recommended voltage"
sends H with it and saves it as a typed voltage would be; "Open..." shows the
plateau of a typed file and names the line of one it cannot read. While a scan runs,
the main window's Start only says why, R from the settings file waits until
the scan ends, and S from the file stops it."""

import math
import os
import re
import sys
import unittest
from decimal import ROUND_HALF_EVEN, Decimal
from pathlib import Path

import ctgui
from ctgui import h

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "plateau"))
import expected_values  # noqa: E402

PLATEAU_TITLE = "High-voltage plateau"


def step_traces(program):
    """(voltage, counts) of every traced step of instrument 1."""
    out = []
    for t in program.traces():
        m = re.match(r"plateau step: device=1 voltage=(\d+) counts=(\d+) ", t)
        if m:
            out.append((int(m[1]), int(m[2])))
    return out


def rounded(value, sd):
    """"value ± sd" with sd to two significant digits and value to the same
    place, worked out in decimal arithmetic."""
    place = Decimal(1).scaleb(math.floor(math.log10(sd)) - 1)
    u = Decimal(repr(sd)).quantize(place, ROUND_HALF_EVEN)
    if u >= place * 100:
        place *= 10
        u = Decimal(repr(sd)).quantize(place, ROUND_HALF_EVEN)
    v = Decimal(repr(value)).quantize(place, ROUND_HALF_EVEN)
    return f"{v:f} \u00b1 {u:f}"


class PlateauWindowTest(ctgui.GraphTest):
    def open_window(self):
        app = self.app()
        ctgui.menu(app, "High-Voltage Plateau...")
        return h.find_one(app, lambda n: n.getRoleName() == "frame" and n.name == PLATEAU_TITLE,
                          "the plateau window")

    def fill(self, window, **boxes):
        for name, value in boxes.items():
            box = h.find_text(window, name)
            h.set_text(box, value)
            h.wait_for(lambda: h.read_text(box) == value, what=f"{name} = {value}")

    def logged_steps(self, ticks):
        return h.plateau_steps(self.exchanges(slot=0), 0, ticks)

    def test_a_short_scan_finds_the_plateau_and_its_voltage_goes_to_the_instrument(self):
        program = self.launch(simulate="1,batch=478,seed=3")
        window = self.open_window()
        # Before a scan the rate axis is 0 to 1, not a negative rate.
        program.wait_trace(r"^plateau rate axis: 0 to 1$")
        # Screenshots for the eye: the empty plot, then the scan with its legend
        # where it hides no step.
        shot = os.environ.get("CT_PLATEAU_SCREENSHOT")
        if shot:
            h.screenshot(shot + "-empty.png")
        self.fill(window, **{"From": "350", "To": "900", "Step": "25", "Seconds per step": "2",
                             "Settle": "0", "Largest slope": "10"})
        h.press(h.find_button(window, "Start"))
        program.wait_trace(r"^plateau status: Scan complete: 23 steps$", timeout=120)
        axes = [t for t in program.traces() if t.startswith("plateau rate axis: ")]
        self.assertTrue(all(t.startswith("plateau rate axis: 0 to ") for t in axes), axes)
        if shot:
            h.screenshot(shot + "-scan.png")

        steps = step_traces(program)
        self.assertEqual([v for v, _ in steps], list(range(350, 901, 25)))
        self.assertEqual(steps, self.logged_steps(10000))
        want = expected_values.analyse(10000, 10, steps)
        self.assertIsNotNone(want)
        start, end, slope, recommended, slope_sd = want
        [result] = [t for t in program.traces() if t.startswith("plateau result: ")]
        m = re.fullmatch(r"plateau result: device=1 plateau_start=(\d+) plateau_end=(\d+) "
                         r"slope=(\S+) recommended=(\d+)", result)
        self.assertEqual((int(m[1]), int(m[2]), int(m[4])), (start, end, recommended))
        self.assertAlmostEqual(float(m[3]), slope, delta=abs(slope) * 1e-5)
        self.assertEqual(h.read_text(h.find_text(window, "Knee")), str(start))
        self.assertEqual(h.read_text(h.find_text(window, "Plateau end")), str(end))
        # The box shows the slope to the digits its uncertainty allows.
        self.assertEqual(h.read_text(h.find_text(window, "Slope")), rounded(slope, slope_sd))
        self.assertEqual(h.read_text(h.find_text(window, "Recommended voltage")), str(recommended))
        self.assertEqual(h.read_text(h.find_text(window, "Step and time left")), "step 23 of 23, 900 V, 0 s left")
        # The instrument went back to the file's voltage.
        last_h = [e for e in self.exchanges("H")][-1]
        self.assertEqual(h.payload_settings(last_h.payload)["highVoltage"], 500)

        before = len(self.exchanges("H"))
        h.press(h.find_button(window, "Use recommended voltage"))
        program.wait_trace(rf"^box ID_TEXTCTRL3: {recommended}$")
        sent = self.wait_count("H", before + 1)
        self.assertEqual(h.payload_settings([e for e in sent if e.letter == "H"][-1].payload)["highVoltage"],
                         recommended)
        h.wait_for(lambda: ctgui.settings_of(self.settings[0])["highVoltage"] == recommended,
                   what="the settings file to hold the recommended voltage")
        self.assertEqual(h.read_text(h.find_text(self.app(), "High Voltage")), str(recommended))
        program.wait_trace(rf"^plateau status: High voltage of QTX Counter Timer One set to {recommended} V$")
        if shot:
            h.screenshot(shot + "-used.png")

        # Save... writes the steps as the scan's own file has them.
        [scan_file] = sorted((self.data / "Output").glob("Plateau_1 *.csv"))
        target = self.data / "plateau of one.csv"
        self.save_as(window, target)
        self.assertEqual(target.read_bytes(), scan_file.read_bytes())

        # Open... a typed file: its plateau, by the independent analysis.
        rows = [(400, 800), (450, 9900), (500, 12700), (550, 13000), (600, 13400), (650, 13600),
                (700, 14100), (750, 14700), (800, 17300)]
        typed = self.data / "typed scan.csv"
        typed.write_text("".join(f"{v},{c},10\n" for v, c in rows))
        start, end, slope, recommended, _ = expected_values.analyse(50000, 10, rows)
        after = len(program.traces())
        self.open_file(window, typed)
        program.wait_trace(r"^plateau opened: .*typed scan\.csv$", after=after)
        program.wait_trace(rf"^plateau result: device=1 plateau_start={start} plateau_end={end} "
                           rf"slope=\S+ recommended={recommended}$", after=after)
        h.wait_for(lambda: h.read_text(h.find_text(window, "Knee")) == str(start), what="the file's knee")
        self.assertEqual(h.read_text(h.find_text(window, "Recommended voltage")), str(recommended))
        # Its voltage for the selected counter-timer, named as the file's.
        h.press(h.find_button(window, "Use recommended voltage"))
        program.wait_trace(rf"^plateau status: High voltage of QTX Counter Timer One set to {recommended} V "
                           rf"from typed scan\.csv$", after=after)
        bad = self.data / "bad scan.csv"
        bad.write_text("450,9900,10\n500,x,10\n")
        self.open_file(window, bad)
        told = f"{bad}: line 2: the counts 'x' are not a whole number"
        program.wait_trace("^plateau status: " + re.escape(told) + "$", after=after)
        program.wait_trace("^message: Error: " + re.escape(told) + "$", after=after)
        h.press_dialog_button(h.find_dialog(self.app()), "OK")
        h.wait_for(lambda: not [d for d in h.find_all(self.app(), lambda n: n.getRoleName() in
                                                        ("dialog", "alert"))],
                   what="the error dialog to close")
        # The typed file's plateau stays on show.
        self.assertEqual(h.read_text(h.find_text(window, "Knee")), str(start))
        self.quit_with("alt+x")

        # The next run's window shows the plan of this scan, kept in the
        # program's own file and not in a settings file.
        self.assertIn(b"plateau.seconds=2\r\n", (self.data / "ct_graph windows.txt").read_bytes())
        self.launch(simulate="1,batch=478,seed=3")
        window = self.open_window()
        for name, value in {"From": "350", "To": "900", "Step": "25", "Seconds per step": "2",
                            "Settle": "0", "Largest slope": "10"}.items():
            self.assertEqual(h.read_text(h.find_text(window, name)), value, name)
        self.quit_with("alt+x")

    def open_file(self, window, path):
        """Presses "Open..." and opens `path` through the file chooser."""
        # Clicked: the handler runs the dialog modally and would hold the bus.
        ctgui.click(h.find_button(window, "Open..."))
        ctgui.through_file_dialog(self.app(), "Open a plateau scan", "Open", path, location=True)

    def save_as(self, window, target):
        ctgui.save_through_dialog(self.app(), window, "Save the plateau scan", target)
        self.program.wait_trace(r"^plateau saved: ")

    def test_the_rates_corrected_for_the_kept_dead_time_are_drawn_beside_the_measured(self):
        # The counter-timer's dead time as the Series window keeps it.
        (self.data / "Dead times.txt").write_bytes(b"device_1=0.0002\r\n")
        program = self.launch(simulate="1,batch=478,seed=3")
        window = self.open_window()
        # 900 V counts some 16,500/s, more than a dead time of 0.2 ms lets a
        # counter count: that step has no corrected rate.
        self.fill(window, **{"From": "700", "To": "900", "Step": "100", "Seconds per step": "1",
                             "Settle": "0", "Largest slope": "10"})
        h.press(h.find_button(window, "Start"))
        program.wait_trace(r"^plateau status: Scan complete: 3 steps$", timeout=60)
        steps = step_traces(program)
        self.assertEqual([v for v, _ in steps], [700, 800, 900])
        self.assertGreater(steps[2][1] * 0.0002, 1)
        steps = steps[:2]
        [last] = [t for t in program.traces() if t.startswith("plateau corrected: ")][-1:]
        m = re.fullmatch(r"plateau corrected: device=1 dead_time=0\.0002((?: \d+:\S+)+)", last)
        self.assertIsNotNone(m, last)
        shown = [(int(v), float(r)) for v, r in (p.split(":") for p in m[1].split())]
        # n = m / (1 - m tau) of each step's counted rate m over its 1 s.
        self.assertEqual([v for v, _ in shown], [700, 800])
        for (v, counts), (_, rate) in zip(steps, shown):
            self.assertAlmostEqual(rate, counts / (1 - counts * 0.0002), delta=rate * 1e-5, msg=v)
        self.quit_with("alt+x")

    def test_while_scanning_start_says_why_r_waits_and_s_stops_the_scan(self):
        program = self.launch(simulate="1,batch=50,seed=5")
        main = h.find_one(self.app(), lambda n: n.getRoleName() == "frame" and n.name == ctgui.TITLE,
                          "the main window")
        h.set_letter(self.settings[0], "X")
        self.wait_letter_trace("X")
        window = self.open_window()
        self.fill(window, **{"From": "500", "To": "700", "Step": "10", "Seconds per step": "1",
                             "Settle": "0"})
        h.press(h.find_button(window, "Start"))
        program.wait_trace(r"^plateau progress: step 1 of 21")
        # Start in the main window and in the plateau window: only the reason.
        h.press(h.find_button(main, "Start"))
        told = program.wait_trace(r"^status: A high-voltage plateau scan is running; stop it first$")[0]
        h.press(h.find_button(window, "Start"))
        program.wait_trace(r"^plateau status: A high-voltage plateau scan is running; stop it first$")

        # R waits: a step ends, with settings polls meanwhile, and R is not taken.
        h.set_letter(self.settings[0], "R")
        after = len(program.traces())
        program.wait_trace(r"^plateau step: ", after=after)
        program.wait_trace(r"^plateau step: ", after=program.wait_trace(r"^plateau step: ", after=after)[0] + 1)
        self.assertFalse([t for t in program.traces() if t == "command letter: R"])
        steps_done = len(step_traces(program))
        # The plateau window's Stop ends the scan; then the watch obeys R.
        h.press(h.find_button(window, "Stop"))
        program.wait_trace(r"^plateau status: Scan stopped after \d+ of 21 steps$")
        obeyed = self.wait_letter_trace("R")
        # The main window's reason went with the scan, before the watch took R.
        self.assertEqual([t for t in program.traces()[told + 1:obeyed] if t.startswith("status:")],
                         ["status: "])
        self.assertGreaterEqual(len(step_traces(program)), steps_done)
        # The file's R started a reading: R with the file's own voltage.
        last_r = h.wait_for(lambda: [e for e in self.exchanges("R")
                                     if h.payload_settings(e.payload)["highVoltage"] == 500],
                            what="the reading's R")
        self.assertTrue(last_r)
        h.set_letter(self.settings[0], "S")
        self.wait_letter_trace("S")
        self.wait_outputs(0, 1)

        # A second scan, stopped by S in the settings file.
        after = len(program.traces())
        h.set_letter(self.settings[0], "X")
        self.wait_letter_trace("X", after=after)
        h.press(h.find_button(window, "Start"))
        program.wait_trace(r"^plateau progress: step 1 of 21", after=after)
        h.set_letter(self.settings[0], "S")
        stopped = program.wait_trace(r"^plateau status: Scan stopped after \d+ of 21 steps$", after=after)[1]
        last = [e for e in self.exchanges() if e.letter in "HRS"][-1]
        self.assertEqual((last.letter, h.payload_settings(last.payload)["highVoltage"]), ("H", 500))
        # Its file, unless it was stopped before its first step ended: a
        # header alone is no scan, and no file is left for it.
        done = int(re.search(r"after (\d+) of", stopped).group(1))
        files = sorted((self.data / "Output").glob("Plateau_1 *.csv"))
        self.assertEqual(len(files), 2 if done else 1, files)
        if done:
            self.assertTrue(files[1].read_bytes().startswith(b"voltage,counts,seconds,rate,rate_sd\r\n"))

        # Quit during a scan: the file's voltage first, then 0 as at every quit.
        after = len(program.traces())
        h.press(h.find_button(window, "Start"))
        program.wait_trace(r"^plateau progress: step 1 of 21", after=after)
        self.quit_with("alt+x")
        sent = [h.payload_settings(e.payload)["highVoltage"] for e in self.exchanges("H")]
        self.assertEqual(sent[-2:], [500, 0])


if __name__ == "__main__":
    unittest.main()
