#!/usr/bin/env python3
"""Reads a CSV export the way a spreadsheet imports it and prints JSON: every non-empty cell's
text, the cells openpyxl takes for formulas once imported, and the cells that a spreadsheet
would evaluate by the usual rule (text starting with = + - @ TAB or CR that is no number).
Arguments: the file and the cell separator. A workbook (.xlsx) is read with openpyxl as
it is: its cells and the formulas it holds."""
import csv
import json
import re
import sys

import openpyxl

NUMBER = re.compile(r"^[+-]?(\d+([.,]\d*)?|[.,]\d+)([eE][+-]?\d+)?$")


def read_workbook(path):
    out = {"cells": [], "formulas": [], "live": []}
    for ws in openpyxl.load_workbook(path).worksheets:
        for row in ws.iter_rows():
            for cell in row:
                if cell.value is None:
                    continue
                out["cells"].append(str(cell.value))
                if cell.data_type == "f":
                    out["formulas"].append(str(cell.value))
    return out


def main():
    path = sys.argv[1]
    if path.endswith(".xlsx"):
        json.dump(read_workbook(path), sys.stdout)
        return
    sep = sys.argv[2]
    wb = openpyxl.Workbook()
    ws = wb.active
    out = {"cells": [], "formulas": [], "live": []}
    with open(path, encoding="utf-8-sig", newline="") as f:
        for r, row in enumerate(csv.reader(f, delimiter=sep), start=1):
            for c, text in enumerate(row, start=1):
                if text == "":
                    continue
                out["cells"].append(text)
                number = NUMBER.match(text) is not None
                cell = ws.cell(row=r, column=c)
                cell.value = float(text.replace(",", ".")) if number else text
                if cell.data_type == "f":
                    out["formulas"].append(text)
                if not number and len(text) > 1 and text[0] in "=+-@\t\r":
                    out["live"].append(text)
                elif text in ("=", "@", "\t", "\r"):
                    out["live"].append(text)
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
