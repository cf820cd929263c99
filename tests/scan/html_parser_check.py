#!/usr/bin/env python3
"""Holds the start tags of pages read by HTML rules to Python's html.parser, an independent
tokenizer: on seeded generated pages and on every page of the sample site, both must find the
same start tags at the same byte offsets.

usage: html_parser_check.py DUMP_PROGRAM SITE_FOLDER

The generated pages keep to what both tokenizers read alike: html.parser treats only script and
style as raw text, closes a comment at "--" plus blanks plus ">", and reads "=" runs and some
malformed tags its own way, so the generator writes none of those."""

import html.parser
import os
import random
import subprocess
import sys
import tempfile

NAMES = ["a", "b", "B", "i", "p", "P", "div", "DIV", "td", "TD", "img", "IMG", "br", "input",
         "meta", "link", "span", "ul", "li", "table", "tr", "h1", "x-y"]
ATTRIBUTE_NAMES = ["href", "HREF", "src", "alt", "ALT", "title", "class", "id", "width",
                   "data-x", "disabled", "checked"]
VALUE_BYTES = "ab c<>/=&;1-!?"


class StartTags(html.parser.HTMLParser):
    def __init__(self, text):
        super().__init__(convert_charrefs=True)
        self.line_starts = [0]
        for k, c in enumerate(text):
            if c == "\n":
                self.line_starts.append(k + 1)
        self.found = []

    def byte_offset(self):
        line, column = self.getpos()
        return self.line_starts[line - 1] + column

    def handle_starttag(self, tag, attrs):
        self.found.append((self.byte_offset(), tag))

    def handle_startendtag(self, tag, attrs):
        self.found.append((self.byte_offset(), tag))


def python_tags(data):
    text = data.decode("latin-1")
    parser = StartTags(text)
    parser.feed(text)
    parser.close()
    return parser.found


def value(rng):
    kind = rng.randrange(4)
    if kind == 0:
        return '="%s"' % "".join(rng.choice(VALUE_BYTES + "'") for _ in range(rng.randrange(6)))
    if kind == 1:
        return "='%s'" % "".join(rng.choice(VALUE_BYTES + '"') for _ in range(rng.randrange(6)))
    if kind == 2:
        return "=" + "".join(rng.choice("abc12.") for _ in range(1 + rng.randrange(4)))
    return ""


def start_tag(rng, name):
    tag = "<" + name
    for _ in range(rng.randrange(4)):
        tag += rng.choice([" ", "\n", "  ", "\t"]) + rng.choice(ATTRIBUTE_NAMES) + value(rng)
    if rng.randrange(6) == 0:
        tag += " /"
    return tag + rng.choice([">", " >"])


def text(rng):
    return rng.choice(["cat", "a < b", "3<4", " ", "\n", "x > y", "&amp;", "dog\n", "--", "-"])


def piece(rng, depth):
    kind = rng.randrange(10)
    if kind < 4 and depth < 4:
        name = rng.choice(NAMES)
        out = start_tag(rng, name)
        for _ in range(rng.randrange(3)):
            out += piece(rng, depth + 1)
        if rng.randrange(4):
            out += "</" + rng.choice([name, name.upper(), rng.choice(NAMES)]) + ">"
        return out
    if kind == 4:
        return "<!-- %s -->" % rng.choice(["c", "<b>x</b>", "a > b", "- x -", "<!DOCTYPE>"])
    if kind == 5:
        return rng.choice(["<!DOCTYPE html>", "<?xml version=\"1.0\"?>", "<!doctype HTML>"])
    if kind == 6:
        raw = rng.choice(["script", "style", "SCRIPT"])
        body = rng.choice(["if (a<b && c>d) x = '<i>';", "p > a { }", "</b><b>", "a</scrip"])
        return "<%s>%s</%s>" % (raw, body, raw.lower())
    return text(rng)


def page(rng):
    return "".join(piece(rng, 0) for _ in range(rng.randrange(1, 15))).encode("latin-1")


def library_tags(dump, paths):
    out = subprocess.run([dump] + paths, check=True, capture_output=True).stdout.decode("latin-1")
    tags, current = {}, None
    for line in out.splitlines():
        if line.startswith("# "):
            current = line[2:]
            tags[current] = []
        else:
            offset, name = line.split(" ", 1)
            tags[current].append((int(offset), name))
    return tags


def pages_to_check(folder, count, make, site):
    """Writes count pages made by make() into folder and returns their paths, then those of the
    site's pages; None when the site has none."""
    paths = []
    for k in range(count):
        path = os.path.join(folder, "page%03d.html" % k)
        with open(path, "wb") as f:
            f.write(make())
        paths.append(path)
    site_pages = sorted(os.path.join(site, name) for name in os.listdir(site)
                        if name.endswith(".html"))
    if not site_pages:
        print("no pages in " + site)
        return None
    return paths + site_pages


def main():
    dump, site = sys.argv[1], sys.argv[2]
    rng = random.Random(20261213)
    failed = 0
    passed = 0
    with tempfile.TemporaryDirectory() as folder:
        paths = pages_to_check(folder, 400, lambda: page(rng), site)
        if paths is None:
            return 1
        ours = library_tags(dump, paths)
        for path in paths:
            with open(path, "rb") as f:
                data = f.read()
            theirs = python_tags(data)
            if ours[path] == theirs:
                passed += 1
                continue
            failed += 1
            if failed <= 3:
                print("differs: %s\n  page: %r\n  ours:   %s\n  python: %s"
                      % (path, data, ours[path], theirs))
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
