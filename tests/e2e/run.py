#!/usr/bin/env python3
"""Makes an HDR with the real program the way a person does, on an X display of its own.

Starts the bundle's executable (as `make run` does) with a temporary HOME, drives it only through its
windows, keys and mouse (xdotool's synthetic X input) and through files, and checks what it leaves
behind. Every window it meets is kept as a PNG in the artefact folder. Where to click it asks the
program: with GLARVIN_DUMP_GEOMETRY set, the program keeps the screen position of every window,
control, list row, menu and toolbar button in a file (src/app/geometrydump.h).

Run under xvfb-run (see tests/e2e/CMakeLists.txt):
    run.py --app build/Glarvin.app/Contents/MacOS/Glarvin --helper build/tests/e2e/glarvin_e2e_helper \
           --photos tests/data/brackets/kitchen_70d --artefacts build/artefacts/e2e
"""

import argparse
import ctypes
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import zlib
import plistlib

# Ceilings of the waits: generous, because the machine may be loaded. A wait ends as soon as its
# condition holds.
WINDOW_WAIT = 90
# What comes at once on an idle machine (a repaint, the focus, the clipboard answering): a loaded
# machine may take seconds for each screenshot or xdotool call on the way.
SHORT_WAIT = 30
# A window the program must open or close at once while another program holds the clipboard: the
# old faults kept it waiting 40 s or more, idle, and a loaded machine still meets this.
PROMPT_WAIT = 30
WORK_WAIT = 120
POLL = 0.1
# How long the key repeat check holds a key: three times an X server's usual repeat delay (660 ms).
KEY_HOLD = 2.0
# The exit status of a run whose rows could not run (ctest's SKIP_RETURN_CODE).
SKIPPED = 77
# The steps whose tables have rows that hold the program at an open (see holding()).
HELD_STEPS = ("second_launches", "terminate_during_modals")

BUNDLE_ID = "com.quorvenix.Glarvin"

# What a pasted picture may take beside its bytes and its decoded pixels.
PASTE_ALLOWANCE = 16 << 20

# The body of a stand-in xdg-open that fails as Debian's does where nothing opens the link.
NOTHING_FOUND = ("i=0\nwhile [ $i -lt 20 ]; do\n"
                 "    echo \"/usr/bin/xdg-open: 882: x-www-browser$i: not found\" >&2\n"
                 "    i=$((i + 1))\ndone\n"
                 "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n")


class Failure(Exception):
    pass


def holding(enter):
    """Marks the entry of a table's row as one that holds the program at the open of a file
    (HeldOpen, which needs root): --held-rows runs such rows with the rest, without them or alone."""
    enter.holds = True
    return enter


def wait_for(what, condition, ceiling):
    """Returns the first true value of condition(), or raises naming what did not happen."""
    deadline = time.monotonic() + ceiling
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure(f"waited {ceiling} s for {what}")
        time.sleep(POLL)


def run(args, check=True, **kw):
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kw)
    if check and result.returncode != 0:
        raise Failure(f"{args[0]} {' '.join(args[1:3])}... failed ({result.returncode}): "
                      f"{result.stderr.strip()}")
    return result


class Window:
    def __init__(self, wid, title, x, y, width, height):
        self.wid, self.title = wid, title
        self.x, self.y, self.width, self.height = x, y, width, height

    def centre(self):
        return self.x + self.width // 2, self.y + self.height // 2

    def box(self):
        return self.x, self.y, self.width, self.height

    def __repr__(self):
        return f"<{self.wid} '{self.title}' {self.width}x{self.height}+{self.x}+{self.y}>"


def is_progress_sheet(window):
    """The progress sheet: a low strip with the program's name as its title."""
    return window.title == "Glarvin" and window.height < 100


class Display:
    """The X display the run drives: windows by title, synthetic keys and mouse, screenshots."""

    def __init__(self, helper, artefacts, env, geometry):
        self.helper, self.artefacts, self.env, self.geometry = helper, artefacts, env, geometry
        self.shots = []
        self.root = run(["xdotool", "search", "--maxdepth", "0", "--name", ""], check=False).stdout.split()
        self.root = self.root[0] if self.root else ""

    def windows(self):
        found = run(["xdotool", "search", "--onlyvisible", "--name", ""], check=False).stdout.split()
        result = []
        for wid in found:
            name = run(["xdotool", "getwindowname", wid], check=False)
            geometry = run(["xdotool", "getwindowgeometry", "--shell", wid], check=False)
            if name.returncode != 0 or geometry.returncode != 0:
                continue  # closed meanwhile
            values = dict(line.split("=", 1) for line in geometry.stdout.split() if "=" in line)
            try:
                result.append(Window(wid, name.stdout.rstrip("\n"), int(values["X"]), int(values["Y"]),
                                     int(values["WIDTH"]), int(values["HEIGHT"])))
            except (KeyError, ValueError):
                continue
        return result

    def find(self, title, exclude=(), min_width=0):
        pattern = re.compile(title)
        for w in self.windows():
            if pattern.fullmatch(w.title) and w.wid not in exclude and w.width >= min_width:
                return w
        return None

    def wait_window(self, title, exclude=(), min_width=0, ceiling=WINDOW_WAIT):
        window = wait_for(f"a window titled /{title}/ (seen: {self.windows()})",
                          lambda: self.find(title, exclude, min_width), ceiling)
        # A window just mapped may not be placed yet: wait until its geometry stands still.
        wait_for("the window to settle", self._settled_id(window), SHORT_WAIT)
        return next((w for w in self.windows() if w.wid == window.wid), window)

    def wait_new(self, what, known, min_width=0, ceiling=WINDOW_WAIT, accept=lambda w: True):
        """The first visible window that is none of the known ones (nor the screen itself)."""
        def new():
            for w in self.windows():
                if w.wid not in known and w.wid != self.root and w.width >= min_width and accept(w):
                    return w
            return None
        window = wait_for(f"{what} (seen: {self.windows()})", new, ceiling)
        wait_for("the window to settle", self._settled_id(window), SHORT_WAIT)
        return next((w for w in self.windows() if w.wid == window.wid), window)

    def _settled_id(self, window):
        """A condition that holds once the window's geometry is the same in two looks 0.3 s
        apart: a window placed after it was first seen settles at its new place."""
        last = [(window.x, window.y, window.width, window.height)]

        def settled():
            time.sleep(0.3)
            now = next((w for w in self.windows() if w.wid == window.wid), None)
            if now is None:
                return False
            geometry = (now.x, now.y, now.width, now.height)
            same = geometry == last[0]
            last[0] = geometry
            return same
        return settled

    def part(self, window, name, ceiling=SHORT_WAIT):
        """Where the program says a part of the window is, as (x, y, width, height) on the screen,
        from its geometry dump (GLARVIN_DUMP_GEOMETRY) once the dump has the window where it is."""
        def look():
            try:
                with open(self.geometry) as f:
                    lines = [line.rstrip("\n").split("\t") for line in f]
            except FileNotFoundError:
                return None
            boxes = {n: tuple(int(v) for v in r.split()) for wid, n, r in lines
                     if int(wid) == int(window.wid)}
            return boxes.get(name) if boxes.get("window") == window.box() else None
        return wait_for(f"{name!r} of {window} in the geometry dump", look, ceiling)

    def part_in_window(self, window, name):
        """The part's box relative to the window, as screenshots and diffbox take it."""
        x, y, w, h = self.part(window, name)
        return x - window.x, y - window.y, w, h

    def centre_of(self, window, name):
        x, y, w, h = self.part(window, name)
        return x + w // 2, y + h // 2

    def click_part(self, window, name):
        self.click(*self.centre_of(window, name))

    def wait_gone(self, window, ceiling=WORK_WAIT):
        visible = lambda: window.wid in run(["xdotool", "search", "--onlyvisible", "--name", ""],
                                            check=False).stdout.split()
        wait_for(f"window {window} to close", lambda: not visible(), ceiling)

    def focus(self, window):
        run(["xdotool", "windowfocus", window.wid], check=False)
        wait_for(f"keyboard focus on {window}",
                 lambda: run(["xdotool", "getwindowfocus"], check=False).stdout.strip() == window.wid, SHORT_WAIT)

    def key(self, window, *keys):
        self.focus(window)
        run(["xdotool", "key", "--clearmodifiers", "--delay", "60", *keys])

    def type(self, window, text):
        """Types text into the window's text field, and returns once the field holds all of it: a
        Return sent after the keys acts on what the field holds when the program reads it. On a
        busy machine keys that reach the field while its completion list opens or closes can be
        lost; the text is typed again over what the field held then, so that a later step acts
        on the text it asked for."""
        for _ in range(3):
            self.focus(window)
            run(["xdotool", "type", "--clearmodifiers", "--delay", "20", text])
            try:
                wait_for(f"the text field of {window} to hold {text!r}",
                         lambda: self.field_text(window) == text, SHORT_WAIT)
                return
            except Failure:
                print(f"the text field of {window} held {self.field_text(window)!r}, not "
                      f"{text!r}: typed again", flush=True)
        raise Failure(f"the text field of {window} held {self.field_text(window)!r} after typing "
                      f"{text!r} three times")

    def field_text(self, window):
        """What the window's text field holds, as the program hands it over: the field's text
        selected whole (Ctrl+A, which leaves it selected) and read from the X selection it then
        owns. The clipboard is left as it was."""
        self.key(window, "ctrl+a")
        result = subprocess.run([self.helper, "selection"], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=self.env)
        return result.stdout.decode("utf-8", "replace") if result.returncode == 0 else ""

    def click(self, x, y):
        # A person's click holds the button a moment: Qt activates a window some time after the
        # press, and a click quicker than that reaches a window that is not active yet.
        run(["xdotool", "mousemove", "--sync", str(x), str(y), "mousedown", "1"])
        time.sleep(0.15)
        run(["xdotool", "mouseup", "1"])

    def ctrl_click(self, x, y):
        run(["xdotool", "mousemove", "--sync", str(x), str(y), "keydown", "ctrl", "mousedown", "1"])
        time.sleep(0.15)
        run(["xdotool", "mouseup", "1", "keyup", "ctrl"])

    def diffbox(self, a, b, box):
        """The box around the pixels of box (x, y, w, h in the window) that differ between two
        screenshots, or None."""
        out = run([self.helper, "diffbox", a, b, *map(str, box)], env=self.env).stdout.split()
        return None if out == ["none"] else tuple(int(v) for v in out)

    def clipboard(self, mime):
        """What the clipboard's owner hands over as that type, as bytes."""
        result = subprocess.run([self.helper, "clipboard", mime], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=self.env)
        return result.stdout if result.returncode == 0 else b""

    def shot(self, window, name, passing=False):
        """Keeps what the window shows. A passing window (a progress sheet) may close before it is
        grabbed; then there is no picture of it this time."""
        path = os.path.join(self.artefacts, name + ".png")
        grabbed = run([self.helper, "grab", window.wid, path], env=self.env, check=not passing)
        if grabbed.returncode != 0:
            print(f"no screenshot of {window.title!r}: it closed first", flush=True)
            return None
        self.shots.append(path)
        print(f"screenshot {path}: {window.title!r} {window.width}x{window.height}", flush=True)
        return path


