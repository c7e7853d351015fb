// A body run as an ordinary user, so that permissions and the file owner count: in a child
// process that becomes the user nobody when the tests run as root (as in CI); its text comes back
// through a pipe.
#pragma once

#include <functional>
#include <string>

namespace testsupport {

// The body's text, or "could not become nobody" when the child cannot change its user.
std::string as_ordinary_user(const std::function<std::string()>& body);

}  // namespace testsupport
