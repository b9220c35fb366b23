#!/usr/bin/python3
"""Compiles a unity batch that failed as one translation unit, in parts.

Called by cmake/unity_compile.sh with the log of the failed attempt and the
compile command. The batch's files are read from the unity source; the first
error names the file where the batch breaks (for a clash of file-local names:
the second file defining the name). The files before it compile together, the
rest is tried again the same way, and a single file is compiled on its own,
so a genuine error is reported as the compiler reports it for that file. The
parts' objects are joined into the batch's object (ld -r) and their
dependency files into its dependency file.
"""

import os
import re
import shlex
import subprocess
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
LOCATION = re.compile(r"^(?:In file included from |\s+from )?(/[^:]+):\d+")


class Command:
    def __init__(self, argv):
        self.argv = list(argv)
        self.source = self._value("-c")
        self.object = self._value("-o")
        self.depfile = self._value("-MF")

    def _value(self, flag):
        i = self.argv.index(flag) if flag in self.argv else -1
        return self.argv[i + 1] if 0 <= i < len(self.argv) - 1 else None

    def with_files(self, source, obj, depfile, extra=()):
        out = []
        skip = False
        for i, a in enumerate(self.argv):
            if skip:
                skip = False
                continue
            if a in ("-c", "-o", "-MF", "-MT", "-MQ"):
                skip = True
                continue
            if a in ("-MD", "-MMD"):
                continue
            out.append(a)
        out += list(extra)
        if depfile:
            out += ["-MD", "-MT", obj, "-MF", depfile]
        out += ["-o", obj, "-c", source]
        return out


def run(argv):
    r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    return r.returncode, r.stdout + r.stderr


def breaking_member(log, members):
    """Index of the batch file where the first error is, or None."""
    index = {os.path.realpath(m): i for i, m in enumerate(members)}
    chain = []
    for line in log.splitlines():
        m = LOCATION.match(line)
        if m:
            chain.append(os.path.realpath(m.group(1)))
        if ": error:" in line or ": fatal error:" in line:
            # The file of the error itself, else the batch file that
            # included the header it is in.
            for path in reversed(chain):
                if path in index:
                    return index[path]
            return None
        if not line.startswith(("In file included", " ")) and not m:
            chain = []
    return None


class Batch:
    def __init__(self, command, members):
        self.command = command
        self.members = members
        self.parts = []  # (object, depfile)
        self.stem = command.object[: -len(".o")] if command.object.endswith(".o") else command.object
        self.counter = 0
        self.notes = []

    def part_paths(self):
        self.counter += 1
        base = f"{self.stem}.part{self.counter}"
        return base + ".cxx", base + ".o", base + ".d"

    def compile_single(self, member):
        _, obj, dep = self.part_paths()
        rc, out = run(self.command.with_files(member, obj, dep if self.command.depfile else None))
        if out:
            sys.stderr.write(out)
        if rc != 0:
            return False
        self.parts.append((obj, dep))
        return True

    def compile_group(self, members):
        """Compiles the files, splitting where they break; False on a genuine error."""
        while members:
            if len(members) == 1:
                return self.compile_single(members[0])
            src, obj, dep = self.part_paths()
            with open(src, "w") as f:
                f.write("/* part of a unity batch, written by unity_compile.py */\n")
                for m in members:
                    f.write(f'#include "{m}"\n')
            rc, out = run(self.command.with_files(src, obj, dep if self.command.depfile else None,
                                                  ["-fmax-errors=1"]))
            if rc == 0:
                if out:
                    sys.stderr.write(out)
                self.parts.append((obj, dep))
                return True
            k = breaking_member(out, members)
            first_error = next((l for l in out.splitlines() if "error:" in l), "").strip()
            if not k:
                # The first file itself fails, or the error is nowhere in the
                # files: compile the first file alone, then the rest.
                if not self.compile_single(members[0]):
                    return False
                members = members[1:]
                continue
            self.notes.append((os.path.basename(members[k]), first_error))
            if not self.compile_group(members[:k]):
                return False
            members = members[k:]
        return True

    def discard(self):
        """Removes what the parts left after a failure."""
        for i in range(1, self.counter + 1):
            for ext in (".cxx", ".o", ".d"):
                try:
                    os.remove(f"{self.stem}.part{i}{ext}")
                except OSError:
                    pass

    def finish(self):
        objs = [o for o, _ in self.parts]
        if len(objs) == 1:
            os.replace(objs[0], self.command.object)
        else:
            rc, out = run(["ld", "-r", "-o", self.command.object] + objs)
            if rc != 0:
                sys.stderr.write(out)
                return False
            for o in objs:
                os.remove(o)
        if self.command.depfile:
            # The batch's own source first; the parts' sources are removed
            # below and must not be named, or the object would never be up
            # to date.
            part_sources = {os.path.abspath(f"{self.stem}.part{i}.cxx") for i in range(1, self.counter + 1)}
            deps = [self.command.source]
            for _, d in self.parts:
                try:
                    with open(d) as f:
                        text = f.read().replace("\\\n", " ")
                except OSError:
                    continue
                os.remove(d)
                _, _, rest = text.partition(": ")
                # Paths are separated by blanks; a blank inside a path is escaped.
                deps += [p for p in re.findall(r"(?:\\.|[^\s\\])+", rest)
                         if os.path.abspath(p) not in part_sources]
            seen, unique = set(), []
            for d in deps:
                if d not in seen:
                    seen.add(d)
                    unique.append(d)
            with open(self.command.depfile, "w") as f:
                f.write(self.command.object + ": " + " \\\n  ".join(unique) + "\n")
        for i in range(1, self.counter + 1):
            try:
                os.remove(f"{self.stem}.part{i}.cxx")
            except OSError:
                pass
        return True


def main(argv):
    log_path, compile_argv = argv[1], argv[2:]
    try:
        with open(log_path) as f:
            log = f.read()
    finally:
        try:
            os.remove(log_path)
        except OSError:
            pass
    command = Command(compile_argv)
    with open(command.source) as f:
        members = INCLUDE.findall(f.read())
    if not members:
        sys.stderr.write(log)
        return 1
    batch = Batch(command, members)
    k = breaking_member(log, members)
    ok = True
    if k:
        batch.notes.append((os.path.basename(members[k]), next((l for l in log.splitlines() if "error:" in l), "").strip()))
        ok = batch.compile_group(members[:k]) and batch.compile_group(members[k:])
    else:
        # The first file fails, or the error is in none of the files.
        ok = batch.compile_single(members[0]) and batch.compile_group(members[1:])
    if not ok or not batch.finish():
        batch.discard()
        return 1
    for name, error in batch.notes:
        sys.stderr.write(f"note: unity batch {os.path.basename(command.source)} split before {name} "
                         f"(compiled apart; SKIP_UNITY_BUILD_INCLUSION keeps a file out of batches): {error}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
