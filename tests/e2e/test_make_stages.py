"""`make test` and `.ci/run` go through every stage when one fails, and then
fail naming the stages that failed."""
import os
import shutil
import subprocess
import tempfile
import unittest

from dashcam_board import SOURCE_DIR

# What a make run started from another make (ctest under `make test`) must
# not pass on to the one it starts.
MAKE_VARS = ("MAKEFLAGS", "MFLAGS", "MAKELEVEL", "MAKEFILES")

FAKE_MAKE = """#!/bin/sh
echo "$*" >> "$MAKE_LOG"
case " $FAILING " in *" $1 "*) exit 2;; esac
exit 0
"""


class MakeTestStagesTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="dashcam-make-")
        self.env = {k: v for k, v in os.environ.items() if k not in MAKE_VARS}

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_every_stage_runs_after_a_failed_one(self):
        # every stage's build fails at once: no generator of that name
        r = subprocess.run(["make", "--no-print-directory", "-C", SOURCE_DIR, "test",
                            "BUILD=" + os.path.join(self.dir, "b"), "TSAN=" + os.path.join(self.dir, "t"),
                            "FUZZ=" + os.path.join(self.dir, "f"), "CMAKE_GEN=-G NoSuchGenerator"],
                           capture_output=True, text=True, env=self.env, timeout=600)
        out = r.stdout + r.stderr
        self.assertNotEqual(r.returncode, 0, out)
        self.assertEqual(out.count("Could not create named generator NoSuchGenerator"), 3, out)
        self.assertIn("make test: failed stages: test-unit test-tsan fuzz\n", r.stderr)

    def test_ci_runs_the_arm_tests_after_the_host_tests(self):
        bin_dir = os.path.join(self.dir, "bin")
        os.mkdir(bin_dir)
        with open(os.path.join(bin_dir, "make"), "w") as f:
            f.write(FAKE_MAKE)
        os.chmod(os.path.join(bin_dir, "make"), 0o755)
        log = os.path.join(self.dir, "make.log")
        cases = [("", 0, ""), ("test", 1, " test"), ("test-arm", 1, " test-arm"), ("test test-arm", 1, " test test-arm")]
        for failing, status, named in cases:
            with self.subTest(failing=failing):
                if os.path.exists(log):
                    os.remove(log)
                env = dict(self.env, PATH=bin_dir + os.pathsep + self.env["PATH"], MAKE_LOG=log, FAILING=failing)
                r = subprocess.run([os.path.join(SOURCE_DIR, ".ci", "run")], capture_output=True, text=True,
                                   env=env, timeout=60)
                with open(log) as f:
                    self.assertEqual(f.read().splitlines(), ["test", "test-arm"])
                self.assertEqual(r.returncode, status, r.stderr)
                if named:
                    self.assertEqual(r.stderr.splitlines()[-1], ".ci/run: failed:" + named)
                else:
                    self.assertEqual(r.stderr, "")


if __name__ == "__main__":
    unittest.main()
