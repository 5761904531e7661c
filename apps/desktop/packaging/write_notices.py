#!/usr/bin/env python3
"""Writes THIRD_PARTY_NOTICES.txt: the licences of what the packages bundle, PDFium and
the npm packages the front end embeds (those its lock file does not mark as used only
to develop it), each with its version and its licence text as the package ships it.

  write_notices.py OUTPUT LOCK_FILE NODE_MODULES PDFIUM_PACKAGE_FOLDER
"""

import glob
import json
import os
import sys

LICENCE_NAMES = ("LICENSE", "LICENSE.md", "LICENSE.txt", "LICENCE", "LICENCE.md", "license", "license.md", "COPYING")


def licence_text(folder):
    for name in LICENCE_NAMES:
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            with open(path, encoding="utf-8", errors="replace") as stream:
                return stream.read().strip()
    found = sorted(glob.glob(os.path.join(folder, "LICEN[CS]E*")))
    if found:
        with open(found[0], encoding="utf-8", errors="replace") as stream:
            return stream.read().strip()
    return None


def entry(name, version, licence, text):
    lines = [f"{name} {version}", f"Licence: {licence}", ""]
    lines.append(text if text else "(The package ships no licence text; its licence is named above.)")
    return "\n".join(lines)


def main():
    output, lock_file, node_modules, pdfium = sys.argv[1:5]
    with open(lock_file, encoding="utf-8") as stream:
        lock = json.load(stream)
    entries = []
    with open(os.path.join(pdfium, "package.json"), encoding="utf-8") as stream:
        pdfium_package = json.load(stream)
    # The prebuilt library's package names no licence of its own; PDFium's is BSD-3-Clause.
    entries.append(entry("PDFium (libpdfium.so, from " + pdfium_package["name"] + ")", pdfium_package["version"],
                         pdfium_package.get("license", "BSD-3-Clause"), licence_text(pdfium)))
    for key, package in sorted(lock.get("packages", {}).items()):
        if not key.startswith("node_modules/") or package.get("dev") or package.get("devOptional"):
            continue
        name = key[len("node_modules/"):].split("/node_modules/")[-1]
        folder = os.path.join(node_modules, key[len("node_modules/"):])
        if not os.path.isdir(folder):
            sys.exit(f"write_notices: {name} is not installed in {node_modules} (run scripts/setup)")
        entries.append(entry(name, package.get("version", "?"), package.get("license", "not named"), licence_text(folder)))
    header = ("Osmira PDF bundles the following software. Each is listed with its version, its licence and\n"
              "the licence text it ships.\n")
    rule = "\n\n" + "-" * 78 + "\n\n"
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    with open(output + ".part", "w", encoding="utf-8") as stream:
        stream.write(header + rule + rule.join(entries) + "\n")
    os.replace(output + ".part", output)


if __name__ == "__main__":
    main()
