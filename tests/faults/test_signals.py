"""SIGTERM, SIGHUP and SIGINT in the middle of a reading run the ordinary
shutdown of both programs: S to every instrument (and for ct_graph then H
with the high voltage 0), the output files holding exactly the fold of the
logged values, no journal left behind, exit status 0. The same while an
error dialog is open: nobody needs to be there to press its button."""

import csv
import os
import signal
import subprocess
import unittest

from faultsupport import TITLES, FaultTest, h

CANT_OPEN_SETTINGS_2 = r"^message: .*Error: can't open file '.*Settings_2\.txt'"
SIGNALS = (signal.SIGTERM, signal.SIGHUP, signal.SIGINT)


class SignalShutdownTest(FaultTest):
    def signalled(self, name, signum, open_dialog=None):
        program = self.launch(name, "2,batch=20")
        self.letter("R", wait=False)
        self.wait_gets(0, 5)
        self.wait_gets(1, 5)
        if open_dialog:
            open_dialog()
        os.kill(program.process.pid, signum)
        # A second signal while the shutdown runs does not start it again.
        try:
            os.kill(program.process.pid, signum)
        except ProcessLookupError:
            pass
        self.assert_shut_down(name)
        # The logbook tells this end from Quit's.
        with open(self.data / "Output" / "Readings.csv", newline="", encoding="utf-8") as f:
            ends = [row["end"] for row in csv.DictReader(f)]
        self.assertEqual(ends, ["signal", "signal"])

    def test_graph(self):
        for signum in SIGNALS:
            with self.subTest(signal=signum.name):
                self.setUp()
                self.signalled("ct_graph", signum)

    def test_text(self):
        for signum in SIGNALS:
            with self.subTest(signal=signum.name):
                self.setUp()
                self.signalled("ct_text", signum)

    def open_error_dialog(self):
        self.settings[1].unlink()
        self.program.wait_trace(CANT_OPEN_SETTINGS_2)
        app = h.find_app(self.program.name)
        self.assertIn("Settings_2.txt", h.dialog_text(h.find_dialog(app)))

    def open_file_dialog(self):
        self.program.keys(TITLES["ct_graph"], "alt+f")
        app = h.find_app("ct_graph")
        item = h.find_one(app, lambda n: n.getRoleName() == "menu item" and n.name == "Open Output File",
                          "menu item 'Open Output File'")
        # Clicked with the pointer: an accessible action would hold the bus
        # while the dialog runs.
        e = item.queryComponent().getExtents(0)
        subprocess.run(["xdotool", "mousemove", "--sync", str(e.x + e.width // 2),
                        str(e.y + e.height // 2), "click", "1"], check=True)
        h.find_one(app, lambda n: n.name == "Select Output  file"
                   and n.getRoleName() in ("dialog", "file chooser"), "the file dialog")

    def click_menu_item(self, name):
        self.program.keys(TITLES["ct_graph"], "alt+f")
        app = h.find_app("ct_graph")
        item = h.find_one(app, lambda n: n.getRoleName() == "menu item" and n.name == name,
                          f"menu item '{name}'")
        e = item.queryComponent().getExtents(0)
        subprocess.run(["xdotool", "mousemove", "--sync", str(e.x + e.width // 2),
                        str(e.y + e.height // 2), "click", "1"], check=True)
        return app

    def open_print_dialog(self):
        app = self.click_menu_item("Print...")
        h.find_one(app, lambda n: n.getRoleName() in ("dialog", "frame") and n.name == "Print",
                   "the print dialog")

    def test_graph_with_print_dialog(self):
        self.signalled("ct_graph", signal.SIGTERM, self.open_print_dialog)

    def test_graph_with_error_dialog(self):
        self.signalled("ct_graph", signal.SIGTERM, self.open_error_dialog)

    def test_text_with_error_dialog(self):
        self.signalled("ct_text", signal.SIGHUP, self.open_error_dialog)

    def test_graph_with_file_dialog(self):
        self.signalled("ct_graph", signal.SIGINT, self.open_file_dialog)

    def test_graph_with_six_graph_message_open(self):
        """The message box of the six-graph limit runs its own loop inside a
        reading tick; the signal ends it and the window closes after the
        tick."""
        for path in self.settings:
            h.set_fields(path, triggerMode="1")
        program = self.launch("ct_graph", "2,batch=20,trigger=10:10")
        import pyatspi
        app = h.find_app("ct_graph")
        box = h.find_one(app, lambda n: n.getRoleName() == "check box" and n.name == "Overwrite Graph",
                         "check box 'Overwrite Graph'")
        if box.getState().contains(pyatspi.STATE_CHECKED):
            h.press(box)
        h.wait_for(lambda: not box.getState().contains(pyatspi.STATE_CHECKED), what="unchecked")
        self.letter("R", wait=False)
        program.wait_trace(r"^message: Error: Sorry you can only plot 6 graphs")
        h.find_dialog(app)
        os.kill(program.process.pid, signal.SIGTERM)
        code = program.wait_exit(timeout=60)
        self.assertEqual(code, 0, program.stderr_text()[-3000:])
        self.assert_no_sanitizer_report()
        exchanges = program.exchanges()
        for slot in (0, 1):
            mine = [e for e in exchanges if e.slot == slot]
            self.assertEqual([e.letter for e in mine[-2:]], ["S", "H"], f"slot {slot}")
            self.assertEqual(h.payload_settings(mine[-1].payload)["highVoltage"], 0)


if __name__ == "__main__":
    unittest.main()
