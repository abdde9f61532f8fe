#!/usr/bin/python3
"""A file system that fails the way a network share or a dying disk does, for the media tests.

    failingfs.py SOURCE MOUNTPOINT

MOUNTPOINT shows the files of SOURCE, read-only. A read of a file whose name starts with
"stall-" and reaches past 40 % of its size blocks for STALL_SECONDS (60 unless set in the
environment), as a read of a share that stopped answering does; the same read of a "eio-" file
fails with EIO. Every other read passes through. The first read that blocks or fails for a
file creates "<name>.hit" in SOURCE, so a test can wait for the moment it happens. The file
system runs in the foreground until it is unmounted (fusermount -u) or killed.
"""

import ctypes
import errno
import os
import signal
import sys
import threading
import time

try:
    from fusepy import FUSE, FuseOSError, Operations  # Debian's python3-fusepy
except ImportError:
    from fuse import FUSE, FuseOSError, Operations

STALL_SECONDS = float(os.environ.get("STALL_SECONDS", "60"))
FAIL_FROM = 0.4


class FailingFs(Operations):
    def __init__(self, source):
        self.source = source
        self.hits_lock = threading.Lock()
        self.hits = set()

    def _path(self, path):
        return os.path.join(self.source, path.lstrip("/"))

    def _hit(self, name):
        with self.hits_lock:
            if name in self.hits:
                return
            self.hits.add(name)
        open(os.path.join(self.source, name + ".hit"), "w").close()

    def getattr(self, path, fh=None):
        st = os.lstat(self._path(path))
        keys = ("st_mode", "st_size", "st_nlink", "st_uid", "st_gid", "st_atime", "st_mtime", "st_ctime")
        return {key: getattr(st, key) for key in keys}

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._path(path))

    def open(self, path, flags):
        if flags & (os.O_WRONLY | os.O_RDWR):
            raise FuseOSError(errno.EROFS)
        return os.open(self._path(path), os.O_RDONLY)

    def release(self, path, fh):
        os.close(fh)

    def read(self, path, size, offset, fh):
        name = os.path.basename(path)
        if name.startswith(("stall-", "eio-")) and offset + size > FAIL_FROM * os.fstat(fh).st_size:
            self._hit(name)
            if name.startswith("eio-"):
                raise FuseOSError(errno.EIO)
            time.sleep(STALL_SECONDS)
        return os.pread(fh, size, offset)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    # Ends (and unmounts) with the test that started it, even one that crashed.
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
    # Threads, so a read that blocks holds up only itself; direct_io, so every read reaches here
    # rather than the kernel's page cache.
    FUSE(FailingFs(sys.argv[1]), sys.argv[2], foreground=True, nothreads=False, ro=True, direct_io=True)
