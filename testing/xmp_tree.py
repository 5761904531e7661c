#!/usr/bin/python3
"""Prints the top-level properties of XMP packets as a general XML reader sees them.

For each packet named on the command line, one JSON list per rdf:Description child of
rdf:RDF, each property as [namespace, local name, canonical form], property attributes
(any namespace but RDF's and XML's) first, then child elements; the canonical form of
an element is its name, its attributes sorted, its text unless it is only white space,
and its children in order. The packets' lists are printed as one JSON object keyed by
the file names.
"""

import json
import sys
import xml.etree.ElementTree as ET

RDF = "http://www.w3.org/1999/02/22-rdf-syntax-ns#"
XML = "http://www.w3.org/XML/1998/namespace"


def split(tag):
    if tag.startswith("{"):
        ns, _, local = tag[1:].partition("}")
        return ns, local
    return "", tag


def canonical(element):
    text = element.text or ""
    return [element.tag, sorted(element.attrib.items()), text if text.strip() else "",
            [canonical(child) for child in element]]


def blocks(path):
    with open(path, "rb") as packet:
        root = ET.fromstring(packet.read())
    rdf = root if root.tag == "{%s}RDF" % RDF else root.find("{%s}RDF" % RDF)
    out = []
    for description in rdf.findall("{%s}Description" % RDF):
        properties = []
        for name, value in description.attrib.items():
            ns, local = split(name)
            if ns in ("", RDF, XML):
                continue
            properties.append([ns, local, value])
        for child in description:
            ns, local = split(child.tag)
            properties.append([ns, local, canonical(child)])
        out.append(properties)
    return out


print(json.dumps({path: blocks(path) for path in sys.argv[1:]}))
