"""Sum mode: triggered readings of two instruments added channel by channel.

The sum files are checked against the simulator's log, folded here with the
harness's own triggered fold (one trigger flag for both instruments, each
period closed at its instrument's trigger-removed marker) and added up
channel by channel, independently of the program."""

import os
import re
import subprocess
import unittest

import ctgui
from ctgui import h

WIDTH, UNIT = 10, "m"              # 1 ms channels: 5 ticks each
TICKS = h.channel_ticks(WIDTH, UNIT)
# Periods of 20 channels on, 12 off; batch=50 brings about thirty a second.
SIMULATE = "2,batch=50,trigger=100:60,seed=7"


def periods_of(exchanges):
    """Each instrument's trigger periods of the first reading in the log (R
    to S), as lists of completed channels: (closed, partial), the periods
    closed by their trigger-removed marker and the channels completed since
    the last one when the S came, a partial sweep that no sum takes."""
    closed, partial = {0: [], 1: []}, {}

    def removed(slot):
        closed[slot].append(fold.folds[slot].channels)
        fold.folds[slot] = h.ChannelFold()

    fold = h.TriggeredFold(slots=2, on_removed=removed)
    running = set()
    for e in exchanges:
        if e.letter == "R" and e.echo:
            running.add(e.slot)
        elif e.letter == "S" and e.slot in running:
            running.discard(e.slot)
            partial[e.slot] = fold.folds[e.slot].channels
        elif e.letter == "G" and e.echo and e.slot in running:
            for v in e.values:
                fold.add(e.slot, v, TICKS)
    return closed, partial


def summed(periods, limit=0):
    """The channel-by-channel sum of `periods`, each taken up to `limit`
    channels (0: all)."""
    total = []
    for channels in periods:
        for k, count in enumerate(channels[:limit] if limit else channels):
            if k == len(total):
                total.append(0)
            total[k] += count
    return total


