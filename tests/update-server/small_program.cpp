// The smallest Windows GUI program: its bytes start every generated download
// of the test server, which pads them to the size asked for, so those
// downloads are whole programs by the player's check.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return 0; }
