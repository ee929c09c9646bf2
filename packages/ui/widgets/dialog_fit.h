#pragma once

class QDialog;

namespace ui {

// Sizes a dialog to its content at `width` (narrower where the window it opens over is), never
// taller than that window less a margin, and puts it over the window's middle. Qt would size it
// by its content's narrowest wish and grow its wrapped texts tall, past the window.
void fitDialogToWindow(QDialog* dialog, int width);
// The same each time the dialog is about to show, however it is opened.
void fitDialogOnShow(QDialog* dialog, int width);

}  // namespace ui
