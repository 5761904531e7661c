#!/usr/bin/python3
"""Checks that a PDF's StructParents and StructParent keys agree with its ParentTree.

Usage: parent_tree_check.py FILE.pdf
Prints one line per problem and exits 1 when there is any, else prints "ok".

- Every page's StructParents key is in the ParentTree, with an array whose items are
  null or references to structure elements on that page (their Pg, or the Pg of one of
  their marked-content references).
- Every StructParent an annotation of a page keeps is in the ParentTree, as a
  reference to an element whose K holds an OBJR of that annotation.
- No two objects share a key, and ParentTreeNextKey, when present, is above every key.
A document without a StructTreeRoot must have no such key at all.
"""

import sys

import pikepdf


def number_tree(node, out, depth=0):
    if depth > 64 or not isinstance(node, pikepdf.Dictionary):
        return
    nums = node.get("/Nums")
    if isinstance(nums, pikepdf.Array):
        for i in range(0, len(nums) - 1, 2):
            out[int(nums[i])] = nums[i + 1]
    kids = node.get("/Kids")
    if isinstance(kids, pikepdf.Array):
        for kid in kids:
            number_tree(kid, out, depth + 1)


def kids_of(element):
    k = element.get("/K")
    if k is None:
        return []
    return list(k) if isinstance(k, pikepdf.Array) else [k]


def same(a, b):
    return a is not None and b is not None and a.is_indirect and b.is_indirect and a.objgen == b.objgen


def on_page(element, page):
    if same(element.get("/Pg"), page):
        return True
    for kid in kids_of(element):
        if isinstance(kid, pikepdf.Dictionary) and kid.get("/Type") == "/MCR" and same(kid.get("/Pg"), page):
            return True
    return False


def holds_objr(element, annot):
    for kid in kids_of(element):
        if isinstance(kid, pikepdf.Dictionary) and kid.get("/Type") == "/OBJR" and same(kid.get("/Obj"), annot):
            return True
    return False


def is_element(value):
    return isinstance(value, pikepdf.Dictionary) and "/S" in value


def check(path):
    problems = []
    pdf = pikepdf.open(path)
    root = pdf.Root.get("/StructTreeRoot")
    tree = {}
    if isinstance(root, pikepdf.Dictionary) and "/ParentTree" in root:
        number_tree(root.ParentTree, tree)
    used = {}

    def use(key, who):
        if key in used:
            problems.append(f"key {key} used by {used[key]} and {who}")
        used[key] = who

    for index, page in enumerate(pdf.pages):
        page_obj = page.obj
        name = f"page {index + 1}"
        key = page_obj.get("/StructParents")
        if key is not None:
            key = int(key)
            use(key, name)
            value = tree.get(key)
            if root is None:
                problems.append(f"{name}: StructParents {key} in a document without a structure tree")
            elif not isinstance(value, pikepdf.Array):
                problems.append(f"{name}: StructParents {key} has no array in the ParentTree")
            else:
                for position, item in enumerate(value):
                    if item is None:
                        continue
                    if not item.is_indirect or not is_element(item):
                        problems.append(f"{name}: StructParents {key} item {position} is no element reference")
                    elif not on_page(item, page_obj):
                        problems.append(f"{name}: StructParents {key} item {position} names an element of another page")
        annots = page_obj.get("/Annots")
        for annot in annots if isinstance(annots, pikepdf.Array) else []:
            if not isinstance(annot, pikepdf.Dictionary) or "/StructParent" not in annot:
                continue
            key = int(annot.StructParent)
            who = f"{name} annotation {annot.objgen[0]}"
            use(key, who)
            value = tree.get(key)
            if root is None:
                problems.append(f"{who}: StructParent {key} in a document without a structure tree")
            elif value is None or not value.is_indirect or not is_element(value):
                problems.append(f"{who}: StructParent {key} leads to no element")
            elif not holds_objr(value, annot):
                problems.append(f"{who}: StructParent {key} leads to an element without its OBJR")
    if isinstance(root, pikepdf.Dictionary) and "/ParentTreeNextKey" in root and tree:
        next_key = int(root.ParentTreeNextKey)
        if next_key <= max(tree):
            problems.append(f"ParentTreeNextKey {next_key} is not above the key {max(tree)}")
    return problems


def main():
    if len(sys.argv) != 2:
        print(__doc__.splitlines()[2], file=sys.stderr)
        return 2
    problems = check(sys.argv[1])
    print("\n".join(problems) if problems else "ok")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
