// The screen as text: each row's characters in their UTF-8 shapes, trailing
// blanks and blank rows at the bottom dropped, for pictures of the
// screens kept beside the code.
//
// Nothing here fails.
#pragma once

#include <string>

std::string screenpicture();
