"""Self-test of the harness's pure parts: the end-to-end tests trust them."""

import os
import tempfile
import unittest
from pathlib import Path

import ctharness as h

# A settings file in the usual shape: comments with letters and digits, one
# group per line, a group split by '.', and a ';' right after a group.
SAMPLE = (b"; Settings of counter-timer 1 (R S H)\r\n"
          b"S ; command letter\r\n"
          b"05.00\r\n"
          b"1740;level 99\r\n"
          b"00100\r\n"
          b"0001 s 0 0 0\r\n")


class SettingsFileTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.path = Path(self.dir.name) / "Settings_1.txt"
        self.path.write_bytes(SAMPLE)

    def tearDown(self):
        self.dir.cleanup()

    def test_reads_the_nine_groups_outside_comments(self):
        self.assertEqual(h.read_fields(SAMPLE), {
            "commandLetter": "S", "highVoltage": "0500", "discriminatorLevel": "1740",
            "channelCount": "00100", "channelWidth": "0001", "unitLetter": "s",
            "triggerMode": "0", "reserved1": "0", "reserved2": "0"})

    def test_bare_line_feed_does_not_end_a_group(self):
        self.assertEqual(h.read_fields(b"R\r\n12\n34 5")["highVoltage"], "1234")

    def test_set_letter_changes_one_byte_only(self):
        for letter in "RXHs":
            h.set_letter(self.path, letter)
            after = self.path.read_bytes()
            diff = [k for k in range(len(SAMPLE)) if after[k] != SAMPLE[k]]
            self.assertEqual(len(after), len(SAMPLE))
            self.assertEqual(diff, [SAMPLE.index(b"S ;")])
            self.assertEqual(h.read_fields(after)["commandLetter"], letter)

    def test_set_fields_pads_numbers_and_keeps_layout(self):
        h.set_fields(self.path, triggerMode="1", channelWidth=25, highVoltage=700)
        after = self.path.read_bytes()
        self.assertEqual(after, SAMPLE.replace(b"05.00", b"07.00").replace(b"0001 s 0", b"0025 s 1"))

    def test_set_fields_refuses_a_value_that_does_not_fit(self):
        with self.assertRaises(ValueError):
            h.set_fields(self.path, highVoltage=12345)
        self.assertEqual(self.path.read_bytes(), SAMPLE)

    def test_replace_leaves_no_temporary_file(self):
        h.set_letter(self.path, "R")
        self.assertEqual(os.listdir(self.dir.name), ["Settings_1.txt"])


class SimulatorLogTest(unittest.TestCase):
    LOG = ("0 R R 53 00 f4 01 cc 06 00 00 01 00 73 30 30 30 00\n"
           "1 R - 53 00 f4 01 cc 06 00 00 01 00 73 30 30 30 00\n"
           "0 G G 3 0 65535 7\n"
           "0 G G\n"
           "1 G -\n"
           "0 lost 0\n"
           "1 lost 12\n")

    def test_parses_every_kind_of_line(self):
        ex, lost = h.parse_sim_log(self.LOG)
        self.assertEqual([(e.slot, e.letter, e.echo) for e in ex],
                         [(0, "R", "R"), (1, "R", ""), (0, "G", "G"), (0, "G", "G"), (1, "G", "")])
        self.assertEqual(ex[2].values, [3, 0, 65535, 7])
        self.assertEqual(ex[3].values, [])
        self.assertEqual(lost, {0: 0, 1: 12})
        self.assertEqual(h.payload_settings(ex[0].payload), {
            "commandLetter": "S", "highVoltage": 500, "discriminatorLevel": 1740,
            "channelCount": 0, "channelWidth": 1, "unitLetter": "s", "triggerMode": "0",
            "reserved1": "0", "reserved2": "0"})

    def test_rejects_malformed_lines(self):
        for bad in ("0 R R 01 02\n", "zero G G\n", "0\n"):
            with self.assertRaises(ValueError, msg=bad):
                h.parse_sim_log(bad)


