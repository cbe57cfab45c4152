"""The Counting statistics window: opened from the File menu during a
reading, it follows the reading, and after the stop its numbers are those
that `ct_probe stats` gives for the output file of that stop. Its CSV holds
the same table and a histogram that an independent count of the file and
the Poisson and Gaussian formulas give."""

import math
import os
import subprocess
import unittest

import ctgui
from ctgui import h

STATS_TITLE = "Counting statistics"
# The window's labels of the keys that `ct_probe stats` prints.
LABELS = {
    "channels": "Channels", "total": "Total counts", "min": "Minimum", "max": "Maximum",
    "mean": "Mean", "sd": "Standard deviation", "poisson_sd": "Poisson standard deviation",
    "sd_ratio": "Ratio of the deviations", "chi2": "Chi-squared", "dof": "Degrees of freedom",
    "p_value": "p-value", "rate": "Count rate (1/s)", "rate_sd": "Rate uncertainty (1/s)",
}
INTEGERS = {"channels", "total", "min", "max", "dof"}


def probe_path():
    return os.environ.get("CT_PROBE") or str(h.build_dir() / "probe" / "ct_probe")


def probe_stats(path, width):
    out = subprocess.run([probe_path(), "stats", str(path), "--width", width],
                         capture_output=True, text=True, check=True).stdout
    return dict(line.split("=", 1) for line in out.splitlines())


