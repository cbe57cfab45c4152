"""The graph after readings: the curve on screen, and the six-graph limit."""

import time
import unittest

import ctgui
from ctgui import h

BLUE = (0, 0, 255)
WHITE = (255, 255, 255)
MARGINS = {"top": 5, "right": 5, "bottom": 50, "left": 100}
PEN = 2   # half the pen's width, rounded up


class GraphTest(ctgui.GraphTest):
    def test_the_curve_is_drawn_in_blue_inside_the_margins(self):
        h.set_fields(self.settings[0], channelWidth=2, unitLetter="m", channelCount=0)
        program = self.launch(simulate="1,batch=50,rate=20000")
        app = self.app()
        h.press(h.find_button(app, "Start"))
        self.wait_count("G", 5)
        h.press(h.find_button(app, "Stop"))
        self.wait_count("S", 1)
        program.wait_trace(r"^box ID_TEXTCTRL1: $")

        picture = ctgui.Picture(h.screenshot(self.data / "window.png"))
        x, y, width, height = ctgui.window_geometry(program.window(ctgui.TITLE))
        # The plot is the white area of the lower half.
        lower = (x, y + height // 2, x + width, y + height)
        white = picture.find(WHITE, lower)
        self.assertTrue(white, "no plot in the lower half")
        left = min(p[0] for p in white)
        right = max(p[0] for p in white)
        top = min(p[1] for p in white)
        bottom = max(p[1] for p in white)
        self.assertGreater(right - left, width // 2)

        blue = picture.find(BLUE, (left, top, right + 1, bottom + 1))
        self.assertGreater(len(blue), 200, "no curve drawn")
        inside = (left + MARGINS["left"] - PEN, top + MARGINS["top"] - PEN,
                  right - MARGINS["right"] + PEN, bottom - MARGINS["bottom"] + PEN)
        outside = [p for p in blue if not (inside[0] <= p[0] <= inside[2]
                                           and inside[1] <= p[1] <= inside[3])]
        self.assertEqual(outside[:5], [], f"curve outside the margins {inside}")

    def repainted_during_a_slow_reading(self, latency):
        # Two instruments at `latency` ms an exchange: each reading tick
        # outlasts the 10 ms reading timer. The graph must still be drawn
        # while the reading runs, and no value may be lost for it.
        for settings in self.settings:
            h.set_fields(settings, channelWidth=100, unitLetter="m", channelCount=0)
        program = self.launch(simulate=f"2,latency={latency},rate=2000")
        app = self.app()
        h.press(h.find_button(app, "Start"))
        self.wait_count("G", 6)   # the ticks run back to back by now
        under_way = len(program.traces())
        first = program.wait_trace(r"^graph painted$", after=under_way)[0]
        program.wait_trace(r"^graph painted$", after=first + 1)
        self.assertEqual(self.exchanges("S"), [], "the reading ended before the graph was drawn")

        h.press(h.find_button(app, "Stop"))
        self.wait_count("S", 2)
        self.quit_with("alt+x")
        _, lost = h.read_sim_log(program.sim_log)
        self.assertEqual(lost, {0: 0, 1: 0})

    def test_the_graph_is_repainted_during_a_reading_of_16_ms_exchanges(self):
        self.repainted_during_a_slow_reading(16)

    def test_the_graph_is_repainted_during_a_reading_of_35_ms_exchanges(self):
        self.repainted_during_a_slow_reading(35)

    def test_the_seventh_graph_stops_the_reading_and_says_so(self):
        # Each reading ends by itself after its first reply.
        h.set_fields(self.settings[0], channelWidth=2, unitLetter="m", channelCount=3)
        program = self.launch(simulate="1,batch=50")
        app = self.app()
        start = h.find_button(app, "Start")

        for run in range(1, 7):
            h.press(start)
            self.wait_count("S", run, what=f"the end of reading {run}")
            if run == 1:
                overwrite = ctgui.check_box(app, "Overwrite Graph")
                h.press(overwrite)
                h.wait_for(lambda: not ctgui.is_checked(overwrite), what="Overwrite Graph unchecked")
        # A new second, so that a file the refused start wrote would have a
        # name of its own.
        last_stop = time.time()
        h.wait_for(lambda: int(time.time()) > int(last_stop), what="the next second")
        files_before = {p: p.read_bytes() for p in self.outputs(0)}

        ctgui.click(start)
        program.wait_trace(rf"^message: Error: {ctgui.SIX_GRAPHS}$")
        dialog = h.find_dialog(app)
        self.assertIn(ctgui.SIX_GRAPHS, h.dialog_text(dialog))
        letters = [e.letter for e in program.exchanges() if e.letter != "G"]
        self.assertEqual(letters[-2:], ["R", "S"])   # stopped before a single poll
        h.press_dialog_button(dialog, "OK")
        h.wait_for(lambda: not h.find_all(app, lambda n: n.getRoleName() in ("dialog", "alert")),
                   what="the message box to close")
        self.quit_with("alt+x")
        # The refused start never ran: neither its stop nor the quit's
        # writes a file, and the six readings are in their files once.
        self.assertEqual({p: p.read_bytes() for p in self.outputs(0)}, files_before)

    def test_a_limit_met_inside_a_reading_tick_shows_the_stop_behind_its_message(self):
        # Triggered, Overwrite Graph off: a trigger-removed marker inside a
        # reading tick meets the limit and stops the reading. The message box
        # opens inside that tick; behind it the window must already show the
        # stop (Channel Count emptied), not the tick's texts held back until OK.
        h.set_fields(self.settings[0], triggerMode="1", channelWidth=10, unitLetter="m", channelCount=0)
        program = self.launch(simulate="1,batch=20,trigger=100:10")
        app = self.app()
        overwrite = ctgui.check_box(app, "Overwrite Graph")
        h.press(overwrite)
        h.wait_for(lambda: not ctgui.is_checked(overwrite), what="Overwrite Graph unchecked")
        h.press(h.find_button(app, "Start"))
        program.wait_trace(rf"^message: Error: {ctgui.SIX_GRAPHS}$")
        dialog = h.find_dialog(app)
        box = h.find_text(app, "Channel Count")
        h.wait_for(lambda: h.read_text(box) == "", timeout=5, what="Channel Count emptied by the stop")
        h.press_dialog_button(dialog, "OK")
        self.quit_with("alt+x")


if __name__ == "__main__":
    unittest.main()
