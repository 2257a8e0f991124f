// GDI internals shared with the window code and the controls.
#pragma once

#include <string>
#include <vector>

#include "platform/win/core.h"

namespace platform::win::detail {

HDC CreateWindowDCInternal(Window* w, bool client, bool own);
void DestroyDCInternal(HDC hdc);
void RebindDCs(Window* w);
void SetPaintClip(HDC hdc, const Region* clientRegion);
bool IsOwnDC(HDC hdc);
COLORREF SysColor(int index);
uint32_t ToPixel(COLORREF c);
COLORREF FromPixel(uint32_t p);

// A bitmap's pixels for the clipboard, PNG writer and backends.
bool BitmapPixels(HBITMAP bitmap, int* width, int* height, std::vector<uint32_t>* pixels);
HBITMAP BitmapFromPixels(int width, int height, const uint32_t* pixels);
// Draws a bitmap through a scratch memory DC.
void DrawBitmap(HDC dest, int x, int y, int width, int height, HBITMAP bitmap, int srcX, int srcY, DWORD rop);

// Fill with a colour, drawing 3D edges (used by non-client painting and the controls).
void FillSolid(HDC hdc, const RECT& r, COLORREF color);
void Edge3D(HDC hdc, RECT r, COLORREF topLeft, COLORREF bottomRight);
HFONT DefaultGuiFont();

}  // namespace platform::win::detail
