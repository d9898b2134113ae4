"""What the real-reader tests share: finding Pillow and Debian's ImageMagick (or skipping, with
exit status 77, saying what is missing and how to get it; with ELG_REQUIRE_ALL=1 in the
environment, as CI sets it, failing instead), and counting the checks."""
import os
import subprocess
import sys

SKIPPED = 77
CONVERT = "/usr/bin/convert"  # Debian's ImageMagick, not whatever else is called convert


def require_readers(test):
    missing = []
    try:
        import PIL  # noqa: F401
    except ImportError:
        missing.append(("Pillow", "python3-pil"))
    version = subprocess.run([CONVERT, "-version"], capture_output=True, text=True).stdout \
        if os.access(CONVERT, os.X_OK) else ""
    if "ImageMagick" not in version:
        missing.append(("ImageMagick", "imagemagick"))
    if missing:
        names = " and ".join(name for name, _ in missing)
        packages = " ".join(package for _, package in missing)
        print(f"{test}: {names} missing; apt-get install {packages}")
        sys.exit(1 if os.environ.get("ELG_REQUIRE_ALL") == "1" else SKIPPED)


class Checks:
    def __init__(self, test):
        self.test, self.passed, self.failed = test, 0, 0

    def __call__(self, name, ok, what):
        if ok:
            self.passed += 1
        else:
            self.failed += 1
            print(f"FAIL {name}: {what}")

    def finish(self):
        print(f"{self.test}: {self.passed} passed, {self.failed} failed")
        sys.exit(1 if self.failed or not self.passed else 0)
