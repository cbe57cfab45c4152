"""Values typed into the settings controls and confirmed with their Enter
buttons reach the instrument and the settings file, which keeps its own
comments and layout."""

import shutil
import unittest

import ctgui
from ctgui import h


def centre(node):
    import pyatspi
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x + e.width / 2, e.y + e.height / 2


def enter_for(app, box):
    """The "Enter" button that confirms `box`: the nearest one to its right
    on the same line (three buttons share the label)."""
    bx, by = centre(box)
    buttons = h.find_all(app, lambda n: n.getRoleName() == "push button" and n.name == "Enter")
    right = [(abs(centre(b)[1] - by) * 10 + centre(b)[0] - bx, b) for b in buttons
             if centre(b)[0] > bx]
    return min(right, key=lambda pair: pair[0])[1]


class SettingsControlsTest(ctgui.GraphTest):
    def expected_file(self, **values):
        """The original first settings file with only `values` changed."""
        copy = self.data / "expected.txt"
        shutil.copyfile(self.settings[0], copy)
        h.set_fields(copy, **values)
        return copy.read_bytes()

    def last_h(self):
        return h.payload_settings(self.exchanges("H")[-1].payload)

    def test_confirmed_values_are_sent_and_saved(self):
        program = self.launch(simulate="1")
        app = self.app()
        width = h.find_text(app, "Channel Width")
        voltage = h.find_text(app, "High Voltage")
        channels = h.find_text(app, "Number of Channels")

        # A width is applied and saved, not sent; the box shows what is used.
        h.select_radio(app, "Millisecond")
        h.set_text(width, "0.5")
        h.press(enter_for(app, width))
        program.wait_trace(r"^box ID_TEXTCTRL2: 0\.4$")
        want = self.expected_file(channelWidth=4, unitLetter="m")
        h.wait_for(lambda: self.settings[0].read_bytes() == want, what="the saved width")
        self.assertEqual(len(self.exchanges("H")), 1)

        # The high voltage goes out at once, with the width confirmed before.
        h.set_text(voltage, "750")
        h.press(enter_for(app, voltage))
        self.wait_count("H", 2)
        self.assertEqual(self.last_h(), dict(ctgui.settings_of(self.settings[0]),
                                             highVoltage=750, channelWidth=4, unitLetter="m"))
        want = self.expected_file(channelWidth=4, unitLetter="m", highVoltage=750)
        h.wait_for(lambda: self.settings[0].read_bytes() == want, what="the saved high voltage")

        # Too many channels become 65535.
        h.set_text(channels, "70000")
        h.press(enter_for(app, channels))
        self.wait_count("H", 3)
        self.assertEqual(h.read_text(channels), "65535")
        self.assertEqual(self.last_h()["channelCount"], 65535)

        # The sixth discriminator level is 5000.
        ctgui.choose(app, "  2 mV", "  6 mV")
        self.wait_count("H", 4)
        self.assertEqual(self.last_h()["discriminatorLevel"], 5000)
        want = self.expected_file(channelWidth=4, unitLetter="m", highVoltage=750,
                                  channelCount=65535, discriminatorLevel=5000)
        h.wait_for(lambda: self.settings[0].read_bytes() == want, what="all values saved")
        self.quit_with("alt+x")

    def test_boxes_refuse_typing_beyond_their_length_but_show_the_programs_texts(self):
        h.set_fields(self.settings[0], unitLetter="x")
        self.launch(simulate="1")
        app = self.app()
        # The unknown unit letter puts "Error" into a box that takes 3 typed characters.
        width = h.find_text(app, "Channel Width")
        h.wait_for(lambda: h.read_text(width) == "Error", what="Error in the width box")
        for name, typed, kept in (("Channel Width", "1234", "123"),
                                  ("High Voltage", "12345", "1234"),
                                  ("Number of Channels", "123456", "12345")):
            with self.subTest(box=name):
                box = h.find_text(app, name)
                h.set_text(box, typed)
                self.assertEqual(h.read_text(box), kept)


if __name__ == "__main__":
    unittest.main()
