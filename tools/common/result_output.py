"""Results on standard output that really got there.

The scripts of tools/ print their results on standard output. A write there that failed (a full disk, a
closed pipe) leaves results that are not where the caller looks for them, so a script ends as done only
once everything it printed is written out, and otherwise says so on standard error and exits with its
"cannot run" code:

    result_output.run(main, "abpm_reference.py")
"""
import os
import sys


class ResultsNotWritten(Exception):
    """A write of the results to standard output failed; its OSError is the cause."""


class _CheckedStdout:
    """Standard output whose failed writes are told apart from every other OSError of a script (a file it
    cannot read has a message and a code of its own)."""

    def __init__(self, stream):
        self._stream = stream

    def write(self, text):
        try:
            return self._stream.write(text)
        except OSError as e:
            raise ResultsNotWritten() from e

    def flush(self):
        try:
            self._stream.flush()
        except OSError as e:
            raise ResultsNotWritten() from e

    def __getattr__(self, name):
        return getattr(self._stream, name)


def run(main, name, failed=2):
    """Runs main() and exits with its exit code once what it printed is written out; when that failed, with
    a message on standard error and the code `failed`."""
    sys.stdout = _CheckedStdout(sys.stdout)
    try:
        try:
            code = main()
        except SystemExit as e:  # argparse's usage and the scripts' own refusals end this way
            code = e.code
        sys.stdout.flush()
    except ResultsNotWritten as e:
        error = e.__cause__
        print("%s: cannot write the results to standard output: %s" % (name, error.strerror or error),
              file=sys.stderr)
        # The interpreter flushes standard output once more as it ends; what is left there goes nowhere,
        # or that flush would fail again and end the script with a code of its own.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.__stdout__.fileno())
        code = failed
    sys.exit(code)
