"""Open... in the Counting statistics and Decay fit windows, end to end: a
saved reading chosen through the file dialog (and, for an appended file,
from the list of its logbook's readings) is analysed in place of the
running one, with the logbook's width or one typed when there is none; the
title says which; "Follow the running reading" goes back. The numbers are
those of `ct_probe stats` and `ct_probe fit` on a file holding that reading
alone (their own tests check them against independent computations)."""

import os
import subprocess
import unittest

import ctgui
from ctgui import h

# Three readings appended to one file: 1 s, 2 s (a decay) and 0.5 s channels.
FLAT = [50, 52, 47, 49, 51, 50, 48, 53]
DECAY = [368, 365, 346, 291, 252, 250, 237, 226, 188, 189, 167, 157, 142, 127, 116, 106, 86, 76, 86, 65,
         69, 76, 63, 70, 45, 48, 35, 40, 44, 41, 36, 30, 33, 20, 27, 26, 24, 24, 15, 17]
THIRD = [100 + (k * 37) % 23 for k in range(30)]
LOGBOOK = ("file,first_line,lines,instrument,start,width,unit,ticks_per_channel\r\n"
           "Output_1.txt,1,8,1,2026-12-19T10:00:00+01:00,1,s,5000\r\n"
           "Output_1.txt,9,40,1,2026-12-19T11:00:00+01:00,2,s,10000\r\n"
           "Output_1.txt,49,30,1,2026-12-19T12:00:00+01:00,5000,m,2500\r\n")


def lines(counts):
    return "".join(f"{c}\r\n" for c in counts).encode()


def probe(*args):
    path = os.environ.get("CT_PROBE") or str(h.build_dir() / "probe" / "ct_probe")
    out = subprocess.run([path, *map(str, args)], capture_output=True, text=True, check=True).stdout
    return dict(line.split("=", 1) for line in out.splitlines() if "=" in line)


def last_traced(program, prefix):
    last = {}
    for t in program.traces():
        if t.startswith(prefix) and ": " in t:
            key, value = t[len(prefix):].split(": ", 1)
            last[key] = value
    return last


class SavedReadingsTest(ctgui.GraphTest):
    def setUp(self):
        super().setUp()
        output = self.data / "Output"
        (output / "Output_1.txt").write_bytes(lines(FLAT) + lines(DECAY) + lines(THIRD))
        (output / "Readings.csv").write_bytes(LOGBOOK.encode())
        (output / "decay alone.txt").write_bytes(lines(DECAY))  # no logbook line
        self.alone = self.data / "decay.txt"
        self.alone.write_bytes(lines(DECAY))

    def frame(self, title):
        return h.find_one(self.app(), lambda n: n.getRoleName() == "frame" and n.name == title, title)

    def open_reading(self, window, path):
        """Open... and the file dialog; returns the trace count before it."""
        after = len(self.program.traces())
        ctgui.click(h.find_button(window, "Open..."))
        ctgui.through_file_dialog(self.app(), "Open a reading", "Open", path, location=True)
        return after

    def choose_second(self, after):
        """The list of the appended file's readings: the second one."""
        self.program.wait_trace(r"^reading choice: 3 readings$", after=after)
        dialog = h.find_one(self.app(), lambda n: n.getRoleName() in ("dialog", "frame")
                            and n.name == "Choose a reading", "the list of readings")
        item = h.find_one(dialog, lambda n: (n.name or "").startswith("2: started 2026-12-19T11:00:00+01:00, 40 "),
                          "the second reading in the list")
        ctgui.click(item)
        ctgui.click(h.find_button(dialog, "OK"))

    def test_statistics_of_a_saved_reading_then_the_running_one_again(self):
        program = self.launch(simulate="1,batch=50,rate=5000")
        ctgui.menu(self.app(), "Statistics...")
        window = self.frame("Counting statistics")
        after = self.open_reading(window, self.data / "Output" / "Output_1.txt")
        self.choose_second(after)
        program.wait_trace(r"^stats title: Counting statistics: Output_1\.txt, reading 2 of 3$", after=after)
        self.frame("Counting statistics: Output_1.txt, reading 2 of 3")
        want = probe("stats", self.alone, "--width", 2)
        h.wait_for(lambda: last_traced(program, "stats ").get("channels") == want["channels"],
                   what="the saved reading's channels")
        got = last_traced(program, "stats ")
        self.assertEqual({k: got[k] for k in want}, want)
        self.assertEqual(int(got["total"]), sum(DECAY))  # and by a plain sum
        shot = os.environ.get("CT_SAVED_SCREENSHOT")
        if shot:
            h.screenshot(shot)
        # Back to the running reading: the plain title, the numbers started over.
        after = len(program.traces())
        ctgui.click(h.find_button(window, "Follow the running reading"))
        program.wait_trace(r"^stats title: Counting statistics$", after=after)
        program.wait_trace(r"^stats channels: 0$", after=after)
        self.quit_with("alt+x")

    def test_decay_fit_of_a_logged_reading_and_of_a_file_that_asks_for_its_width(self):
        program = self.launch(simulate="1,batch=50,rate=5000")
        ctgui.menu(self.app(), "Decay Fit...")
        window = self.frame("Decay fit")
        # The appended file's second reading: its width from the logbook.
        after = self.open_reading(window, self.data / "Output" / "Output_1.txt")
        self.choose_second(after)
        program.wait_trace(r"^decay title: Decay fit: Output_1\.txt, reading 2 of 3$", after=after)
        self.frame("Decay fit: Output_1.txt, reading 2 of 3")
        self.assert_fit(program, probe("fit", self.alone, "--width", 2))
        # A file the logbook does not know: the width is asked for.
        after = self.open_reading(window, self.data / "Output" / "decay alone.txt")
        ask = h.find_one(self.app(), lambda n: n.getRoleName() in ("dialog", "frame") and n.name == "Channel width",
                         "the width dialog")
        box = h.find_one(ask, lambda n: n.getRoleName() == "text", "the width box")
        h.set_text(box, "1")
        h.wait_for(lambda: h.read_text(box) == "1", what="the typed width")
        ctgui.click(h.find_button(ask, "OK"))
        program.wait_trace(r"^decay title: Decay fit: decay alone\.txt$", after=after)
        self.assert_fit(program, probe("fit", self.alone, "--width", 1))
        shot = os.environ.get("CT_SAVED_DECAY_SCREENSHOT")
        if shot:
            h.screenshot(shot)
        self.quit_with("alt+x")

    def assert_fit(self, program, want):
        h.wait_for(lambda: last_traced(program, "decay ").get("half_life") == want["half_life"], timeout=60,
                   what=f"the fit of the saved reading ({want['half_life']} s)")
        got = last_traced(program, "decay ")
        # The window traces the interval's two ends as one text.
        want = dict(want)
        want["half_life_interval"] = f"{want.pop('half_life_lower')} to {want.pop('half_life_upper')}"
        self.assertEqual({k: got.get(k) for k in want}, want)


if __name__ == "__main__":
    unittest.main()
