"""The computer's sleep and shutdown in the middle of a reading, told by
systemd-logind (python-dbusmock's logind template on a private system bus).
While a reading runs each program holds a block lock on idle and sleep and
a delay lock on shutdown and sleep. PrepareForSleep(true) stops the reading
with its files before the locks go, the program runs on, and after
PrepareForSleep(false) its status bar says why the reading stopped.
PrepareForShutdown(true) runs the ordinary shutdown (S, the files, for
ct_graph the high voltage 0), the locks go and the program exits with 0.
Without logind on the bus the programs read as ever and say nothing.

`ct_probe record` and `ct_probe plateau` hold the same locks while they run
(an hour's reading over SSH must not end at a desktop's idle timeout), and
PrepareForSleep(true) or PrepareForShutdown(true) ends them as SIGTERM does:
the files written and the voltage restored before the locks go."""

import os
import signal
import subprocess
import unittest

import dbus
import dbusmock

import test_record
from faultsupport import FaultTest, h

MANAGER = "org.freedesktop.login1.Manager"
STOPPED_BY_SLEEP = "status: The reading was stopped because the computer went to sleep"


class Logind:
    """A private system bus with the logind template on it."""

    def __init__(self, with_logind=True):
        # Sets DBUS_SYSTEM_BUS_ADDRESS for this process, so the programs
        # started from here find the private bus.
        dbusmock.DBusTestCase.start_system_bus()
        self.process = None
        if with_logind:
            self.process, self.mock = dbusmock.DBusTestCase.spawn_server_template(
                "logind", {}, stdout=subprocess.DEVNULL)
            self.manager = dbus.Interface(self.mock, MANAGER)

    def close(self):
        if self.process:
            self.process.terminate()
            self.process.wait()
        dbusmock.DBusTestCase.tearDownClass()

    def inhibitors(self, who):
        return sorted((what, mode) for what, w, _why, mode, _uid, _pid in self.manager.ListInhibitors()
                      if w == who)

    def emit(self, signal, value):
        self.mock.EmitSignal(MANAGER, signal, "b", [dbus.Boolean(value)],
                             dbus_interface=dbusmock.MOCK_IFACE)


HELD = [("shutdown:sleep", "delay"), ("sleep:idle", "block")]


class PowerTest(FaultTest):
    def start_reading(self, name, with_logind=True):
        self.logind = Logind(with_logind)
        self.addCleanup(self.logind.close)
        program = self.launch(name, "2,batch=20")
        self.letter("R", wait=False)
        self.wait_gets(0, 5)
        self.wait_gets(1, 5)
        return program

    def slept(self, name):
        program = self.start_reading(name)
        h.wait_for(lambda: self.logind.inhibitors(name) == HELD, what="the locks of a running reading")
        self.logind.emit("PrepareForSleep", True)
        h.wait_for(lambda: self.logind.inhibitors(name) == [], what="the locks to go")
        # The reading had stopped, with its files, before the locks went.
        self.assertEqual([e.letter for e in program.exchanges() if e.letter == "S"], ["S", "S"])
        self.assert_outputs(name)
        h.wait_for(lambda: not list((self.data / "Output").glob(".journal*")),
                   what="the journals to go with the stop")
        self.assertFalse(self.traces_matching("^" + STOPPED_BY_SLEEP))  # not while asleep
        # The R still in the file starts nothing, before the sleep nor after
        # the wake-up: only a letter that changes to R starts a reading.
        self.wait_polls(5)
        self.assertEqual(self.letters("R"), ["R", "R"])
        self.logind.emit("PrepareForSleep", False)
        program.wait_trace("^" + STOPPED_BY_SLEEP)
        self.wait_polls(5)
        self.assertEqual(self.letters("R"), ["R", "R"])
        self.assertEqual(self.logind.inhibitors(name), [])
        # It runs on; the controlling program's S finds the reading stopped
        # and writes nothing twice; the next reading holds the locks again.
        self.letter("S")
        self.assertEqual(self.letters("S"), ["S", "S"])
        self.assert_outputs(name)
        first = {slot: self.fold_between(slot) for slot in (0, 1)}
        self.letter("R", wait=False)
        h.wait_for(lambda: self.logind.inhibitors(name) == HELD, what="the locks of the next reading")
        self.wait_gets(0, len(self.gets(0)) + 3)
        self.letter("S")
        h.wait_for(lambda: self.logind.inhibitors(name) == [], what="the locks to go at the stop")
        # The reading after the wake-up is a reading of its own: a file of
        # its own for ct_graph, appended after the first for ct_text.
        for slot in (0, 1):
            second = self.fold_between(slot, start_index=1)
            if name == "ct_graph":
                texts = sorted((p.read_bytes() for p in self.outputs(slot)), key=len)
                self.assertCountEqual(texts, [h.output_text(first[slot]), h.output_text(second)])
            else:
                self.assertEqual(self.text_output(slot).read_bytes(),
                                 h.output_text(first[slot]) + h.output_text(second))
        self.quit()

    def letters(self, letter):
        return [e.letter for e in self.program.exchanges() if e.letter == letter]

    def shut_down(self, name):
        program = self.start_reading(name)
        h.wait_for(lambda: self.logind.inhibitors(name) == HELD, what="the locks of a running reading")
        self.logind.emit("PrepareForShutdown", True)
        self.assert_shut_down(name)
        h.wait_for(lambda: self.logind.inhibitors(name) == [], what="the locks to go")

    def test_graph_sleep(self):
        self.slept("ct_graph")

    def test_text_sleep(self):
        self.slept("ct_text")

    def test_graph_shutdown(self):
        self.shut_down("ct_graph")

    def test_text_shutdown(self):
        self.shut_down("ct_text")

    def test_without_logind_the_reading_goes_on_and_nothing_is_said(self):
        for name in ("ct_graph", "ct_text"):
            with self.subTest(program=name):
                self.setUp()
                self.start_reading(name, with_logind=False)
                self.assertEqual(self.traces_matching(r"^(power|message): "), [])
                self.letter("S")
                self.assert_outputs(name)
                self.quit()


