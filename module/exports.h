// The module's two exports, the only names the host looks up in the library.
#pragma once

#if defined(_WIN32)
#define QPR_EXPORT
#else
#define QPR_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
// Keeps the host handle, returns the image-information block.
QPR_EXPORT void* mcn_main(void** hostHandle, void* reserved);
// Copies the 208-byte version record to destination.
QPR_EXPORT void hxvercn1(void* destination);
}
