// Mounts every route group on the application's route table, in the order that decides
// which route wins when two match. Called once when the server is made.
#pragma once

namespace http {
class Api;
}

namespace routers {
void mount_all(http::Api& api);
}
