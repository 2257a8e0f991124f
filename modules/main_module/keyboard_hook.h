// The keyboard hook of the instance that owns it: every key event of the process passes it first. It keeps the
// key-down table and the lock-key states of the shared keyboard block, and diverts captured keys to the capture
// window.
#pragma once

#include <cstdint>

#include "platform/win/win_api.h"

struct SharedKeyboardState;

LRESULT CALLBACK KeyboardHookProc(int code, WPARAM wParam, LPARAM lParam);

// The key index of a virtual-key code: its set-1 make code, plus 0x80 for an extended key; 0 when unlisted.
uint8_t KeyIndexOf(BYTE vk, bool extended);

// Installs the hook on the block (none there yet), or removes it; true when it is installed afterwards.
bool InstallKeyboardHook(SharedKeyboardState* block);
void RemoveKeyboardHook();
bool IsKeyboardHookInstalled();

// The capture window this process set last (0 none): captured keys go only to it, never to a value another
// instance left in the block.
void SetOwnCaptureWindow(uint32_t window);
uint32_t GetOwnCaptureWindow();
