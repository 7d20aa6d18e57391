#pragma once
// Profile (INI) reading with the Windows rules, over inih.
#include "platform/win32/Win32_Types.h"

// Copies the value of [section] key from fileName into returnedString (at most
// size - 1 characters, always NUL-terminated when size > 0) or, when the file,
// section or key is missing, lpDefault. Returns the number of characters copied.
// Names compare without letter case, the first occurrence wins, blanks around
// names and values are dropped, and " ;" starts a comment after a value.
DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* lpDefault,
                               char* returnedString, DWORD size, const char* fileName);
