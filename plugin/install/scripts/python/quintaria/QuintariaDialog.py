"""Render compatibility notes for Quintaria2 maps.

Run from the plug-in's settings dialog. Shows which renderers read the
Quintaria2 map and its output maps directly, then sets the MAXScript global
_Quintaria_RenderCompatDialog to true so the plug-in does not run this file
again in the same session.
"""

from pymxs import runtime as rt

try:
    from qtpy import QtWidgets
except ImportError:  # the host's own Qt binding
    from PySide6 import QtWidgets

RENDERERS = (
    ("Arnold", "supported"),
    ("V-Ray", "supported"),
    ("Corona", "supported"),
    ("Redshift", "supported"),
    ("Octane", "supported"),
    ("Scanline and ART", "supported"),
)


def notes_text():
    rows = "\n".join("{}: {}".format(name, state) for name, state in RENDERERS)
    return (
        "Quintaria2 maps hand their outputs to the renderer as bitmaps.\n\n"
        + rows
        + "\n\nConvert a map into a renderer's material from the Quintaria menu."
    )


def show():
    parent = QtWidgets.QApplication.activeWindow()
    QtWidgets.QMessageBox.information(parent, "Quintaria render compatibility", notes_text())
    rt.execute("global _Quintaria_RenderCompatDialog = true")


show()
