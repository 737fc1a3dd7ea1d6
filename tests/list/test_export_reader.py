#!/usr/bin/env python3
"""Reads a workbook back for the export tests, apart from the writer: prints one JSON object.

cells:   every cell holding a value, by coordinate: its text, openpyxl's type and font size
columns: width and font size of the column styles A to Q, and the width of their widest text
sheets:  sheet names; raw: the cell types in the sheet's XML and how many formulas it holds
"""
import json
import re
import sys
import unicodedata
import zipfile

import openpyxl
from openpyxl.utils import get_column_letter



def excel_text(value):
    """The text as a spreadsheet program shows it: _xHHHH_ stands for the character HHHH."""
    if not isinstance(value, str):
        return repr(value)
    return re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), value)


path = sys.argv[1]
book = openpyxl.load_workbook(path)
sheet = book.active
cells = {}
for row in sheet.iter_rows():
    for cell in row:
        if cell.value is not None:
            cells[cell.coordinate] = {
                "value": excel_text(cell.value),
                "type": cell.data_type,
                "size": cell.font.sz,
            }

def width_units(text):
    """Half-width cells of the widest line: East Asian wide and full-width characters take two."""
    return max((sum(2 if unicodedata.east_asian_width(ch) in "WF" else 1 for ch in line)
                for line in text.splitlines() or [""]), default=0)


units = {}
for cell in cells:
    letter = re.match(r"[A-Z]+", cell).group(0)
    units[letter] = max(units.get(letter, 0), width_units(cells[cell]["value"]))
columns = {}
for index in range(1, 18):
    letter = get_column_letter(index)
    dim = sheet.column_dimensions[letter]
    columns[letter] = {"width": dim.width, "size": dim.font.sz, "units": units.get(letter, 0)}
with zipfile.ZipFile(path) as archive:
    xml = archive.read("xl/worksheets/sheet1.xml").decode("utf-8")
types = sorted(set(re.findall(r'<c [^>]*?t="([^"]+)"', xml)))
untyped = len(re.findall(r'<c (?![^>]*\bt=)[^>]*>\s*<v>', xml))
print(json.dumps({
    "sheets": book.sheetnames,
    "dimension": sheet.dimensions,
    "cells": cells,
    "columns": columns,
    "raw": {"types": types, "untypedValues": untyped, "formulas": xml.count("<f>") + xml.count("<f ")},
}, ensure_ascii=False))
