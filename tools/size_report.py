#!/usr/bin/env python3
"""Code size per part of the library, and the heap a few small parses need.

Builds the library and the programs of tools/size/ in four configurations
(x86-64 at -O2 and -Os, x86-64 -Os size-first, Cortex-M4 Thumb-2 -Os
size-first), each with a section per function and --gc-sections, then reads
the link maps: the bytes of code and constant data (text + rodata; unwind
tables not counted) each of the library's sources keeps, summed per part
(src/CMakeLists.txt names the parts). The core rows come from a program that
takes the address of every function of jnode.h, the optional parts' rows
from one that takes every function of every header built. Prints a Markdown
table; --check fails when the core exceeds the Cortex-M budget.

Usage: tools/size_report.py [--build-dir DIR] [--check]
"""
import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORE_PARTS = ["model", "reader", "numbers", "writer"]
OPTIONAL_PARTS = ["patch", "query", "stream"]
PART_NAMES = {
    "model": "model",
    "reader": "reader",
    "numbers": "numbers (reader and writer)",
    "writer": "writer and minify",
    "arena": "arena documents (in the core sources)",
    "patch": "pointer, patch, merge patch, diffs",
    "query": "query",
    "stream": "stream",
}
CORE_BUDGET = 20 * 1024  # Cortex-M4 size-first, model + reader + writer
# The arena is compiled with the model but measured on its own: a firmware
# that never parses into an arena drops it at link time.
ARENA_SOURCES = {"arena.cpp"}

COMMON = [
    "-DCMAKE_BUILD_TYPE=",
    "-DJNODE_BUILD_TESTS=OFF", "-DJNODE_BUILD_DEVICE_TEST=OFF", "-DJNODE_BUILD_DEMO=OFF",
    "-DJNODE_BUILD_TOOLS=OFF", "-DJNODE_BUILD_EXAMPLES=OFF", "-DJNODE_BUILD_FUZZ=OFF",
    "-DJNODE_WITH_BINDING=OFF", "-DJNODE_INSTALL=OFF", "-DBUILD_SHARED_LIBS=OFF",
    "-DJNODE_BUILD_SIZE_PROGRAMS=ON",
]
SECTIONS = "-ffunction-sections -fdata-sections"
CORTEX_M = "-mcpu=cortex-m4 -mthumb -mfloat-abi=hard -mfpu=fpv4-sp-d16 " + SECTIONS


def host_flags(optimisation):
    flags = f"{optimisation} -DNDEBUG {SECTIONS}"
    return [f"-DCMAKE_C_FLAGS={flags}", f"-DCMAKE_CXX_FLAGS={flags}"]


CONFIGS = [
    ("x86-64 -O2", "x86-64-O2", host_flags("-O2")),
    ("x86-64 -Os", "x86-64-Os", host_flags("-Os")),
    ("x86-64 -Os size-first", "x86-64-Os-size-first",
     host_flags("-Os") + ["-DJNODE_SIZE_FIRST=ON"]),
    ("Cortex-M4 -Os size-first", "cortex-m4-Os-size-first",
     [f"-DCMAKE_TOOLCHAIN_FILE={ROOT}/cmake/toolchains/cortex-m.cmake",
      f"-DCMAKE_C_FLAGS=-Os -DNDEBUG {CORTEX_M}", f"-DCMAKE_CXX_FLAGS=-Os -DNDEBUG {CORTEX_M}",
      "-DJNODE_SIZE_FIRST=ON"]),
]


def run(command, **kwargs):
    return subprocess.run(command, check=True, text=True, **kwargs)


def build(build_dir, options):
    run(["cmake", "-S", ROOT, "-B", build_dir, "-G", "Ninja", *COMMON, *options],
        stdout=subprocess.DEVNULL)
    run(["cmake", "--build", build_dir, "--target", "size_core", "size_all", "size_ram"],
        stdout=subprocess.DEVNULL)


def parts_of(build_dir):
    """(source file name -> part, parts built and their source counts), from
    the manifest src/CMakeLists.txt writes."""
    owner = {}
    built = {}
    with open(os.path.join(build_dir, "jnode_parts.txt")) as manifest:
        for line in manifest:
            part, _, sources = line.strip().partition(":")
            sources = [source for source in sources.split(";") if source]
            built[part] = len(sources)
            for source in sources:
                owner[source] = "arena" if source in ARENA_SOURCES else part
    return owner, built


INPUT = re.compile(r"^ (\.\S+)?\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$")
OUTPUT = re.compile(r"^(\.\S+)(\s+0x[0-9a-f]+\s+0x[0-9a-f]+)?")
MEMBER = re.compile(r"libjnode\.a\((.+?)\.o(bj)?\)$")


