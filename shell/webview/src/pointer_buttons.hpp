#pragma once
// The pointer's buttons as they are now, not as the events seen so far say.

namespace tallymere::shell {

// Whether the primary button is down at this moment. On X11 the server is
// asked, so a release still on its way to us already counts; elsewhere Qt's
// own button state is the answer.
bool primary_button_held();

}  // namespace tallymere::shell
