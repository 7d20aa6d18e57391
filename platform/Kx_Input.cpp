/*
 * Defines the shared key-state pointer, which is null until assigned.
 */
#include "platform/Kx_Input.h"

std::unique_ptr<TKx_Input> Input;
