#!/usr/bin/env python3
"""Compares the machine code of two builds of the library, function by
function, and fails when a generated entry differs.

    python3 scripts/compare_code.py OLD.so NEW.so [STUB_OBJECT...]

Every function of .text is disassembled (objdump). An instruction that
addresses memory rip-relative or branches directly is compared by its
encoding length, its text and what its target is (the symbol there, the
relocation of a GOT slot, or the string at a .rodata address), so that a
moved layout does not count as a change; every other instruction is
compared byte for byte. The stub objects (build/CMakeFiles/wox_rt.dir/gen/
stubs_*.o) name the generated entries; without them only the summary of
all functions is printed. SHOW=name,name prints the differences of those
functions.
"""
import bisect
import difflib
import os
import re
import struct
import subprocess
import sys


class Image:
    """Sections, symbols and dynamic relocations of an ELF64 file."""

    def __init__(self, path):
        self.data = data = open(path, "rb").read()
        shoff, = struct.unpack_from("<Q", data, 0x28)
        shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
        headers = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize) for i in range(shnum)]
        names_at = headers[shstrndx][4]
        self.sections = [dict(name=self.text(names_at + h[0]), type=h[1], addr=h[3], off=h[4], size=h[5],
                              link=h[6]) for h in headers]
        self.symbols = {}
        for section in self.sections:
            if section["type"] not in (2, 11):  # symbol tables
                continue
            strings = self.sections[section["link"]]["off"]
            for i in range(section["size"] // 24):
                name, info, _, shndx, value, _ = struct.unpack_from("<IBBHQQ", data, section["off"] + 24 * i)
                if shndx == 0 or value == 0 or (info & 0xF) in (4, 6):  # undefined, file, TLS
                    continue
                text = self.text(strings + name)
                if text and not text.startswith((".L", "$")):
                    self.symbols.setdefault(value, set()).add(text.split("@")[0])
        self.addresses = sorted(self.symbols)
        dynsym = next(s for s in self.sections if s["name"] == ".dynsym")
        dynstr = self.sections[dynsym["link"]]["off"]
        self.relocations = {}
        for section in self.sections:
            if section["type"] != 4:  # RELA
                continue
            for i in range(section["size"] // 24):
                offset, info, addend = struct.unpack_from("<QQq", data, section["off"] + 24 * i)
                name = ""
                if info >> 32:
                    st_name, = struct.unpack_from("<I", data, dynsym["off"] + 24 * (info >> 32))
                    name = self.text(dynstr + st_name)
                self.relocations[offset] = (info & 0xFFFFFFFF, name, addend)

    def text(self, offset):
        return self.data[offset:self.data.index(b"\0", offset)].decode()

    def section_of(self, address):
        for section in self.sections:
            if section["name"] == ".tbss":  # a TLS template overlaps the sections after it
                continue
            if section["addr"] and section["addr"] <= address < section["addr"] + max(section["size"], 1):
                return section
        return None

    def describe(self, address, depth=0):
        if address in self.symbols:
            return min(self.symbols[address])
        section = self.section_of(address)
        if section is None:
            return "?"
        if section["name"] in (".got", ".got.plt") and address in self.relocations:
            kind, name, addend = self.relocations[address]
            target = name or (self.describe(addend, depth + 1) if depth < 2 else hex(addend))
            return f"GOT[{kind}:{target}]"
        if section["name"].startswith(".rodata") and section["type"] != 8:
            at = section["off"] + address - section["addr"]
            end = self.data.find(b"\0", at, at + 80)
            return "string " + repr(self.data[at:end if end >= 0 else at + 80])
        i = bisect.bisect_right(self.addresses, address) - 1
        while i >= 0 and self.section_of(self.addresses[i]) is not section:
            i -= 1
        if i < 0:
            return section["name"] + "+?"
        base = self.addresses[i]
        return f"{min(self.symbols[base])}+{address - base:#x}"


PADDING = re.compile(r"^(?:(?:data16|cs|ds)\s+)*(?:nop\w*|xchg %ax,%ax)\b")


def without_padding(body):
    """The body without the alignment fill after its last instruction: which
    function follows in the file decides the fill, not the function."""
    end = len(body)
    while end and len(body[end - 1]) == 2 and PADDING.match(body[end - 1][1]):
        end -= 1
    return body[:end]


def disassemble(path):
    """Functions by the name objdump shows, their start addresses, the image."""
    image = Image(path)
    listing = subprocess.run(["objdump", "-d", "--insn-width=16", "--section=.text", path],
                             capture_output=True, text=True, check=True).stdout
    functions, starts, name, body = {}, {}, None, []
    head = re.compile(r"^([0-9a-f]+) <(.+)>:$")
    instruction = re.compile(r"^\s*[0-9a-f]+:\t((?:[0-9a-f]{2} )+)\s*\t(.*)$")
    for line in listing.splitlines():
        match = head.match(line)
        if match:
            if name is not None:
                functions[name] = without_padding(body)
            name, body = match.group(2), []
            starts[int(match.group(1), 16)] = name
            continue
        match = instruction.match(line)
        if not match or name is None:
            continue
        encoding = match.group(1).split()
        text = re.sub(r"\s+", " ", match.group(2).strip())
        memory = re.search(r"#\s*([0-9a-f]+) <", text)
        branch = re.search(r"\b(call|jmp|j[a-z]+|loop\w*)\s+([0-9a-f]+) <", text)
        if memory:
            operands = re.sub(r"\s*#.*$", "", re.sub(r"-?0x[0-9a-f]+\(%rip\)", "(%rip)", text))
            body.append((len(encoding), operands, image.describe(int(memory.group(1), 16))))
        elif branch:
            body.append((len(encoding), text[:branch.start(2)].strip(), image.describe(int(branch.group(2), 16))))
        else:
            body.append((" ".join(encoding), text))
    if name is not None:
        functions[name] = without_padding(body)
    return functions, starts, image


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    old, _, _ = disassemble(sys.argv[1])
    new, new_starts, new_image = disassemble(sys.argv[2])
    common = sorted(set(old) & set(new))
    differing = [name for name in common if old[name] != new[name]]
    print(f"functions: {len(old)} before, {len(new)} after, {len(common)} compared, {len(differing)} differ")
    for name in sorted(set(old) - set(new)):
        print("  only before:", name)
    for name in sorted(set(new) - set(old)):
        print("  only after:", name)
    for name in differing:
        print("  differs:", name)
    status = 0
    if len(sys.argv) > 3:
        entry_names = set()
        for stub_object in sys.argv[3:]:
            symbols = subprocess.run(["nm", "--defined-only", stub_object], capture_output=True, text=True,
                                     check=True).stdout
            for fields in (line.split() for line in symbols.splitlines()):
                if len(fields) == 3 and fields[1] in "Tt":
                    entry_names.add(fields[2])
        address_of = {name: address for address, names in new_image.symbols.items() for name in names}
        missing = sorted(name for name in entry_names if name not in address_of)
        shown = {new_starts.get(address_of[name]) for name in entry_names if name in address_of}
        unchecked = [name for name in shown if name is None or name not in old]
        changed = sorted(name for name in shown if name in old and name in new and old[name] != new[name])
        print(f"generated entries: {len(entry_names)} names, {len(shown)} functions; "
              f"{len(changed)} differ, {len(unchecked)} not compared, {len(missing)} not found")
        for name in changed:
            print("  entry differs:", name)
        status = 1 if changed or unchecked or missing else 0
    for name in filter(None, os.environ.get("SHOW", "").split(",")):
        if name in old and name in new:
            print("----", name)
            for line in difflib.unified_diff([str(x) for x in old[name]], [str(x) for x in new[name]],
                                             lineterm="", n=1):
                print(line)
    sys.exit(status)


if __name__ == "__main__":
    main()
