"""`make run` as a developer starts it: the camera's servers answer on the
machine's 127.0.0.1 and on no other address of it, and Ctrl-C stops the
camera cleanly. The run has a network namespace of its own standing for the
developer's machine, with a second address on it (10.254.0.1) standing for
its network."""
import os
import signal
import subprocess
import sys
import unittest

from dashcam_board import BINARY_DIR, SANITIZER_MARKS, SOURCE_DIR, Board, netns_available, wait_until

MAKE_VARS = ("MAKEFLAGS", "MFLAGS", "MAKELEVEL", "MAKEFILES")
OUTSIDE = "10.254.0.1"
MACHINE = 'ip link set lo up && ip addr add %s/32 dev lo && exec "$@"' % OUTSIDE

# Prints "ADDR PORT open|closed" for each address and port given.
PROBE = r"""
import socket, sys
for target in sys.argv[1:]:
    addr, port = target.split(":")
    s = socket.socket()
    s.settimeout(10)
    try:
        s.connect((addr, int(port)))
        print(addr, port, "open")
    except OSError:
        print(addr, port, "closed")
    s.close()
"""


def why_not():
    if os.geteuid() != 0:
        return "make run keeps the camera in a network namespace: root only"
    return netns_available()


@unittest.skipIf(why_not(), why_not())
class MakeRunTest(unittest.TestCase):
    def setUp(self):
        self.b = Board()
        self.out = os.path.join(self.b.dir, "make-run.out")
        self.err = os.path.join(self.b.dir, "make-run.err")
        env = {k: v for k, v in os.environ.items() if k not in MAKE_VARS}
        with open(self.out, "w") as out, open(self.err, "w") as err:
            self.proc = subprocess.Popen(
                ["unshare", "--net", "--", "sh", "-c", MACHINE, "sh",
                 "make", "--no-print-directory", "-C", SOURCE_DIR, "run", "BUILD=" + BINARY_DIR,
                 "BOARD=" + self.b.dir],
                stdout=out, stderr=err, env=env, start_new_session=True)

    def tearDown(self):
        if self.proc.poll() is None or self.group_alive():
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait()
        self.b.close()

    def group_alive(self):
        try:
            os.killpg(self.proc.pid, 0)
            return True
        except ProcessLookupError:
            return False

    def read(self, path):
        with open(path) as f:
            return f.read()

    def on_machine(self, argv, **kw):
        return subprocess.run(["nsenter", "--net=/proc/%d/ns/net" % self.proc.pid, "--"] + argv,
                              capture_output=True, text=True, timeout=120, **kw)

    def probe(self, *targets):
        r = self.on_machine([sys.executable, "-c", PROBE] + list(targets))
        return r.stdout.splitlines()

    def test_servers_stay_on_the_machine_and_ctrl_c_stops_the_camera(self):
        self.assertTrue(wait_until(lambda: "Main Loop...\n" in self.read(self.out) or self.proc.poll() is not None,
                                   300), self.read(self.err))
        self.assertIsNone(self.proc.poll(), self.read(self.out)[-2000:] + self.read(self.err))
        # the app channel listens once the camera is up
        self.assertTrue(wait_until(lambda: self.probe("127.0.0.1:10080") == ["127.0.0.1 10080 open"], 60))
        r = self.on_machine(["curl", "-s", "--max-time", "60", "http://127.0.0.1/ini.htm?cmd=getstorageinfo"])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("total", r.stdout)
        for port in (80, 10080):
            with self.subTest(port=port):
                self.assertEqual(self.probe("127.0.0.1:%d" % port, "%s:%d" % (OUTSIDE, port)),
                                 ["127.0.0.1 %d open" % port, "%s %d closed" % (OUTSIDE, port)])

        # Ctrl-C: the whole foreground group gets SIGINT
        os.killpg(self.proc.pid, signal.SIGINT)
        self.proc.wait(60)
        self.assertTrue(wait_until(lambda: not self.group_alive(), 30))
        out, err = self.read(self.out), self.read(self.err)
        self.assertIn("Exiting...\n", out)
        self.assertEqual(out.splitlines()[-1], "Exiting...", out[-2000:])
        for mark in SANITIZER_MARKS:
            self.assertNotIn(mark, err)


if __name__ == "__main__":
    unittest.main()
