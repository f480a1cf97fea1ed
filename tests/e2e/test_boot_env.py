"""The boot environment in the flash image after its CRC went bad, through
the real camera's "/ini.htm" commands with curl, read back with the board's
own reader (zlib.crc32), the camera in a network namespace of its own."""
import os
import subprocess
import unittest

from dashcam_board import SANITIZER_MARKS, Board, Camera, board, netns_available

ENV_OFFSET = 0x80000
ENV_SIZE = 0x40000
BOOT = [("bootargs", "mem=64M console=ttyAMA0,115200"), ("bootcmd", "bootm 0x82000000"), ("baudrate", "115200")]
CAMERA = [("devmodel", "ZQ1"), ("factorytest", "yes"), ("firmware_ver", "0102"), ("hwver", "v1.0.0")]


def flash(board_dir):
    with open(os.path.join(board_dir, "dev", "mtd0"), "rb") as f:
        return f.read()


def flip(board_dir, offset):
    """One byte of the environment block changed in place."""
    with open(os.path.join(board_dir, "dev", "mtd0"), "r+b") as f:
        f.seek(ENV_OFFSET + offset)
        b = f.read(1)[0]
        f.seek(ENV_OFFSET + offset)
        f.write(bytes([b ^ 0x10]))


@unittest.skipIf(netns_available() != "", netns_available())
class BootEnvTest(unittest.TestCase):
    def setUp(self):
        self.b = Board()
        self.cam = None

    def tearDown(self):
        if self.cam is not None:
            self.cam.close()
        self.b.close()

    def start(self):
        self.cam = Camera(self.b.dir, netns=True)
        self.assertTrue(self.cam.wait_for("Main Loop...\n", timeout=60), self.cam.stdout() + self.cam.stderr())

    def stop(self):
        self.assertEqual(self.cam.stop(timeout=60), 0, self.cam.stderr()[-3000:])
        for mark in SANITIZER_MARKS:
            self.assertNotIn(mark, self.cam.stderr())

    def ini(self, query):
        r = self.cam.run(["curl", "-s", "--max-time", "60", "http://127.0.0.1/ini.htm?" + query],
                         capture_output=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout

    def env(self):
        lines = board("env", self.b.dir).stdout.splitlines()
        return [tuple(line.split("=", 1)) for line in lines]

    def test_a_damaged_block_keeps_the_boot_loaders_variables(self):
        for name, value in BOOT + CAMERA:
            board("env", self.b.dir, name, value)
        flip(self.b.dir, ENV_SIZE - 1)  # the last byte of the padding
        self.assertEqual(self.env(), [], "the board's reader sees the CRC fail")
        self.start()
        self.assertIn("Device Not Init...\n", self.cam.stdout())
        self.assertEqual(self.ini("cmd=getubootenv&name=devmodel"), b"NG getubootenv")
        self.assertEqual(self.ini("cmd=getubootenv&name=bootcmd"), b"OK getubootenv\nbootcmd=bootm 0x82000000")
        self.assertEqual(self.ini("cmd=setdevicesn&value=SN77"), b"OK")
        self.assertEqual(self.env(), BOOT + [("devicesn", "SN77")])
        self.stop()

    def test_a_block_without_bootargs_or_bootcmd_is_never_written(self):
        erased = flash(self.b.dir)  # a fresh board's flash is erased
        self.start()
        for query, answer in [("cmd=setdevicesn&value=SN77", b"NG"),
                              ("cmd=setubootenv&name=x&value=1", b"NG setubootenv"),
                              ("cmd=forcefactoryretestdone", b"NG forcefactoryretestdone")]:
            with self.subTest(query=query):
                self.assertEqual(self.ini(query), answer)
                self.assertEqual(flash(self.b.dir), erased)
        self.assertIn("no bootargs or bootcmd left", self.cam.stdout())
        # with both set the block may be written, and holds what was set
        self.assertEqual(self.ini("cmd=setubootenv&name=bootargs&value=mem=64M&savetoflash=0"), b"OK setubootenv")
        self.assertEqual(self.ini("cmd=setubootenv&name=bootcmd&value=bootm"), b"OK setubootenv")
        self.assertEqual(self.env(), [("devicesn", "SN77"), ("x", "1"), ("factorytest", "yes"),
                                      ("manufacturedate", "2015/11/11 18:18:18"), ("devmodel", "ZQ2"),
                                      ("hwver", "v1.0.0"), ("bootargs", "mem=64M"), ("bootcmd", "bootm")])
        self.stop()


if __name__ == "__main__":
    unittest.main()
