"""A keyboard for a Wayland compositor that has none: a client of the
virtual-keyboard protocol (zwp_virtual_keyboard_v1), which sway offers,
speaking the Wayland wire protocol itself (Debian has no Python binding).

It hands the compositor a whole keymap, the one a desktop's US keyboard has
(made by libxkbcommon from the evdev rules), and stays plugged in for the
compositor's life. Both matter for GTK: a tool that plugs in a keyboard per
call, with a keymap of just the keys it types, races the program's first
key against the program binding the new keyboard, and GDK's Wayland keymap
never finds a key value on the keymap's highest key code, so GTK's
accelerators and mnemonics (which look the key value up by key code) miss
it."""
from __future__ import annotations

import array
import ctypes
import os
import socket
import struct
import time

# The keymap of a US keyboard as libinput's devices give it.
RULES = ("evdev", "pc105", "us", "", "")
XKB_KEYMAP_FORMAT_TEXT_V1 = 1
KEY_PRESSED, KEY_RELEASED = 1, 0
# A chord's modifier names: the key pressed for each and its XKB modifier.
MODIFIERS = {"ctrl": ("Control_L", "Control"), "shift": ("Shift_L", "Shift"), "alt": ("Alt_L", "Mod1"),
             "super": ("Super_L", "Mod4")}


class _RuleNames(ctypes.Structure):
    _fields_ = [(name, ctypes.c_char_p) for name in ("rules", "model", "layout", "variant", "options")]


class Keymap:
    """The keymap's text, and the key code and modifier mask of a key or
    modifier by name."""

    def __init__(self):
        xkb = ctypes.CDLL("libxkbcommon.so.0")
        xkb.xkb_context_new.restype = ctypes.c_void_p
        xkb.xkb_keymap_new_from_names.restype = ctypes.c_void_p
        xkb.xkb_keymap_new_from_names.argtypes = [ctypes.c_void_p, ctypes.POINTER(_RuleNames), ctypes.c_int]
        xkb.xkb_keymap_get_as_string.restype = ctypes.c_void_p
        xkb.xkb_keymap_get_as_string.argtypes = [ctypes.c_void_p, ctypes.c_int]
        for name in ("xkb_keymap_min_keycode", "xkb_keymap_max_keycode"):
            getattr(xkb, name).restype = ctypes.c_uint32
            getattr(xkb, name).argtypes = [ctypes.c_void_p]
        xkb.xkb_keymap_key_get_syms_by_level.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint32,
                                                         ctypes.c_uint32,
                                                         ctypes.POINTER(ctypes.POINTER(ctypes.c_uint32))]
        xkb.xkb_keymap_mod_get_index.restype = ctypes.c_uint32
        xkb.xkb_keymap_mod_get_index.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
        xkb.xkb_keysym_from_name.restype = ctypes.c_uint32
        xkb.xkb_keysym_from_name.argtypes = [ctypes.c_char_p, ctypes.c_int]
        xkb.xkb_keymap_unref.argtypes = [ctypes.c_void_p]
        xkb.xkb_context_unref.argtypes = [ctypes.c_void_p]
        libc = ctypes.CDLL(None)
        libc.free.argtypes = [ctypes.c_void_p]

        context = xkb.xkb_context_new(0)
        names = _RuleNames(*(n.encode() for n in RULES))
        keymap = xkb.xkb_keymap_new_from_names(context, ctypes.byref(names), 0)
        if not context or not keymap:
            raise RuntimeError(f"libxkbcommon made no keymap for {RULES}")
        try:
            text = xkb.xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1)
            self.text = ctypes.string_at(text)
            libc.free(text)
            # The first key code whose first level gives each key value.
            self._codes: dict[int, int] = {}
            syms = ctypes.POINTER(ctypes.c_uint32)()
            for code in range(xkb.xkb_keymap_min_keycode(keymap), xkb.xkb_keymap_max_keycode(keymap) + 1):
                if xkb.xkb_keymap_key_get_syms_by_level(keymap, code, 0, 0, ctypes.byref(syms)) > 0:
                    self._codes.setdefault(syms[0], code)
            self._sym = lambda name: xkb.xkb_keysym_from_name(name.encode(), 0)
            self._masks = {}
            for key, modifier in MODIFIERS.values():
                index = xkb.xkb_keymap_mod_get_index(keymap, modifier.encode())
                self._masks[key] = 1 << index
        finally:
            xkb.xkb_keymap_unref(keymap)
            xkb.xkb_context_unref(context)

    def code(self, key: str) -> int:
        """The evdev key code (the XKB key code less 8) of a key value name."""
        code = self._codes.get(self._sym(key))
        if code is None:
            raise KeyError(f"no key gives {key!r} on the keymap")
        return code - 8

    def mask(self, modifier_key: str) -> int:
        return self._masks[modifier_key]


def _string(text: str) -> bytes:
    data = text.encode() + b"\0"
    return struct.pack("=I", len(data)) + data + b"\0" * (-len(data) % 4)


