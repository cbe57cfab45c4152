"""The decay fit end to end: a decay reading of the simulated counter-timer
(decay=, background=) stopped into an output file, fitted by `ct_probe fit`
(which must find the simulated half-life within its stated uncertainty), and
the "Decay fit" window opened from the File menu during the reading, which
follows it and after the stop shows what `ct_probe fit` says of the stop's
output file, also with a fixed background and a fit range."""

import os
import subprocess
import unittest

import ctgui
from ctgui import h

TITLE = "Decay fit"
# The window's labels of the keys that `ct_probe fit` prints.
LABELS = {
    "channels": "Channels fitted", "half_life": "Half-life (s)", "half_life_sd": "Half-life uncertainty (s)",
    "initial_rate": "Initial rate (1/s)", "initial_rate_sd": "Initial rate uncertainty (1/s)",
    "background_rate": "Background rate (1/s)", "background_rate_sd": "Background rate uncertainty (1/s)",
    "deviance": "Deviance", "dof": "Degrees of freedom", "p_value": "p-value",
}
# The box of the half-life's interval: "<half_life_lower> to <half_life_upper>" of `ct_probe fit`.
INTERVAL_LABEL = "Half-life, 68 % interval (s)"
WIDTH = "0.001"  # 1 ms channels (5 ticks)
# The simulated source: 20000/s at R, half-life 0.5 s of instrument time, over 1000/s.
HALF_LIFE, RATE, BACKGROUND = 0.5, 20000.0, 1000.0
SOURCE = f"rate={RATE:g},decay={HALF_LIFE:g},background={BACKGROUND:g}"


def probe_fit(path, *options, width=WIDTH):
    run = subprocess.run([os.environ.get("CT_PROBE") or str(h.build_dir() / "probe" / "ct_probe"), "fit",
                          str(path), "--width", width, *options], capture_output=True, text=True)
    if run.returncode != 0:
        raise AssertionError(f"ct_probe fit exit {run.returncode}: {run.stdout}{run.stderr}")
    return dict(line.split("=", 1) for line in run.stdout.splitlines())


