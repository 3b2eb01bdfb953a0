#pragma once

typedef struct _GtkWidget GtkWidget;

namespace velmor::platform::desktop {

// GTK's own text fields stop blinking their caret once the user has left them alone for
// "gtk-cursor-blink-timeout" seconds. The web view blinks for as long as a field has the
// focus, and each blink paints the page again; this rests the caret the same way, until the
// next key, click, pointer move or focus in `window`; the caret then shows steadily. Nothing
// changes when the user's settings do not blink.
void rest_caret_when_idle(GtkWidget* window, GtkWidget* view);

} // namespace velmor::platform::desktop
