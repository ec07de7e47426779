#!/usr/bin/env python3
"""Prints "X Y", the centre of the button captioned CAPTION in the window's
form description, in the window's own coordinates, so that scripts click
where the form puts the button rather than at numbers copied from it.
Usage: form-button-centre.py FORM.ui CAPTION"""
import sys
import xml.etree.ElementTree as ET


def number(element, name, default=0):
    found = element.find(f"./property[@name='{name}']/number")
    return int(found.text) if found is not None else default


def geometry(widget):
    rect = widget.find("./property[@name='geometry']/rect")
    if rect is None:
        return None
    return [int(rect.find(k).text) for k in ("x", "y", "width", "height")]


def main():
    form, caption = sys.argv[1], sys.argv[2]
    root = ET.parse(form).getroot()
    parents = {child: parent for parent in root.iter() for child in parent}
    buttons = [w for w in root.iter("widget")
               if w.findtext("./property[@name='text']/string") == caption]
    if len(buttons) != 1:
        sys.exit(f"{form}: {len(buttons)} widgets captioned {caption!r}, expected one")
    button = buttons[0]
    box = geometry(button)
    if box is None:
        sys.exit(f"{form}: the widget captioned {caption!r} has no geometry")
    x, y = box[0] + box[2] // 2, box[1] + box[3] // 2
    # Up to the form: a parent placed by geometry adds its corner; one placed
    # by a layout stands at the layout's margins only as its first item.
    element = parents[button]
    while element in parents:
        parent = parents[element]
        if element.tag == "widget":
            own = geometry(element)
            if own is not None and parent.tag == "widget":
                x, y = x + own[0], y + own[1]
        elif element.tag == "item":
            if list(parent).index(element) != len(parent.findall("property")):
                sys.exit(f"{form}: {caption!r} sits in a layout item after the first; its place is not known here")
            x, y = x + number(parent, "leftMargin"), y + number(parent, "topMargin")
        element = parent
    print(x, y)


main()