class StatisticsWindowTest(ctgui.GraphTest):
    def setUp(self):
        super().setUp()
        # 1 ms channels (5 ticks), continuous; 5000 counts/s gives a mean of 5.
        h.set_fields(self.settings[0], channelWidth=10, unitLetter="m", channelCount=0)

    def stats_window(self):
        return h.find_one(self.app(), lambda n: n.getRoleName() == "frame" and n.name == STATS_TITLE,
                          "the statistics window")

    def shown(self, window):
        """The window's value boxes by key, read through the accessibility bus."""
        return {key: h.read_text(h.find_text(window, label)) for key, label in LABELS.items()}

    def traced(self):
        """The last traced value of each key."""
        last = {}
        for t in self.program.traces():
            if t.startswith("stats ") and ": " in t:
                key, value = t[len("stats "):].split(": ", 1)
                last[key] = value
        return last

    def assert_same_numbers(self, want, got):
        self.assertEqual(set(want), set(got))
        for key, value in want.items():
            if key in INTEGERS or value == "nan" or got[key] == "nan":
                self.assertEqual(got[key], value, key)
            else:
                # Both are %.6g of the same definition; the sums may be cut
                # into other chunks, so allow the last printed digit.
                self.assertAlmostEqual(float(got[key]) / float(value), 1.0, delta=2e-6, msg=key)

    def assert_shown_rounded(self, want, shown):
        """The boxes against `ct_probe stats`: the mean with its standard
        error sd/sqrt(n), the rate with its uncertainty, the deviations and
        their ratio to their own spread (relative 1/sqrt(2(n-1))), each to
        two significant digits of the uncertainty; the rest as printed."""
        n, sd = float(want["channels"]), float(want["sd"])
        mean_sd = sd / math.sqrt(n)
        relative = 1 / math.sqrt(2 * (n - 1))
        rounded = {
            "mean": (float(want["mean"]), mean_sd, True),
            "sd": (sd, sd * relative, False),
            "poisson_sd": (float(want["poisson_sd"]), mean_sd / (2 * float(want["poisson_sd"])), False),
            "sd_ratio": (float(want["sd_ratio"]), float(want["sd_ratio"]) * relative, False),
            "rate": (float(want["rate"]), float(want["rate_sd"]), True),
            "rate_sd": (float(want["rate_sd"]), float(want["rate_sd"]), False),
        }
        for key, value in want.items():
            if key in rounded:
                self.assertIsNone(ctgui.rounding_error(shown[key], *rounded[key]), key)
            elif key not in INTEGERS and value != "nan":
                self.assertAlmostEqual(float(shown[key]) / float(value), 1.0, delta=2e-6, msg=key)
            else:
                self.assertEqual(shown[key], value, key)

    def run_and_stop(self):
        """Starts a reading, opens the window from the File menu while it
        runs, sees it follow, stops; returns the window and the output file."""
        program = self.launch(simulate="1,batch=50,rate=5000")
        app = self.app()
        h.press(h.find_button(app, "Start"))
        self.wait_count("G", 5)
        ctgui.menu(app, "Statistics...")
        window = self.stats_window()
        heading = program.wait_trace(r"^stats heading: ")[1]
        self.assertEqual(heading, "stats heading: QTX Counter Timer One, channels of 0.001 s")
        # It follows the running reading: the channel count grows.
        first = int(program.wait_trace(r"^stats channels: [1-9]\d*$")[1].split(": ")[1])
        h.wait_for(lambda: int(self.traced().get("channels", 0)) > first,
                   what="the window to take in more channels")
        # An axis of counts starts at 0, also while few channels are in.
        axes = [t for t in program.traces() if t.startswith("stats count axis: ")]
        self.assertTrue(axes)
        for axis in axes:
            self.assertEqual(axis.split(": ")[1].split(" to ")[0], "0", axis)
        shot = os.environ.get("CT_STATS_SCREENSHOT")
        if shot:
            h.screenshot(shot)
        h.press(h.find_button(app, "Stop"))
        [path] = self.wait_outputs(0, 1)
        self.wait_count("S", 1)
        lines = h.wait_for(lambda: path.read_bytes().count(b"\r\n"), what="the output file's lines")
        h.wait_for(lambda: h.read_text(h.find_text(window, "Channels")) == str(lines),
                   what=f"the window to show the {lines} channels of the stop")
        return window, path

    def test_after_the_stop_the_window_shows_what_ct_probe_says_of_the_output_file(self):
        window, path = self.run_and_stop()
        want = probe_stats(path, "0.001")
        self.assertGreater(int(want["channels"]), 20)
        self.assertNotEqual(want["p_value"], "nan")
        self.assert_shown_rounded(want, self.shown(window))
        traced = self.traced()
        self.assert_same_numbers(want, {k: traced[k] for k in LABELS})
        # The accelerator raises the same window, not a second one.
        self.program.keys(ctgui.TITLE, "ctrl+t")
        frames = h.find_all(self.app(), lambda n: n.getRoleName() == "frame" and n.name == STATS_TITLE)
        self.assertEqual(len(frames), 1)
        # A new reading starts the numbers over.
        after = len(self.program.traces())
        h.press(h.find_button(self.app(), "Start"))
        fresh = int(self.program.wait_trace(r"^stats channels: \d+$", after=after)[1].split(": ")[1])
        self.assertLess(fresh, int(want["channels"]))
        self.quit_with("alt+x")

    def test_save_writes_the_table_and_the_histogram_with_its_expectations(self):
        window, path = self.run_and_stop()
        counts = [int(x) for x in path.read_bytes().split(b"\r\n")[:-1]]
        target = self.data / "stats of one.csv"
        ctgui.save_through_dialog(self.app(), window, "Save the statistics", target)
        text = h.wait_for(lambda: target.read_bytes().decode(), what="the CSV's bytes")
        table, histogram = text.split("\r\n\r\n")
        rows = dict(line.split(",") for line in table.split("\r\n")[1:])
        self.assert_same_numbers(probe_stats(path, "0.001"), rows)

        # Mean 5: every count below 64, so one bin per count from min to max.
        n, m = len(counts), sum(counts) / len(counts)
        bins = [line.split(",") for line in histogram.split("\r\n")[1:] if line]
        self.assertEqual([int(b[0]) for b in bins], list(range(min(counts), max(counts) + 1)))
        for low, high, observed, poisson, gaussian in bins:
            k = int(low)
            self.assertEqual(int(high), k)
            self.assertEqual(int(observed), counts.count(k), k)
            self.assertAlmostEqual(float(poisson), n * math.exp(-m + k * math.log(m) - math.lgamma(k + 1)),
                                   delta=1e-5 * n, msg=k)
            s = math.sqrt(2 * m)
            g = n * (math.erf((k + 0.5 - m) / s) - math.erf((k - 0.5 - m) / s)) / 2
            self.assertAlmostEqual(float(gaussian), g, delta=1e-5 * n, msg=k)
        self.quit_with("alt+x")


if __name__ == "__main__":
    unittest.main()
