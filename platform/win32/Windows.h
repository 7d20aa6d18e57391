#pragma once
// The operating-system services the engine calls, with their Windows names.
#include "platform/win32/Win32_Counter.h"
#include "platform/win32/Win32_GL.h"
#include "platform/win32/Win32_Input.h"
#include "platform/win32/Win32_Message.h"
#include "platform/win32/Win32_MessageBox.h"
#include "platform/win32/Win32_Profile.h"
#include "platform/win32/Win32_Types.h"
#include "platform/win32/Win32_Window.h"
