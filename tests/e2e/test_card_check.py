"""A card left dirty is checked with e2fsck -p before the camera mounts it;
a clean card is mounted without a check; one the check refuses is repaired
with e2fsck -fy, then mounted and recorded on; one no repair mends is not
used, and the driver is asked to check the card."""
import os
import subprocess
import unittest

from card_rig import PART_OFFSET, card_image, fs_state, inspect_card, set_fs_state
from dashcam_board import board, wait_until
from power_cut_case import START, PowerCutCase, started_name

E2FSCK_ERRORS_LEFT = 4


def card_fs(board_dir):
    """The card's file system in its image, as e2fsprogs names it."""
    return "%s?offset=%d" % (card_image(board_dir), PART_OFFSET)


def debugfs_write(board_dir, request):
    """Runs a debugfs request on the card; debugfs reports a failed request
    on its error output only."""
    r = subprocess.run(["debugfs", "-w", "-R", request, card_fs(board_dir)], check=True, capture_output=True,
                       text=True)
    errors = [l for l in r.stderr.splitlines() if l.strip() and not l.startswith("debugfs ")]
    if errors:
        raise AssertionError("debugfs %s: %s" % (request, errors))


def e2fsck_copy(board_dir, *options):
    """e2fsck's exit status with `options` on a copy of the card image, which
    it may change; the card itself stays as it is."""
    copy = card_image(board_dir) + ".copy"
    subprocess.run(["cp", "--sparse=always", card_image(board_dir), copy], check=True)
    try:
        return subprocess.run(["e2fsck", *options, "%s?offset=%d" % (copy, PART_OFFSET)],
                              capture_output=True).returncode
    finally:
        os.remove(copy)


class CardCheckTest(PowerCutCase):
    def checks(self):
        return [c for c in self.b.commands() if c.startswith("e2fsck ")]

    def prompts(self):
        return board("prompts", self.b.dir).stdout.splitlines()

    def node(self):
        return os.path.join(self.b.dir, "dev", "mmcblk0p1")

    def run_camera(self, record=True):
        self.launch()
        self.assertTrue(self.cam.wait_for("Main Loop...\n", 60), self.cam.stdout() + self.cam.stderr())
        if record:
            self.first_file()

    def test_dirty_card_is_checked_once_and_records(self):
        # a clean card: no check
        self.run_camera()
        out, _ = self.stop_camera()
        self.assertNotIn("Not Cleanly Unmounted", out)
        self.assertEqual(self.checks(), [])
        self.assertEqual(fs_state(self.b.dir), 1)

        # left dirty: checked, then mounted and recorded on
        set_fs_state(self.b.dir, 0)
        self.run_camera()
        out, _ = self.stop_camera()
        self.assertIn("SD Card Not Cleanly Unmounted, Checking: e2fsck -p %s \n" % self.node(), out)
        self.assertRegex(out, r"SD Card Checked: (No Errors|Errors Repaired)\.\n")
        self.assertEqual(self.checks(), ["e2fsck -p " + self.node()])
        self.assertEqual(fs_state(self.b.dir), 1)
        found = inspect_card(self.b.dir)
        videos = [n for n in found if n.startswith("100video/")]
        self.assertEqual(len(videos), 2, found)
        for name in videos:
            with self.subTest(name=name):
                self.assertTrue(found[name]["probe_ok"] and found[name]["decode_ok"], found[name])

    def test_card_the_check_refuses_is_repaired_and_recorded_on(self):
        self.run_camera()
        self.stop_camera()
        first = [n for n in inspect_card(self.b.dir) if n.startswith("100video/")]
        self.assertEqual(len(first), 1, first)

        # as a cut can leave it: a journal's name on the inode of a folder
        # (the title images'), on a card not cleanly unmounted; the automatic
        # check refuses it
        debugfs_write(self.b.dir, "link DCIM/103thumb DCIM/100video/.T_0.MP4.jnl")
        set_fs_state(self.b.dir, 0)
        self.assertEqual(e2fsck_copy(self.b.dir, "-p"), E2FSCK_ERRORS_LEFT)

        self.run_camera(record=False)
        self.first_file()
        recording = started_name(self.cam.lines(START)[-1][1])
        out, _ = self.stop_camera()
        node = self.node()
        checking = "SD Card Not Cleanly Unmounted, Checking: e2fsck -p %s \n" % node
        repairing = "SD Card Check Refused, Repairing: e2fsck -fy %s \n" % node
        checked = "SD Card Checked: Errors Repaired.\n"
        for line in (checking, repairing, checked):
            self.assertIn(line, out)
        self.assertLess(out.index(checking), out.index(repairing))
        self.assertLess(out.index(repairing), out.index(checked))
        self.assertLess(out.index(checked), out.index("SD Card Mounted."))
        self.assertNotIn("SD Card Mount Error.", out)
        self.assertEqual(self.checks(), ["e2fsck -p " + node, "e2fsck -fy " + node])

        # a whole file system, cleanly unmounted, with the stray name gone and
        # the new loop file beside the first
        self.assertEqual(fs_state(self.b.dir), 1)
        self.assertEqual(e2fsck_copy(self.b.dir, "-fn"), 0)
        found = inspect_card(self.b.dir)
        self.assertNotIn("100video/.T_0.MP4.jnl", found["other"])
        videos = sorted(n for n in found if n.startswith("100video/"))
        self.assertEqual(len(videos), 2, found)
        self.assertIn(first[0], videos)
        self.assertEqual(recording[0], "100video")
        for name in videos:
            with self.subTest(name=name):
                self.assertTrue(found[name]["probe_ok"] and found[name]["decode_ok"], found[name])

    def test_card_no_repair_mends_is_not_used(self):
        set_fs_state(self.b.dir, 0)
        # the check and the repair both report errors left
        board("standin", self.b.dir, "e2fsck", E2FSCK_ERRORS_LEFT)
        self.run_camera(record=False)
        self.assertTrue(self.cam.wait_for("SD Card Mount Error.\n", 30), self.cam.stdout()[-3000:])
        # the card check of the supervision loop (once a minute) asks the
        # driver to check the card
        self.assertTrue(wait_until(lambda: "PCM 12" in self.prompts(), 120), self.prompts())
        out, err = self.stop_camera()
        self.assertIn("Error[", err)
        self.assertIn("SD card check failed, the card is not mounted[status=1024]: e2fsck -fy " + self.node(), err)
        self.assertIn("SD Card Check Refused, Repairing: e2fsck -fy %s \n" % self.node(), out)
        self.assertNotIn("SD Card Checked: ", out)
        self.assertNotIn("STARTING RECORD", out)
        self.assertEqual(self.checks(), ["e2fsck -p " + self.node(), "e2fsck -fy " + self.node()])
        self.assertEqual(fs_state(self.b.dir), 0)   # nothing was written to it
        self.assertEqual({n: v for n, v in inspect_card(self.b.dir).items() if n != "other"}, {})


if __name__ == "__main__":
    unittest.main()
