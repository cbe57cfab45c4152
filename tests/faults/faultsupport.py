"""What the fault-injection tests share: a fresh data folder per test, the
two programs on simulated counter-timers, a count of the settings watch's
polls (by the openings of Settings_2.txt, which every poll reads), and the
checks that a program ended cleanly and without a sanitizer report."""

import ctypes
import os
import re
import struct
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "harness"))
import ctharness as h  # noqa: E402

TITLES = {"ct_graph": "QTX Counter Timer", "ct_text": "QTX CT"}
QUIT_KEYS = {"ct_graph": "alt+x", "ct_text": "alt+F4"}
SANITIZER_REPORT = re.compile(r"ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:")
IN_OPEN = 0x20


class OpenCounter:
    """Counts the openings of one file of a folder through inotify."""

    def __init__(self, folder, name):
        self._libc = ctypes.CDLL(None, use_errno=True)
        self._fd = self._libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self._fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if self._libc.inotify_add_watch(self._fd, os.fsencode(str(folder)), IN_OPEN) < 0:
            raise OSError(ctypes.get_errno(), f"inotify_add_watch {folder}")
        self._name = os.fsencode(name)
        self._count = 0

    def count(self):
        while True:
            try:
                buf = os.read(self._fd, 65536)
            except BlockingIOError:
                return self._count
            offset = 0
            while offset + 16 <= len(buf):
                _, mask, _, length = struct.unpack_from("iIII", buf, offset)
                name = buf[offset + 16:offset + 16 + length].rstrip(b"\0")
                offset += 16 + length
                if mask & IN_OPEN and name == self._name:
                    self._count += 1

    def close(self):
        os.close(self._fd)


class FaultTest(h.ProgramTest):
    """A data folder with the sample settings files, both set to channels of
    1 ms (5 ticks), continuous readings."""

    WIDTH, UNIT = 10, "m"
    temp_prefix = "ct-faults-"

    def setUp(self):
        super().setUp()
        for path in self.settings:
            h.set_fields(path, channelWidth=self.WIDTH, unitLetter=self.UNIT, channelCount=0)
        h.make_stand_in(self.data, "xdg-open")
        self.polls = OpenCounter(self.data, "Settings_2.txt")
        self.addCleanup(self.polls.close)

    def launch(self, name, simulate):
        return self.started(h.Program(name, self.data, simulate=simulate), TITLES[name])

    # --- the settings watch

    def wait_polls(self, n=3):
        """Waits until `n` more polls have read the settings files. Three
        make sure that a change made before the call has been obeyed: the
        poll running at the call may have read Settings_1.txt before it."""
        target = self.polls.count() + n
        h.wait_for(lambda: self.program.check_alive() or self.polls.count() >= target,
                   what=f"{n} settings polls")

    def letter(self, letter, wait=True):
        h.set_letter(self.settings[0], letter)
        if wait:
            self.wait_polls()

    # --- the simulator log

    def gets(self, slot, echoed=None):
        """G exchanges of `slot`; echoed True/False keeps answered/failed ones."""
        return [e for e in self.program.exchanges() if e.slot == slot and e.letter == "G"
                and (echoed is None or bool(e.echo) == echoed)]

    def wait_gets(self, slot, count, echoed=True):
        return self.program.wait_exchanges(
            lambda ex: sum(1 for e in ex if e.slot == slot and e.letter == "G"
                           and (echoed is None or bool(e.echo) == echoed)) >= count,
            what=f"{count} G exchanges of slot {slot}")

    def fold_between(self, slot, start_index=0, stop_letter="S"):
        """The plain fold of the answered G values of `slot` after its
        `start_index`-th R and before the next `stop_letter` sent to it."""
        return h.fold_reading(self.program.exchanges(), slot, start_index, stop_letter,
                              ticks=h.channel_ticks(self.WIDTH, self.UNIT))

    # --- ending

    def quit(self):
        """Quits by the keyboard and checks the clean end."""
        name = self.program.name
        self.program.keys(TITLES[name], QUIT_KEYS[name])
        code = self.program.wait_exit(timeout=60)
        self.assertEqual(code, 0, self.program.stderr_text()[-3000:])
        self.assert_no_sanitizer_report()

    def assert_shut_down(self, name):
        """Waits for the end of the program and checks what the ordinary
        shutdown in the middle of a reading leaves: exit status 0 without a
        sanitizer report, S to every instrument after its last G (for
        ct_graph then H with the high voltage 0), the output files holding
        the fold of the logged values and no journal."""
        code = self.program.wait_exit(timeout=60)
        self.assertEqual(code, 0, self.program.stderr_text()[-3000:])
        self.assert_no_sanitizer_report()
        self.assert_shutdown_sequence(name)
        self.assert_outputs(name)
        self.assertEqual(sorted(p.name for p in (self.data / "Output").glob(".journal*")), [])

    def assert_shutdown_sequence(self, name):
        exchanges = self.program.exchanges()
        for slot in (0, 1):
            mine = [e for e in exchanges if e.slot == slot]
            last_get = max(k for k, e in enumerate(mine) if e.letter == "G")
            after = [e.letter for e in mine[last_get + 1:]]
            want = ["S", "H"] if name == "ct_graph" else ["S"]
            self.assertEqual(after, want, f"slot {slot}")
            self.assertTrue(all(e.echo for e in mine[last_get + 1:]))
            if name == "ct_graph":
                self.assertEqual(h.payload_settings(mine[-1].payload)["highVoltage"], 0)
        self.assertEqual(len([e for e in exchanges if e.letter == "S"]), 2, "one stop only")

    def assert_outputs(self, name):
        for slot in (0, 1):
            channels = self.fold_between(slot)
            if name == "ct_graph":
                [path] = self.outputs(slot)
            else:
                path = self.text_output(slot)
            self.assertEqual(path.read_bytes(), h.output_text(channels), path.name)

    def assert_no_sanitizer_report(self):
        text = self.program.stderr_text()
        match = SANITIZER_REPORT.search(text)
        if match:
            self.fail("sanitizer report:\n" + text[max(0, match.start() - 200):][:6000])

    def traces_matching(self, pattern):
        rx = re.compile(pattern)
        return [t for t in self.program.traces() if rx.search(t)]

    def assert_file_holds(self, path, channels):
        want = h.output_text(channels)
        h.wait_for(lambda: path.exists() and path.read_bytes() == want, timeout=15,
                   what=f"{path.name} to hold {len(channels)} folded channels")

    def close_error_dialog(self, contains):
        """Reads the program's error dialog through the accessibility bus,
        checks that it says `contains`, and presses its OK button."""
        app = h.find_app(self.program.name)
        dialog = h.find_dialog(app)
        self.assertIn(contains, h.dialog_text(dialog))
        h.press_dialog_button(dialog, "OK")
        h.wait_for(lambda: not h.find_all(app, lambda n: n.getRoleName() in ("dialog", "alert")),
                   what="the error dialog to close")
