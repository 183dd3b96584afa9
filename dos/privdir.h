// Private scratch directories on the host.
#pragma once

#include <string>
#include <string_view>

// A new directory only this user may enter (mode 0700), named after stem,
// under $TMPDIR when that is an absolute directory, else under /tmp. Its
// path (shorter than PATH_MAX), or an empty string when none could be
// made.
std::string mkprivdir(std::string_view stem);
