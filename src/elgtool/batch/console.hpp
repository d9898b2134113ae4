#pragma once

#include <string>

// Standard error, shared by the workers: whole lines, one at a time, and the progress line
// (when shown) erased before each and redrawn after.
void console_enable_progress(bool enabled);
void console_line(const std::string& line);      // a message; a line end is added
void console_progress(const std::string& line);  // replaces the progress line
void console_end_progress();                     // erases it for good