class FoldTest(unittest.TestCase):
    def test_plain_fold(self):
        cases = [  # values, ticks, completed channels
            ([1, 2, 3, 4, 5], 2, [3, 7]),
            ([1, 2, 3], 0, [1, 2, 3]),            # 0 ticks close a channel on every value
            ([1, 2, 3], 1, [1, 2, 3]),
            ([1, 2], 3, []),
            ([0xFFFF, 0xFFFE], 1, [65535, 65534]),  # markers are counts when untriggered
            ([0xFFFFFFFF, 2], 2, [1]),              # counts wrap modulo 2^32
        ]
        for values, ticks, expected in cases:
            self.assertEqual(h.fold_values(values, ticks), expected, (values, ticks))

    def test_triggered_fold_shares_one_flag(self):
        removed = []
        f = h.TriggeredFold(on_removed=removed.append)
        for v in [5, 6, 0xFFFF, 2, 3]:        # values before the marker are dropped
            f.add(0, v, 2)
        for v in [4, 0xFFFE, 9]:              # the second instrument closes the period
            f.add(1, v, 1)
        f.add(0, 8, 2)                        # dropped: no period open
        f.add(1, 0xFFFF, 1)                   # opens it for both
        f.add(0, 1, 2)
        self.assertEqual(f.folds[0].channels, [2, 4])  # marker as 0 + 2, then 3 + 1
        self.assertEqual((f.folds[0].filling, f.folds[0].ticks_in), (0, 0))
        self.assertEqual(f.folds[1].channels, [4, 0])
        self.assertEqual(removed, [1])

    def test_fold_of_one_reading_from_the_log(self):
        def run(slot, width):  # an R of `slot` with channels of `width` tenths of a ms, unit m
            return f"{slot} R R 52 00 f4 01 cc 06 00 00 {width:02x} 00 6d 30 30 30 00\n"
        stop = "0 S S 53 00 f4 01 cc 06 00 00 04 00 6d 30 30 30 00\n"
        exchanges, _ = h.parse_sim_log(
            run(0, 4) + run(1, 2) + "0 G G 1 2 3\n1 G G 9\n0 G -\n0 G G 4 5\n" + stop
            + "1 G G 8\n0 G G 100\n" + run(0, 6) + "0 G G 1 1 1 1\n"
            + stop.replace("0 S", "1 S") + "0 G G 1 1\n")
        cases = [  # slot, reading, stop, ticks, channels (folded by hand)
            (0, 0, "S", None, [3, 7]),               # 2 ticks from the first R's 0.4 ms
            (0, 0, "S", 1, [1, 2, 3, 4, 5]),         # the given ticks win
            (0, -1, "S", None, [3, 3]),              # no S after the last R: to the end, 3 ticks
            (0, 0, None, None, [3, 7, 105, 2, 2, 2]),
            (1, 0, "S", None, [9, 8]),               # the other slot's S ends nothing here
        ]
        for slot, reading, stop_letter, ticks, channels in cases:
            self.assertEqual(h.fold_reading(exchanges, slot, reading, stop_letter, ticks), channels,
                             (slot, reading, stop_letter, ticks))

    def test_channel_ticks(self):
        cases = [(1, "H", 18_000_000), (1, "M", 300_000), (1, "s", 5_000), (3, "m", 1),
                 (2, "m", 1), (1, "m", 0), (25, "m", 12), (7, "x", 99)]
        for width, unit, ticks in cases:
            self.assertEqual(h.channel_ticks(width, unit, previous=99), ticks, (width, unit))

    def test_output_text(self):
        self.assertEqual(h.output_text([0, 12, 4294967295]), b"0\r\n12\r\n4294967295\r\n")
        self.assertEqual(h.output_text([]), b"")


class StandInTest(unittest.TestCase):
    def test_records_arguments_whole(self):
        with tempfile.TemporaryDirectory() as d:
            calls = h.make_stand_in(d, "xdg-open")
            import subprocess
            subprocess.run([str(Path(d) / "bin" / "xdg-open"), "/a b/Help Files/x; y.chm"], check=True)
            subprocess.run([str(Path(d) / "bin" / "xdg-open"), "second"], check=True)
            self.assertEqual(h.read_calls(calls), [["/a b/Help Files/x; y.chm"], ["second"]])


if __name__ == "__main__":
    unittest.main()
