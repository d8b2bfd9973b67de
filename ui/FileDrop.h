#pragma once
// A database file dragged from a file manager onto a name box: the box takes
// the file's path, as a user would type it.

class QLineEdit;

namespace ui {

// From now on, a drop on `edit` whose first URL is a local file (a
// text/uri-list drop) replaces the whole text with the file's local path, as
// typing it would: undoable, with textEdited and textChanged. Any other drop
// is left to QLineEdit (text is inserted where it is dropped). A read-only
// edit takes no file. The filter that does this is a child of `edit`.
void AcceptFileDrops(QLineEdit& edit);

}  // namespace ui