class VirtualKeyboard:
    """Plugs a keyboard into the compositor's seat; press("ctrl+s", "F10")
    types each chord as a keyboard does (the modifiers' keys down, the key
    down and up, the modifiers up) and returns once the compositor has taken
    them all. Chords are written as for xdotool: key value names joined by
    "+" to modifiers (ctrl, shift, alt, super)."""

    DISPLAY, REGISTRY = 1, 2

    def __init__(self, runtime: str, display: str, timeout: float = 10):
        self._timeout = timeout
        self._next_id = 3
        self._buffer = b""
        self.keymap = Keymap()
        self._socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._socket.settimeout(timeout)
        self._socket.connect(display if display.startswith("/") else os.path.join(runtime, display))
        self._send(self.DISPLAY, 1, struct.pack("=I", self.REGISTRY))  # wl_display.get_registry
        globals_ = {interface: name for name, interface in self._roundtrip()}
        seat = self._bind(globals_, "wl_seat", 1)
        manager = self._bind(globals_, "zwp_virtual_keyboard_manager_v1", 1)
        self._keyboard = self._new_id()
        self._send(manager, 0, struct.pack("=II", seat, self._keyboard))  # create_virtual_keyboard
        memfd = os.memfd_create("keymap")
        try:
            os.write(memfd, self.keymap.text + b"\0")
            self._send(self._keyboard, 0, struct.pack("=II", 1, len(self.keymap.text) + 1), memfd)  # keymap
        finally:
            os.close(memfd)
        self._roundtrip()

    def _new_id(self) -> int:
        self._next_id += 1
        return self._next_id - 1

    def _send(self, sender: int, opcode: int, body: bytes, fd: int | None = None) -> None:
        message = struct.pack("=II", sender, (8 + len(body)) << 16 | opcode) + body
        ancillary = [(socket.SOL_SOCKET, socket.SCM_RIGHTS, array.array("i", [fd]))] if fd is not None else []
        self._socket.sendmsg([message], ancillary)

    def _bind(self, globals_: dict[str, int], interface: str, version: int) -> int:
        if interface not in globals_:
            raise RuntimeError(f"the compositor offers no {interface}")
        new = self._new_id()
        self._send(self.REGISTRY, 0, struct.pack("=I", globals_[interface]) + _string(interface) +
                   struct.pack("=II", version, new))
        return new

    def _roundtrip(self) -> list[tuple[int, str]]:
        """wl_display.sync and the events up to its answer: raises on the
        compositor's protocol error, answers the globals announced."""
        callback = self._new_id()
        self._send(self.DISPLAY, 0, struct.pack("=I", callback))
        announced = []
        deadline = time.monotonic() + self._timeout
        while True:
            while len(self._buffer) < 8 or len(self._buffer) < (struct.unpack_from("=I", self._buffer, 4)[0] >> 16):
                if time.monotonic() > deadline:
                    raise TimeoutError("the compositor did not answer")
                data = self._socket.recv(65536)
                if not data:
                    raise ConnectionError("the compositor closed the connection")
                self._buffer += data
            sender, word = struct.unpack_from("=II", self._buffer)
            size, opcode = word >> 16, word & 0xFFFF
            body, self._buffer = self._buffer[8:size], self._buffer[size:]
            if sender == self.DISPLAY and opcode == 0:  # wl_display.error
                code, length = struct.unpack_from("=II", body, 4)
                raise RuntimeError(f"protocol error {code}: {body[12:12 + length - 1].decode()}")
            if sender == self.REGISTRY and opcode == 0:  # wl_registry.global
                name, length = struct.unpack_from("=II", body)
                announced.append((name, body[8:8 + length - 1].decode()))
            if sender == callback and opcode == 0:  # wl_callback.done
                return announced

    def _key(self, code: int, state: int) -> None:
        self._send(self._keyboard, 1, struct.pack("=III", int(time.monotonic() * 1000) & 0xFFFFFFFF, code, state))

    def _modifiers(self, depressed: int) -> None:
        self._send(self._keyboard, 2, struct.pack("=IIII", depressed, 0, 0, 0))

    def _chord(self, chord: str) -> None:
        *modifiers, key = chord.split("+")
        # The compositor takes the modifier state from the client, not from
        # the keys: each modifier key goes with the state it leaves.
        held = 0
        keys = [MODIFIERS[m.lower()][0] for m in modifiers]
        for name in keys:
            self._key(self.keymap.code(name), KEY_PRESSED)
            held |= self.keymap.mask(name)
            self._modifiers(held)
        self._key(self.keymap.code(key), KEY_PRESSED)
        self._key(self.keymap.code(key), KEY_RELEASED)
        for name in reversed(keys):
            self._key(self.keymap.code(name), KEY_RELEASED)
            held &= ~self.keymap.mask(name)
            self._modifiers(held)

    def press(self, *chords: str) -> None:
        for chord in chords:
            self._chord(chord)
        self._roundtrip()

    def close(self) -> None:
        self._socket.close()
