#!/usr/bin/env python3
"""exchange.py A B: swaps the two folders A and B in one step, by renameat2 with
RENAME_EXCHANGE, so that at no moment does either name lack one of the two.

Exit 0 once swapped; 3, with nothing changed, when the file system or the kernel
cannot exchange (the caller then renames in turn); 2, with the system's reason,
on any other failure."""
import ctypes
import errno
import os
import sys

AT_FDCWD = -100
RENAME_EXCHANGE = 2


def main(first, second):
    libc = ctypes.CDLL(None, use_errno=True)
    renameat2 = getattr(libc, "renameat2", None)
    if renameat2 is None:
        return 3
    if renameat2(AT_FDCWD, os.fsencode(first), AT_FDCWD, os.fsencode(second), RENAME_EXCHANGE) == 0:
        return 0
    error = ctypes.get_errno()
    # EINVAL: a file system without the flag (NFS, FAT, ...); ENOSYS: a kernel
    # or sandbox without the call.
    if error in (errno.EINVAL, errno.ENOSYS):
        return 3
    print("cannot swap %s and %s: %s" % (first, second, os.strerror(error)), file=sys.stderr)
    return 2


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print("usage: exchange.py FOLDER FOLDER", file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2]))
