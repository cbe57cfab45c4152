"""The display connection lost in the middle of a reading, as when the X
server ends at a logout: each program runs the device part of its shutdown
without touching a window (S to every instrument, for ct_graph then H with
the high voltage 0, the output files holding exactly the fold of the logged
values, no journal left behind) and exits with status 0. The program runs
on an X server of the test's own, which the test ends. During a plateau
scan the scan's end reaches no window either: S, the steps in their files,
the file's voltage back, then ct_graph's S and H with the high voltage 0."""

import unittest

from faultsupport import FaultTest, h


class DisplayLostTest(FaultTest):
    def x_server_ends(self, name):
        x = h.PrivateXServer()
        self.addCleanup(x.stop)
        program = h.Program(name, self.data, simulate="2,batch=20", env={"DISPLAY": x.display})
        self.addCleanup(program.kill)
        program.start(accessibility=False)
        self.program = program
        self.letter("R", wait=False)
        self.wait_gets(0, 5)
        self.wait_gets(1, 5)
        x.end()
        self.assert_shut_down(name)
        self.assertIn("display connection lost", program.stderr_text())

    def test_graph_during_a_plateau_scan(self):
        x = h.PrivateXServer()
        self.addCleanup(x.stop)
        program = h.Program("ct_graph", self.data, simulate="2,batch=50", env={"DISPLAY": x.display})
        self.addCleanup(program.kill)
        program.start()
        self.program = program
        app = h.find_app("ct_graph")
        h.press(h.find_one(app, lambda n: n.getRoleName() == "menu item" and n.name == "High-Voltage Plateau...",
                           "the plateau menu item"))
        window = h.find_one(app, lambda n: n.getRoleName() == "frame" and n.name == "High-voltage plateau",
                            "the plateau window")
        for name, value in (("From", "350"), ("To", "900"), ("Step", "5"), ("Seconds per step", "0.2"),
                            ("Settle", "0")):
            box = h.find_text(window, name)
            h.set_text(box, value)
            h.wait_for(lambda: h.read_text(box) == value, what=f"{name} = {value}")
        h.press(h.find_button(window, "Start"))
        first = program.wait_trace(r"^plateau step: device=2 ")[0]
        program.wait_trace(r"^plateau step: device=2 ", after=first + 1)
        x.end()

        code = program.wait_exit(timeout=60)
        self.assertEqual(code, 0, program.stderr_text()[-3000:])
        self.assert_no_sanitizer_report()
        # Nothing reaches the plateau window: its status bar and result
        # boxes, which trace what they show, show nothing after the loss.
        stderr = program.stderr_text()
        lost = stderr.find("display connection lost")
        self.assertGreaterEqual(lost, 0, stderr[-3000:])
        self.assertNotRegex(stderr[lost:], r"plateau (status|result): ")
        exchanges = program.exchanges()
        for slot in (0, 1):
            own = int(h.read_fields(self.settings[slot].read_bytes())["highVoltage"])
            mine = [e for e in exchanges if e.slot == slot]
            tail = [(e.letter, h.payload_settings(e.payload)["highVoltage"]) for e in mine[-4:]]
            self.assertEqual([letter for letter, _ in tail], ["S", "H", "S", "H"], f"slot {slot}")
            self.assertEqual([tail[1][1], tail[3][1]], [own, 0], f"slot {slot}")
            self.assertTrue(all(e.echo for e in mine[-4:]))
            # Each completed step in its file: the logged counts of its
            # 1000 ticks, the step cut short by the stop left out.
            [csv] = sorted((self.data / "Output").glob(f"Plateau_{slot + 1} *.csv"))
            rows = [row.split(",") for row in csv.read_bytes().decode().split("\r\n")[1:-1]]
            logged = h.plateau_steps(exchanges, slot, 1000)
            self.assertGreaterEqual(len(rows), 2)
            self.assertEqual([(int(r[0]), int(r[1])) for r in rows], logged[:len(rows)])
            self.assertLessEqual(len(logged) - len(rows), 1)

    def test_graph(self):
        self.x_server_ends("ct_graph")

    def test_text(self):
        self.x_server_ends("ct_text")


if __name__ == "__main__":
    unittest.main()
