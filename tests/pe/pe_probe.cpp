// A program that does nothing but carry Kelbrin's resources, so that the checks of the
// built programs can prove the resources themselves apart from the real program.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return 0; }