class Program:
    """One start of Glarvin, with its output kept for the failure message."""

    def __init__(self, app, env, args, log):
        self.log_path = log
        self.log = open(log, "w")
        # Started in the home folder, as a desktop launcher starts it.
        self.process = subprocess.Popen([app, *args], env=env, stdout=self.log, stderr=subprocess.STDOUT,
                                        stdin=subprocess.DEVNULL, cwd=env["HOME"])

    def wait_exit(self, ceiling=WINDOW_WAIT):
        try:
            code = self.process.wait(ceiling)
        except subprocess.TimeoutExpired:
            raise Failure(f"Glarvin did not end within {ceiling} s of being asked to quit")
        self.log.close()
        return code

    def running(self):
        return self.process.poll() is None

    def stop(self):
        if self.running():
            self.process.kill()
            self.process.wait()
        if not self.log.closed:
            self.log.close()

    def output(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()


class HeldOpen:
    """Holds the program at the start of a write: the first open of a file in the folder whose name
    matches the pattern waits in the kernel until release() (a fanotify permission event this run
    answers), so whatever the run does meanwhile comes while that write is under way, however
    busy the machine. Opens of other files in the folder are let through at once. Only the folder
    is watched, not the file system it is on. Needs root (CAP_SYS_ADMIN); OSError otherwise."""

    _INIT_CONTENT, _CLOEXEC = 0x04, 0x01
    _MARK_ADD, _OPEN_PERM, _ON_CHILD = 0x01, 0x00010000, 0x08000000
    _ALLOW = 0x01
    _EVENT = struct.Struct("<IBBHQii")  # fanotify_event_metadata
    _AT_FDCWD = -100

    def __init__(self, folder, pattern):
        self.folder, self.pattern = folder, re.compile(pattern)
        libc = ctypes.CDLL(None, use_errno=True)
        libc.fanotify_init.argtypes = [ctypes.c_uint, ctypes.c_uint]
        libc.fanotify_mark.argtypes = [ctypes.c_int, ctypes.c_uint, ctypes.c_uint64, ctypes.c_int,
                                       ctypes.c_char_p]
        self.fd = libc.fanotify_init(self._INIT_CONTENT | self._CLOEXEC, os.O_RDONLY | os.O_LARGEFILE)
        if self.fd < 0:
            error = ctypes.get_errno()
            raise OSError(error, f"fanotify_init: {os.strerror(error)}")
        if libc.fanotify_mark(self.fd, self._MARK_ADD, self._OPEN_PERM | self._ON_CHILD,
                              self._AT_FDCWD, os.fsencode(folder)) != 0:
            error = ctypes.get_errno()
            os.close(self.fd)
            raise OSError(error, f"fanotify_mark {folder}: {os.strerror(error)}")
        self.held = None  # (the event's descriptor, the path opened)
        self.opened = threading.Event()
        # Closing the group's descriptor lets every open still waiting through: the stop pipe
        # ends the answering thread before that.
        self.stop_read, self.stop_write = os.pipe()
        self.thread = threading.Thread(target=self._answer, daemon=True)
        self.thread.start()

    def _answer(self):
        while True:
            ready, _, _ = select.select([self.fd, self.stop_read], [], [])
            if self.stop_read in ready:
                return
            data = os.read(self.fd, 4096)
            for at in range(0, len(data), self._EVENT.size):
                _, _, _, _, _, fd, _ = self._EVENT.unpack_from(data, at)
                if fd < 0:
                    continue
                path = os.readlink(f"/proc/self/fd/{fd}")
                if self.held is None and self.pattern.fullmatch(os.path.basename(path)):
                    self.held = (fd, path)
                    self.opened.set()
                else:
                    self._allow(fd)

    def _allow(self, fd):
        os.write(self.fd, struct.pack("<iI", fd, self._ALLOW))
        os.close(fd)

    def wait(self, what, ended, ceiling=WORK_WAIT):
        """The path being opened once the program is held there. ended() says, while the run
        waits, why the write can no longer come (the program's answer came first): a Failure
        that names it."""
        def held_or_ended():
            if self.opened.is_set():
                return True
            why = ended()
            if why:
                raise Failure(f"{what} ended before it could be held, so nothing came during "
                              f"it: {why}")
            return False
        wait_for(f"{what} to open its file in {self.folder}", held_or_ended, ceiling)
        return self.held[1]

    def release(self):
        """Lets the held open (and any other waiting) go on; the folder is no longer watched."""
        if self.fd < 0:
            return
        os.write(self.stop_write, b"x")
        self.thread.join()
        if self.held:
            self._allow(self.held[0])
        os.close(self.fd)
        for fd in (self.stop_read, self.stop_write):
            os.close(fd)
        self.fd = -1


def signal_pending(pid, sent):
    """Whether the signal sent to the process waits to be taken: the kernel hands a signal to the
    handler the moment it stops counting it as pending (ShdPnd, and each thread's SigPnd)."""
    bit = 1 << (sent - 1)
    try:
        threads = os.listdir(f"/proc/{pid}/task")
    except FileNotFoundError:
        return False  # ended: nothing waits
    for path in [f"/proc/{pid}/status"] + [f"/proc/{pid}/task/{t}/status" for t in threads]:
        try:
            with open(path) as f:
                lines = f.readlines()
        except (FileNotFoundError, ProcessLookupError):
            continue  # ended meanwhile: nothing waits there
        for line in lines:
            if line.startswith(("ShdPnd:", "SigPnd:")) and int(line.split()[1], 16) & bit:
                return True
    return False


def jpeg_size(path):
    """Width and height from a JPEG's frame header, read without any image library."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"\xff\xd8":
        raise Failure(f"{path} is no JPEG")
    at = 2
    while at + 4 <= len(data):
        if data[at] != 0xFF:
            at += 1
            continue
        marker = data[at + 1]
        if marker in (0xD8, 0x01) or 0xD0 <= marker <= 0xD7 or marker == 0xFF:
            at += 1 if marker == 0xFF else 2
            continue
        length = struct.unpack(">H", data[at + 2:at + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2, 0xC3, 0xC5, 0xC6, 0xC7, 0xC9, 0xCA, 0xCB, 0xCD, 0xCE, 0xCF):
            height, width = struct.unpack(">HH", data[at + 5:at + 9])
            return width, height
        at += 2 + length
    raise Failure(f"{path} has no frame header")


def png(width, height, padding=0):
    """A PNG of a grey ramp, with a private chunk of padding bytes that readers skip."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    ramp = bytes(v for x in range(width) for v in (x * 255 // width,) * 3)
    rows = (b"\0" + ramp) * height
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"glRv", b"\0" * padding) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def packbits_tiff(width, height, damaged_strip=None):
    """An RGB TIFF of a grey ramp in planes, each in PackBits strips of 16 rows. With damaged_strip,
    the second half of that strip holds runs that unpack to more than the strip holds: damage
    PackBits drops bytes for, which a reader may paper over with a dark band."""
    ramp = bytes(x * 255 // width for x in range(width))
    strips = []
    for _plane in range(3):
        for top in range(0, height, 16):
            raw = ramp * min(16, height - top)
            packed = b"".join(bytes([len(raw[i:i + 128]) - 1]) + raw[i:i + 128]
                              for i in range(0, len(raw), 128))
            if len(strips) == damaged_strip:
                half = len(packed) // 2
                runs = (len(packed) - half) // 2
                packed = packed[:half] + b"\x81\x55" * runs + packed[half + 2 * runs:]
            strips.append(packed)
    data = b"".join(strips)
    offsets, at = [], 8
    for strip in strips:
        offsets.append(at)
        at += len(strip)
    bits_at = 8 + len(data)
    offsets_at = bits_at + 6
    counts_at = offsets_at + 4 * len(strips)
    ifd_at = counts_at + 4 * len(strips)
    entries = [(256, 3, 1, width), (257, 3, 1, height), (258, 3, 3, bits_at), (259, 3, 1, 32773),
               (262, 3, 1, 2), (273, 4, len(strips), offsets_at), (277, 3, 1, 3),
               (278, 3, 1, 16), (279, 4, len(strips), counts_at), (284, 3, 1, 2)]
    ifd = struct.pack("<H", len(entries)) + b"".join(
        struct.pack("<HHII", tag, kind, count, value) if kind == 4 or count > 1 else
        struct.pack("<HHIHH", tag, kind, count, value, 0) for tag, kind, count, value in entries)
    return (b"II*\0" + struct.pack("<I", ifd_at) + data + struct.pack("<HHH", 8, 8, 8) +
            struct.pack(f"<{len(strips)}I", *offsets) +
            struct.pack(f"<{len(strips)}I", *(len(s) for s in strips)) + ifd + b"\0\0\0\0")


def noisy_png(width, height, noise):
    """A PNG of width x height whose rows are `noise` random bytes over a ramp: the noise does not
    compress, so the file is about noise x height bytes, while it decodes to width x height."""
    ramp = bytes(v for x in range(width) for v in (x * 255 // width,) * 3)
    rows = b"".join(b"\0" + os.urandom(noise) + ramp[noise:] for _ in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) +
            png_chunk(b"IDAT", zlib.compress(rows, 1)) + png_chunk(b"IEND", b""))


def png_chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def rgb16_tiff(width, height):
    """An uncompressed 16-bit RGB TIFF of a ramp in one strip: 6 bytes a pixel."""
    row = b"".join(struct.pack("<HHH", *(x * 65535 // width,) * 3) for x in range(width))
    data = row * height
    bits_at = 8 + len(data)
    ifd_at = bits_at + 6
    entries = [(256, 4, 1, width), (257, 4, 1, height), (258, 3, 3, bits_at), (259, 3, 1, 1),
               (262, 3, 1, 2), (273, 4, 1, 8), (277, 3, 1, 3), (278, 4, 1, height),
               (279, 4, 1, len(data)), (284, 3, 1, 1)]
    ifd = struct.pack("<H", len(entries)) + b"".join(
        struct.pack("<HHII", tag, kind, count, value) if kind == 4 or count > 1 else
        struct.pack("<HHIHH", tag, kind, count, value, 0) for tag, kind, count, value in entries)
    return b"II*\0" + struct.pack("<I", ifd_at) + data + struct.pack("<HHH", 16, 16, 16) + ifd + b"\0\0\0\0"


def memory_kb(pid, field):
    """A figure of /proc/PID/status (VmRSS, VmHWM...) in kB."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise Failure(f"no {field} for process {pid}")


def exif(path, *keys):
    args = ["exiv2", "-q", "-Pkv"]
    for k in keys:
        args += ["-K", k]
    out = run([*args, path], check=False).stdout
    values = {}
    for line in out.splitlines():
        parts = line.split(None, 1)
        if parts:
            values[parts[0]] = parts[1].strip() if len(parts) > 1 else ""
    return values


class Run:
    def __init__(self, opts):
        self.opts = opts
        self.root = tempfile.mkdtemp(prefix="glarvin-e2e-")
        self.home = os.path.join(self.root, "home")
        self.out = os.path.join(self.root, "out")
        os.makedirs(self.out)
        # Every start writes where its windows' parts are into this one file.
        self.geometry = os.path.join(self.root, "geometry.txt")
        self.env = self.make_env(self.home)
        self.display = Display(opts.helper, opts.artefacts, self.env, self.geometry)
        self.photos = sorted((os.path.join(opts.photos, f) for f in os.listdir(opts.photos)
                              if f.lower().endswith(".jpg")),
                             key=lambda p: int(re.sub(r"\D", "", os.path.basename(p)) or 0))
        self.tiny = sorted(os.path.join(opts.photos, os.pardir, "rx100_tiny", f) for f in
                           os.listdir(os.path.join(opts.photos, os.pardir, "rx100_tiny")))
        self.programs = []
        self.mounts = []
        self.holds = []
        self.skipped = []
        self.starts = 0
        self.outside_copy = None

    def make_env(self, home):
        env = dict(os.environ)
        for var in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                    "XDG_RUNTIME_DIR", "XDG_DESKTOP_DIR"):
            env.pop(var, None)
        env.update({
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
            "XDG_RUNTIME_DIR": os.path.join(home, ".run"),
            "QT_QPA_PLATFORM": "xcb",
            "LANG": "C.UTF-8",
            "GLARVIN_DUMP_GEOMETRY": self.geometry,
        })
        # The program must not reach the session bus of whoever runs the tests.
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        for var in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"):
            os.makedirs(env[var], exist_ok=True)
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
        os.makedirs(os.path.join(home, "Desktop"), exist_ok=True)
        return env

    def start(self, *args, app=None, env=None):
        self.starts += 1
        log = os.path.join(self.root, f"glarvin-{self.starts}.log")
        program = Program(app or self.opts.app, env or self.env, list(args), log)
        self.programs.append(program)
        return program

    def quit(self, program, window):
        self.display.key(window, "ctrl+q")
        code = program.wait_exit()
        if code != 0:
            raise Failure(f"Glarvin ended with exit code {code}:\n{program.output()}")

    def prefs(self, env=None):
        path = os.path.join((env or self.env)["XDG_CONFIG_HOME"], BUNDLE_ID + ".plist")
        with open(path, "rb") as f:
            return plistlib.load(f)

    @staticmethod
    def crash_reports(env):
        """The names of the crash reports the program has left in env's home."""
        reports = os.path.join(env["XDG_STATE_HOME"], BUNDLE_ID, "DiagnosticReports")
        return sorted(os.listdir(reports)) if os.path.isdir(reports) else []

    def no_crash_left(self, env=None):
        env = env or self.env
        left = self.crash_reports(env)
        if left:
            raise Failure(f"crash reports left behind: {left}")
        record = os.path.join(env["HOME"], "Desktop", "Glarvin Error Report.txt")
        if os.path.exists(record):
            with open(record, errors="replace") as f:
                raise Failure("an error was reported:\n" + f.read())

    def unexpected_windows(self, known):
        """Any other window is an alert the run did not expect: kept as a screenshot and failed."""
        for w in self.display.windows():
            if w.wid not in known and w.title not in ("", "Photo Source"):
                self.display.shot(w, "unexpected-" + re.sub(r"\W+", "-", w.title).strip("-"))
                raise Failure(f"an unexpected window appeared: {w}")

    # ----- the steps

    def make_an_hdr(self):
        d = self.display
        program = self.start(*self.photos)
        main = d.wait_window(r".+ \(Glarvin\)", min_width=600)
        # Until all five are read the document waits; the title carries the photos' name at once,
        # the progress sheet closes when they are read.
        self.wait_idle(main)
        d.shot(main, "main-photos")
        before_title = main.title

        # The Strength slider sets the value under the click (0 at the left end, 3 at the right).
        x, y, width, height = d.part(main, "ifkSlider")
        d.click(x + int(width * 0.8), y + height // 2)
        d.shot(main, "main-strength")

        # Align Images: Ctrl+Alt+A. The progress sheet shows while the real tool runs (first it is
        # unpacked into the data folder); the aligned photos land in a work folder of their own.
        d.key(main, "ctrl+alt+a")
        # Found, not waited on to settle: a passing window may close while it settles.
        sheet = wait_for("the progress sheet of the alignment",
                         lambda: d.find("Glarvin", exclude=(main.wid,)), WINDOW_WAIT)
        d.shot(sheet, "progress-sheet-aligning", passing=True)
        d.shot(main, "main-aligning")
        d.wait_gone(sheet, WORK_WAIT)
        self.unexpected_windows({main.wid})
        work = os.path.join(self.env["XDG_CACHE_HOME"], "Cleanup At Startup", "Glarvin")
        aligned = [f for f in os.listdir(work) if os.path.isdir(os.path.join(work, f, "alignedImages"))]
        if not aligned:
            raise Failure(f"the alignment left no aligned photos in {work}")
        d.shot(main, "main-aligned")

        # Save through the save dialog: Ctrl+S, the name typed into its file name field, Return.
        target = os.path.join(self.out, "kitchen.jpg")
        d.key(main, "ctrl+s")
        dialog = d.wait_window("Save As|Save.*", exclude=(main.wid,))
        d.shot(dialog, "save-dialog")
        d.key(dialog, "ctrl+a")
        d.type(dialog, target)
        d.key(dialog, "Return")
        # The render and the write show the progress sheet; a quick save may end before it is seen.
        sheet = wait_for(f"the saved file {target}", lambda: os.path.exists(target) or d.find(
            "Glarvin", exclude=(main.wid,), min_width=300), WORK_WAIT)
        if isinstance(sheet, Window):
            d.shot(sheet, "progress-sheet-saving", passing=True)
            wait_for(f"the saved file {target}", lambda: os.path.exists(target), WORK_WAIT)
        self.wait_idle(main)
        self.unexpected_windows({main.wid})
        self.check_saved(target)

        # Saving over the file offers a backup of it first; the backup is the old file's bytes.
        with open(target, "rb") as f:
            first_save = f.read()
        d.key(main, "ctrl+s")
        dialog = d.wait_window("Save As|Save.*", exclude=(main.wid,))
        d.key(dialog, "ctrl+a")
        d.type(dialog, target)
        d.key(dialog, "Return")
        # Only the offer itself: the dialog's name completion pops up and closes beside it.
        offer = d.wait_new("the backup offer", {main.wid, dialog.wid}, min_width=200,
                           accept=lambda w: w.title == "Glarvin" and w.height >= 120)
        d.shot(offer, "backup-offer")
        d.key(offer, "alt+b")
        backups = os.path.join(self.env["XDG_DATA_HOME"], "Backups", "Glarvin")
        backup = wait_for(f"a backup of {target} in {backups}", lambda: self.find_file(backups, "kitchen.jpg"),
                          WORK_WAIT)
        with open(backup, "rb") as f:
            if f.read() != first_save:
                raise Failure(f"the backup {backup} differs from the file it was taken of")
        wait_for("the second save", lambda: os.path.getmtime(target) > os.path.getmtime(backup) or
                 self.file_differs(target, first_save), WORK_WAIT)
        self.wait_idle(main)
        self.unexpected_windows({main.wid})
        self.check_saved(target)

        self.quit(program, main)
        self.no_crash_left()
        strength = self.prefs().get("Strength")
        # Kept in hundredths: the click at 80 % of the slider gives about 240.
        if not isinstance(strength, int) or not 200 <= strength <= 280:
            raise Failure(f"the Strength the slider was set to (about 240) was not kept: {strength!r}")
        return before_title, target

    @staticmethod
    def find_file(folder, name):
        for parent, _, files in os.walk(folder):
            if name in files:
                return os.path.join(parent, name)
        return None

    @staticmethod
    def file_differs(path, data):
        with open(path, "rb") as f:
            return f.read() != data

    def wait_idle(self, main):
        """Waits until no window but the main one shows (the progress sheet has closed)."""
        def idle():
            others = [w for w in self.display.windows() if w.wid != main.wid and w.title == "Glarvin"]
            return not others
        wait_for("the progress sheet to close", idle, WORK_WAIT)

    def check_saved(self, target):
        size = jpeg_size(target)
        expected = jpeg_size(self.photos[0])
        if size != expected:
            raise Failure(f"saved picture is {size[0]} x {size[1]}, the photos {expected[0]} x {expected[1]}")
        keys = ("Exif.Image.Make", "Exif.Image.Model", "Exif.Photo.DateTimeOriginal")
        saved, first = exif(target, *keys), exif(self.photos[0], *keys)
        for key in keys:
            if not first.get(key):
                raise Failure(f"the first photo has no {key}: the check cannot run")
            if saved.get(key) != first[key]:
                raise Failure(f"{key} of the saved file is {saved.get(key)!r}, the photo's {first[key]!r}")
        print(f"saved {target}: {size[0]} x {size[1]}, {saved}", flush=True)

    def open_last_hdr(self, photos_title):
        d = self.display
        program = self.start()
        welcome = d.wait_window("Welcome to Glarvin")
        d.shot(welcome, "welcome-last-hdr")
        d.click_part(welcome, "ModeSwitcher Open Last HDR")
        main = d.wait_window(r".+ \(Glarvin\)", min_width=600)
        self.wait_idle(main)
        if main.title != photos_title:
            raise Failure(f"Open Last HDR opened {main.title!r}, not the last HDR {photos_title!r}")
        if d.find("Welcome to Glarvin"):
            raise Failure("the welcome window stayed open after Open Last HDR")
        d.shot(main, "main-last-hdr")
        self.quit(program, main)
        self.no_crash_left()

    def drop_photos(self):
        d = self.display
        home = os.path.join(self.root, "home-drop")
        env = self.make_env(home)
        program = self.start(env=env)
        welcome = d.wait_window("Welcome to Glarvin")
        d.shot(welcome, "welcome-first-start")
        d.click_part(welcome, "ModeSwitcher Create a new HDR")
        main = d.wait_window("Glarvin", min_width=600)
        d.shot(main, "main-empty")

        source_log = open(os.path.join(self.root, "drag-source.log"), "w")
        source = subprocess.Popen([self.opts.helper, "drag", *self.photos], env=env, stdout=source_log,
                                  stderr=subprocess.STDOUT)
        try:
            src = d.wait_window("Photo Source")
            self.drag(src.centre(), d.centre_of(main, "PreviewCanvas"))
            log = os.path.join(self.root, "drag-source.log")
            result = wait_for("the drag source to see the drop end",
                              lambda: open(log).read().strip(), WINDOW_WAIT)
            if result != "drop accepted":
                raise Failure(f"the drag source reports: {result}")
            # The dropped data is read from the source after the drop: it stays until the photos show.
            main = d.wait_window(r".+ \(Glarvin\)", min_width=600)
        finally:
            if source.poll() is None:
                source.terminate()
                source.wait()
            source_log.close()
        self.wait_idle(main)
        d.shot(main, "main-dropped")
        self.small_windows(main, env)
        self.quit(program, main)
        self.no_crash_left(env)
        names = [self.prefs(env).get(f"lastPicture{i}", "") for i in range(len(self.photos))]
        dropped = [os.path.basename(n) for n in names]
        if sorted(dropped) != sorted(os.path.basename(p) for p in self.photos):
            raise Failure(f"the dropped photos are not the document's: {names}")

    def small_windows(self, main, env):
        """The windows a person opens from the menus, the list, the toolbar and a second drop."""
        d = self.display
        known = {main.wid}

        d.key(main, "alt+f")
        menu = d.wait_new("the File menu", known)
        d.shot(menu, "menu-file")
        d.key(menu, "Escape")
        d.wait_gone(menu, WINDOW_WAIT)

        # About is the Help menu's last item.
        d.key(main, "alt+h")
        menu = d.wait_new("the Help menu", known)
        d.shot(menu, "menu-help")
        d.key(menu, "Up", "Return")
        about = d.wait_window("About Glarvin")
        d.shot(about, "about")
        d.key(about, "Escape")
        d.wait_gone(about, WINDOW_WAIT)

        # Get Info on the first photo of the list.
        d.click_part(main, "CopyListBox row 0")
        d.key(main, "ctrl+i")
        info = d.wait_window(r"6\.jpg info")
        d.shot(info, "file-info")
        d.click_part(info, "FileInfoWindow close box")
        d.wait_gone(info, WINDOW_WAIT)

        # View > Customize Toolbar... (the View menu has no mnemonic: opened by a click on it).
        d.click_part(main, "menu View")
        menu = d.wait_new("the View menu", known)
        d.shot(menu, "menu-view")
        d.key(menu, "Down", "Down", "Return")
        sheet = d.wait_window("Customize Toolbar")
        d.shot(sheet, "customize-toolbar")
        d.key(sheet, "Return")
        d.wait_gone(sheet, WINDOW_WAIT)

        # The toolbar's upgrade item shows the promotion pop-over at the click; Escape closes it.
        # The click waits until the window is active again after the sheet: on a busy machine a
        # click before that reaches a window that is not active yet, and nothing opens.
        d.focus(main)
        d.click_part(main, "tool Upgrade to Glarvin Pro")
        pop = d.wait_new("the promotion pop-over", known, min_width=300)
        d.shot(pop, "promotion-popover")
        d.key(pop, "Escape")
        d.wait_gone(pop, WINDOW_WAIT)

        # A second drop on a document with photos asks whether to add or replace. Added, a photo
        # of another size asks what to do about its size; Cancel leaves the document as it was.
        title = main.title
        other = os.path.join(self.opts.photos, os.pardir, "foyer_5d3", "14.jpg")
        log = os.path.join(self.root, "drag-source-2.log")
        with open(log, "w") as out:
            source = subprocess.Popen([self.opts.helper, "drag", other], env=env, stdout=out,
                                      stderr=subprocess.STDOUT)
        try:
            src = d.wait_window("Photo Source")
            self.drag(src.centre(), d.centre_of(main, "PreviewCanvas"))
            wait_for("the drag source to see the drop end", lambda: open(log).read().strip(), WINDOW_WAIT)
            choice = d.wait_new("the drop choice", known | {src.wid})
            d.shot(choice, "drop-choice")
            d.key(choice, "a")  # the first letter of "Add to this HDR"
            d.wait_gone(choice, WINDOW_WAIT)
            # The photo is read first (under the progress sheet), then the question comes.
            question = d.wait_new("the question about the photo's size", known | {src.wid}, min_width=200,
                                  accept=lambda w: not is_progress_sheet(w))
            d.shot(question, "size-question")
            d.key(question, "Escape")
            d.wait_gone(question, WINDOW_WAIT)
            self.wait_idle(main)
        finally:
            if source.poll() is None:
                source.terminate()
                source.wait()
        self.unexpected_windows(known)
        now = d.find(r".+ \(Glarvin\)", min_width=600)
        if not now or now.title != title:
            raise Failure(f"Cancel on the size question changed the document: {now}")

    def drag(self, start, end):
        """A mouse drag as a hand makes it: press, a few pixels to start the drag, then in steps."""
        (sx, sy), (tx, ty) = start, end
        run(["xdotool", "mousemove", "--sync", str(sx), str(sy), "mousedown", "1"])
        for i in range(1, 21):
            run(["xdotool", "mousemove", "--sync", str(sx + (tx - sx) * i // 20),
                 str(sy + (ty - sy) * i // 20)])
            time.sleep(0.05)  # the pace of a hand; XDND answers each position in between
        run(["xdotool", "mousemove", "--sync", str(tx + 2), str(ty + 2)])
        time.sleep(0.2)
        run(["xdotool", "mouseup", "1"])

    def crash_dialog(self):
        """After a crash the next start offers the crash report."""
        d = self.display
        env = self.make_env(os.path.join(self.root, "home-crash"))
        program = self.start(env=env)
        welcome = d.wait_window("Welcome to Glarvin")
        program.process.send_signal(signal.SIGSEGV)
        code = program.wait_exit()
        if code != -signal.SIGSEGV:
            raise Failure(f"the crashed program ended with {code}, not by its signal")
        d.wait_gone(welcome, WINDOW_WAIT)
        program = self.start(env=env)
        dialog = d.wait_new("the crash report offer", set(), min_width=200)
        d.shot(dialog, "reporter-crash-dialog")
        d.key(dialog, "Escape")  # Ignore
        welcome = d.wait_window("Welcome to Glarvin")
        self.quit(program, welcome)

    def install_offer(self):
        """A copy started from outside the Applications folder offers to move itself there."""
        d = self.display
        env = self.make_env(os.path.join(self.root, "home-install"))
        program, offer = self.show_install_offer(env)
        d.shot(offer, "install-offer")
        d.key(offer, "alt+n")  # Not Now
        welcome = d.wait_window("Welcome to Glarvin")
        self.quit(program, welcome)
        self.no_crash_left(env)
        if os.path.exists(os.path.join(env["HOME"], "Applications", "Glarvin.app")):
            raise Failure("Not Now installed the program all the same")

    def shot_active_and_inactive(self, message, name, env):
        """Keeps the message as it looks active, then behind another program's window."""
        d = self.display
        d.shot(message, name + "-active")
        source = subprocess.Popen([self.opts.helper, "drag", self.tiny[0]], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            other = d.wait_window("Photo Source")
            d.focus(other)
            d.shot(message, name + "-inactive")
        finally:
            source.terminate()
            source.wait()
        d.focus(message)

    def store_link(self):
        """Where the Applications folder holds a store copy, the offer's Open App Store hands the
        program's page in the software centre to xdg-open; when xdg-open fails, the offer stays
        until the message has said so with xdg-open's words, then the program quits."""
        d = self.display
        env = self.make_env(os.path.join(self.root, "home-store"))
        stand_in = os.path.join(self.root, "bin-store")
        os.makedirs(stand_in, exist_ok=True)
        env["PATH"] = stand_in + os.pathsep + env["PATH"]
        opened = os.path.join(self.root, "store-opened.txt")
        path = os.path.join(stand_in, "xdg-open")
        with open(path, "w") as f:
            f.write(f"#!/bin/sh\nprintf '%s\\n' \"$@\" >> '{opened}'\n{NOTHING_FOUND}")
        os.chmod(path, 0o755)
        outside = self.outside_app()
        store_copy = os.path.join(env["HOME"], "Applications", "Glarvin.app")
        shutil.copytree(os.path.dirname(os.path.dirname(os.path.dirname(outside))), store_copy,
                        symlinks=True)
        os.makedirs(os.path.join(store_copy, "Contents", "_MASReceipt"))
        with open(os.path.join(store_copy, "Contents", "_MASReceipt", "receipt"), "w"):
            pass
        program = self.start(app=outside, env=env)
        offer = d.wait_new("the offer to update through the App Store", set(), min_width=200)
        d.shot(offer, "store-offer")
        d.key(offer, "Return")  # Open App Store
        message = d.wait_new("the message that the App Store was not opened", {offer.wid},
                             min_width=200)
        self.shot_active_and_inactive(message, "store-link-not-opened", env)
        d.key(message, "Return")
        code = program.wait_exit()
        if code != 0:
            raise Failure(f"Glarvin ended with exit code {code}:\n{program.output()}")
        with open(opened) as f:
            handed = f.read()
        if handed != "appstream://com.quorvenix.Glarvin\n":
            raise Failure(f"xdg-open was handed {handed!r}, not the store page")
        self.no_crash_left(env)

    def links(self):
        """A link that xdg-open fails to open says so, with what xdg-open said; an xdg-open that
        stays (as one does until the browser it started is closed) neither holds the program up
        nor ends with it."""
        d = self.display
        env = self.make_env(os.path.join(self.root, "home-links"))
        stand_in = os.path.join(self.root, "bin-links")
        os.makedirs(stand_in, exist_ok=True)
        env["PATH"] = stand_in + os.pathsep + env["PATH"]
        opened = os.path.join(self.root, "links-opened.txt")
        release = os.path.join(self.root, "links-release")
        survived = os.path.join(self.root, "links-survived")

        def place(script):
            path = os.path.join(stand_in, "xdg-open")
            with open(path, "w") as f:
                f.write(f"#!/bin/sh\nprintf '%s\\n' \"$@\" >> '{opened}'\n{script}")
            os.chmod(path, 0o755)

        def glarvin_help(welcome):
            d.key(welcome, "alt+h")
            menu = d.wait_new("the Help menu", {welcome.wid})
            d.key(menu, "Return")  # its first item, Glarvin Help

        # As Debian's xdg-open fails where nothing opens the link: a line for each program it
        # looked for and did not find, then the one that says what went wrong.
        place(NOTHING_FOUND)
        program = self.start(env=env)
        welcome = d.wait_window("Welcome to Glarvin")
        glarvin_help(welcome)
        message = d.wait_new("the message that the help was not opened", {welcome.wid},
                             min_width=200)
        self.shot_active_and_inactive(message, "link-not-opened", env)
        d.key(message, "Return")
        d.wait_gone(message, WINDOW_WAIT)

        # An xdg-open that stays until it is released, writing a megabyte to its error output as a
        # browser left running does over time; then it notes that it is still there and how much
        # of what it wrote its error output kept.
        place("head -c 1048576 /dev/zero | tr '\\0' x >&2\n"
              f"while [ ! -e '{release}' ]; do sleep 0.1; done\n"
              f"stat -L -c %s /proc/self/fd/2 > '{survived}'\n")
        os.remove(opened)
        try:
            glarvin_help(welcome)
            wait_for("xdg-open to be handed the help",
                     lambda: "/GlarvinHelp/index.html" in (open(opened).read()
                                                            if os.path.exists(opened) else ""),
                     WINDOW_WAIT)
            self.quit(program, welcome)
            if os.path.exists(survived):
                raise Failure("xdg-open ended before it was released")
        finally:
            with open(release, "w"):
                pass
        wait_for("xdg-open to outlive the program that started it",
                 lambda: os.path.exists(survived) and open(survived).read().strip(), WINDOW_WAIT)
        kept = int(open(survived).read())
        if kept > 65536:
            raise Failure(f"xdg-open's error output kept {kept} bytes; at most 65536 may stay")
        self.no_crash_left(env)

    # ----- what the main window's menus, keys and controls do

    def last_document(self, env):
        """The photos the last document held, in order, as file names."""
        prefs = self.prefs(env)
        return [os.path.basename(prefs.get(f"lastPicture{i}", "").replace("file://", ""))
                for i in range(prefs.get("lastPictureCount", -1) + 1)]

    def wait_look(self, what, window, name, box, reference, same):
        """Waits until that box of the window's screenshots looks the same as in the reference
        screenshot (or, with same=False, differently)."""
        d = self.display
        wait_for(what, lambda: (d.diffbox(reference, d.shot(window, name), box) is None) == same,
                 SHORT_WAIT)

    def window_commands(self):
        d = self.display
        env = self.make_env(os.path.join(self.root, "home-commands"))
        tiny = self.tiny
        names = [os.path.basename(p) for p in tiny]
        program = self.start(*tiny[:2], env=env)
        main = d.wait_window(r".+ \(Glarvin\)", min_width=600)
        self.wait_idle(main)

        def row(i):
            return d.centre_of(main, f"CopyListBox row {i}")

        x, y, width, height = d.part(main, "CopyListBox")
        below_rows = (x + width // 2, y + height - 10)
        slider_box = d.part_in_window(main, "ifkSlider")
        help_box = d.part_in_window(main, "ifkButtonLite")

        # The controls follow their window: drawn active in the active window, inactive behind
        # another window, active again when it comes back to the front.
        d.focus(main)
        active = d.shot(main, "main-active")
        d.key(main, "alt+h")
        menu = d.wait_new("the Help menu", {main.wid})
        d.key(menu, "Up", "Return")
        about = d.wait_window("About Glarvin")
        for what, box in (("help button", help_box), ("Strength slider", slider_box)):
            self.wait_look(f"the {what} drawn inactive behind the About window", main, "main-inactive",
                           box, active, same=False)
        d.key(about, "Escape")
        d.wait_gone(about, WINDOW_WAIT)
        d.focus(main)
        for what, box in (("help button", help_box), ("Strength slider", slider_box)):
            self.wait_look(f"the {what} drawn active again in the active window", main,
                           "main-active-again", box, active, same=True)

        # Help where no browser is set up says so; with one, it opens the browser instead.
        if not shutil.which("xdg-open"):
            for route in ("help button", "Help > Glarvin Help"):
                if route == "help button":
                    d.click_part(main, "ifkButtonLite")
                else:
                    d.key(main, "alt+h")
                    menu = d.wait_new("the Help menu", {main.wid})
                    d.key(menu, "Return")  # its first item
                message = d.wait_new(f"the message of the {route} that no browser is set up",
                                     {main.wid}, min_width=200)
                d.shot(message, "help-without-browser")
                d.key(message, "Return")
                d.wait_gone(message, WINDOW_WAIT)
        else:
            print("xdg-open is installed: the help opens a browser, no message to check", flush=True)

        # Copy with the photo list focused: Ctrl+C and Edit > Copy put the clicked photo's file on
        # the clipboard; with no row selected, the preview picture.
        for i, route in ((1, "ctrl+c"), (0, "Edit > Copy")):
            d.click(*row(i))
            if route == "ctrl+c":
                d.key(main, "ctrl+c")
            else:
                d.key(main, "alt+e")
                menu = d.wait_new("the Edit menu", {main.wid})
                d.key(menu, "c")
            expected = "file://" + os.path.abspath(tiny[i])
            wait_for(f"{route} to copy {names[i]}", lambda: [
                line for line in d.clipboard("text/uri-list").decode(errors="replace").splitlines()
                if line.strip()] == [expected], SHORT_WAIT)
        d.ctrl_click(*row(0))  # deselects the row; the list keeps the focus
        d.key(main, "ctrl+c")
        wait_for("Ctrl+C with no row selected to copy the preview",
                 lambda: d.clipboard("image/png").startswith(b"\x89PNG"), SHORT_WAIT)

        # Forward Delete removes nothing; Edit > Remove's key (Ctrl+Backspace) removes the selected
        # row. Had Delete removed the first photo, the second click would find no second row.
        d.click(*row(0))
        d.key(main, "Delete")
        d.click(*row(1))
        d.key(main, "ctrl+BackSpace")
        wait_for(f"Delete to keep {names[0]} and Ctrl+Backspace to remove {names[1]}",
                 lambda: d.find(r"DSC08196 \(Glarvin\)", min_width=600), SHORT_WAIT)

        # Remove is enabled exactly while a row is selected, also after Replace this HDR.
        d.click(*below_rows)
        off = d.shot(main, "toolbar-remove-off")
        d.click(*row(0))
        toolbar = d.part_in_window(main, "ToolbarView")
        # The toolbar is drawn again some time after the click is taken: looked at until it is.
        remove_box = wait_for(f"selecting a photo to change the toolbar from {off}",
                              lambda: d.diffbox(d.shot(main, "toolbar-remove-on"), off, toolbar),
                              SHORT_WAIT)
        log = os.path.join(self.root, "drag-source-replace.log")
        with open(log, "w") as out:
            source = subprocess.Popen([self.opts.helper, "drag", *tiny[2:4]], env=env, stdout=out,
                                      stderr=subprocess.STDOUT)
        try:
            src = d.wait_window("Photo Source")
            self.drag(src.centre(), d.centre_of(main, "PreviewCanvas"))
            wait_for("the drag source to see the drop end", lambda: open(log).read().strip(), WINDOW_WAIT)
            choice = d.wait_new("the drop choice", {main.wid, src.wid})
            d.key(choice, "r")  # "Replace this HDR"
            d.wait_gone(choice, WINDOW_WAIT)
            wait_for("the replaced document", lambda: d.find(r"DSC08198, DSC08199 \(Glarvin\)"), WORK_WAIT)
            self.wait_idle(main)
        finally:
            if source.poll() is None:
                source.terminate()
                source.wait()
        self.wait_look("Remove drawn disabled after Replace this HDR", main, "toolbar-after-replace",
                       remove_box, off, same=True)

        # File > Open with a folder's path typed into the name field and Return: that folder's
        # photos, each once, and nothing else.
        d.key(main, "ctrl+o")
        dialog = d.wait_window("Add images to HDR")
        d.shot(dialog, "open-dialog")
        d.key(dialog, "ctrl+a")
        d.type(dialog, os.path.dirname(os.path.abspath(tiny[0])))
        d.key(dialog, "Return")
        d.wait_gone(dialog, WINDOW_WAIT)
        main = d.wait_window(r".+ \(Glarvin\)", min_width=600)
        self.wait_idle(main)
        self.unexpected_windows({main.wid})
        d.shot(main, "main-opened-folder")
        self.quit(program, main)
        self.no_crash_left(env)
        document = self.last_document(env)
        if document != names[2:4] + names:
            raise Failure(f"File > Open of the typed folder gave {document}, not "
                          f"{names[2:4] + names}")

    def second_launches(self):
        """A second launch with several photos (as a file manager starts it) hands every photo to
        the running copy, once and in order, whatever that copy is doing."""
        d = self.display
        tiny = self.tiny
        kitchen = self.photos

        def welcome(env):
            program = self.start(env=env)
            d.wait_window("Welcome to Glarvin")
            return program, [], lambda: None

        def crash_offer(env):
            program, offer = self.show_crash_offer(env)
            return program, [], lambda: d.key(offer, "Escape")

        def install_offer(env):
            program, offer = self.show_install_offer(env)
            return program, [], lambda: d.key(offer, "alt+n")

        @holding
        def batch_running(env):
            # The read of the second photo is held as it opens the file: the batch is being read
            # when the second launch comes, however quick the machine.
            folder = os.path.join(env["HOME"], "batch")
            os.makedirs(folder)
            photos = [shutil.copy(p, folder) for p in kitchen[:2]]
            hold, why = self.hold_open(folder, re.escape(os.path.basename(photos[1])))
            if not hold:
                return None, why, None
            program = self.start(*photos, env=env)
            path = hold.wait("the batch's read of its second photo", lambda: not program.running()
                             and f"Glarvin ended with {program.process.returncode}")
            print(f"the batch is held as it opens {path}", flush=True)
            return program, photos, hold.release

        def size_question(env):
            program, question = self.show_size_question(env, kitchen[:2], tiny[0])
            return program, kitchen[:2], lambda: d.key(question, "Escape")  # Cancel: not added

        states = (("the welcome window", welcome, tiny[:3]),
                  ("the crash report offer", crash_offer, tiny[:3]),
                  ("the install offer", install_offer, tiny[:3]),
                  ("a batch being read", batch_running, kitchen[2:]),
                  ("the size question", size_question, kitchen[2:]))
        for n, (state, enter, handed) in enumerate(states):
            if not self.takes(f"a second launch during {state}", enter):
                continue
            env = self.make_env(os.path.join(self.root, f"home-second-{n}"))
            program, before, leave = enter(env)
            if program is None:
                self.skip(f"a second launch during {state}", before)
                continue
            second = self.start(*handed, env=env)
            code = second.wait_exit()
            if code != 0 or not program.running():
                raise Failure(f"the second launch during {state} ended with {code}:\n{second.output()}")
            leave()
            main = d.wait_window(r".+ \(Glarvin\)", min_width=600)
            expected = [os.path.basename(p) for p in before + handed]
            # The handed photos may be read as a batch of their own after the one under way, and
            # the progress sheet may close between the two: the document is read once its list
            # has a row for each photo.
            try:
                d.part(main, f"CopyListBox row {len(expected) - 1}", WORK_WAIT)
            except Failure:
                raise Failure(f"a second launch during {state} left fewer than {len(expected)} "
                              f"photos in the list: the document is not {expected}")
            self.wait_idle(main)
            d.shot(main, f"second-launch-{n}")
            self.quit(program, main)
            document = self.last_document(env)
            if document != expected:
                raise Failure(f"a second launch during {state} gave the document {document}, "
                              f"not {expected}")

    def terminate_during_modals(self):
        """SIGTERM (what a logout or a shutdown sends; SIGHUP where a row says so) with any dialog,
        sheet, menu or window of the program open, Qt's own inside them included, ends it with
        status 0, once what is open has returned, and the next start offers no crash report."""
        d = self.display
        tiny = self.tiny
        other_size = os.path.join(self.opts.photos, os.pardir, "foyer_5d3", "14.jpg")
        sources = []

        main_window = self.start_main_window

        def save_dialog_with(env, name):
            program, main = main_window(env, *tiny[:2])
            d.key(main, "ctrl+s")
            dialog = d.wait_window("Save As|Save.*", exclude=(main.wid,))
            if name:
                d.key(dialog, "ctrl+a")
                d.type(dialog, os.path.join(env["HOME"], name))
                d.key(dialog, "Return")
            return program, main, dialog

        def save_dialog(env):
            program, _, dialog = save_dialog_with(env, None)
            return program, dialog

        def backup_offer(env):
            with open(os.path.join(env["HOME"], "night.jpg"), "wb") as f:
                f.write(b"the user's old picture")
            program, main, dialog = save_dialog_with(env, "night.jpg")
            return program, d.wait_new("the backup offer", {main.wid, dialog.wid}, min_width=200,
                                       accept=lambda w: w.title == "Glarvin" and w.height >= 120)

        def save_failure(env):
            # No writer knows the name's type: the render runs, the write fails and says so.
            program, main, dialog = save_dialog_with(env, "night.unknown")
            return program, d.wait_new("the report that the HDR could not be saved",
                                       {main.wid, dialog.wid}, min_width=200,
                                       accept=lambda w: not is_progress_sheet(w)
                                       and not w.title.startswith("Save"))

        def open_dialog(env):
            program, main = main_window(env, *tiny[:2])
            d.key(main, "ctrl+o")
            return program, d.wait_window("Add images to HDR")

        def size_question(env):
            return self.show_size_question(env, tiny[:2], other_size)

        def start_refusal(env):
            cut = os.path.join(env["HOME"], "cut.jpg")
            with open(tiny[0], "rb") as whole, open(cut, "wb") as half:
                data = whole.read()
                half.write(data[:len(data) // 2])
            program = self.start(cut, tiny[1], env=env)
            main = d.wait_window(r".*Glarvin.*", min_width=600)
            return program, d.wait_new("the refusal of the damaged photo", {main.wid}, min_width=200,
                                       accept=lambda w: not is_progress_sheet(w))

        def drop_choice(env):
            program, main = main_window(env, *tiny[:2])
            log = os.path.join(env["HOME"], "drag-source.log")
            with open(log, "w") as out:
                sources.append(subprocess.Popen([self.opts.helper, "drag", other_size], env=env,
                                                stdout=out, stderr=subprocess.STDOUT))
            src = d.wait_window("Photo Source")
            self.drag(src.centre(), d.centre_of(main, "PreviewCanvas"))
            wait_for("the drag source to see the drop end", lambda: open(log).read().strip(),
                     WINDOW_WAIT)
            return program, d.wait_new("the drop choice", {main.wid, src.wid})

        def about(env):
            program, main = main_window(env, *tiny[:2])
            d.key(main, "alt+h")
            menu = d.wait_new("the Help menu", {main.wid})
            d.key(menu, "Up", "Return")
            return program, d.wait_window("About Glarvin")

        def get_info(env):
            program, main = main_window(env, *tiny[:2])
            d.click_part(main, "CopyListBox row 0")
            d.key(main, "ctrl+i")
            return program, d.wait_window(r".+ info")

        def customize_toolbar(env):
            program, main = main_window(env, *tiny[:2])
            d.click_part(main, "menu View")
            menu = d.wait_new("the View menu", {main.wid})
            d.key(menu, "Down", "Down", "Return")
            return program, d.wait_window("Customize Toolbar")

        def promotion(env):
            program, main = main_window(env, *tiny[:2])
            d.focus(main)
            d.click_part(main, "tool Upgrade to Glarvin Pro")
            return program, d.wait_new("the promotion pop-over", {main.wid}, min_width=300)

        states = (("the Save HDR dialog", save_dialog),
                  ("the backup offer", backup_offer),
                  ("the report of a failed save", save_failure),
                  ("the Open dialog", open_dialog),
                  ("the question about a photo's size", size_question),
                  ("the refusal of a damaged photo at start", start_refusal),
                  ("the drop choice", drop_choice),
                  ("the About window", about),
                  ("the Get Info window", get_info),
                  ("the Customize Toolbar sheet", customize_toolbar),
                  ("the promotion pop-over", promotion),
                  ("the crash report offer", self.show_crash_offer),
                  ("the install offer", self.show_install_offer),
                  ("the Add Photos dialog's File not found message", self.show_file_not_found),
                  ("the Add Photos dialog's list menu", self.show_list_menu),
                  ("the Add Photos dialog's Delete question", self.show_delete_question,
                   self.check_spare_kept),
                  # A closed terminal sends SIGHUP; a logout SIGTERM and SIGHUP right after it.
                  ("the Save HDR dialog", save_dialog, None, (signal.SIGHUP,)),
                  ("a TIFF save", self.start_tiff_save, self.check_tiff_whole,
                   (signal.SIGTERM, signal.SIGHUP)),
                  # The save fails while the quit waits for it: nobody is asked, the quit ends.
                  ("a save into a full folder", self.start_full_save, self.check_full_save,
                   (signal.SIGTERM,), 30))
        for n, (state, enter, *rest) in enumerate(states):
            check = rest[0] if rest else None
            signals = rest[1] if len(rest) > 1 else (signal.SIGTERM,)
            ceiling = rest[2] if len(rest) > 2 else WINDOW_WAIT
            names = " and ".join(signal.Signals(sent).name for sent in signals)
            if self.opts.quit_rows and self.opts.quit_rows not in f"{names} with {state} open":
                continue
            if not self.takes(f"{names} with {state} open", enter):
                continue
            print(f"{names} with {state} open", flush=True)
            env = self.make_env(os.path.join(self.root, f"home-term-{n}"))
            try:
                # A row whose program is held in the middle of something (a write) hands back
                # what lets it go on once the signals have come.
                program, shown, *held = enter(env)
                if program is None:
                    self.skip(f"{names} with {state} open", shown)
                    continue
                if shown:
                    d.shot(shown, f"sigterm-{n}", passing=is_progress_sheet(shown))
                before = self.crash_reports(env)
                for sent in signals:
                    program.process.send_signal(sent)
                for release in held:
                    release(program, signals)
                code = program.wait_exit(ceiling)
            finally:
                for source in sources:
                    if source.poll() is None:
                        source.terminate()
                        source.wait()
                sources.clear()
                self.release_holds()
            if code != 0:
                raise Failure(f"{names} with {state} open ended Glarvin with {code}:\n"
                              f"{program.output()}")
            after = self.crash_reports(env)
            if after != before:
                raise Failure(f"{names} with {state} open left crash reports: {after}")
            if check:
                check(env)
            wait_for("the program's windows to go",
                     lambda: not [w for w in d.windows() if "Glarvin" in w.title], WINDOW_WAIT)
            # The next start opens its window with no crash report offered before it.
            program = self.start(env=env)
            first = d.wait_new("the first window of the next start", set(), min_width=200)
            if first.title != "Welcome to Glarvin" and not first.title.endswith("(Glarvin)"):
                d.shot(first, f"sigterm-{n}-next-start")
                raise Failure(f"after {names} with {state} open, the next start showed {first}")
            self.quit(program, d.wait_window(r"Welcome to Glarvin|.+ \(Glarvin\)", min_width=600))

    def start_main_window(self, env, *photos):
        """The program started with the photos, once their batch is read: it and its window."""
        program = self.start(*photos, env=env)
        main = self.display.wait_window(r".+ \(Glarvin\)", min_width=600)
        self.wait_idle(main)
        return program, main

    def show_add_photos_dialog(self, env):
        """The main window with two photos, and its Add Photos dialog on a home that holds a
        photo beside its folders."""
        d = self.display
        shutil.copy(self.tiny[0], os.path.join(env["HOME"], "spare.jpg"))
        program, main = self.start_main_window(env, *self.tiny[:2])
        d.key(main, "ctrl+o")
        return program, main, d.wait_window("Add images to HDR")

    def show_file_not_found(self, env):
        d = self.display
        program, main, dialog = self.show_add_photos_dialog(env)
        d.type(dialog, "no-such-photo.jpg")
        d.key(dialog, "Return")
        return program, d.wait_new("the message that the file is not found",
                                   {main.wid, dialog.wid}, min_width=200)

    def show_list_menu(self, env):
        d = self.display
        program, main, dialog = self.show_add_photos_dialog(env)
        # A fresh home's dialog shows its detail view.
        x, y = d.centre_of(dialog, "treeView row 0")
        run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "3"])
        return program, d.wait_new("the context menu of the dialog's list", {main.wid, dialog.wid})

    def show_delete_question(self, env):
        d = self.display
        program, main, dialog = self.show_add_photos_dialog(env)
        d.click_part(dialog, "treeView row 1")  # the folders first: Desktop, then the photo
        d.key(dialog, "Delete")
        return program, d.wait_window("Delete", exclude=(main.wid, dialog.wid))

    def takes(self, row, enter):
        """Whether this run takes the row, by --held-rows: the rows that hold the program at an
        open run with the rest, or without them, or alone."""
        held = getattr(enter, "holds", False)
        if held and self.opts.held_rows == "without":
            print(f"left to the run of the held rows (--held-rows only): {row}", flush=True)
        return {"with": True, "without": not held, "only": held}[self.opts.held_rows]

    def skip(self, row, why):
        """A row that cannot run here: said at once, and again at the end of the run."""
        print(f"skipped: {row}: {why}", flush=True)
        self.skipped.append(f"{row} ({why})")

    def hold_open(self, folder, pattern):
        """A HeldOpen of the folder's files named by the pattern, let go when the step ends at the
        latest; None and why where the run cannot hold an open."""
        try:
            hold = HeldOpen(folder, pattern)
        except OSError as e:
            return None, f"holding an open needs fanotify's permission events as root: {e}"
        self.holds.append(hold)
        return hold, None

    def hold_write(self, folder, name):
        """A HeldOpen of the temporary file of a save of name into folder."""
        return self.hold_open(folder, re.escape(f".{name}.") + r".*\.partial")

    def release_holds(self):
        for hold in self.holds:
            hold.release()
        self.holds.clear()

    def wait_write(self, hold, what, program, known):
        """Waits until the save is held as it begins writing; a save that ends before (the program
        gone, or a message of its own shown) fails the row, named as such."""
        d = self.display

        def ended():
            if not program.running():
                return f"Glarvin ended with {program.process.returncode}"
            for w in d.windows():
                if w.wid not in known and w.title and not w.title.startswith("Save") and \
                        not is_progress_sheet(w):
                    d.shot(w, "unexpected-" + re.sub(r"\W+", "-", w.title).strip("-"), passing=True)
                    return f"it showed {w}"
            return None
        path = hold.wait(what, ended)
        print(f"{what} is held as it opens {path}", flush=True)

    @staticmethod
    def release_after_signals(hold):
        """What lets the held write go on once the program has taken each signal sent: its
        handler marks the quit before anything else, so the write's end finds the quit under way."""
        def release(program, signals):
            for sent in signals:
                wait_for(f"{signal.Signals(sent).name} to be taken by the program",
                         lambda: not signal_pending(program.process.pid, sent), WINDOW_WAIT)
            hold.release()
        return release

    @holding
    def start_tiff_save(self, env):
        """A save of a 24-megapixel photo as a TIFF, held as it begins writing the file: the
        signals come while it is written."""
        d = self.display
        hold, why = self.hold_write(env["HOME"], "night.tif")
        if not hold:
            return None, why
        # A photo of 24 megapixels, as a camera makes them.
        program, main = self.start_main_window(env, self.big_photo(env))
        d.key(main, "ctrl+s")
        dialog = d.wait_window("Save As|Save.*", exclude=(main.wid,))
        d.key(dialog, "ctrl+a")
        d.type(dialog, os.path.join(env["HOME"], "night.tif"))
        d.key(dialog, "Return")
        self.wait_write(hold, "the TIFF save", program, {main.wid, dialog.wid})
        return program, None, self.release_after_signals(hold)

    @holding
    def start_full_save(self, env):
        """A save of the 24-megapixel photo as a TIFF into a folder with room for 3 MB (a tmpfs
        of that size, mounted as root), held as it begins writing the file, with its progress
        sheet: once let go, after the signal, the write fails for want of room. (None, why) where
        no such folder can be made or no write held."""
        d = self.display
        if os.geteuid() != 0:
            return None, "a full folder is a small tmpfs, which only root can mount"
        full = os.path.join(env["HOME"], "full")
        os.makedirs(full)
        run(["mount", "-t", "tmpfs", "-o", "size=3m,mode=0700", "glarvin-e2e", full])
        self.mounts.append(full)
        hold, why = self.hold_write(full, "night.tif")
        if not hold:
            return None, why
        # The program's log file: the failure must be told there, not asked about.
        env["GLARVIN_LOG_FILE"] = os.path.join(env["HOME"], "glarvin.log")
        program, main = self.start_main_window(env, self.big_photo(env))
        d.key(main, "ctrl+s")
        dialog = d.wait_window("Save As|Save.*", exclude=(main.wid,))
        d.key(dialog, "ctrl+a")
        d.type(dialog, os.path.join(full, "night.tif"))
        d.key(dialog, "Return")
        self.wait_write(hold, "the save into the full folder", program, {main.wid, dialog.wid})
        # The sheet stays while the write is held; it is grabbed as the passing window it is.
        sheet = wait_for("the progress sheet of the held save", lambda: next(
            (w for w in d.windows() if is_progress_sheet(w)), None), WINDOW_WAIT)
        return program, sheet, self.release_after_signals(hold)

    def check_full_save(self, env):
        full = os.path.join(env["HOME"], "full")
        try:
            left = os.listdir(full)
            if left:
                raise Failure(f"the failed save into the full folder left {left}")
        finally:
            run(["umount", full], check=False)
            self.mounts.remove(full)
        with open(env["GLARVIN_LOG_FILE"], errors="replace") as f:
            logged = f.read()
        if "The HDR could not be saved as \u201cnight.tif\u201d." not in logged:
            raise Failure("the failure of the save during the quit is not in the log (was it "
                          f"asked about instead?):\n{logged}")
        document = self.last_document(env)
        if document != ["big.jpg"]:
            raise Failure(f"the quit during the failed save remembered {document}, not the photo")
        if self.prefs(env).get("crashDector") is not False:
            raise Failure("the quit during the failed save left the run marked as crashed")

    @staticmethod
    def check_spare_kept(env):
        if not os.path.exists(os.path.join(env["HOME"], "spare.jpg")):
            raise Failure("the photo the Delete question was about is gone")

    def check_tiff_whole(self, env):
        target = os.path.join(env["HOME"], "night.tif")
        if not os.path.exists(target):
            raise Failure("the TIFF being saved was not made")
        checked = run(["tiffinfo", "-D", target], check=False)
        if checked.returncode != 0 or "error" in (checked.stdout + checked.stderr).lower():
            raise Failure(f"the TIFF being saved is not whole: {checked.stderr.strip()}")
        size = run(["tiffinfo", target], check=False).stdout
        width, height = jpeg_size(self.big_photo(env))
        if f"Image Width: {width} Image Length: {height}" not in size:
            raise Failure(f"the TIFF is not of the photo's size {width} x {height}:\n{size}")

    def big_photo(self, env):
        """A photo of 24 megapixels in env's home: the first photo tiled 3 x 4 times."""
        path = os.path.join(env["HOME"], "big.jpg")
        if not os.path.exists(path):
            pnm = subprocess.run(["djpeg", "-pnm", self.photos[0]], stdout=subprocess.PIPE,
                                 check=True).stdout
            header = re.match(rb"P6\s(\d+)\s(\d+)\s255\s", pnm)
            width, height = int(header[1]), int(header[2])
            pixels, row = pnm[header.end():], width * 3
            rows = [pixels[y * row:(y + 1) * row] * 3 for y in range(height)]
            big = b"P6 %d %d 255\n" % (width * 3, height * 4) + b"".join(rows) * 4
            with open(path, "wb") as f:
                f.write(subprocess.run(["cjpeg", "-quality", "90"], input=big,
                                       stdout=subprocess.PIPE, check=True).stdout)
        return path

    def silent_clipboard_owner(self):
        """Other programs hold the clipboard. While one answers, Ctrl+V adds the photo it holds; once
        it is stopped, Ctrl+V says that it does not answer. A stopped owner the program never heard
        from freezes nothing: Ctrl+S still shows the Save HDR dialog within seconds."""
        d = self.display
        env = self.make_env(os.path.join(self.root, "home-clipboard"))
        owners = []

        def hold(mime, data):
            owner = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-t", mime],
                                     stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, env=env)
            owners.append(owner)
            owner.stdin.write(data)
            owner.stdin.close()
            wait_for(f"xclip to hold {len(data)} bytes of {mime}", lambda: d.clipboard(mime) == data, SHORT_WAIT)
            return owner

        try:
            hold("text/uri-list", f"file://{os.path.abspath(self.tiny[2])}\r\n".encode())
            program = self.start(*self.tiny[:2], env=env)
            main = d.wait_window(r".+ \(Glarvin\)", min_width=600)
            self.wait_idle(main)
            d.key(main, "ctrl+v")
            d.part(main, "CopyListBox row 2", WORK_WAIT)
            self.wait_idle(main)

            # A picture of the photos' size, made larger than one transfer by a chunk that readers
            # skip: the owner hands it over in parts.
            picture_owner = hold("image/png", png(200, 113, padding=3 << 20))
            d.key(main, "ctrl+v")
            d.part(main, "CopyListBox row 3", WORK_WAIT)
            self.wait_idle(main)

            picture_owner.send_signal(signal.SIGSTOP)
            d.key(main, "ctrl+v")
            message = d.wait_new("the message that the clipboard's owner does not answer",
                                 {main.wid}, min_width=200, ceiling=20)
            d.shot(message, "paste-owner-silent")
            d.key(message, "Return")
            d.wait_gone(message, WINDOW_WAIT)
            picture_owner.kill()

            hold("text/plain", b"a few words").send_signal(signal.SIGSTOP)
            # Each read of a silent owner's clipboard waits 5 s: a key waiting on reads takes far
            # longer than this.
            self.save_dialog_opens_at_once(main, "save-dialog-silent-clipboard")
            self.quit(program, main)
            self.no_crash_left(env)
        finally:
            for owner in owners:
                owner.kill()
                owner.wait()

    def save_dialog_opens_at_once(self, main, shot):
        """Ctrl+S shows the Save HDR dialog within seconds, whatever holds the clipboard; it is
        kept as a picture and closed again."""
        d = self.display
        d.key(main, "ctrl+s")
        dialog = d.wait_window("Save As|Save.*", exclude=(main.wid,), ceiling=PROMPT_WAIT)
        d.shot(dialog, shot)
        d.key(dialog, "Escape")
        d.wait_gone(dialog, WINDOW_WAIT)

    def hold_clipboard(self, env, mime, data):
        """xclip holding data as mime on env's display, once it hands it over."""
        owner = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-t", mime],
                                 stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, env=env)
        owner.stdin.write(data)
        owner.stdin.close()

        def held():
            result = subprocess.run([self.opts.helper, "clipboard", mime], stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL, env=env)
            return result.returncode == 0 and result.stdout == data
        wait_for(f"xclip to hold {len(data)} bytes of {mime} on {env['DISPLAY']}", held, SHORT_WAIT)
        return owner

    def owner_in_parts(self, env, mime, path, mode, name):
        """The helper holding the clipboard with path's bytes as mime, handing them over in parts
        (mode as the helper takes it), once it holds it; and a test of what it has said."""
        said = os.path.join(self.root, f"{name}.txt")
        with open(said, "w") as out:
            owner = subprocess.Popen([self.opts.helper, "parts", mime, path, mode],
                                     stdin=subprocess.PIPE, stdout=out, stderr=subprocess.DEVNULL,
                                     env=env)

        def heard(line):
            with open(said) as f:
                return line in f.read().splitlines()
        try:
            wait_for(f"the owner of {name} to take the clipboard", lambda: heard("owner"), 60)
        except Failure:
            owner.kill()
            owner.wait()
            raise
        return owner, heard

    def picture_in_parts(self):
        """Other programs hand a large picture over in parts: a 33 MB PNG and a 200 MB TIFF, each
        of 5800 x 5800 pixels. Ctrl+S, pressed while the owner holds back its last part, shows
        the Save HDR dialog; the owner sends that part once the dialog is seen, so the dialog
        showing proves that the window did not wait for the transfer. Then the picture is added,
        and the program's peak memory over the paste stays within the bytes plus the decoded
        pixels."""
        d = self.display
        env = self.make_env(os.path.join(self.root, "home-parts"))
        side = 5800
        base = os.path.join(env["HOME"], "base.png")
        with open(base, "wb") as f:
            f.write(png(side, side))
        offers = (("image/png", noisy_png(side, side, 5700), 4 * side * side, "png"),
                  ("image/tiff", rgb16_tiff(side, side), 8 * side * side, "tiff"))
        program = self.start(base, env=env)
        main = d.wait_window(r".+ \(Glarvin\)", min_width=600)
        self.wait_idle(main)
        for row, (mime, data, pixels, name) in enumerate(offers, start=1):
            path = os.path.join(self.root, f"offer.{name}")
            with open(path, "wb") as f:
                f.write(data)
            owner, heard = self.owner_in_parts(env, mime, path, "hold", f"parts-{name}")
            try:
                # The peak from here on is the paste's.
                with open(f"/proc/{program.process.pid}/clear_refs", "w") as f:
                    f.write("5")
                before = memory_kb(program.process.pid, "VmRSS")
                d.key(main, "ctrl+v")
                started = time.monotonic()
                wait_for(f"the owner to hold back the last part of the {name}", lambda: heard("held"),
                         WORK_WAIT)
                print(f"{name}: all but the last part taken in {time.monotonic() - started:.1f} s",
                      flush=True)
                d.key(main, "ctrl+s")
                started = time.monotonic()
                dialog = d.wait_window("Save As|Save.*", exclude=(main.wid,), ceiling=PROMPT_WAIT)
                print(f"{name}: Save As {time.monotonic() - started:.1f} s after Ctrl+S, the "
                      f"transfer unfinished", flush=True)
                owner.stdin.write(b"go\n")
                owner.stdin.flush()
                wait_for(f"the owner to send the last part of the {name}", lambda: heard("sent"), 30)
                d.shot(dialog, f"save-dialog-paste-{name}")
                started = time.monotonic()
                d.key(dialog, "Escape")
                d.wait_gone(dialog, WORK_WAIT)
                print(f"{name}: Save As closed {time.monotonic() - started:.1f} s after Escape, "
                      f"the picture being read", flush=True)
                d.part(main, f"CopyListBox row {row}", WORK_WAIT)
                self.wait_idle(main)
                peak = memory_kb(program.process.pid, "VmHWM")
                over = (peak - before) * 1024
                print(f"{name}: {len(data) / 1e6:.0f} MB offered, {pixels / 1e6:.0f} MB of pixels: "
                      f"the peak rose {over / 1e6:.0f} MB over the paste", flush=True)
                # Beside the bytes and the pixels: the reader's and the preview's working
                # buffers, the thumbnail, the helper thread. AddressSanitizer keeps what is freed
                # for a while and pads every block, so its build's peak says nothing of them.
                if not self.opts.sanitized and over > len(data) + pixels + PASTE_ALLOWANCE:
                    raise Failure(f"pasting {len(data)} bytes of {mime} took the memory "
                                  f"{over} bytes over what it was, more than the bytes and the "
                                  f"{pixels} bytes of pixels")
            finally:
                owner.kill()
                owner.wait()
                os.remove(path)
        self.quit(program, main)
        photos = self.last_document(env)
        if len(photos) != 1 + len(offers):
            raise Failure(f"the document held {photos} after the pictures were pasted")
        self.no_crash_left(env)

    def dripping_clipboard_owner(self):
        """A program hands its picture over one byte every 4.5 s. Once another program takes the
        clipboard, the transfer is dropped and Paste says so; the next Ctrl+V adds the other
        program's photo."""
        d = self.display
        env = self.make_env(os.path.join(self.root, "home-drip"))
        program = self.start(*self.tiny[:2], env=env)
        main = d.wait_window(r".+ \(Glarvin\)", min_width=600)
        self.wait_idle(main)
        path = os.path.join(self.root, "drip.png")
        with open(path, "wb") as f:
            f.write(png(200, 113, padding=1 << 20))
        owner, heard = self.owner_in_parts(env, "image/png", path, "drip", "drip")
        other = None
        try:
            d.key(main, "ctrl+v")
            wait_for("the dripping owner to send its first byte", lambda: heard("part 1"), 30)
            other = self.hold_clipboard(
                env, "text/uri-list", f"file://{os.path.abspath(self.tiny[2])}\r\n".encode())
            message = d.wait_new("the message that the owner gave the clipboard up",
                                 {main.wid}, min_width=200, ceiling=30,
                                 accept=lambda w: not is_progress_sheet(w))
            d.shot(message, "paste-owner-left")
            d.key(message, "Return")
            d.wait_gone(message, WINDOW_WAIT)
            d.key(main, "ctrl+v")
            d.part(main, "CopyListBox row 2", 30)
            self.wait_idle(main)
        finally:
            for p in (owner, other):
                if p:
                    p.kill()
                    p.wait()
        self.quit(program, main)
        photos = self.last_document(env)
        if photos != [os.path.basename(p) for p in self.tiny[:3]]:
            raise Failure(f"the document held {photos} after the other owner's photo was pasted")
        self.no_crash_left(env)

    def crowded_clipboard_owner(self):
        """Another program takes the clipboard offering 200,000 formats. The program looks for the
        few it reads among them: Ctrl+S, pressed once it has the offer, still shows the Save HDR
        dialog within seconds."""
        d = self.display
        env = self.make_env(os.path.join(self.root, "home-formats"))
        program = self.start(*self.tiny[:2], env=env)
        main = d.wait_window(r".+ \(Glarvin\)", min_width=600)
        self.wait_idle(main)
        said = os.path.join(self.root, "crowded-owner.txt")
        with open(said, "w") as out:
            owner = subprocess.Popen([self.opts.helper, "offer", "200000"], stdout=out,
                                     stderr=subprocess.DEVNULL, env=env)
        try:
            def heard(line):
                with open(said) as f:
                    return line in f.read().split()
            wait_for("the crowded owner to take the clipboard", lambda: heard("owner"), 60)
            # The program asks what the new owner offers as soon as the owner changes.
            wait_for("the program to ask what the owner offers", lambda: heard("targets"), 20)
            self.save_dialog_opens_at_once(main, "save-dialog-crowded-clipboard")
            self.quit(program, main)
            self.no_crash_left(env)
        finally:
            owner.kill()
            owner.wait()

    def text_paste_crowded_owner(self):
        """Ctrl+V in a text field of the program's dialogs (the Save As name, the Add Photos path)
        pastes the text another program holds, and never waits on an owner that offers 200,000
        formats: with that owner, Ctrl+V then Escape closes the dialog within seconds, where Qt's
        own paste first asked the X server the name of every format, some 40 s."""
        d = self.display
        env = self.make_env(os.path.join(self.root, "home-text-paste"))
        program = self.start(*self.tiny[:2], env=env)
        main = d.wait_window(r".+ \(Glarvin\)", min_width=600)
        self.wait_idle(main)
        dialogs = (("ctrl+s", "Save As|Save.*", "text-paste-save-dialog", "pasted nämé.jpg"),
                   ("ctrl+o", "Add images to HDR", "text-paste-add-dialog", "/tmp/pasted ßpath"))
        for key, title, shot, text in dialogs:
            owners = []
            try:
                # An ordinary owner of text, as xclip holds it: UTF-8 under UTF8_STRING only.
                owners.append(self.hold_text(env, text))
                d.key(main, key)
                dialog = d.wait_window(title, exclude=(main.wid,), ceiling=PROMPT_WAIT)
                d.key(dialog, "ctrl+a", "ctrl+v")
                wait_for(f"the field of {dialog} to hold the pasted {text!r}",
                         lambda: d.field_text(dialog) == text, SHORT_WAIT)

                said = os.path.join(self.root, f"{shot}-owner.txt")
                with open(said, "w") as out:
                    owners.append(subprocess.Popen([self.opts.helper, "offer", "200000"],
                                                   stdout=out, stderr=subprocess.DEVNULL, env=env))

                def heard(line):
                    with open(said) as f:
                        return line in f.read().split()
                wait_for("the crowded owner to take the clipboard", lambda: heard("owner"), 60)
                wait_for("the program to ask what the owner offers", lambda: heard("targets"), 20)
                d.key(dialog, "ctrl+v")
                d.shot(dialog, shot)
                d.key(dialog, "Escape")
                d.wait_gone(dialog, PROMPT_WAIT)
            finally:
                for owner in owners:
                    owner.kill()
                    owner.wait()
        self.quit(program, main)
        self.no_crash_left(env)

    def hold_text(self, env, text):
        """xclip holding text on env's display as it does by default (UTF8_STRING), once it
        hands it over."""
        owner = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard"],
                                 stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, env=env)
        owner.stdin.write(text.encode())
        owner.stdin.close()
        wait_for(f"xclip to hold {text!r} on {env['DISPLAY']}",
                 lambda: subprocess.run(["xclip", "-o", "-selection", "clipboard"],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        env=env).stdout == text.encode(), SHORT_WAIT)
        return owner

    def refused_clipboard_data(self):
        """Other programs offer what Paste refuses, and Paste says why nothing was pasted: a TIFF
        whose PackBits strip overruns, as image/tiff only, is refused as the program refuses the
        same file; a list of files over 1 MB is not taken at all. No photo is added."""
        d = self.display
        env = self.make_env(os.path.join(self.root, "home-refused-clipboard"))
        program = self.start(*self.tiny[:2], env=env)
        main = d.wait_window(r".+ \(Glarvin\)", min_width=600)
        self.wait_idle(main)
        # Names of files that do not exist, just over 1 MB of them.
        names = b"".join(b"file:///nowhere/photo-%d.jpg\r\n" % i for i in range(40000))
        # The picture has the photos' size, so that one read whole would be added at once.
        offers = (("image/tiff", packbits_tiff(200, 113, damaged_strip=3), "paste-picture-damaged"),
                  ("text/uri-list", names[:names.index(b"\n", 1 << 20) + 1], "paste-list-too-long"))
        for mime, data, shot in offers:
            owner = self.hold_clipboard(env, mime, data)
            try:
                d.key(main, "ctrl+v")
                message = d.wait_new(f"the message that nothing was pasted from {mime}",
                                     {main.wid}, min_width=200, ceiling=30,
                                     accept=lambda w: not is_progress_sheet(w))
                d.shot(message, shot)
                d.key(message, "Return")
                d.wait_gone(message, WINDOW_WAIT)
            finally:
                owner.kill()
                owner.wait()
        self.quit(program, main)
        photos = self.last_document(env)
        if photos != [os.path.basename(p) for p in self.tiny[:2]]:
            raise Failure(f"the document held {photos} after refused data was pasted")
        self.no_crash_left(env)

    def clipboard_of_the_display(self):
        """Started with -display, the program reads the clipboard of that display, where its windows
        are, and not that of DISPLAY's, nor does it need DISPLAY: Ctrl+V adds the photo held there."""
        d = self.display
        other = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "320x240x24",
                                  "-nolisten", "tcp"], stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL)
        owners = []
        try:
            number = other.stdout.readline().decode().strip()
            if not number:
                raise Failure("a second X server did not start")
            here = self.make_env(os.path.join(self.root, "home-display-0"))
            owners.append(self.hold_clipboard(
                here, "text/uri-list", f"file://{os.path.abspath(self.tiny[2])}\r\n".encode()))
            owners.append(self.hold_clipboard(
                dict(here, DISPLAY=f":{number}"), "text/uri-list",
                f"file://{os.path.abspath(self.tiny[3])}\r\n".encode()))
            for i, display in enumerate((f":{number}", None), start=1):
                env = self.make_env(os.path.join(self.root, f"home-display-{i}"))
                if display:
                    env["DISPLAY"] = display
                else:
                    del env["DISPLAY"]
                program = self.start("-display", os.environ["DISPLAY"], *self.tiny[:2], env=env)
                main = d.wait_window(r".+ \(Glarvin\)", min_width=600)
                self.wait_idle(main)
                d.key(main, "ctrl+v")
                d.part(main, "CopyListBox row 2", 30)
                self.wait_idle(main)
                self.quit(program, main)
                photos = self.last_document(env)
                expected = [os.path.basename(p) for p in self.tiny[:3]]
                if photos != expected:
                    raise Failure(f"DISPLAY {display}: pasted {photos[2:]}, not {expected[2:]}")
                self.no_crash_left(env)
        finally:
            for owner in owners:
                owner.kill()
                owner.wait()
            other.kill()
            other.wait()

    def show_crash_offer(self, env):
        """Starts the program, crashes it and starts it again: the new program and its offer of
        the crash report."""
        d = self.display
        crashed = self.start(env=env)
        d.wait_window("Welcome to Glarvin")
        crashed.process.send_signal(signal.SIGSEGV)
        crashed.wait_exit()
        wait_for("the crashed copy's windows to go", lambda: not d.find("Welcome to Glarvin"),
                 WINDOW_WAIT)
        program = self.start(env=env)
        return program, d.wait_new("the crash report offer", set(), min_width=200)

    def show_install_offer(self, env):
        """A copy started from outside the Applications folder and its offer to move there."""
        program = self.start(app=self.outside_app(), env=env)
        return program, self.display.wait_new("the offer to move into the Applications folder",
                                              set(), min_width=200)

    def show_size_question(self, env, photos, other):
        """The program started with photos, then asked by File > Open to add other, a photo of
        another size: the program and its question about the photo's size."""
        d = self.display
        program = self.start(*photos, env=env)
        main = d.wait_window(r".+ \(Glarvin\)", min_width=600)
        self.wait_idle(main)
        d.key(main, "ctrl+o")
        dialog = d.wait_window("Add images to HDR")
        d.key(dialog, "ctrl+a")
        d.type(dialog, os.path.abspath(other))
        d.key(dialog, "Return")
        return program, d.wait_new(
            "the question about the photo's size", {main.wid}, min_width=200,
            accept=lambda w: not is_progress_sheet(w) and w.title != "Add images to HDR")

    def outside_app(self):
        """A copy of the bundle outside the Applications folder, made once."""
        if not self.outside_copy:
            bundle = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(self.opts.app))))
            copy = os.path.join(self.root, "Downloads", "Glarvin.app")
            shutil.copytree(bundle, copy, symlinks=True)
            self.outside_copy = os.path.join(copy, "Contents", "MacOS", "Glarvin")
        return self.outside_copy

    def held_key_comes_once(self):
        """A key held down longer than the X server's repeat delay comes to the focused window as
        one press: the display repeats no key, so a key-up that comes late on a busy machine types
        nothing twice (Ctrl+V pastes once)."""
        d = self.display
        log = os.path.join(self.root, "key-counter.log")
        with open(log, "w") as out:
            counter = subprocess.Popen([self.opts.helper, "keys"], env=self.env, stdout=out,
                                       stderr=subprocess.STDOUT)
        try:
            d.focus(d.wait_window("Key Counter"))
            # One xdotool run holds the key and then types a second one, whose press comes after
            # every event of the held key.
            run(["xdotool", "keydown", "a", "sleep", str(KEY_HOLD), "keyup", "a", "key", "b"])

            def pressed():
                with open(log) as f:
                    codes = [int(line.split()[1]) for line in f if line.startswith("press ")]
                return codes if len(set(codes)) > 1 else None
            codes = wait_for("the second key to come after the held one", pressed, SHORT_WAIT)
            if codes.count(codes[0]) != 1:
                raise Failure(f"a key held for {KEY_HOLD} s came as {codes.count(codes[0])} "
                              "presses: the display repeats held keys (Xvfb -r turns that off)")
        finally:
            counter.kill()
            counter.wait()

    def cleanup(self):
        self.release_holds()
        for p in self.programs:
            p.stop()
        for folder in self.mounts:
            run(["umount", folder], check=False)
        shutil.rmtree(self.root, ignore_errors=True)


def cannot_hold():
    """Why this run cannot hold the program at an open (HeldOpen), or None."""
    folder = tempfile.mkdtemp(prefix="glarvin-e2e-probe-")
    try:
        HeldOpen(folder, "").release()
        return None
    except OSError as e:
        return f"holding an open needs fanotify's permission events, which only root has: {e}"
    finally:
        os.rmdir(folder)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--helper", required=True)
    parser.add_argument("--photos", required=True)
    parser.add_argument("--artefacts", required=True)
    parser.add_argument("--steps", help="comma-separated steps to run (default: all)")
    parser.add_argument("--quit-rows", help="only the quit table's rows whose line (as printed, "
                        "e.g. 'SIGTERM with a save into a full folder open') holds this text")
    parser.add_argument("--held-rows", choices=("with", "without", "only"), default="with",
                        help="the rows that hold the program at the open of a file (they need "
                        "root): run them with the rest, leave them out, or run them alone (exit "
                        f"status {SKIPPED}, skipped, when they cannot hold)")
    parser.add_argument("--server-log", help="where the X server's messages go (shown on failure)")
    parser.add_argument("--sanitized", action="store_true",
                        help="the program is built with AddressSanitizer: its memory is not measured")
    opts = parser.parse_args()
    for name in ("app", "helper", "photos", "artefacts"):
        setattr(opts, name, os.path.abspath(getattr(opts, name)))
    os.makedirs(opts.artefacts, exist_ok=True)
    # Pictures of an earlier failed run would read as this run's.
    for name in os.listdir(opts.artefacts):
        if name.startswith(("failure-", "unexpected-")):
            os.remove(os.path.join(opts.artefacts, name))
    for tool in ("xdotool", "exiv2", "xclip", "Xvfb"):
        if not shutil.which(tool):
            print(f"FAIL: {tool} is not installed (scripts/setup.sh installs it)")
            return 1
    if not os.environ.get("DISPLAY"):
        print("FAIL: no X display; run under xvfb-run")
        return 1
    steps = opts.steps.split(",") if opts.steps else None
    if opts.held_rows == "only":
        steps = [step for step in steps or HELD_STEPS if step in HELD_STEPS]
        if not steps:
            print(f"FAIL: rows that hold are only in the steps {', '.join(HELD_STEPS)}")
            return 1
        why = cannot_hold()
        if why:
            print(f"SKIPPED: {why}")
            return SKIPPED

    r = Run(opts)
    started = time.monotonic()
    try:
        r.held_key_comes_once()
        if not steps:
            title, _ = r.make_an_hdr()
            r.open_last_hdr(title)
        for step in ("drop_photos", "crash_dialog", "install_offer", "store_link",
                     "window_commands", "second_launches", "terminate_during_modals", "links",
                     "silent_clipboard_owner", "refused_clipboard_data",
                     "clipboard_of_the_display", "crowded_clipboard_owner",
                     "text_paste_crowded_owner", "picture_in_parts",
                     "dripping_clipboard_owner"):
            if not steps or step in steps:
                getattr(r, step)()
    except Exception as e:
        for w in r.display.windows():
            try:
                r.display.shot(w, "failure-" + (re.sub(r"\W+", "-", w.title).strip("-") or w.wid))
            except Exception:
                pass
        print(f"FAIL: {e}")
        if not isinstance(e, Failure):
            traceback.print_exc()
        for p in r.programs:
            print(f"--- {p.log_path}\n{p.output()}")
        if opts.server_log and os.path.exists(opts.server_log):
            with open(opts.server_log, errors="replace") as f:
                lines = f.readlines()[-40:]
            print(f"--- the X server's last messages ({opts.server_log})\n{''.join(lines)}")
        r.cleanup()
        return 1
    r.cleanup()
    done = (f"in {time.monotonic() - started:.0f} s; screenshots: {len(r.display.shots)} in "
            f"{opts.artefacts}")
    # A row that could not run here is not passed: the run says so, as a whole.
    if r.skipped:
        print(f"SKIPPED: {'; '.join(r.skipped)}; the rest passed {done}")
        return SKIPPED
    print(f"PASS {done}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
