"""The display connection lost in the middle of a reading, as when the X
server ends at a logout: each program runs the device part of its shutdown
without touching a window (S to every instrument, for ct_graph then H with
the high voltage 0, the output files holding exactly the fold of the logged
values, no journal left behind) and exits with status 0. The program runs
on an X server of the test's own, which the test ends."""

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

    def test_graph(self):
        self.x_server_ends("ct_graph")

    def test_text(self):
        self.x_server_ends("ct_text")


if __name__ == "__main__":
    unittest.main()
