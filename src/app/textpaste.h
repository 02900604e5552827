#pragma once

// The paste key (Ctrl+V, Shift+Insert) in any editable text field of the program (line edits, text
// edits, the fields of spin boxes and editable combo boxes, those of Qt's own file dialogs
// included) while another program owns the clipboard on X11 pastes through the clipboard watch:
// Qt's own paste asks the X server for the name of every format the owner offers, one question at
// a time, and an owner that offers hundreds of thousands froze every window for minutes. The key
// is taken from the field, the owner's text is fetched without waiting on it, and the text goes
// into the field when it comes, where Qt's paste would have put it (over the selection, at the
// cursor as it is then), as one undo step as Qt's paste is. The keys, clicks and input-method text
// that come for the field meanwhile wait and follow the text in the order they came, as they do
// after Qt's paste, which is done before the next key is handled. An owner that does not answer
// within ClipboardWatch::kAnswerCeilingMs of the key, or whose text is larger than the watch takes,
// gets a beep, nothing is pasted and the input held goes on; an owner that offers no text among
// the formats the watch looks at gets nothing, as Qt's paste of an empty clipboard does. Where the
// clipboard is in this process (this program owns it, or not on X11) Qt pastes as it always did,
// and so it does with Ctrl+Shift+Insert, which pastes the mouse selection, not the clipboard.
namespace textpaste {

// From now on, for every text field; once is enough. GUI thread, with the application object made.
void install();

} // namespace textpaste
