"""The Linux download as scripts/package.sh makes it, started as the README
writes it: one folder that runs where it is unpacked, with its notices."""

import os
import subprocess
import tarfile
import tempfile
import unittest

RUNTIME_DIR = os.environ["OSTRAVEN_RUNTIME_DIR"]
SOURCE_DIR = os.environ["OSTRAVEN_SOURCE_DIR"]


class Package(unittest.TestCase):
    def test_the_tarball_holds_the_program_its_data_and_the_notices_of_what_it_contains(self):
        with tempfile.TemporaryDirectory() as scratch:
            subprocess.run([os.path.join(SOURCE_DIR, "scripts", "package.sh"),
                            "--linux", os.path.dirname(RUNTIME_DIR), "--out", scratch],
                           check=True, capture_output=True)
            with tarfile.open(os.path.join(scratch, "ostraven-halls-linux-x64.tar.gz")) as tar:
                members = {m.name: m for m in tar.getmembers()}
                third_party = tar.extractfile("ostraven-halls/THIRD-PARTY.txt").read().decode()
        for name in ("ostraven-halls/ostraven-halls", "ostraven-halls/font.tga",
                     "ostraven-halls/data/data.dat", "ostraven-halls/data/dorvin_ombrel_clipped.mp3",
                     "ostraven-halls/README.txt", "ostraven-halls/THIRD-PARTY.txt",
                     "ostraven-halls/licences/fonts-dejavu/copyright"):
            self.assertIn(name, members)
        self.assertTrue(members["ostraven-halls/ostraven-halls"].mode & 0o100, "not executable")
        # Nothing bundled without its licence: today no library is bundled at all.
        libraries = [n for n in members if ".so" in os.path.basename(n)]
        self.assertEqual(libraries, [], "a library is shipped: give it a licence and a THIRD-PARTY.txt line")
        self.assertIn("font.tga", third_party)
        self.assertIn("licences/fonts-dejavu", third_party)


if __name__ == "__main__":
    unittest.main()
