"""kill -9 in the middle of a real-time reading of 0.2 ms channels, then a
new start: each instrument's journal becomes "Output_<n> <stamp>
recovered.txt", holding byte for byte the first channels of the fold of the
logged values and missing at most the last 2 seconds of them; the user is
told once. A second program on the same data folder never takes a live
program's journal."""

import re
import signal
import time
import unittest
from pathlib import Path

from faultsupport import TITLES, FaultTest, h

RECOVERED = re.compile(r"^message: Warning: Recovered (\d+) channels? of an unfinished reading "
                       r"into '(.*)'$")
CHANNELS_PER_SECOND = 5000   # 0.2 ms channels
MAX_MISSING = 2 * CHANNELS_PER_SECOND


class JournalRecoveryTest(FaultTest):
    WIDTH, UNIT = 2, "m"   # one tick per channel

    def journals(self):
        return sorted(p.name for p in (self.data / "Output").glob(".journal-*"))

    def killed_mid_reading(self, name):
        """A real-time reading on two instruments, killed once both journals
        hold channels. Returns each slot's fold of the logged values."""
        program = self.launch(name, "2")
        self.letter("R", wait=False)
        self.wait_gets(0, 50)
        self.wait_gets(1, 50)

        def journal_lines():
            files = list((self.data / "Output").glob(".journal-*"))
            return len(files) == 2 and all(f.read_bytes().count(b"\r\n") > 100 for f in files)
        h.wait_for(journal_lines, what="two journals with channels")
        time.sleep(1.5)  # real time is the point: a reading that has run a while
        program.process.send_signal(signal.SIGKILL)
        program.process.wait()
        self.assertEqual(len(self.journals()), 2, self.journals())
        exchanges = program.exchanges()
        # From the last R to the end of the log: the kill sent no S.
        return [h.fold_reading(exchanges, slot, reading=-1, stop=None, ticks=1) for slot in (0, 1)]

    def restart_and_check(self, name, folds):
        self.letter("X", wait=False)  # the new run starts no reading
        program = h.Program(name, self.data, simulate="2")
        program.sim_log = self.data / "sim-after.log"
        self.started(program, TITLES[name])
        found = {}

        def told():
            for t in program.traces():
                m = RECOVERED.match(t)
                if m:
                    found[m.group(2)] = int(m.group(1))
            return len(found) == 2
        h.wait_for(told, what="two recovery messages")
        statuses = [t for t in program.traces() if t.startswith("status: Recovered ")]
        self.assertEqual(len(statuses), 2, statuses)
        self.close_warning(whole=list(found))
        # The status bar still tells it once start-up is over: the settings
        # exchange's texts come before it.
        last = [t for t in program.traces() if t.startswith("status: ")][-1]
        self.assertTrue(last.startswith("status: Recovered "), last)
        self.assertEqual(self.journals(), [])
        for slot in (0, 1):
            [path] = [p for p in found if re.search(rf"/Output_{slot + 1} .{{24}} recovered\.txt$", p)]
            data = Path(path).read_bytes()
            lines = data.count(b"\r\n")
            self.assertEqual(found[path], lines)
            self.assertEqual(data, h.output_text(folds[slot][:lines]), f"slot {slot}")
            missing = len(folds[slot]) - lines
            self.assertGreaterEqual(missing, 0)
            self.assertLessEqual(missing, MAX_MISSING, f"slot {slot}: {missing} channels missing")
        # Told once: a later start finds nothing.
        self.assertEqual(len([t for t in program.traces() if RECOVERED.match(t)]), 2)
        self.quit()

    def close_warning(self, whole=(), kind="Warning"):
        """Presses OK in the warning that tells of the recovered readings,
        one message box for all of them, after checking that it shows each
        path of `whole` in full (a log window would cut them short). With an
        error logged beside it, the box is titled as an error (`kind`)."""
        app = h.find_app(self.program.name)
        is_warning = lambda n: (n.getRoleName() in ("dialog", "alert", "frame")
                                and n.name.endswith(kind))
        warning = h.find_one(app, is_warning, "the recovery warning")
        text = h.dialog_text(warning)
        for path in whole:
            self.assertIn(f"'{path}'", text)
        h.press_dialog_button(warning, "OK")
        h.wait_for(lambda: not h.find_all(app, is_warning), what="the warning to close")

    def test_graph(self):
        folds = self.killed_mid_reading("ct_graph")
        self.restart_and_check("ct_graph", folds)

    def test_text(self):
        folds = self.killed_mid_reading("ct_text")
        self.restart_and_check("ct_text", folds)

    def test_a_journal_that_cannot_be_recovered_is_told(self):
        # Its recovered file is larger than the program may write (the
        # program takes the limit as a failed write, not as SIGXFSZ): the
        # journal stays, and the warning says so beside the system's reason.
        journal = self.data / "Output" / ".journal-1-77"
        header = ("counter-timer reading journal 1\r\nprogram ct_text\r\npid 77\r\nslot 1\r\n"
                  "settings highVoltage=500 discriminatorLevel=1740 channelCount=0 channelWidth=10 "
                  "unitLetter=m triggerMode=0 channelTicks=50\r\nstarted x\r\n\r\n")
        journal.write_bytes(header.encode() + b"123\r\n" * 400000)
        wrapper = self.data / "limited-ct_graph"
        wrapper.write_text(f"#!/bin/sh\nulimit -f 512\nexec '{h.build_dir() / 'graph' / 'ct_graph'}'\n")
        wrapper.chmod(0o755)
        program = self.started(h.Program("ct_graph", self.data, simulate="1", path=wrapper), TITLES["ct_graph"])
        message = f"message: Warning: Could not recover '{journal}'; it stays for the next start"
        h.wait_for(lambda: message in program.traces(), what="the warning of the journal not recovered")
        self.close_warning(whole=[str(journal)], kind="Error")
        self.assertTrue(journal.exists())
        self.quit()

    def test_live_journal_is_not_taken_by_a_second_program(self):
        graph = self.launch("ct_graph", "2,batch=20")
        self.letter("R", wait=False)
        self.wait_gets(0, 5)
        h.wait_for(lambda: len(self.journals()) == 2, what="ct_graph's journals")
        live = self.journals()
        text = h.Program("ct_text", self.data, simulate="1,batch=20")
        text.sim_log = self.data / "sim-text.log"
        self.addCleanup(text.kill)
        text.start()
        text.window(TITLES["ct_text"])
        text.wait_trace(r"^status: ")  # its start-up, recovery included, is over
        self.assertFalse([t for t in text.traces() if "Recovered" in t])
        self.assertTrue(set(live) <= set(self.journals()))
        self.program = text
        self.quit()
        self.program = graph
        self.assertTrue(set(live) <= set(self.journals()))
        self.letter("S")
        h.wait_for(lambda: not self.journals(), what="the journals to go with the stop")
        self.quit()


if __name__ == "__main__":
    unittest.main()
