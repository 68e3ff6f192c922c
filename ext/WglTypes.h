#pragma once

// The function-pointer types of the WGL entry points, declared with opaque handles so that
// the extension table has the same shape on every platform. Only a WGL platform layer ever
// stores into or calls these pointers.

namespace vitrel {

using HDC = void*;
using HPBUFFERARB = void*;
using BOOL = int;
using UINT = unsigned int;
using FLOAT = float;

using PFNWGLGETEXTENSIONSSTRINGARBPROC = const char* (*)(HDC hdc);
using PFNWGLCREATEPBUFFERARBPROC = HPBUFFERARB (*)(HDC hDC, int iPixelFormat, int iWidth,
                                                   int iHeight, const int* piAttribList);
using PFNWGLGETPBUFFERDCARBPROC = HDC (*)(HPBUFFERARB hPbuffer);
using PFNWGLRELEASEPBUFFERDCARBPROC = int (*)(HPBUFFERARB hPbuffer, HDC hDC);
using PFNWGLDESTROYPBUFFERARBPROC = BOOL (*)(HPBUFFERARB hPbuffer);
using PFNWGLQUERYPBUFFERARBPROC = BOOL (*)(HPBUFFERARB hPbuffer, int iAttribute, int* piValue);
using PFNWGLCHOOSEPIXELFORMATARBPROC = BOOL (*)(HDC hdc, const int* piAttribIList,
                                                const FLOAT* pfAttribFList, UINT nMaxFormats,
                                                int* piFormats, UINT* nNumFormats);
using PFNWGLBINDTEXIMAGEARBPROC = BOOL (*)(HPBUFFERARB hPbuffer, int iBuffer);
using PFNWGLRELEASETEXIMAGEARBPROC = BOOL (*)(HPBUFFERARB hPbuffer, int iBuffer);
using PFNWGLSETPBUFFERATTRIBARBPROC = BOOL (*)(HPBUFFERARB hPbuffer, const int* piAttribList);
using PFNWGLSWAPINTERVALEXTPROC = BOOL (*)(int interval);
using PFNWGLGETSWAPINTERVALEXTPROC = int (*)();

} // namespace vitrel