class ProbePowerTest(FaultTest):
    STOPPED = {"PrepareForSleep": "ct_probe: stopped: the computer goes to sleep\n",
               "PrepareForShutdown": "ct_probe: stopped: the computer shuts down\n"}

    def announce_while_locked(self, announcement):
        h.wait_for(lambda: self.logind.inhibitors("ct_probe") == HELD, what="the locks of a running command")
        self.logind.emit(announcement, True)

    def record_ends(self, announcement):
        self.logind = Logind()
        self.addCleanup(self.logind.close)
        run = test_record.Record(self, self.data, ["--quiet"])
        run.wait_gets(5)
        self.announce_while_locked(announcement)
        code, out, err = run.finish()
        self.assertEqual((code, err), (0, self.STOPPED[announcement]))
        self.assertEqual(self.logind.inhibitors("ct_probe"), [])
        # S, the output files holding the fold of the logged values, then H
        # with the high voltage 0: the checks of a SIGTERM's stop.
        test_record.RecordTest.assert_recorded(self, run, out, self.data)

    def plateau_ends(self, announcement):
        self.logind = Logind()
        self.addCleanup(self.logind.close)
        log = self.data / "sim.log"
        env = dict(os.environ, COUNTER_TIMER_DIR=str(self.data), COUNTER_TIMER_SIMULATE=f"2,seed=4,log={log}")
        scan = subprocess.Popen([test_record.probe_path(), "plateau", "--from", "400", "--to", "900", "--step",
                                 "10", "--seconds", "0.2", "--settle", "0.1"],
                                env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: scan.poll() is None and scan.kill())
        first = scan.stdout.readline()
        self.assertTrue(first.startswith("device=1 voltage=400 "), first)
        self.announce_while_locked(announcement)
        out, err = scan.communicate(timeout=60)
        self.assertEqual((scan.returncode, err), (128 + signal.SIGTERM, self.STOPPED[announcement]))
        self.assertEqual(self.logind.inhibitors("ct_probe"), [])
        steps = [first] + [line for line in out.splitlines() if "voltage=" in line]
        exchanges, _ = h.read_sim_log(log)
        for slot in (0, 1):
            # The voltage of the settings file back, and each step in its file.
            own = int(h.read_fields(self.settings[slot].read_bytes())["highVoltage"])
            last = [e for e in exchanges if e.slot == slot and e.letter in "HRS"][-1]
            self.assertEqual((last.letter, h.payload_settings(last.payload)["highVoltage"]), ("H", own))
            [csv] = sorted((self.data / "Output").glob(f"Plateau_{slot + 1} *.csv"))
            rows = csv.read_bytes().split(b"\r\n")[1:-1]
            self.assertEqual(len(rows), len([s for s in steps if s.startswith(f"device={slot + 1} ")]))
            self.assertLess(len(rows), 51)

    def test_record_sleep(self):
        self.record_ends("PrepareForSleep")

    def test_record_shutdown(self):
        self.record_ends("PrepareForShutdown")

    def test_plateau_sleep(self):
        self.plateau_ends("PrepareForSleep")

    def test_plateau_shutdown(self):
        self.plateau_ends("PrepareForShutdown")


if __name__ == "__main__":
    unittest.main()
