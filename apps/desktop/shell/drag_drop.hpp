#pragma once

// File drags over a window's web view. They are the shell's: the web view never sees
// them, so a dropped file never becomes a navigation. The window hears of each drag
// as window_event::FileDrag (enter with its paths, over, leave, drop with its paths).

namespace osmirapdf::desktop {

struct ShellWindow;

// A file drag over the view: GTK gives its data only when asked, so its first motion
// asks for the paths the enter reports; a drop is preceded by a leave that is not
// reported as one.
struct FileDragState {
  bool inside = false;
  bool enter_data_asked = false;
  bool drop_started = false;
};

// Takes the window's file drags before its web view does. The window outlives its
// view's signals: windows are kept until the shell ends.
void accept_file_drops(ShellWindow& window);

}  // namespace osmirapdf::desktop