def kept_bytes(map_path):
    """Bytes of text and rodata kept per library source, from a GNU ld map."""
    kept = {}
    in_map = False
    output = None
    pending = None
    with open(map_path) as lines:
        for line in lines:
            line = line.rstrip("\n")
            if not in_map:
                in_map = line.startswith("Linker script and memory map")
                continue
            out = OUTPUT.match(line)
            if out:
                output = out.group(1)
                continue
            if re.match(r"^ \.\S+$", line):  # an input section whose numbers follow
                pending = line.strip()
                continue
            match = INPUT.match(line)
            if not match:
                pending = None
                continue
            section = match.group(1) or pending
            pending = None
            member = MEMBER.search(match.group(3))
            if member is None or section is None:
                continue
            counted = (output == ".text" or output.startswith(".rodata")) and \
                section.startswith((".text", ".rodata"))
            if counted:
                source = member.group(1)
                kept[source] = kept.get(source, 0) + int(match.group(2), 16)
    return kept


def per_part(kept, owner):
    sizes = {}
    for source, size in kept.items():
        part = owner.get(source)
        if part is not None:
            sizes[part] = sizes.get(part, 0) + size
    return sizes


def ram(build_dir):
    """name -> (input bytes, peak heap bytes, blocks, arena bytes) from size_ram."""
    program = os.path.join(build_dir, "tools", "size", "size_ram")
    with open(os.path.join(build_dir, "tools", "size", "emulator.txt")) as f:
        emulator = [word for word in f.read().strip().split(";") if word]
    if emulator and shutil.which(emulator[0]) is None:
        return {}
    output = run([*emulator, program], capture_output=True, timeout=120).stdout
    result = {}
    for line in output.splitlines():
        name, *numbers = line.split()
        result[name] = tuple(int(number) for number in numbers)
    return result


def core_bytes(sizes):
    """The budgeted sum: only the core parts, though the core program also
    keeps what jnode.h declares for the optional parts and the arena."""
    return sum(sizes.get(part, 0) for part in CORE_PARTS)


def kb(size):
    return f"{size / 1024:.1f}" if size else "—"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build", "size"))
    parser.add_argument("--check", action="store_true",
                        help=f"fail when the Cortex-M core exceeds {CORE_BUDGET // 1024} KB")
    args = parser.parse_args()

    columns = []
    for title, name, options in CONFIGS:
        build_dir = os.path.join(args.build_dir, name)
        build(build_dir, options)
        owner, built = parts_of(build_dir)
        maps = os.path.join(build_dir, "tools", "size")
        core = per_part(kept_bytes(os.path.join(maps, "size_core.map")), owner)
        everything = per_part(kept_bytes(os.path.join(maps, "size_all.map")), owner)
        columns.append((title, core, everything, built, ram(build_dir)))

    print("Code and constant data kept per part, KB (text + rodata, --gc-sections, every")
    print("public function of the part referenced):")
    print()
    print("| part | " + " | ".join(title for title, *_ in columns) + " |")
    print("|---|" + "---:|" * len(columns))
    for part in CORE_PARTS:
        print(f"| {PART_NAMES[part]} | " +
              " | ".join(kb(core.get(part, 0)) for _, core, *_ in columns) + " |")
    print("| **model + reader + writer** | " +
          " | ".join(f"**{kb(core_bytes(core))}**" for _, core, *_ in columns) + " |")
    print(f"| {PART_NAMES['arena']} | " +
          " | ".join(kb(core.get("arena", 0)) for _, core, *_ in columns) + " |")
    for part in OPTIONAL_PARTS:
        cells = [kb(everything.get(part, 0)) if built.get(part) else
                 "no sources yet" if part in built else "switched off"
                 for _, _, everything, built, _ in columns]
        print(f"| {PART_NAMES[part]} | " + " | ".join(cells) + " |")

    # The heap depends on the pointer width, not on the optimisation: one
    # 64-bit and one 32-bit column.
    ram_columns = [("x86-64", columns[0][4]), ("Cortex-M4", columns[-1][4])]
    ram_columns = [(title, sizes) for title, sizes in ram_columns if sizes]
    if ram_columns:
        print()
        print("RAM to parse each document: peak heap bytes requested through the hooks")
        print("(blocks), and the bytes of static buffer an in-buffer arena needs for the")
        print("same parse (jnode_ArenaUsed, no heap at all):")
        print()
        print("| document | text bytes | " +
              " | ".join(f"{t} heap | {t} static buffer" for t, _ in ram_columns) + " |")
        print("|---|---:|" + "---:|---:|" * len(ram_columns))
        for name, (length, *_) in ram_columns[0][1].items():
            cells = [f"{sizes[name][1]} ({sizes[name][2]}) | {sizes[name][3]}"
                     for _, sizes in ram_columns]
            print(f"| {name} | {length} | " + " | ".join(cells) + " |")

    device_core = core_bytes(columns[-1][1])
    print()
    print(f"Cortex-M4 size-first model + reader + writer: {device_core} bytes "
          f"(budget {CORE_BUDGET}).")
    if args.check and device_core > CORE_BUDGET:
        print(f"\nCortex-M core is {device_core} bytes, over the budget of {CORE_BUDGET}",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
