"""The help, open-output-file and print-preview commands. A recording
stand-in for xdg-open, first on PATH, shows what the program starts."""

import re
import subprocess
import unittest

import pyatspi

import ctgui
from ctgui import h


class CommandsTest(ctgui.GraphTest):
    def setUp(self):
        super().setUp()
        self.calls = h.make_stand_in(self.data, "xdg-open")

    def one_call(self):
        return h.wait_for(lambda: h.read_calls(self.calls), what="xdg-open to be called")

    def test_help_hands_the_whole_help_path_to_the_viewer(self):
        self.launch(simulate="1", accessibility=False)
        self.program.keys(ctgui.TITLE, "F1")
        self.assertEqual(self.one_call(),
                         [[str(self.data / "Help Files" / "QTX RV5 Help.chm")]])

    def test_help_opens_the_html_guide_where_the_desktop_has_no_chm_viewer(self):
        # xdg-mime knows no program for CHM files: the guide goes to the browser.
        asked = h.make_stand_in(self.data, "xdg-mime")
        program = self.launch(simulate="1", accessibility=False)
        self.program.keys(ctgui.TITLE, "F1")
        guide = str(h.REPO / "docs" / "guide" / "index.html")
        self.assertEqual(self.one_call(), [[guide]])
        self.assertIn(["query", "default", "application/vnd.ms-htmlhelp"], h.read_calls(asked))
        program.wait_trace("^status 1: No CHM viewer: opened the HTML guide$")

        # One that names a viewer gets the help file, and the status says so.
        viewer = self.data / "bin" / "xdg-mime"
        viewer.write_text("#!/bin/sh\necho xchm.desktop\n")
        after = len(program.traces())
        self.program.keys(ctgui.TITLE, "F1")
        help_file = str(self.data / "Help Files" / "QTX RV5 Help.chm")
        h.wait_for(lambda: len(h.read_calls(self.calls)) == 2, what="the second call")
        self.assertEqual(h.read_calls(self.calls)[1], [help_file])
        program.wait_trace("^status 1: Opened the help file$", after=after)

    def through_file_dialog(self, item, title, button, path, location=False):
        """Chooses File > `item`, types `path` into the dialog `title` and
        confirms with `button`, as a user does."""
        self.program.keys(ctgui.TITLE, "alt+f")
        app = self.app()
        # Clicked, not activated through the bus: the handler runs the dialog
        # modally and would hold the bus until it closes.
        ctgui.click(h.find_one(app, lambda n: n.getRoleName() == "menu item" and n.name == item, item))
        ctgui.through_file_dialog(app, title, button, path, location)

    def test_an_output_file_chosen_in_the_dialog_goes_whole_to_the_editor(self):
        chosen = self.data / "Output" / "Output_1 Mon Jan  1 10:00:00 2024.txt"
        chosen.write_bytes(b"12\r\n")
        self.launch(simulate="1")
        self.through_file_dialog("Open Output File", "Select Output  file", "Open", chosen, location=True)
        self.assertEqual(self.one_call(), [[str(chosen)]])

    def test_the_output_file_dialog_shows_the_output_folder_every_time(self):
        # The data folder given relative to the folder the program starts in,
        # as the demo gives it; the dialog shown, cancelled and shown again
        # lists the Output folder's files both times, and opens one by name.
        chosen = self.data / "Output" / "Output_2 Tue Jan  2 10:00:00 2024.txt"
        chosen.write_bytes(b"7\r\n")
        self.launch(simulate="1", env={"COUNTER_TIMER_DIR": f"./{self.data.name}"},
                    cwd=self.data.parent)
        for _ in range(2):
            self.program.keys(ctgui.TITLE, "alt+f")
            ctgui.click(h.find_one(self.app(), lambda n: n.getRoleName() == "menu item"
                                   and n.name == "Open Output File", "Open Output File"))
            dialog = h.find_one(self.app(), lambda n: n.name == "Select Output  file"
                                and n.getRoleName() in ("dialog", "file chooser"), "the dialog")
            h.find_one(dialog, lambda n: n.name == chosen.name and n.getRoleName() == "table cell"
                       and n.getState().contains(pyatspi.STATE_SHOWING), "the file in the list")
            ctgui.click(h.find_button(dialog, "Cancel"))
            h.wait_for(lambda: h.window_named("Select Output  file") is None,
                       what="the dialog to close")
        self.through_file_dialog("Open Output File", "Select Output  file", "Open", chosen.name,
                                 location=True)
        self.assertEqual(self.one_call(), [[str(chosen)]])

    def test_help_and_output_files_without_xdg_open_say_what_to_install(self):
        # PATH holds no xdg-open at all, as on a desktop without xdg-utils.
        empty = self.data / "no-programs"
        empty.mkdir()
        chosen = self.data / "Output" / "Output_1 Mon Jan  1 10:00:00 2024.txt"
        chosen.write_bytes(b"12\r\n")
        program = self.launch(simulate="1", env={"PATH": str(empty)})
        help_file = self.data / "Help Files" / "QTX RV5 Help.chm"
        for path in (help_file, chosen):
            after = len(program.traces())
            if path == help_file:
                program.keys(ctgui.TITLE, "F1")
            else:
                self.through_file_dialog("Open Output File", "Select Output  file", "Open", path,
                                         location=True)
            told = (f"Can't open '{path}': xdg-open is not installed. Install xdg-utils "
                    "(for the help file also a CHM viewer such as xchm).")
            program.wait_trace("^status: " + re.escape(told) + "$", after=after)
            program.wait_trace("^message: Error: " + re.escape(told) + "$", after=after)
            # Titled with the program's name as the desktop shows it.
            h.wait_for(lambda: h.window_named("QTX Counter Timer Error"), what="the dialog's title")
            self.close_error_dialog()
        self.assertFalse(h.read_calls(self.calls))

    def close_error_dialog(self):
        dialog = h.find_dialog(self.app())
        h.press_dialog_button(dialog, "OK")
        h.wait_for(lambda: not [d for d in h.find_all(self.app(), lambda n: n.getRoleName() in
                                                        ("dialog", "alert"))],
                   what="the error dialog to close")

    def test_a_screenshot_saved_through_the_dialog_is_a_730_by_300_picture(self):
        # A name with a space and the extension in capitals: PNG data.
        target = self.data / "shot one.PNG"
        self.launch(simulate="1")
        self.through_file_dialog("Save screen shot", "Save a screenshot", "Save", target)
        h.wait_for(lambda: target.is_file() and target.stat().st_size > 0, what="the picture")
        identified = subprocess.run(["identify", "-format", "%m %w %h", str(target)],
                                    capture_output=True, text=True, check=True).stdout.strip()
        self.assertEqual(identified, "PNG 730 300")

    def test_find_usb_devices_reports_and_sends_nothing(self):
        program = self.launch(simulate="1")
        ctgui.menu(self.app(), "Find USB Devices")
        program.wait_trace(r"^status: USB Device Found$")
        self.assertEqual([e.letter for e in program.exchanges()], ["H"])

    def test_print_preview_opens_its_frame(self):
        self.launch(simulate="1")
        ctgui.menu(self.app(), "Print Preview...")
        h.wait_for(lambda: h.window_named("Print Plot"), what="the Print Plot frame")


if __name__ == "__main__":
    unittest.main()
