"""The manual page and the bash completion: clean to render, and in step with --help.

Run as: docs_test.py --vexmark BINARY --source REPO [unittest options]
"""

import os
import re
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import ARGS, main

BASH_COMPLETION = Path("/usr/share/bash-completion/bash_completion")


def source(*parts):
    return Path(ARGS.source, *parts)


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=60, **kwargs)


def help_options():
    """(short, long, help text) of every option line of vexmark --help."""
    result = run([ARGS.vexmark, "--help"])
    assert result.returncode == 0, result.stderr
    options = []
    for line in result.stdout.splitlines():
        match = re.match(r"  (-\w), (--[\w-]+)(?: <\w+>)?\s+(.*)$", line)
        if match:
            options.append(match.groups())
    assert len(options) >= 6, result.stdout
    return options


def rendered_manual():
    """The manual page as plain text on one line, white space squeezed."""
    result = run(["groff", "-man", "-Tascii", "-P-c", "-P-b", "-P-u", "-rLL=200n", str(source("docs", "vexmark.1"))])
    assert result.returncode == 0, result.stderr
    return " ".join(result.stdout.split())


class ManualPageTest(unittest.TestCase):
    def test_groff_reports_no_warnings(self):
        result = run(["groff", "-ww", "-man", "-z", str(source("docs", "vexmark.1"))])
        self.assertEqual((result.returncode, result.stderr), (0, ""))

    @unittest.skipUnless(shutil.which("man"), "man-db is not installed")
    def test_man_reports_no_warnings(self):
        # The check lintian runs on every manual page of a package.
        env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
        result = run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", str(source("docs", "vexmark.1"))], env=env)
        self.assertEqual((result.returncode, result.stderr), (0, ""))

    def test_every_option_is_documented_with_its_help_text(self):
        manual = rendered_manual()
        for short, long, text in help_options():
            with self.subTest(option=long):
                self.assertIn(f"{short}, {long}", manual)
                self.assertIn(" ".join(text.split()), manual)

    def test_documents_the_environment_and_exit_statuses(self):
        manual = rendered_manual()
        for word in [
            "VEXMARK_LOG", "VEXMARK_API_URL", "GH_TOKEN", "GITHUB_TOKEN", "SSL_CERT_FILE", "SSL_CERT_DIR", "https_proxy", "http_proxy",
            "all_proxy", "no_proxy", "NO_COLOR", "TERM", "EXIT STATUS", "FILES", "EXAMPLES",
        ]:
            with self.subTest(word=word):
                self.assertIn(word, manual)


def complete(line, cwd, with_bash_completion):
    """The words bash offers for the last word of `line` (a trailing space starts a new word)."""
    prelude = f". {BASH_COMPLETION} || exit 3\n" if with_bash_completion else ""
    script = prelude + f""". {source('completion', 'vexmark.bash')} || exit 3
COMP_LINE=$1
COMP_POINT=${{#COMP_LINE}}
read -r -a COMP_WORDS <<<"$COMP_LINE"
[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')
COMP_CWORD=$((${{#COMP_WORDS[@]}} - 1))
_vexmark vexmark "${{COMP_WORDS[COMP_CWORD]}}" "${{COMP_WORDS[COMP_CWORD - 1]}}"
printf '%s\\n' "${{COMPREPLY[@]}}"
"""
    result = run(["bash", "-c", script, "complete", line], cwd=cwd)
    assert result.returncode == 0, result.stderr
    return sorted(word for word in result.stdout.splitlines() if word)


class CompletionTest(unittest.TestCase):
    def test_script_parses(self):
        result = run(["bash", "-n", str(source("completion", "vexmark.bash"))])
        self.assertEqual((result.returncode, result.stderr), (0, ""))

    def test_completes_options_once_each_and_files_after_value_options(self):
        all_options = sorted(word for option in help_options() for word in option[:2])
        without_keep = [word for word in all_options if word not in ("-k", "--keep")]
        cases = [
            # (command line, offered words, also with bash-completion's own helpers only)
            ("vexmark -", all_options, False),
            ("vexmark --o", ["--output"], False),
            ("vexmark -k -", without_keep, False),
            ("vexmark --keep --k", [], False),
            ("vexmark -i ", ["dump.sql", "world.zip"], False),
            ("vexmark -o out.json -b w", ["world.zip"], False),
            ("vexmark --help ", [], False),
            ("vexmark --output=w", ["world.zip"], True),
        ]
        with tempfile.TemporaryDirectory() as cwd:
            for name in ("world.zip", "dump.sql"):
                Path(cwd, name).touch()
            for line, offered, needs_bash_completion in cases:
                variants = [True] if needs_bash_completion else [False, True]
                for with_bash_completion in variants:
                    if with_bash_completion and not BASH_COMPLETION.exists():
                        continue
                    with self.subTest(line=line, bash_completion=with_bash_completion):
                        self.assertEqual(complete(line, cwd, with_bash_completion), offered)


if __name__ == "__main__":
    main()
