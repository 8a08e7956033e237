#!/usr/bin/env python3
"""tirvo-pack(1): groff renders it without a warning, it has the sections a reader
looks for and one for each command, and every option and exit code that the
tool's --help texts list appears in it, so that the page follows the tool.

Usage: man_page_test.py TOOL PAGE (PAGE is the page as the build made it, version
and paths filled in)."""
import re
import subprocess
import sys
import unittest

TOOL = None
PAGE = None
SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "INSTALLER NAMES", "ENVIRONMENT", "EXIT STATUS", "FILES",
            "EXAMPLES", "SEE ALSO"]


def help_text(*command):
    done = subprocess.run([TOOL, *command, "--help"], capture_output=True, text=True)
    assert done.returncode == 0, (command, done.stderr)
    return done.stdout


def commands():
    """The commands tirvo-pack --help lists."""
    listing = help_text().split("commands:\n", 1)[1].split("\n\n", 1)[0]
    return [line.split()[0] for line in listing.splitlines()]


def rendered_page():
    """The page as man shows it, on lines too long to break and without
    hyphenation, so that every option stands whole; the sections by heading."""
    done = subprocess.run(["groff", "-man", "-Tutf8", "-P-cbou", "-rLL=400n", "-rHY=0", PAGE],
                          capture_output=True, text=True, check=True)
    sections, heading = {}, None
    for line in done.stdout.splitlines():
        if line and not line[0].isspace():
            heading = line.strip()
            sections[heading] = ""
        elif heading is not None:
            sections[heading] += line.strip() + "\n"
    return sections


class ManPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sections = rendered_page()
        cls.text = "\n".join(cls.sections.values())

    def test_renders_without_warnings(self):
        done = subprocess.run(["groff", "-man", "-ww", "-z", PAGE], capture_output=True, text=True)
        self.assertEqual((done.returncode, done.stderr), (0, ""))

    def test_sections(self):
        for heading in SECTIONS + [command.upper() for command in commands()]:
            with self.subTest(heading=heading):
                self.assertIn(heading, list(self.sections))
                self.assertTrue(self.sections[heading].strip())

    def test_every_option_of_every_help(self):
        for command in [[]] + [[name] for name in commands()]:
            # "(see tirvo-pack pack --help)" names another command's help, not an option.
            listed = re.sub(r"tirvo-pack [\w-]+ --help", "", help_text(*command))
            options = set(re.findall(r"(?<![\w-])--?[A-Za-z][\w-]*", listed))
            for option in sorted(options):
                with self.subTest(command=" ".join(command), option=option):
                    self.assertRegex(self.text, r"(?<![\w-])%s(?![\w-])" % re.escape(option))
                    if command:
                        # Described in its command's section, as the tag of a
                        # paragraph ("-o, --output zip"), not only named in a synopsis.
                        self.assertRegex(self.sections.get(command[0].upper(), ""),
                                         r"(?m)^(?:--?[\w-]+, )*%s(?![\w-])" % re.escape(option))

    def test_every_exit_code(self):
        codes = set()
        for command in [[]] + [[name] for name in commands()]:
            text = help_text(*command)
            listed = re.search(r"exit codes:(.*?)(?:\n\n|$)", text, re.S | re.I)
            if listed:
                codes.update(re.findall(r"(?<![\d,])\d(?![\d,])", listed.group(1)))
        self.assertTrue(codes)
        for code in sorted(codes):
            with self.subTest(code=code):
                self.assertRegex(self.sections["EXIT STATUS"], r"(?m)^%s\s+\S" % code)


if __name__ == "__main__":
    TOOL, PAGE = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main(verbosity=2)
