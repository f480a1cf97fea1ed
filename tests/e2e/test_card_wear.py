"""What the recording camera writes to its card, against what it leaves
there: the camera records on a fresh real card (an ext2 image on a loop
device) for about 100 s with an alarm in it (loop files cut, an alarm file,
the loop file after it), and the bytes that reached the card's block device
are at most 1.2 times the bytes of the videos left on the card: every
recorded byte goes to the card once. The run ends with SIGINT, exit status
0 and no sanitizer report."""
import os
import time
import unittest

from card_rig import inspect_card
from power_cut_case import PowerCutCase

MAX_WEAR = 1.2


def sectors_written(device):
    """Sectors of 512 bytes written to a block device so far (a loop device
    keeps counting across its uses)."""
    with open(os.path.join("/sys/block", os.path.basename(device), "stat")) as f:
        return int(f.read().split()[6])


class CardWearTest(PowerCutCase):
    def test_recorded_bytes_reach_the_card_once(self):
        self.launch()
        # The card's loop device, before the camera mounts it.
        link = os.path.join(self.b.dir, "dev", "mmcblk0p1")
        device = ""
        for _ in range(3000):
            device = os.path.realpath(link)
            if device.startswith("/dev/loop"):
                break
            time.sleep(0.01)
        self.assertTrue(device.startswith("/dev/loop"), device)
        before = sectors_written(device)
        began = self.first_file()
        time.sleep(max(0.0, began + 30.0 - time.time()))
        self.alarm()
        time.sleep(max(0.0, began + 100.0 - time.time()))
        written = (sectors_written(device) - before) * 512
        self.stop_camera()
        found = inspect_card(self.b.dir)
        self.assertIsNone(found.get("error"), found)
        videos = sum(info["size"] for name, info in found.items() if name.endswith(".MP4"))
        self.assertGreater(videos, 0, found)
        self.report("written to the card %.1f MB for %.1f MB of videos: %.3f (at most %.1f)"
                    % (written / 1e6, videos / 1e6, written / videos, MAX_WEAR), [])
        self.assertLessEqual(written / videos, MAX_WEAR)


if __name__ == "__main__":
    unittest.main()
