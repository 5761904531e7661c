#!/usr/bin/python3
"""Lists the top-level properties of an XMP packet as a general XML reader sees them.

Prints one JSON list per rdf:Description child of rdf:RDF: its property attributes
(any namespace but RDF's and XML's) in order, then its child elements in order, each
as [namespace, local name, shape]. The shape of an element without children is
{"text": its character data}; of one whose only child is an rdf:Alt, Seq or Bag,
{"array": kind, "langs": the xml:lang of each rdf:li, or null}; otherwise {}.
Attributes other than xml:lang and about make an element {"attributes": true}.

With --canonical FILE...: for each packet, the same lists with each property as
[namespace, local name, canonical form], where an attribute's form is its value and an
element's is its name, its attributes sorted, its text unless it is only white space,
and its children in order; printed as one JSON object keyed by the file names.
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


def shape(element):
    for name in element.attrib:
        if name not in ("{%s}lang" % XML, "about"):
            return {"attributes": True}
    children = list(element)
    if not children:
        return {"text": element.text or ""}
    if len(children) == 1 and children[0].tag in ("{%s}Alt" % RDF, "{%s}Seq" % RDF, "{%s}Bag" % RDF):
        items = list(children[0])
        if all(item.tag == "{%s}li" % RDF for item in items):
            return {"array": split(children[0].tag)[1],
                    "langs": [item.get("{%s}lang" % XML) for item in items]}
    return {}


def canonical(element):
    text = element.text or ""
    return [element.tag, sorted(element.attrib.items()), text if text.strip() else "",
            [canonical(child) for child in element]]


def blocks(path, attribute_form, element_form):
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
            properties.append([ns, local, attribute_form(value)])
        for child in description:
            ns, local = split(child.tag)
            properties.append([ns, local, element_form(child)])
        out.append(properties)
    return out


def main():
    if sys.argv[1] == "--canonical":
        print(json.dumps({path: blocks(path, lambda value: value, canonical) for path in sys.argv[2:]}))
    else:
        print(json.dumps(blocks(sys.argv[1], lambda value: {"text": value}, shape)))


main()
