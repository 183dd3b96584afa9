// The settings file voxtal.def shared with the package's main program:
// one record "path",code,page with no line end after it.
//
// A failure is handled where it is met; writeinfo alone says false, to the
// exits that call it.
#pragma once

#include <cstdint>

#include "dos/shared/textbuf.h"

// The punctuation of every settings record.
constexpr char h = '"';
constexpr char g = ',';

// Reads voxtal.def of the current directory into the path and the page
// value; a missing file gives an empty path and page 0.
void readinfo(textbuf<31>& dfds, int16_t& skippge);

// Writes the record with code 0 and the page, in place (see settings.cpp
// for through which links); false when the file could not be created or
// written, or may not be.
bool writeinfo(std::string_view path, int page);

// Why the latest writeinfo failed: the errno, and the words when it was
// this module's own refusal (else empty).
int deferror();
std::string_view defcause();
