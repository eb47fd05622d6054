#!/usr/bin/env python3
"""vm-packages.py ARCH EXCLUDE PACKAGE...

Prints the Debian packages of ARCH that PACKAGE... need to run, one a line:
each with the packages its Depends and Pre-Depends name, following only the
first of a set of alternatives and leaving out the names in EXCLUDE (a comma
separated list: packages that matter only to an installed system, such as
debconf or systemd, since the tree is unpacked and never configured).
Architecture-independent packages are printed without the suffix.
"""
import subprocess
import sys

arch, exclude, roots = sys.argv[1], set(sys.argv[2].split(",")), sys.argv[3:]
suffix = ":" + arch


def depends(names):
    """Maps each name to its groups of alternatives; arch-all names map too."""
    out = subprocess.run(
        ["apt-cache", "depends", "--no-recommends", "--no-suggests", "--no-conflicts",
         "--no-breaks", "--no-replaces", "--no-enhances"] + names,
        capture_output=True, text=True, check=True).stdout
    result, current, group, last = {}, None, [], None
    for line in out.splitlines():
        if not line.startswith(" "):
            current = line.strip("<>")
            result[current] = []
            group, last = [], None
            continue
        text = line.strip()
        if text.startswith(("Depends:", "|Depends:", "PreDepends:", "|PreDepends:")):
            name = text.split(":", 1)[1].strip()
            group.append(["virtual", name.strip("<>")] if name.startswith("<") else ["real", name])
            last = group[-1]
            if not text.startswith("|"):
                result[current].append(group)
                group = []
        elif last is not None and last[0] == "virtual" and line.startswith("    "):
            # a provider of the virtual name just above
            last.append(text)
    return result


def plain(name):
    return name[:-len(suffix)] if name.endswith(suffix) else name


def choose(group):
    """The first alternative that is a real package, or the first provider."""
    for alt in group:
        if alt[0] == "real":
            return alt[1]
        providers = alt[2:]
        for p in providers:
            if p.endswith(suffix):
                return p
        if providers:
            return providers[0]
    return None


seen, order = set(), []
todo = [r if r.endswith(suffix) else r + suffix for r in roots]
while todo:
    batch = []
    for name in todo:
        if plain(name) in seen or plain(name) in exclude:
            continue
        seen.add(plain(name))
        batch.append(name)
    todo = []
    if not batch:
        break
    for name, groups in depends(batch).items():
        order.append(name)
        for group in groups:
            dep = choose(group)
            if dep is None:
                continue
            if not dep.endswith(suffix):
                dep = plain(dep) + suffix
            todo.append(dep)
# An architecture-independent package is fetched by its plain name.
names = sorted({plain(n) for n in order})
shown = subprocess.run(["apt-cache", "show", "--no-all-versions"] + names,
                       capture_output=True, text=True).stdout
arch_all, package = set(), None
for line in shown.splitlines():
    if line.startswith("Package: "):
        package = line.split(": ", 1)[1]
    elif line == "Architecture: all":
        arch_all.add(package)
for name in names:
    print(name if name in arch_all else name + suffix)