class DecayFitTest(ctgui.GraphTest):
    def setUp(self):
        super().setUp()
        h.set_fields(self.settings[0], channelWidth=10, unitLetter="m", channelCount=0)

    def stop_and_read(self):
        """Stops the reading; returns the output file and its channel count."""
        h.press(h.find_button(self.app(), "Stop"))
        [path] = self.wait_outputs(0, 1)
        self.wait_count("S", 1)
        lines = h.wait_for(lambda: path.read_bytes().count(b"\r\n"), what="the output file's lines")
        return path, lines

    def assert_near_truth(self, fit, key, truth, sds=4.0):
        value, sd = float(fit[key]), float(fit[key + "_sd"])
        self.assertGreater(sd, 0, key)
        self.assertLess(abs(value - truth), sds * sd, f"{key}={value} sd={sd}, simulated {truth}")

    def test_ct_probe_fit_finds_the_simulated_half_life(self):
        # 10 channels per G, about five half-lives.
        self.launch(simulate="1,batch=50,seed=5," + SOURCE)
        h.press(h.find_button(self.app(), "Start"))
        self.wait_count("G", 250)
        path, lines = self.stop_and_read()
        free = probe_fit(path)
        self.assertEqual(int(free["channels"]), lines)
        # Channels of 10 ms expect few counts: the goodness of fit takes them in groups.
        self.assertLess(int(free["dof"]), lines - 3)
        self.assertGreater(int(free["dof"]), 0)
        self.assert_near_truth(free, "half_life", HALF_LIFE)
        self.assert_near_truth(free, "initial_rate", RATE)
        self.assert_near_truth(free, "background_rate", BACKGROUND)
        self.assertGreater(float(free["p_value"]), 1e-4)  # the model describes the counts
        fixed = probe_fit(path, "--background", f"{BACKGROUND:g}")
        self.assertEqual(fixed["background_rate_sd"], "0")
        self.assertLess(int(fixed["dof"]), lines - 2)
        self.assert_near_truth(fixed, "half_life", HALF_LIFE)
        # Knowing the background makes the half-life surer.
        self.assertLess(float(fixed["half_life_sd"]), float(free["half_life_sd"]))
        self.quit_with("alt+x")

    def window(self):
        return h.find_one(self.app(), lambda n: n.getRoleName() == "frame" and n.name == TITLE,
                          "the decay-fit window")

    def shown(self, window):
        values = {key: h.read_text(h.find_text(window, label)) for key, label in LABELS.items()}
        values["half_life_interval"] = h.read_text(h.find_text(window, INTERVAL_LABEL))
        return values

    @staticmethod
    def with_interval(want):
        """`ct_probe fit`'s lines as the window names them: the table's keys
        and the interval's two ends as one text."""
        values = {k: v for k, v in want.items() if k in LABELS}
        values["half_life_interval"] = f"{want['half_life_lower']} to {want['half_life_upper']}"
        return values

    def traced(self):
        last = {}
        for t in self.program.traces():
            if t.startswith("decay ") and ": " in t:
                key, value = t[len("decay "):].split(": ", 1)
                last[key] = value
        return last

    def assert_same_fit(self, want, got):
        # The same code on the same counts: the same printed numbers.
        want = self.with_interval(want)
        self.assertEqual({k: got.get(k) for k in want}, want)

    @staticmethod
    def display_errors(shown, want):
        """How the window's boxes differ from `ct_probe fit`'s full-precision
        `want` as the window rounds them: each fitted quantity to two
        significant digits of its uncertainty, the rest as printed."""
        errors = []
        # The interval's ends, rounded as the half-life is.
        ends = shown["half_life_interval"].split(" to ")
        if len(ends) != 2:
            errors.append(f"half_life_interval: {shown['half_life_interval']!r} is not '<lower> to <upper>'")
        else:
            for part, key in zip(ends, ("half_life_lower", "half_life_upper")):
                if want[key] in ("inf", "nan") or float(want[key]) == 0:
                    if float(part) != float(want[key]) and part != want[key]:
                        errors.append(f"{key}: {part!r} is not {want[key]!r}")
                else:
                    errors.append(ctgui.rounding_error(part, float(want[key]), float(want["half_life_sd"]),
                                                       with_sd=False))
        for key, value in {k: v for k, v in want.items() if k in LABELS}.items():
            base = key[:-3] if key.endswith("_sd") else key
            if base + "_sd" in want and float(want[base + "_sd"]) > 0:
                sd = float(want[base + "_sd"])
                errors.append(ctgui.rounding_error(shown[key], float(value), sd, with_sd=key == base)
                              if key == base else ctgui.rounding_error(shown[key], sd, sd, with_sd=False))
            elif shown[key] != value:
                errors.append(f"{key}: {shown[key]!r} is not {value!r}")
        return [e for e in errors if e]

    def wait_shown(self, window, want):
        try:
            h.wait_for(lambda: not self.display_errors(self.shown(window), want), timeout=60,
                       what=f"the window to show {want}")
        except TimeoutError as e:
            recent = [t for t in self.program.traces() if t.startswith("decay ")][-12:]
            shown = self.shown(window)
            raise AssertionError(f"{e}; it shows {shown} ({self.display_errors(shown, want)}); "
                                 f"last traces {recent}") from None

    def test_window_follows_the_reading_and_agrees_with_ct_probe_after_the_stop(self):
        # 2 channels per G: a half-life takes about 2.5 s, time to open the window.
        program = self.launch(simulate="1,batch=10,seed=9," + SOURCE)
        app = self.app()
        h.press(h.find_button(app, "Start"))
        self.wait_count("G", 20)
        ctgui.menu(app, "Decay Fit...")
        window = self.window()
        heading = program.wait_trace(r"^decay heading: ")[1]
        self.assertEqual(heading, "decay heading: QTX Counter Timer One, channels of 0.001 s")
        # It follows the running reading: fits of more and more channels.
        first = program.wait_trace(r"^decay fit: Fitted \d+ of \d+ channels\.$", timeout=60)
        fitted = int(first[1].split()[3])
        h.wait_for(lambda: int(self.traced().get("channels", 0)) > fitted, timeout=60,
                   what="a refit with more channels")
        self.assertTrue(float(self.traced()["half_life"]) > 0)
        h.wait_for(lambda: int(self.traced().get("channels", 0)) > 1200, timeout=120,
                   what="about 2.5 half-lives of channels")
        path, lines = self.stop_and_read()
        want = probe_fit(path)
        self.assertEqual(int(want["channels"]), lines)
        self.wait_shown(window, want)
        self.assert_same_fit(want, self.traced())

        # A fixed background and a fit range set in the window.
        check = ctgui.check_box(window, "Fixed background")
        h.press(check)
        h.wait_for(lambda: ctgui.is_checked(check), what="the box to be checked")
        h.set_text(h.find_text(window, "Fixed background rate (1/s)"), f"{BACKGROUND:g}")
        h.set_text(h.find_text(window, "First channel"), "10")
        h.set_text(h.find_text(window, "Last channel"), str(lines - 20))
        want = probe_fit(path, "--background", f"{BACKGROUND:g}", "--first", "10", "--last", str(lines - 20))
        self.assertEqual(int(want["channels"]), lines - 29)
        self.wait_shown(window, want)

        # The logarithmic count axis, and a screenshot for the eye.
        h.press(ctgui.check_box(window, "Logarithmic count axis"))
        program.wait_trace(r"^decay count axis: logarithmic$")
        shot = os.environ.get("CT_DECAY_SCREENSHOT")
        if shot:
            h.screenshot(shot)
        # A range the window cannot use says why instead of fitting.
        h.set_text(h.find_text(window, "First channel"), "x")
        program.wait_trace(r"^decay fit: The first channel must be")
        self.quit_with("alt+x")

        # The next run's window starts with the last range that could be fitted.
        self.launch(simulate="1,batch=10,seed=9," + SOURCE)
        ctgui.menu(self.app(), "Decay Fit...")
        window = self.window()
        self.assertEqual(h.read_text(h.find_text(window, "First channel")), "10")
        self.assertEqual(h.read_text(h.find_text(window, "Last channel")), str(lines - 20))
        self.assertEqual(h.read_text(h.find_text(window, "Fixed background rate (1/s)")), f"{BACKGROUND:g}")
        self.assertTrue(ctgui.is_checked(ctgui.check_box(window, "Fixed background")))
        self.quit_with("alt+x")

    def test_window_fits_with_the_counter_timers_dead_time(self):
        # 200 us kept for instrument 1, as "Use this dead time" keeps it; the
        # simulated tube has the same dead time, so a strong source loses
        # four counts in five at the start. Channels of 10 ms (50 ticks).
        tau = "0.0002"
        (self.data / "Dead times.txt").write_bytes(f"device_1={tau}\r\n".encode())
        h.set_fields(self.settings[0], channelWidth=100, unitLetter="m", channelCount=0)
        program = self.launch(simulate=f"1,batch=50,seed=4,deadtime={tau}," + SOURCE)
        app = self.app()
        h.press(h.find_button(app, "Start"))
        self.wait_count("G", 5)
        ctgui.menu(app, "Decay Fit...")
        window = self.window()
        program.wait_trace(r"^decay dead_time: 0\.0002$")
        h.wait_for(lambda: int(self.traced().get("channels", 0)) > 250, timeout=120,
                   what="about five half-lives of channels")
        path, lines = self.stop_and_read()
        want = probe_fit(path, "--dead-time", tau, width="0.01")
        self.assertEqual(int(want["channels"]), lines)
        self.wait_shown(window, want)
        self.assert_same_fit(want, self.traced())
        self.assertEqual(h.read_text(h.find_text(window, "Dead time (s)")), tau)
        # With the dead time in the model the simulated half-life comes out;
        # without it the losses at the start flatten the curve far beyond its uncertainty.
        self.assert_near_truth(want, "half_life", HALF_LIFE)
        # ct_probe takes the logbook's dead time unless told otherwise.
        plain = probe_fit(path, "--dead-time", "0", width="0.01")
        self.assertGreater(float(plain["half_life"]), HALF_LIFE + 10 * float(want["half_life_sd"]))
        self.quit_with("alt+x")


if __name__ == "__main__":
    unittest.main()
