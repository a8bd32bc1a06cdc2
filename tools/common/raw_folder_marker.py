#!/usr/bin/env python3
"""Adds a database's identity to the marker of a raw-data folder, for the administrator's tools.

    raw_folder_marker.py FOLDER IDENTITY

The marker "Rohdatenordner.kennung" names the databases whose raw data the folder holds, one identity a
line; the program reads, writes and deletes raw files only in a folder whose marker names its database.
It is read whatever editor saved it (a byte-order mark of UTF-8 or UTF-16, UTF-16 without one, any line
ends, blanks) and written anew as ASCII lines: a temporary file in the folder, renamed over the marker,
so that no link is followed. A marker that is a link, no plain file or a file of another owner is refused:
another login of the practice may have planted it. The new marker may be read by everyone, written by its
owner only.

Exit codes: 0 marked (or marked already), 1 refused, 2 wrong use.
"""
import fcntl
import os
import re
import stat
import sys
import tempfile
import uuid

MARKER = "Rohdatenordner.kennung"


def decoded(data: bytes) -> str:
    if data.startswith(b"\xef\xbb\xbf"):
        return data[3:].decode("utf-8", "replace")
    if data.startswith(b"\xff\xfe"):
        return data[2:].decode("utf-16-le", "replace")
    if data.startswith(b"\xfe\xff"):
        return data[2:].decode("utf-16-be", "replace")
    if len(data) >= 2 and data[1] == 0 and data[0] != 0:
        return data.decode("utf-16-le", "replace")
    if len(data) >= 2 and data[0] == 0 and data[1] != 0:
        return data.decode("utf-16-be", "replace")
    return data.decode("utf-8", "replace")


def identity_text(text: str) -> str:
    text = text.strip()
    try:
        return "{" + str(uuid.UUID(text.strip("{}"))) + "}"
    except ValueError:
        return ""


def identities(data: bytes) -> list:
    found = []
    for line in re.split(r"[\r\n\u2028\u2029]", decoded(data)):
        ident = identity_text(line)
        if ident and ident not in found:
            found.append(ident)
    return found


def main(argv: list) -> int:
    if len(argv) != 3:
        print("usage: raw_folder_marker.py FOLDER IDENTITY", file=sys.stderr)
        return 2
    folder, ident = argv[1], identity_text(argv[2])
    if not ident:
        print(f"raw_folder_marker: {argv[2]} is no database identity", file=sys.stderr)
        return 2
    if not os.path.isdir(folder):
        print(f"raw_folder_marker: {folder} is no folder", file=sys.stderr)
        return 1
    marker = os.path.join(folder, MARKER)
    # Two markings at once each keep the other's line: the folder is locked while its marker is renewed.
    lock = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    fcntl.flock(lock, fcntl.LOCK_EX)
    try:
        return mark(folder, marker, ident)
    finally:
        os.close(lock)


def mark(folder: str, marker: str, ident: str) -> int:
    known = []
    try:
        st = os.lstat(marker)
    except FileNotFoundError:
        st = None
    if st is not None:
        if stat.S_ISLNK(st.st_mode):
            print(f"raw_folder_marker: {marker} is a symbolic link, not a marker; remove it and mark again",
                  file=sys.stderr)
            return 1
        if not stat.S_ISREG(st.st_mode):
            print(f"raw_folder_marker: {marker} is no plain file; remove it and mark again", file=sys.stderr)
            return 1
        if st.st_uid != os.geteuid():
            print(f"raw_folder_marker: {marker} belongs to another user (uid {st.st_uid}); check what it "
                  "names, remove it and mark again", file=sys.stderr)
            return 1
        fd = os.open(marker, os.O_RDONLY | os.O_NOFOLLOW)
        with os.fdopen(fd, "rb") as f:
            known = identities(f.read(64 * 1024))
    if ident in known:
        print(f"{folder}: marked for {ident} already")
        return 0
    text = "".join(i + "\n" for i in known + [ident]).encode("ascii")
    fd, temp = tempfile.mkstemp(prefix="." + MARKER + ".", dir=folder)
    try:
        os.fchmod(fd, 0o644)
        os.write(fd, text)
        os.fsync(fd)
        os.close(fd)
        os.rename(temp, marker)
    except OSError as e:
        os.unlink(temp)
        print(f"raw_folder_marker: cannot write {marker}: {e.strerror}", file=sys.stderr)
        return 1
    dirfd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    try:
        os.fsync(dirfd)
    finally:
        os.close(dirfd)
    print(f"{folder}: marked for {ident}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
