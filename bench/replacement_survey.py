#!/usr/bin/python3
"""Counts the pages where the engine's text holds U+FFFD and neither peer's does.

Usage: replacement_survey.py SURVEY_PROGRAM [--jobs N] [--list] PDF...
SURVEY_PROGRAM is the page_text_survey program of a build. Each page's text from the
engine is held against `pdftotext -raw` and `mutool draw -F txt` of the same file; a
page counts when ours has a replacement character, both peers have the page and
neither has one. Prints the count of such pages among the text pages of all files;
--list prints every such page with the number of replacement characters.
The peers' answers are kept under $OSMIRA_SURVEY_CACHE (default /tmp/osmira-survey)
by file path, size and time. mutool writes a file per page and pdftotext's pages are
read page by page where a form feed in the text cut one.
"""

import concurrent.futures
import hashlib
import os
import subprocess
import sys
import tempfile

REPLACEMENT = "\ufffd"


def pages_of(data):
    text = data.decode("utf-8", errors="replace")
    pages = text.split("\f")
    # Every page ends in a form feed: what follows the last one is no page.
    return pages[:-1] if len(pages) > 1 else pages


def kept_answer(cache, name, path, make):
    """The peer's answer for the file, made by `make` into a folder on the first ask."""
    stat = os.stat(path)
    key = hashlib.sha256(f"{name}\0{path}\0{stat.st_size}\0{stat.st_mtime_ns}".encode()).hexdigest()
    kept = os.path.join(cache, key)
    if not os.path.exists(kept):
        with tempfile.TemporaryDirectory() as folder:
            data = "\f".join(make(folder)).encode("utf-8")
        with open(kept + ".part", "wb") as f:
            f.write(data)
        os.replace(kept + ".part", kept)
    with open(kept, "rb") as f:
        return f.read().decode("utf-8").split("\f")


def run(argv):
    return subprocess.run(argv, capture_output=True, timeout=900).returncode == 0


def read_text(path):
    with open(path, "rb") as f:
        # A glyph mapped to a form feed must not cut the page.
        return f.read().decode("utf-8", errors="replace").replace("\f", " ")


def mutool_pages(folder, path, count):
    """One file per page: a form feed inside a page's text cuts nothing."""
    if not run(["mutool", "draw", "-q", "-F", "txt", "-o", os.path.join(folder, "%d.txt"), path]):
        return []
    pages = []
    for number in range(1, count + 1):
        page = os.path.join(folder, f"{number}.txt")
        pages.append(read_text(page) if os.path.exists(page) else "")
    return pages


def poppler_pages(folder, path, count):
    out = os.path.join(folder, "all.txt")
    if not run(["pdftotext", "-q", "-raw", path, out]):
        return []
    with open(out, "rb") as f:
        pages = pages_of(f.read())
    if len(pages) == count:
        return [p.replace("\f", " ") for p in pages]
    # A glyph mapped to a form feed cut a page: page by page instead.
    pages = []
    for number in range(1, count + 1):
        if not run(["pdftotext", "-q", "-raw", "-f", str(number), "-l", str(number), path, out]):
            return []
        pages.append(read_text(out))
    return pages


def survey(program, path, cache):
    try:
        ours = subprocess.run([program, path], capture_output=True, timeout=600)
    except subprocess.TimeoutExpired:
        return path, None, []
    if ours.returncode != 0:
        return path, None, []
    mine = pages_of(ours.stdout)
    count = len(mine)
    poppler = kept_answer(cache, "pdftotext", path, lambda d: poppler_pages(d, path, count))
    mupdf = kept_answer(cache, "mutool", path, lambda d: mutool_pages(d, path, count))
    text_pages = 0
    found = []
    for number, page in enumerate(mine, 1):
        if page.strip():
            text_pages += 1
        if REPLACEMENT not in page or number > len(poppler) or number > len(mupdf):
            continue
        if REPLACEMENT in poppler[number - 1] or REPLACEMENT in mupdf[number - 1]:
            continue
        if not (poppler[number - 1].strip() or mupdf[number - 1].strip()):
            continue
        found.append((number, page.count(REPLACEMENT)))
    return path, text_pages, found


def main():
    args = sys.argv[1:]
    if not args:
        sys.exit(__doc__)
    program = os.path.abspath(args.pop(0))
    jobs = 4
    listing = False
    files = []
    while args:
        arg = args.pop(0)
        if arg == "--jobs":
            jobs = int(args.pop(0))
        elif arg == "--list":
            listing = True
        else:
            files.append(arg)
    cache = os.environ.get("OSMIRA_SURVEY_CACHE", "/tmp/osmira-survey")
    os.makedirs(cache, exist_ok=True)
    total_pages = 0
    total_found = 0
    failed = []
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for path, text_pages, found in pool.map(lambda f: survey(program, f, cache), files):
            if text_pages is None:
                failed.append(path)
                continue
            total_pages += text_pages
            total_found += len(found)
            if listing:
                for number, count in found:
                    print(f"{path} page {number}: {count}")
    for path in failed:
        print(f"{path}: the engine gave no text", file=sys.stderr)
    share = 100.0 * total_found / total_pages if total_pages else 0.0
    print(f"files {len(files) - len(failed)} text pages {total_pages} "
          f"pages with U+FFFD where the peers have none {total_found} ({share:.2f} %)")


if __name__ == "__main__":
    main()