class SumTest(ctgui.GraphTest):
    def setUp(self):
        super().setUp()
        for path in self.settings:
            h.set_fields(path, channelWidth=WIDTH, unitLetter=UNIT, channelCount=0, triggerMode="1")

    def sums(self, slot):
        return sorted((self.data / "Output").glob(f"Sum_{slot + 1} *.txt"))

    def keep_items(self, sum_on, keep):
        (self.data / "ct_graph windows.txt").write_bytes(
            f"sum.on={int(sum_on)}\r\nsum.keep_sweep_files={int(keep)}\r\n".encode())

    def read_a_sum(self, at_least=10):
        """Start, at least `at_least` sweeps on both instruments, Stop; the
        periods folded from the log."""
        program = self.program
        app = self.app()
        h.press(h.find_button(app, "Start"))
        for slot in (0, 1):
            program.wait_trace(rf"^sum shown: {slot} (\d\d+) sweeps")
        h.wait_for(lambda: any(int(m.group(1)) >= at_least for t in program.traces()
                               for m in [re.match(r"^sum shown: 1 (\d+) sweeps", t)] if m),
                   what=f"{at_least} sweeps")
        h.press(h.find_button(app, "Stop"))
        self.wait_count("S", 2)
        for slot in (0, 1):
            h.wait_for(lambda slot=slot: self.sums(slot), what=f"the sum file of instrument {slot + 1}")
        return periods_of(program.exchanges())

    def test_the_menu_item_sums_each_instrument_and_writes_no_period_files(self):
        # 15 channels of each 20-channel period go into the sum.
        for path in self.settings:
            h.set_fields(path, channelCount=15)
        program = self.launch(simulate=SIMULATE)
        program.wait_trace(r"^sum mode: off, keep each sweep's file: off$")
        ctgui.menu(self.app(), "Sum Triggered Readings")
        program.wait_trace(r"^sum mode: on, keep each sweep's file: off$")
        self.assertIn("sum.on=1", (self.data / "ct_graph windows.txt").read_text())
        periods, _ = self.read_a_sum()

        for slot in (0, 1):
            [path] = self.sums(slot)
            expected = summed(periods[slot], 15)
            self.assertEqual(len(expected), 15)
            self.assertEqual(path.read_bytes(), h.output_text(expected),
                             f"{path.name} is not the sum of the {len(periods[slot])} periods")
        self.assertEqual(self.outputs(0) + self.outputs(1), [], "per-period files written in sum mode")
        n0, n1 = len(periods[0]), len(periods[1])
        final = [t for t in program.traces() if t.startswith("status 2: ")][-1]
        self.assertEqual(final, "status 2: " + (f"Sums of {n0} sweeps" if n0 == n1
                                                 else f"Sums of {n0} and {n1} sweeps"))
        for slot, n in ((0, n0), (1, n1)):
            shown = [t for t in program.traces() if t.startswith(f"sum shown: {slot} ")][-1]
            self.assertEqual(shown, f"sum shown: {slot} {n} sweeps 15 channels")

    def test_kept_sweep_files_are_as_without_the_sum(self):
        self.keep_items(True, True)
        program = self.launch(simulate=SIMULATE)
        program.wait_trace(r"^sum mode: on, keep each sweep's file: on$")
        periods, partial = self.read_a_sum()
        for slot in (0, 1):
            [path] = self.sums(slot)
            self.assertEqual(path.read_bytes(), h.output_text(summed(periods[slot])))
            # Each period in a file of its own as without the sum, the one
            # still open at the stop too (periods that end within one second
            # share that second's file).
            h.wait_for(lambda slot=slot: self.outputs(slot), what="the period files")
            files = b"".join(p.read_bytes() for p in self.outputs(slot))
            self.assertEqual(files, b"".join(h.output_text(c) for c in periods[slot] + [partial[slot]]))

    def follow_the_sum(self, title):
        """Chooses "Sum of sweeps" in the "Follow" choice of the window `title`."""
        window = h.find_one(self.app(), lambda n: n.getRoleName() == "frame" and n.name == title,
                            f"the window {title!r}")
        combo = h.find_one(window, lambda n: n.getRoleName() == "combo box" and n.name == "Follow",
                           "the Follow choice")
        items = h.find_all(combo, lambda n: n.getRoleName() == "menu item")
        combo.querySelection().selectChild([n.name for n in items].index("Sum of sweeps"))

    def test_the_statistics_window_follows_the_sum_of_the_selected_instrument(self):
        self.keep_items(True, False)
        program = self.launch(simulate=SIMULATE)
        program.keys(ctgui.TITLE, "ctrl+t")
        self.follow_the_sum("Counting statistics")
        program.wait_trace(r"^stats title: Counting statistics: no sweep summed yet$")
        periods, _ = self.read_a_sum()
        n = len(periods[0])
        full = min(len(c) for c in periods[0])
        title = program.wait_trace(rf"^stats title: Counting statistics: sum of {n} sweeps, ")[1]
        self.assertEqual(title, f"stats title: Counting statistics: sum of {n} sweeps, {full} channels in every sweep")
        # The numbers of the channels every sweep reached, from the sum file,
        # from channel 1: channel 0 holds the trigger marker's empty tick.
        [path] = self.sums(0)
        counts = [int(x) for x in path.read_text().split()][1:full]

        def last(key):
            shown = [t for t in program.traces() if t.startswith(f"stats {key}: ")]
            return shown[-1].split(": ", 1)[1] if shown else None
        h.wait_for(lambda: last("total") == str(sum(counts)), what=f"stats total {sum(counts)}, not {last('total')}")
        self.assertEqual(last("channels"), str(full - 1))

    def test_the_decay_fit_window_follows_a_sum_of_decays_as_ct_probe_fits_its_file(self):
        # Each 60-channel sweep holds the same decay (half-life 10 ms) over a
        # background; the fit starts at channel 1, past the marker's tick.
        half_life = 0.01
        self.keep_items(True, False)
        for path in self.settings:
            h.set_fields(path, channelCount=60)
        program = self.launch(simulate="1,batch=25,trigger=300:100,rate=20000,decay=0.01,background=400,"
                                       "trigger-decay,seed=5")
        app = self.app()
        ctgui.menu(app, "Decay Fit...")
        self.follow_the_sum("Decay fit")
        window = h.find_one(app, lambda n: n.getRoleName() == "frame" and n.name.startswith("Decay fit"),
                            "the decay-fit window")
        h.set_text(h.find_text(window, "First channel"), "1")
        h.press(h.find_button(app, "Start"))
        program.wait_trace(r"^sum shown: 0 ([5-9]\d|\d\d\d+) sweeps", timeout=60)
        h.press(h.find_button(app, "Stop"))
        self.wait_count("S", 1)
        [path] = h.wait_for(lambda: self.sums(0), what="the sum file")
        sweeps = len(periods_of(program.exchanges())[0][0])
        program.wait_trace(rf"^decay title: Decay fit: sum of {sweeps} sweeps, 60 channels in every sweep$")

        run = subprocess.run([os.environ.get("CT_PROBE") or str(h.build_dir() / "probe" / "ct_probe"), "fit",
                              str(path), "--first", "1"], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stderr)
        want = dict(line.split("=", 1) for line in run.stdout.splitlines())

        def traced():
            last = {}
            for t in program.traces():
                if t.startswith("decay ") and ": " in t:
                    key, value = t[len("decay "):].split(": ", 1)
                    last[key] = value
            return last
        # The same fit of the same counts: the same printed numbers, once the
        # window has fitted the final sum.
        keys = ("half_life", "half_life_sd", "channels")
        h.wait_for(lambda: all(traced().get(k) == want[k] for k in keys),
                   what=f"the window's fit {[(k, traced().get(k)) for k in keys]} to be ct_probe's {want}")
        self.assertEqual(want["channels"], "59")
        self.assertLess(abs(float(want["half_life"]) - half_life), 3 * float(want["half_life_sd"]), want)

    def test_sweeps_faster_than_frames_still_redraw_the_sum_while_it_runs(self):
        # Periods of two ticks, hundreds of sweeps a second: every sweep asks
        # for a redraw, and the sum must still be drawn, at most once a
        # frame, while the reading runs, not only after its stop.
        self.keep_items(True, False)
        program = self.launch(simulate="1,trigger=1:1,seed=7")
        program.wait_trace(r"^sum mode: on, keep each sweep's file: off$")
        h.press(h.find_button(app := self.app(), "Start"))

        def shown():
            return {t for t in program.traces() if t.startswith("sum shown: 0 ")}
        h.wait_for(lambda: len(shown()) >= 5, timeout=20, what="five redraws of a running sum")
        self.assertFalse(self.sums(0), "the sum was shown only after a stop")
        h.press(h.find_button(app, "Stop"))
        self.wait_count("S", 1)

    def test_without_the_sum_a_triggered_reading_is_as_before(self):
        self.keep_items(False, True)
        program = self.launch(simulate=SIMULATE)
        program.wait_trace(r"^sum mode: off, keep each sweep's file: on$")
        app = self.app()
        h.press(h.find_button(app, "Start"))
        self.wait_outputs(1, 3)
        h.press(h.find_button(app, "Stop"))
        self.wait_count("S", 2)
        periods, partial = periods_of(program.exchanges())
        h.wait_for(lambda: len(b"".join(p.read_bytes() for p in self.outputs(1)))
                   >= len(b"".join(h.output_text(c) for c in periods[1] + [partial[1]])),
                   what="the stop's file")
        for slot in (0, 1):
            files = b"".join(p.read_bytes() for p in self.outputs(slot))
            self.assertEqual(files, b"".join(h.output_text(c) for c in periods[slot] + [partial[slot]]))
        self.assertEqual(self.sums(0) + self.sums(1), [])
        self.assertFalse([t for t in program.traces() if t.startswith("sum shown: ")])


if __name__ == "__main__":
    unittest.main()
