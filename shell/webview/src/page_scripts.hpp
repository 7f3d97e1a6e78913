#pragma once
// The scripts the shell adds to every page of window "main".
#include <QWebEngineScript>

namespace tallymere::shell {

// qwebchannel.js, the IPC bootstrap, the drag region and the link opener, in
// one script run at document creation in the page's own world.
QWebEngineScript page_interface_script();

// Takes WebRTC away from every frame of a page, first thing in each.
QWebEngineScript no_peer_connections_script();

}  // namespace tallymere::shell
