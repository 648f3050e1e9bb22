// A DLL that does nothing: the library search tests plant it where a search must not look.
#include <windows.h>

extern "C" __declspec(dllexport) int veskProbe() {
  return 42;
}
