// <windows.h> without the macros it makes of names that are also ours. windows.h
// maps DeleteFile, MoveFile, ... to its A or W functions, which would rename our
// functions and methods of those names in some files and not in others. A header that declares
// such a name includes this one first: windows.h is then in before the name is declared, and a
// later #include <windows.h> changes nothing, so no include order matters. Our own code calls
// the system's W functions by their full names.
#pragma once
#include <windows.h>

#undef DeleteFile  // rtl::DeleteFile
#undef MoveFile    // rtl::MoveFile
