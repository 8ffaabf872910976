#!/usr/bin/env python3
"""Reads a workbook with openpyxl (normal mode) and prints what the tests check as JSON:
per sheet its title, selected flag, size, and every non-empty cell with its value, data
type, boldness, font colour and horizontal alignment."""
import json
import sys

import openpyxl


def main():
    wb = openpyxl.load_workbook(sys.argv[1])
    out = {"active": wb.index(wb.active), "sheets": []}
    for ws in wb.worksheets:
        cells = {}
        for row in ws.iter_rows():
            for c in row:
                if c.value is None:
                    continue
                color = c.font.color.rgb if c.font and c.font.color is not None else None
                cells[c.coordinate] = {
                    "v": c.value,
                    "t": c.data_type,
                    "b": bool(c.font.b),
                    "color": color if isinstance(color, str) else None,
                    "h": c.alignment.horizontal,
                }
        out["sheets"].append({
            "title": ws.title,
            "selected": bool(ws.sheet_view.tabSelected),
            "max_row": ws.max_row,
            "max_column": ws.max_column,
            "cells": cells,
        })
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
